#include "mark_outbox.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "Ostrel.h"
#include "json_text.h"
#include "request_frame.h"
#include "winbase/paths.h"

namespace ostrel {
namespace {

// The kit's codes of a service that did not answer, or answered as a
// service in trouble does: the same mark may be taken later.
bool IsNoAnswer(int code) {
  return code == ZEPHAL_HTTP_OFFLINE || code == ZEPHAL_HTTP_TIMEOUT ||
         code == ZEPHAL_HTTP_SERVER_ERROR || code == ZEPHAL_HTTP_QUEUED_SERVER_ERROR ||
         code == ZEPHAL_HTTP_NETWORK;
}

enum class Outcome { Taken, Refused, NoAnswer, NoSession };

Outcome SendOnce(const MarkOrder& m) {
  SessionUse ctx(m.session.lock());
  if (!ctx) return Outcome::NoSession;
  const std::string page = std::to_string(m.pagenum);
  RequestSpec spec;
  spec.timeout = kMarkSendTimeoutSeconds;
  ZVHttpRequest* r = buildRequest(ctx.get(), apiUrl(ctx->m_profile, "wb/stroke"), spec,
                                  {{"docid", m.docid.c_str()},
                                   {"pagenum", page.c_str()},
                                   {"skid", m.skid.c_str()},
                                   {"skdata", m.skdata.c_str()},
                                   {"sktype", m.sktype.c_str()}});
  if (!r) return Outcome::Refused;
  addHttpParam("ss", ctx->m_profile->m_session, r->m_params);
  ZVHttpResult* res = sendSync(r);
  const int code = res ? res->m_errorCode : ZEPHAL_HTTP_NETWORK;
  if (code != 0)
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kSdkTag, "markDraw skid = %s, sktype = %s, code = %d",
                   m.skid.c_str(), m.sktype.c_str(), code);
  const Outcome outcome = code == 0          ? Outcome::Taken
                          : IsNoAnswer(code) ? Outcome::NoAnswer
                                             : Outcome::Refused;
  // The program hears of the answer as of any request's; not of a try that
  // goes again.
  if (outcome != Outcome::NoAnswer) didReceivedHttpResult(res, REQUEST_TYPE_NONE);
  delete res;
  return outcome;
}

// The marks waiting for the service, kept on disk as well so that a run
// that ends before the service took them (killed, or quit while it does not
// answer) leaves them to the next login to the same room. The journal is a
// file of the user's, a JSON object a line: {"op":"add", the mark} when a
// mark is queued, {"op":"done","seq":N} once the service answered for it.
// Only the worker thread reads and writes it.
class MarkJournal {
 public:
  // The user's journal; none (nothing kept) for a user whose id cannot
  // name a file.
  void open(const std::string& uid) {
    path_.clear();
    if (!winbase::IsSafePathComponent(uid)) return;
    const std::string folder =
        winbase::GetKnownFolder(winbase::KnownFolder::LocalAppData) + "/Talvenor/marks";
    if (!winbase::CreateFolders(folder)) return;
    path_ = folder + "/" + uid + ".journal";
  }
  const std::string& path() const { return path_; }

  // Every mark added and not done, oldest first.
  std::vector<MarkOrder> pending() {
    std::vector<MarkOrder> marks;
    std::map<uint64_t, size_t> at;
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
      Json::Value v;
      if (!parseJsonText(line, &v) || !v.isObject() || !v["seq"].isUInt64()) continue;
      const uint64_t seq = v["seq"].asUInt64();
      next_ = std::max(next_, seq + 1);
      if (v["op"] == "done") {
        if (auto it = at.find(seq); it != at.end()) marks[it->second].seq = 0;
        continue;
      }
      if (v["op"] != "add") continue;
      MarkOrder m;
      m.docid = v["docid"].asString();
      m.pagenum = v["pagenum"].asInt();
      m.skid = v["skid"].asString();
      m.skdata = v["skdata"].asString();
      m.sktype = v["sktype"].asString();
      m.room = v["room"].asString();
      m.drawnAt = v["at"].asInt64();
      m.seq = seq;
      at[seq] = marks.size();
      marks.push_back(std::move(m));
    }
    std::erase_if(marks, [](const MarkOrder& m) { return m.seq == 0; });
    return marks;
  }

  // The journal holds exactly `marks` (journaled already) from now on.
  void rewrite(const std::vector<MarkOrder>& marks) {
    if (path_.empty()) return;
    const std::string fresh = path_ + ".new";
    {
      std::ofstream out(fresh, std::ios::trunc);
      for (const MarkOrder& m : marks) out << AddLine(m) << '\n';
      if (!out) return;
    }
    std::rename(fresh.c_str(), path_.c_str());
  }

  // Gives the mark its serial and writes it down; false without a journal
  // (before the login named the user).
  bool add(MarkOrder& m) {
    if (path_.empty()) return false;
    m.seq = next_++;
    append(AddLine(m));
    return true;
  }
  void done(const MarkOrder& m) {
    if (!m.seq) return;
    Json::Value v(Json::objectValue);
    v["op"] = "done";
    v["seq"] = Json::UInt64(m.seq);
    append(jsonText(v));
  }
  // Nothing waits: the file goes.
  void clear() {
    if (!path_.empty()) std::remove(path_.c_str());
  }

 private:
  static std::string AddLine(const MarkOrder& m) {
    Json::Value v(Json::objectValue);
    v["op"] = "add";
    v["seq"] = Json::UInt64(m.seq);
    v["room"] = m.room;
    v["at"] = Json::Int64(m.drawnAt);
    v["docid"] = m.docid;
    v["pagenum"] = m.pagenum;
    v["skid"] = m.skid;
    v["skdata"] = m.skdata;
    v["sktype"] = m.sktype;
    return jsonText(v);
  }
  void append(const std::string& line) {
    if (path_.empty()) return;
    std::ofstream out(path_, std::ios::app);
    out << line << '\n';
    if (!out)
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kSdkTag, "mark journal %s not written", path_.c_str());
  }

  std::string path_;
  uint64_t next_ = 1;
};

class MarkOutbox {
 public:
  // The worker goes with the outbox: what it still holds stays unsent (and
  // in the journal).
  ~MarkOutbox() {
    {
      std::lock_guard<std::mutex> lk(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  bool add(MarkOrder order) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (stopping_ || queue_.size() >= kMaxWaitingMarks) return false;
    queue_.push_back(std::move(order));
    if (!wakeWorker()) {
      queue_.pop_back();
      return false;
    }
    return true;
  }

  // A login: the marks the journal keeps for `room` go first, in the
  // session `session` of user `uid`.
  void resume(const std::string& uid, const std::string& room,
              std::weak_ptr<OstrelContext> session) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (stopping_) return;
    resume_ = Resume{uid, room, std::move(session)};
    wakeWorker();
  }

  size_t waiting() {
    std::lock_guard<std::mutex> lk(mutex_);
    return queue_.size();
  }

 private:
  struct Resume {
    std::string uid, room;
    std::weak_ptr<OstrelContext> session;
  };

  // Under the lock. False when no worker could be had.
  bool wakeWorker() {
    if (running_) {
      wake_.notify_all();
      return true;
    }
    if (worker_.joinable()) worker_.join();  // ended, or about to
    try {
      worker_ = std::thread([this] { run(); });
      running_ = true;
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  // On the worker, under the lock (released meanwhile): the journal of the
  // user who logged in; its marks of the room, drawn within the last day,
  // are queued before the others. The rest can go no more.
  void takeResume(std::unique_lock<std::mutex>& lk) {
    Resume r = std::move(*resume_);
    resume_.reset();
    lk.unlock();
    journal_.open(r.uid);
    std::vector<MarkOrder> kept;
    int dropped = 0;
    const int64_t since = int64_t(std::time(nullptr)) - kMarkKeepSeconds;
    for (MarkOrder& m : journal_.pending()) {
      if (m.room != r.room || m.drawnAt < since) {
        ZephalDebugLog(ZEPHAL_LOG_WARNING, kSdkTag,
                       "markDraw skid = %s, sktype = %s of room %s can no longer be sent",
                       m.skid.c_str(), m.sktype.c_str(), m.room.c_str());
        ++dropped;
        continue;
      }
      m.session = r.session;
      kept.push_back(std::move(m));
    }
    journal_.rewrite(kept);
    // The teacher hears of them, once: the journal no longer holds them.
    tellMarksNotSent(dropped);
    lk.lock();
    ZephalDebugLog(ZEPHAL_LOG_INFO, kSdkTag, "markDraw: %zu marks of an earlier session go again",
                   kept.size());
    // Those still queued here in an earlier session of this run go once, in
    // this one; marks drawn before the login was known are journaled after
    // the others.
    std::erase_if(queue_, [&](const MarkOrder& q) {
      return q.seq && std::any_of(kept.begin(), kept.end(),
                                  [&](const MarkOrder& k) { return k.seq == q.seq; });
    });
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) queue_.push_front(std::move(*it));
    unsettled_ = 0;
    for (const MarkOrder& m : queue_) unsettled_ += m.seq ? 1 : 0;
  }

  void run() {
    int failures = 0;
    std::unique_lock<std::mutex> lk(mutex_);
    while (!stopping_ && (resume_ || !queue_.empty())) {
      if (resume_) takeResume(lk);
      if (queue_.empty()) continue;
      // What came since is written down before anything goes.
      std::vector<MarkOrder*> fresh;
      for (MarkOrder& m : queue_)
        if (!m.seq) fresh.push_back(&m);
      if (!fresh.empty()) {
        lk.unlock();
        size_t written = 0;
        for (MarkOrder* m : fresh) written += journal_.add(*m) ? 1 : 0;
        lk.lock();
        unsettled_ += written;
      }
      const MarkOrder mark = queue_.front();
      lk.unlock();
      const Outcome outcome = SendOnce(mark);
      if (outcome == Outcome::Taken || outcome == Outcome::Refused) journal_.done(mark);
      lk.lock();
      if (outcome != Outcome::NoAnswer) {
        // Taken, refused, or its session ended (then the journal keeps it
        // for the next login): a mark has nowhere else to go in this one.
        queue_.pop_front();
        failures = 0;
        if (outcome != Outcome::NoSession && mark.seq && unsettled_ > 0 && --unsettled_ == 0) {
          lk.unlock();
          journal_.clear();
          lk.lock();
        }
        continue;
      }
      const int waitMs = std::min(kMarkRetryLastMs, kMarkRetryFirstMs << std::min(failures++, 4));
      wake_.wait_for(lk, std::chrono::milliseconds(waitMs),
                     [this] { return stopping_ || resume_.has_value(); });
    }
    running_ = false;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<MarkOrder> queue_;
  std::optional<Resume> resume_;
  // The worker's own.
  MarkJournal journal_;
  // Marks in the journal the service has not answered for.
  size_t unsettled_ = 0;
  std::thread worker_;
  bool running_ = false;
  bool stopping_ = false;
};

// Destroyed at the process's exit, which waits for a send under way (its
// time-out bounds it) and joins the worker.
MarkOutbox& Outbox() {
  static MarkOutbox box;
  return box;
}

}  // namespace

bool sendMarkInTurn(MarkOrder order) {
  SessionUse ctx = requestSession(kSession, "markDraw");
  if (!ctx) return true;
  order.session = static_cast<const std::shared_ptr<OstrelContext>&>(ctx);
  order.room = ctx->m_profile->m_userRoomId;
  order.drawnAt = int64_t(std::time(nullptr));
  return Outbox().add(std::move(order));
}

void resumeWaitingMarks() {
  SessionUse ctx = requestSession(kSession, "resumeWaitingMarks");
  if (!ctx) return;
  Outbox().resume(ctx->m_profile->m_uid, ctx->m_profile->m_userRoomId,
                  static_cast<const std::shared_ptr<OstrelContext>&>(ctx));
}

size_t marksWaiting() { return Outbox().waiting(); }

}  // namespace ostrel
