#pragma once
// How every REST call of the facade is built, sent and delivered: URLs,
// request ids, form parameters, the synchronous helpers that turn a reply into
// a new text buffer, and the worker threads of asynchronous requests with the
// bridge to the program's result callbacks.
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Ostrel.h"
#include "context.h"

namespace ostrel {

constexpr const char* kSdkTag = "OSTREL-SDK:";
// Size of the text handed to GetResultCallBack and LoginResultCallBack.
constexpr size_t kAsyncTextSize = 10240000;

// "%d%03d": seconds since 1970 and a counter that runs 1..999, then 0, ...
void makeRequestId(char* out);
// "%s-%d-%03d": prefix, seconds and a second counter of its own.
void makeMessageId(const char* prefix, char* out);
// Adds or replaces a form parameter; nothing for a null or empty name or value.
void addHttpParam(const char* name, const char* value, std::map<std::string, std::string>* params);

enum Guard {
  kContext,        // a registered context
  kSession,        // and the session token of a successful init
  kSessionAndHost  // and the API host
};
// A use of the session for a request of `caller`, or an empty one (logged)
// when its guard fails or the session is closing; nothing is sent then.
SessionUse requestSession(Guard guard, const char* caller);

// "<scheme>://<api host>/lb/<path>"; empty when it would not fit a URL buffer.
std::string apiUrl(const ZVUserProfile* p, const std::string& path);
// "<scheme>://<host><path>" for the operator's services.
std::string operatorUrl(const ZVUserProfile* p, const std::string& host, const std::string& path);

// The hosts of the operator's login and live-room services. Defaults are
// built in; the environment variables of the same names override them, and
// tests point them at their own service.
std::string operatorLoginHost();
std::string operatorLiveHost();
// Empty names give the choice back to the environment.
void setOperatorHosts(const std::string& loginHost, const std::string& liveHost);
// A fresh start of the core: hosts taken from the environment are read from it
// again on their next use (the ones setOperatorHosts named stay).
void rereadOperatorHosts();

struct RequestSpec {
  const char* method = ZEPHAL_HTTP_POST;
  int type = REQUEST_TYPE_NONE;
  int index = -1;
  int tries = 1;
  int format = ZEPHAL_RESULT_JSON;
  // Seconds the whole exchange may take; 0 keeps the request's default.
  int timeout = 0;
};

using Params = std::initializer_list<std::pair<const char*, const char*>>;

// A new request for `url` with the session's scheme slot, a fresh id and the
// parameters in the given order; null when the URL is empty.
ZVHttpRequest* buildRequest(OstrelContext* ctx, const std::string& url, const RequestSpec& spec,
                            Params params);

// Sends on the caller's thread and deletes the request; the caller deletes the result.
// The whole exchange is bounded by the synchronous bound (below) unless the
// request's own time-out is shorter.
ZVHttpResult* sendSync(ZVHttpRequest* request);
// Seconds a synchronous request may take, its tries each: 10 unless set; 0
// or less puts the default back.
int syncRequestBound();
void setSyncRequestBound(int seconds);
// Text of the named reply value as a new zero-filled 10240-byte buffer (at most
// 10239 characters); null without a result, without values or for a code other
// than 0. Deletes the result.
char* takeResultText(ZVHttpResult* result, const char* key);
// Every reply value (but the code, message, message list and "fail") as one
// compact JSON object, the same way; null on the same failures.
char* takeAllValues(ZVHttpResult* result);
// Logs `prefix` and the text made fit for a log line.
void logRedacted(const char* prefix, const char* text);

enum class Bridge {
  Install,   // install didReceivedHttpResult and report through it
  Existing,  // report through whatever bridge is installed (dropped when none)
  Upload,    // Install, and bind the transfer-progress bridge to this request
};
// Requests whose order matters to the service (a state switched on and off in
// quick succession): each is sent once the one made before it has ended.
class RequestLane {
 public:
  // On the caller's thread, in the order the requests are made.
  uint64_t take();
  void waitTurn(uint64_t ticket);
  void done();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  uint64_t next_ = 0;
  uint64_t served_ = 0;
};

// Runs the request on a new thread of its own, which holds a reference to the
// session and reports nothing once the session was torn down. With a lane the
// thread waits for the lane's earlier requests first.
void sendAsync(const std::shared_ptr<OstrelContext>& ctx, ZVHttpRequest* request, Bridge bridge,
               RequestLane* lane = nullptr);
// Waits until no request thread is running; false after `timeoutMs`.
bool waitForRequestWorkers(int timeoutMs);
// Waits until no request thread but the caller's own is running (the
// teardown; the threads' transfers are being cancelled meanwhile).
void awaitRequestWorkers();

// The bridge of asynchronous replies to the program's callbacks.
void didReceivedHttpResult(ZVHttpResult* result, int requestType);
// Counts `count` marks left by an earlier run that can no longer be sent
// (COstrel::takeMarksNotSent) and tells the program, as a reply of
// REQUEST_MARKS_NOT_SENT, when it listens already; a program that starts
// listening later asks for the count itself.
void tellMarksNotSent(int count);

// The screen-share keep-alive into the caller's buffer of `size` bytes (at
// most 10240 used): the reply's code, -1 when nothing usable came back.
int screenShareKeepliveInto(char* result, size_t size);

// Sees every request just before it is sent (tests check what was built).
using RequestObserver = void (*)(const ZVHttpRequest& request);
void setRequestObserver(RequestObserver observer);

}  // namespace ostrel
