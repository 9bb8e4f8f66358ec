#include "mark_outbox.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "Ostrel.h"
#include "request_frame.h"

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

class MarkOutbox {
 public:
  bool add(MarkOrder order) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (queue_.size() >= kMaxWaitingMarks) return false;
    queue_.push_back(std::move(order));
    if (running_) return true;
    if (worker_.joinable()) worker_.join();  // ended, or about to
    try {
      worker_ = std::thread([this] { run(); });
      running_ = true;
    } catch (const std::system_error&) {
      queue_.pop_back();
      return false;
    }
    return true;
  }

  size_t waiting() {
    std::lock_guard<std::mutex> lk(mutex_);
    return queue_.size();
  }

 private:
  void run() {
    int failures = 0;
    std::unique_lock<std::mutex> lk(mutex_);
    while (!queue_.empty()) {
      const MarkOrder mark = queue_.front();
      lk.unlock();
      const Outcome outcome = SendOnce(mark);
      lk.lock();
      if (outcome != Outcome::NoAnswer) {
        // Taken, refused, or its session ended: a mark has nowhere else to go.
        queue_.pop_front();
        failures = 0;
        continue;
      }
      const int waitMs = std::min(kMarkRetryLastMs, kMarkRetryFirstMs << std::min(failures++, 4));
      wake_.wait_for(lk, std::chrono::milliseconds(waitMs));
    }
    running_ = false;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<MarkOrder> queue_;
  std::thread worker_;
  bool running_ = false;
};

// Never destroyed: its thread may still be sending while the process exits.
MarkOutbox& Outbox() {
  static MarkOutbox* box = new MarkOutbox;
  return *box;
}

}  // namespace

bool sendMarkInTurn(MarkOrder order) {
  SessionUse ctx = requestSession(kSession, "markDraw");
  if (!ctx) return true;
  order.session = static_cast<const std::shared_ptr<OstrelContext>&>(ctx);
  return Outbox().add(std::move(order));
}

size_t marksWaiting() { return Outbox().waiting(); }

}  // namespace ostrel
