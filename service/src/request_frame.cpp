#include "request_frame.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "callbacks.h"
#include "download_worker.h"
#include "http_kit.h"
#include "redact.h"
#include "winbase/clock.h"
#include "winbase/threading.h"
#include "winbase/worker_pool.h"

namespace ostrel {
namespace {

// One counter and lock per id kind; the lock is ready before any caller runs.
struct IdCounter {
  std::mutex lock;
  int counter = 0;
  int next() {
    std::lock_guard<std::mutex> lk(lock);
    if (++counter >= 1000) counter = 0;
    return counter;
  }
};
IdCounter g_requestIds;
IdCounter g_messageIds;

int NowSeconds() { return static_cast<int>(static_cast<uint32_t>(std::time(nullptr))); }

std::mutex g_hostMutex;
std::string g_loginHost;
std::string g_liveHost;
// Named by setOperatorHosts: kept over registrations. Otherwise the hosts are
// the environment's as it stood when the core last started.
bool g_hostsNamed = false;

std::string HostSetting(std::string* slot, const char* name, const char* fallback) {
  std::lock_guard<std::mutex> lk(g_hostMutex);
  if (slot->empty()) {
    const char* env = std::getenv(name);
    *slot = env && *env ? env : fallback;
  }
  return *slot;
}

std::atomic<RequestObserver> g_observer{nullptr};

// Somebody waits for every synchronous request, a window as often as not: a
// service that hangs is given up within seconds, not the ten minutes an
// upload may take.
constexpr int kDefaultSyncBound = 10;
std::atomic<int> g_syncBound{kDefaultSyncBound};

// Request threads still running, so tests can see them end. Never destroyed:
// a detached worker may still finish while the process exits.
struct Workers {
  std::mutex mutex;
  std::condition_variable done;
  int running = 0;
};
Workers& workers() {
  static Workers* w = new Workers;
  return *w;
}
// True on a request thread (also when a send runs inline for want of one).
thread_local bool t_requestWorker = false;

struct AsyncSend {
  ZVHttpRequest* request;
  std::shared_ptr<OstrelContext> ctx;
  ResultHttpCallBack done;
  HttpProgressCallBack progress;
  RequestLane* lane;
  uint64_t ticket;
};

// The requests waiting for their replies, by a serial of their own: how long
// the oldest has waited tells a service that stopped answering.
struct PendingRequests {
  std::mutex mutex;
  std::map<uint64_t, DWORD> started;
  uint64_t next = 0;
};
PendingRequests& pendingRequests() {
  static PendingRequests* p = new PendingRequests;
  return *p;
}

// Holds a request in the list while it waits, unless it is one whose wait
// says nothing about the service.
class PendingScope {
 public:
  explicit PendingScope(const ZVHttpRequest* request) {
    const int type = request->m_requestType;
    if (type == REQUEST_UPLOAD_SHARE_FILE || type == REQUEST_QR_LOGIN_MONITOR) return;
    PendingRequests& p = pendingRequests();
    std::lock_guard<std::mutex> lk(p.mutex);
    id_ = ++p.next;
    p.started[id_] = GetTickCount();
  }
  ~PendingScope() {
    if (!id_) return;
    PendingRequests& p = pendingRequests();
    std::lock_guard<std::mutex> lk(p.mutex);
    p.started.erase(id_);
  }
  PendingScope(const PendingScope&) = delete;
  PendingScope& operator=(const PendingScope&) = delete;

 private:
  uint64_t id_ = 0;
};

DWORD AsyncEntry(void* param) {
  auto* send = static_cast<AsyncSend*>(param);
  const bool wasWorker = t_requestWorker;
  t_requestWorker = true;
  ZVHttpRequest* request = send->request;
  if (send->lane) send->lane->waitTurn(send->ticket);
  {
    // A session closed before this thread came sends nothing.
    SessionUse use(std::move(send->ctx));
    if (use) {
      ZVHttpResult* res = nullptr;
      {
        PendingScope pending(request);
        res = sendHttpRequestWithProgress(request, send->progress);
      }
      res->m_requestType = request->m_requestType;
      res->m_index = request->m_index;
      res->m_startTick = static_cast<int>(request->m_startTick);
      // A torn-down session hears nothing more from its requests.
      if (send->done && !use->m_closed) send->done(res, request->m_requestType);
      delete res;
    }
  }
  delete request;
  if (send->lane) send->lane->done();
  delete send;
  t_requestWorker = wasWorker;
  Workers& w = workers();
  std::lock_guard<std::mutex> lk(w.mutex);
  --w.running;
  w.done.notify_all();
  return 0;
}

char* NewSyncText(const std::string& text) {
  char* out = new char[kSlot]();
  copySlot(out, kSlot, text.c_str());
  return out;
}

// A result that carries a usable reply: values present, code 0.
bool Usable(const ZVHttpResult* result) {
  return result && !result->m_values->empty() && result->m_errorCode == 0;
}

}  // namespace

SessionUse requestSession(Guard guard, const char* caller) {
  SessionUse ctx(sessionRef());
  const char* missing = nullptr;
  if (!ctx || !ctx->m_profile) {
    missing = "the library is not initialised";
  } else if (guard != kContext && !ctx->m_profile->m_session[0]) {
    missing = "there is no session";
  } else if (guard == kSessionAndHost && !ctx->m_profile->m_apiHost[0]) {
    missing = "there is no API host";
  }
  if (!missing) return ctx;
  ZephalDebugLog(ZEPHAL_LOG_WARNING, "OSTREL-WARNING:", "%s(): not sent, %s", caller, missing);
  return SessionUse();
}

void makeRequestId(char* out) {
  int seconds = NowSeconds();
  std::snprintf(out, kSlot, "%d%03d", seconds, g_requestIds.next());
}

void makeMessageId(const char* prefix, char* out) {
  int seconds = NowSeconds();
  std::snprintf(out, kSlot, "%s-%d-%03d", prefix ? prefix : "", seconds, g_messageIds.next());
}

void addHttpParam(const char* name, const char* value, std::map<std::string, std::string>* params) {
  if (!name || !*name || !value || !*value || !params) return;
  (*params)[name] = value;
}

std::string apiUrl(const ZVUserProfile* p, const std::string& path) {
  std::string url =
      std::string(p->m_httpType) + "://" + p->m_apiHost + ZVLIVE_API_SERVER_PATH + path;
  // A URL that does not fit is never sent cut.
  return url.size() < kSlot ? url : std::string();
}

std::string operatorUrl(const ZVUserProfile* p, const std::string& host, const std::string& path) {
  std::string url = std::string(p->m_httpType) + "://" + host + path;
  return url.size() < kSlot ? url : std::string();
}

std::string operatorLoginHost() {
  return HostSetting(&g_loginHost, "ZEPHAL_OPERATOR_LOGIN_HOST", "login.velmoria.example");
}

std::string operatorLiveHost() {
  return HostSetting(&g_liveHost, "ZEPHAL_OPERATOR_LIVE_HOST", "live.velmoria.example");
}

void setOperatorHosts(const std::string& loginHost, const std::string& liveHost) {
  std::lock_guard<std::mutex> lk(g_hostMutex);
  g_loginHost = loginHost;
  g_liveHost = liveHost;
  g_hostsNamed = !loginHost.empty() || !liveHost.empty();
}

void rereadOperatorHosts() {
  std::lock_guard<std::mutex> lk(g_hostMutex);
  if (g_hostsNamed) return;
  g_loginHost.clear();
  g_liveHost.clear();
}

ZVHttpRequest* buildRequest(OstrelContext* ctx, const std::string& url, const RequestSpec& spec,
                            Params params) {
  if (url.empty()) return nullptr;
  auto* r = new ZVHttpRequest;
  copySlot(r->m_url, kSlot, url.c_str());
  r->m_method = spec.method;
  // The session's own slot: the kit knows the configured scheme by its address.
  r->m_httpType = ctx->m_profile->m_httpType;
  r->m_resultFormat = spec.format;
  r->m_requestType = spec.type;
  r->m_index = spec.index;
  r->m_tryTimes = spec.tries;
  if (spec.timeout > 0) r->m_timeout = spec.timeout;
  makeRequestId(r->m_requestId);
  for (const auto& [name, value] : params) addHttpParam(name, value, r->m_params);
  return r;
}

int syncRequestBound() { return g_syncBound.load(); }

void setSyncRequestBound(int seconds) {
  g_syncBound.store(seconds > 0 ? seconds : kDefaultSyncBound);
}

ZVHttpResult* sendSync(ZVHttpRequest* request) {
  if (!request) return nullptr;
  const int bound = g_syncBound.load();
  if (request->m_timeout <= 0 || request->m_timeout > bound) request->m_timeout = bound;
  if (RequestObserver observe = g_observer.load()) observe(*request);
  ZVHttpResult* res = RAZezaDud::sendHTTPRequest(request);
  delete request;
  return res;
}

char* takeResultText(ZVHttpResult* result, const char* key) {
  if (!Usable(result)) {
    delete result;
    return nullptr;
  }
  auto it = result->m_values->find(key);
  char* out = NewSyncText(it == result->m_values->end() ? std::string() : it->second);
  delete result;
  return out;
}

char* takeAllValues(ZVHttpResult* result) {
  if (!Usable(result)) {
    delete result;
    return nullptr;
  }
  FlatMap values = *result->m_values;
  values.erase("fail");
  values.erase("msglist");
  delete result;
  // Room for the escapes of every value; the text is then cut to its buffer.
  size_t size = 16;
  for (const auto& [k, v] : values) size += (k.size() + v.size()) * 6 + 8;
  std::string json(size, '\0');
  if (!mapToJsonObject(&values, json.data(), json.size())) return nullptr;
  return NewSyncText(json.c_str());
}

void logRedacted(const char* prefix, const char* text) {
  std::string safe = redactForLog(text ? text : "");
  ZephalDebugLog(ZEPHAL_LOG_INFO, kSdkTag, "%s%s", prefix, safe.c_str());
}

uint64_t RequestLane::take() {
  std::lock_guard<std::mutex> lk(mutex_);
  return next_++;
}

void RequestLane::waitTurn(uint64_t ticket) {
  std::unique_lock<std::mutex> lk(mutex_);
  turn_.wait(lk, [&] { return served_ == ticket; });
}

void RequestLane::done() {
  {
    std::lock_guard<std::mutex> lk(mutex_);
    ++served_;
  }
  turn_.notify_all();
}

void sendAsync(const std::shared_ptr<OstrelContext>& ctx, ZVHttpRequest* request, Bridge bridge,
               RequestLane* lane) {
  if (!request) return;
  RAZezaDud::GetInstance();
  ResultHttpCallBack done = RAZezaDud::HttpResultFuntionFromApp.load();
  HttpProgressCallBack progress = RAZezaDud::HttpProgressFuntionFromApp.load();
  if (bridge != Bridge::Existing) {
    RAZezaDud::HttpResultFuntionFromApp = didReceivedHttpResult;
    done = didReceivedHttpResult;
  }
  if (bridge == Bridge::Upload) {
    // Bound now: a media transfer of the chat library that installs its own
    // progress callback meanwhile keeps its reports, and this upload its own.
    RAZezaDud::HttpProgressFuntionFromApp = didTransferProgress;
    progress = didTransferProgress;
  }
  if (RequestObserver observe = g_observer.load()) observe(*request);
  auto* send = new AsyncSend{request, ctx, done, progress, lane, lane ? lane->take() : 0};
  {
    std::lock_guard<std::mutex> lk(workers().mutex);
    ++workers().running;
  }
  // On one of the process's long-lived workers, not a thread of its own.
  if (winbase::RunOnWorker([send] { AsyncEntry(send); })) return;
  // No thread to be had: the caller still gets its one report.
  AsyncEntry(send);
}

bool waitForRequestWorkers(int timeoutMs) {
  Workers& w = workers();
  std::unique_lock<std::mutex> lk(w.mutex);
  return w.done.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return w.running == 0; });
}

void awaitRequestWorkers() {
  Workers& w = workers();
  const int own = t_requestWorker ? 1 : 0;
  std::unique_lock<std::mutex> lk(w.mutex);
  w.done.wait(lk, [&] { return w.running <= own; });
}

namespace {
// The text handed to the program with a reply: its full size, zero-filled.
// Receivers may copy the whole buffer rather than the text alone, so no byte
// of it is left as the heap had it. Filled by hand, all 10 MB of it would be
// touched for every reply (the login's QR poll each second included): some
// 2,500 page faults on the reply's thread before the reply reaches the
// program, tens of milliseconds that the window waiting for it waits too.
// The whole pages inside it are handed back to the system instead, which
// maps zero pages again where they are touched; only the partial pages at
// its two ends are cleared by hand.
char* NewAsyncText() {
  char* text = new char[kAsyncTextSize];
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(text);
  const uintptr_t end = begin + kAsyncTextSize;
  const uintptr_t inner = (begin + page - 1) & ~(page - 1);
  const uintptr_t innerEnd = end & ~(page - 1);
  if (innerEnd <= inner ||
      madvise(reinterpret_cast<void*>(inner), innerEnd - inner, MADV_DONTNEED) != 0) {
    std::memset(text, 0, kAsyncTextSize);
    return text;
  }
  std::memset(text, 0, inner - begin);
  std::memset(reinterpret_cast<char*>(innerEnd), 0, end - innerEnd);
  return text;
}
}  // namespace

void didReceivedHttpResult(ZVHttpResult* result, int requestType) {
  if (!result) return;
  int code = result->m_errorCode;
  int index = result->m_index;
  int interval = static_cast<int>(GetTickCount() - static_cast<DWORD>(result->m_startTick));
  if (requestType == REQUEST_QR_LOGIN_MONITOR) {
    LoginResultCallBack fn = callbacks().loginResult.load();
    if (!fn) return;
    char* msg = NewAsyncText();
    copySlot(msg, kAsyncTextSize, result->m_text);
    fn(msg, code, requestType);
    return;
  }
  GetResultCallBack fn = callbacks().getResult.load();
  if (!fn) return;
  char* msg = NewAsyncText();
  auto it = result->m_values->find("result");
  if (it != result->m_values->end()) copySlot(msg, kAsyncTextSize, it->second.c_str());
  fn(msg, code, requestType, index, interval);
}

namespace {
std::atomic<int> g_marksNotSent{0};
}  // namespace

void tellMarksNotSent(int count) {
  if (count <= 0) return;
  g_marksNotSent += count;
  if (GetResultCallBack fn = callbacks().getResult.load())
    fn(NewAsyncText(), 1, REQUEST_MARKS_NOT_SENT, count, 0);
}

void setRequestObserver(RequestObserver observer) { g_observer.store(observer); }

}  // namespace ostrel

int COstrel::takeMarksNotSent() { return ostrel::g_marksNotSent.exchange(0); }

int COstrel::getLongestPendingRequestMs() {
  ostrel::PendingRequests& p = ostrel::pendingRequests();
  std::lock_guard<std::mutex> lk(p.mutex);
  if (p.started.empty()) return 0;
  // The map's first entry is the oldest request: serials only grow.
  const DWORD waited = GetTickCount() - p.started.begin()->second;
  return waited > DWORD(INT32_MAX) ? INT32_MAX : int(waited) + 1;
}
