#include "http_kit.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrel.h"
#include "http_reply.h"
#include "http_session.h"
#include "http_util.h"
#include "service_link.h"
#include "transfer_cancel.h"
#include "winbase/cafile.h"
#include "winbase/clock.h"
#include "winbase/online.h"
#include "winbase/paths.h"
#include "winbase/process.h"
#include "winbase/threading.h"
#include "winbase/worker_pool.h"

std::atomic<HttpCallBack> RAZezaDud::HttpCallFuntionFromApp{nullptr};
std::atomic<HttpProgressCallBack> RAZezaDud::HttpProgressFuntionFromApp{nullptr};
std::atomic<ResultHttpCallBack> RAZezaDud::HttpResultFuntionFromApp{nullptr};

namespace ostrel {
namespace {

constexpr const char* kTag = kHttpKitTag;
std::atomic<int> g_failWaits{0};
constexpr long long kDefaultDownloadLimit = 1LL << 30;
std::atomic<long long> g_downloadLimit{kDefaultDownloadLimit};
// A transfer that moves no byte either way for this long (or a connection not
// made within it) is given up as timed out, however long the request's own
// time-out: a service that stops reading or answering is heard of in seconds,
// while an upload that moves, however slowly, goes on. 0 until first read:
// ZEPHAL_HTTP_STALL_SECONDS sets it, else the default.
constexpr long kDefaultStallSeconds = 30;
std::atomic<long> g_stallSeconds{0};

long StallSeconds() {
  long seconds = g_stallSeconds.load();
  if (seconds > 0) return seconds;
  const char* env = std::getenv("ZEPHAL_HTTP_STALL_SECONDS");
  seconds = env ? std::atol(env) : 0;
  if (seconds <= 0) seconds = kDefaultStallSeconds;
  long unset = 0;
  // A value set meanwhile stands.
  g_stallSeconds.compare_exchange_strong(unset, seconds);
  return g_stallSeconds.load();
}
// Set on the threads that must never wait for the network (the program's GUI
// thread); a blocking transfer there is counted and logged.
thread_local bool t_noNetworkWaits = false;
std::atomic<int> g_forbiddenWaits{0};

enum class SendMode { Sync, Queued, Blocking };

std::string Bounded(const char* text, size_t size = ZEPHAL_HTTP_TEXT_SIZE) {
  return text ? std::string(text, strnlen(text, size)) : std::string();
}

// Marks an easy handle an exchange has used and not reset since.
char g_usedHandleMark;
void* const kUsedHandle = &g_usedHandleMark;

// A handle an earlier exchange used is reset before it is set up again, so
// nothing it was set to carries over. A handle the records hand out is reset
// already.
void ResetIfUsed(CURL* c) {
  void* mark = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_PRIVATE, &mark) != CURLE_OK || mark != kUsedHandle) return;
  curl_easy_reset(c);
  // Also for the handle's own clean-up, which otherwise touches signal handlers.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
}

// One exchange in progress: the body, how much of the reply has been written
// into the request's reply buffer, the libcurl pieces that must outlive the
// transfer, and the callbacks bound when it was queued.
struct Transfer {
  Transfer(ZVHttpRequest* r, bool owns, HttpCallBack d, HttpProgressCallBack p)
      : req(r), ownsRequest(owns), done(d), progress(p) {}
  ~Transfer() {
    release();
    if (ownsRequest) delete req;
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  void closeFile() {
    if (file) std::fclose(file);
    file = nullptr;
  }
  // The handle lets go of everything of this exchange (the form, headers,
  // body and the exchange itself) before it is freed, and is marked used: the
  // next exchange on it resets it first (`ResetIfUsed`), and the records
  // reset every handle they take back. A reset here as well would be a second
  // one for most requests, whose record goes right after.
  void release() {
    closeFile();
    if (req && req->m_curl && prepared) {
      prepared = false;
      CURL* c = req->m_curl;
      for (CURLoption pointsHere : {CURLOPT_HTTPHEADER, CURLOPT_MIMEPOST, CURLOPT_POSTFIELDS,
                                    CURLOPT_WRITEDATA, CURLOPT_XFERINFODATA})
        curl_easy_setopt(c, pointsHere, nullptr);
      curl_easy_setopt(c, CURLOPT_PRIVATE, kUsedHandle);
    }
    if (mime) curl_mime_free(mime);
    mime = nullptr;
    if (headers) curl_slist_free_all(headers);
    headers = nullptr;
  }

  ZVHttpRequest* req;
  bool ownsRequest;
  bool prepared = false;
  // Progress goes to `progress` (else the callback only watches for a teardown).
  bool report = false;
  HttpCallBack done;
  HttpProgressCallBack progress;
  std::string id;
  std::string url;
  std::string body;
  size_t replyLen = 0;
  // The reply outgrew the reply buffer, or a download its limit.
  bool replyTooLong = false;
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  std::string downloadPath;
  long long resumeFrom = 0;
  long long downloadLimit = 0;
  long long written = 0;
  FILE* file = nullptr;
  int fileMode = 0;  // 0 not decided, 1 writing, -1 discarding an error body
  bool fileError = false;
  float lastUp = -1;
  float lastDown = -1;
  CURLcode curlCode = CURLE_OK;
};

long StatusOf(const Transfer* t) {
  long status = 0;
  curl_easy_getinfo(t->req->m_curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

size_t WriteToMemory(char* data, size_t size, size_t count, void* userData) {
  auto* t = static_cast<Transfer*>(userData);
  size_t len = size * count;
  if (len > static_cast<size_t>(ZEPHAL_HTTP_REPLY_SIZE) - 1 - t->replyLen) {
    // Never deliver a cut reply: abort and report it.
    t->replyTooLong = true;
    return 0;
  }
  // Straight into the request's own buffer: the reply is copied once.
  std::memcpy(t->req->m_response + t->replyLen, data, len);
  t->replyLen += len;
  t->req->m_response[t->replyLen] = '\0';
  return len;
}

// A reply that is not handed on leaves no trace in the request's buffer.
void DropReply(Transfer& t) {
  if (t.replyLen) std::memset(t.req->m_response, 0, t.replyLen + 1);
  t.replyLen = 0;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* userData) {
  auto* t = static_cast<Transfer*>(userData);
  size_t len = size * count;
  if (t->fileMode == 0) {
    long status = StatusOf(t);
    if (status < 200 || status > 299) {
      // An error page never lands in the target file.
      t->fileMode = -1;
    } else {
      // A server that ignores the range sends the whole file: start over.
      bool restart = t->resumeFrom > 0 && status != 206;
      t->file = std::fopen(t->downloadPath.c_str(), restart ? "wb" : "ab");
      if (!t->file) {
        t->fileError = true;
        return 0;
      }
      if (restart) {
        t->resumeFrom = 0;
        t->req->m_progress->m_resumeBytes = 0;
      }
      t->fileMode = 1;
    }
  }
  if (t->fileMode < 0) return len;
  if (t->resumeFrom + t->written + static_cast<long long>(len) > t->downloadLimit) {
    t->replyTooLong = true;
    return 0;
  }
  t->written += static_cast<long long>(len);
  if (std::fwrite(data, 1, len, t->file) != len) {
    t->fileError = true;
    return 0;
  }
  return len;
}

int OnProgress(void* userData, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
               curl_off_t ulNow) {
  auto* t = static_cast<Transfer*>(userData);
  // A teardown ends the transfer here (libcurl reports it aborted).
  if (transfersCancelled()) return 1;
  if (!t->report || !t->progress) return 0;
  float up = 0, down = 0;
  if (t->req->m_transferType == ZEPHAL_TRANSFER_UPLOAD) {
    if (ulTotal <= 0) return 0;
    up = static_cast<float>(static_cast<double>(ulNow) / static_cast<double>(ulTotal));
  } else if (t->req->m_transferType == ZEPHAL_TRANSFER_DOWNLOAD) {
    // Nothing to say while the size is unknown or the reply is an error page.
    if (dlTotal <= 0) return 0;
    long status = StatusOf(t);
    if (status < 200 || status > 299) return 0;
    double resume = status == 206 ? static_cast<double>(t->resumeFrom) : 0.0;
    down = static_cast<float>((resume + static_cast<double>(dlNow)) /
                              (resume + static_cast<double>(dlTotal)));
  } else {
    return 0;
  }
  if (up == t->lastUp && down == t->lastDown) return 0;
  t->lastUp = up;
  t->lastDown = down;
  t->req->m_progress->m_uploadProgress = up;
  t->req->m_progress->m_downloadProgress = down;
  t->progress(t->req->m_progress);
  return 0;
}

// A blocking transfer on the calling thread. One multi handle per thread
// serves every blocking transfer of that thread, instead of a new one (with
// its wake-up pipe) behind each request's handle.
CURLcode PerformBlocking(CURL* easy) {
  struct ThreadMulti {
    CURLM* multi = curl_multi_init();
    ThreadMulti() { watchMulti(multi); }
    ~ThreadMulti() {
      unwatchMulti(multi);
      curl_multi_cleanup(multi);
    }
  };
  if (transfersCancelled()) return CURLE_ABORTED_BY_CALLBACK;
  thread_local ThreadMulti local;
  if (!local.multi || curl_multi_add_handle(local.multi, easy) != CURLM_OK)
    return curl_easy_perform(easy);
  CURLcode result = CURLE_RECV_ERROR;
  for (bool done = false; !done;) {
    // A teardown wakes the wait below; the transfer ends at once.
    if (transfersCancelled()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    int running = 0;
    if (curl_multi_perform(local.multi, &running) != CURLM_OK) break;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(local.multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    if (curl_multi_poll(local.multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
  }
  curl_multi_remove_handle(local.multi, easy);
  return result;
}

// Type 29 is set by no request of this library, but a caller's request of
// that type keeps the short connect time-out it has always had.
constexpr int kRequestTypeUnnamed29 = 29;

// Synchronous sends of these types give up connecting after 3 seconds.
bool ConnectsBriefly(int type) {
  return type == REQUEST_STOP_WEBCAST || type == REQUEST_ANCHOR_JOIN ||
         type == kRequestTypeUnnamed29;
}

bool IsOnline() {
  DWORD flags = 0;
  return InternetGetConnectedState(&flags, 0) != FALSE;
}

std::string UrlForLog(const ZVHttpRequest* r, const std::string& url) {
  if (r->m_requestType == REQUEST_GET_LOGIN_SETTING ||
      r->m_requestType == REQUEST_ANONYMOUS_LIVE_ROOM)
    return "type " + std::to_string(r->m_requestType);
  return withoutQuery(url);
}

void LogSend(const char* what, const Transfer& t) {
  if (!COstrel::getDebugMode()) return;
  std::string id = withoutQuery(t.id);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "%s(requestId = %s, url = %s)", what, id.c_str(),
                 UrlForLog(t.req, t.url).c_str());
  for (const auto& [field, path] : *t.req->m_uploadFiles)
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "%s(requestId = %s, uploadFile = %s)", what, id.c_str(),
                   path.c_str());
}

// A blocking transfer is about to run on this thread: on a thread that must
// never wait for the network it is counted and logged (it still runs: the
// caller waits for its answer).
void NoteBlockingTransfer(const char* what, const Transfer& t) {
  if (!t_noNetworkWaits) return;
  ++g_forbiddenWaits;
  ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag,
                 "%s(requestId = %s, url = %s) waits for the network on a thread that must not",
                 what, withoutQuery(t.id).c_str(), UrlForLog(t.req, t.url).c_str());
}

// Sets up the request's easy handle. Returns 0, or the code of a failure found
// before anything is sent.
int Prepare(Transfer& t, SendMode mode) {
  ZVHttpRequest* r = t.req;
  t.release();
  DropReply(t);
  t.body.clear();
  t.replyTooLong = false;
  t.fileMode = 0;
  t.fileError = false;
  t.resumeFrom = 0;
  t.written = 0;
  t.downloadLimit = g_downloadLimit.load();
  t.lastUp = t.lastDown = -1;
  t.curlCode = CURLE_OK;
  t.id = Bounded(r->m_requestId);
  t.url = Bounded(r->m_url);
  if (!r->m_curl) r->m_curl = curl_easy_init();
  CURL* c = r->m_curl;
  if (!c) return ZEPHAL_HTTP_NETWORK;
  ResetIfUsed(c);
  t.prepared = true;
  if (urlScheme(t.url).empty()) return ZEPHAL_HTTP_BAD_URL;

  HttpSessionInfo session = httpSession();
  // The session token travels to the configured service only.
  if (mode != SendMode::Sync && isApiHostUrl(t.url)) r->m_params->emplace("ss", session.token);

  bool post = r->m_method == ZEPHAL_HTTP_POST;
  bool get = r->m_method == ZEPHAL_HTTP_GET;
  if (!r->m_uploadFiles->empty()) {
    for (const auto& [field, path] : *r->m_uploadFiles) {
      FILE* f = winbase::OpenFile(path, "rb");
      if (!f) return ZEPHAL_HTTP_FILE_READ;
      std::fclose(f);
    }
    t.headers = curl_slist_append(t.headers, "Expect:");
    // A file goes out once per try. On a kept-alive connection that dies
    // under it, libcurl would send the whole body again on the next kept
    // connection, and again, before the caller hears of anything: the body
    // gets a connection of its own, never kept for another exchange.
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    t.mime = curl_mime_init(c);
    for (const auto& [name, value] : *r->m_params) {
      curl_mimepart* part = curl_mime_addpart(t.mime);
      std::string utf8 = ansiToUtf8Text(value);
      curl_mime_name(part, name.c_str());
      curl_mime_data(part, utf8.data(), utf8.size());
    }
    for (const auto& [field, path] : *r->m_uploadFiles) {
      curl_mimepart* part = curl_mime_addpart(t.mime);
      curl_mime_name(part, field.c_str());
      curl_mime_filedata(part, winbase::NativePath(path).c_str());
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, t.mime);
  } else if (!r->m_params->empty() && post) {
    t.body = buildFormText(*r->m_params);
  } else if (!r->m_params->empty() && get) {
    t.url = appendQuery(t.url, buildFormText(*r->m_params));
  }
  if (post && !t.mime) {
    // Always an explicit body, so libcurl never reads one from elsewhere.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, t.body.c_str());
  }
  if (get) curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);

  curl_easy_setopt(c, CURLOPT_SHARE, curlShare());
  curl_easy_setopt(c, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (r->m_timeout > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(r->m_timeout));
  const long stall = StallSeconds();
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT,
                   mode == SendMode::Sync && ConnectsBriefly(r->m_requestType) ? std::min(3L, stall)
                                                                                : stall);
  if (session.schemeSlot && r->m_httpType == session.schemeSlot) {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  }
  // A private deployment (or a test service) may add its own authority.
  const std::string extraCa = winbase::ExtraCaFile();
  if (!extraCa.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, extraCa.c_str());

  std::string download = Bounded(r->m_downloadPath);
  t.downloadPath.clear();
  r->m_progress->m_resumeBytes = 0;
  if (!download.empty()) {
    t.downloadPath = winbase::NativePath(download);
    FILE* f = std::fopen(t.downloadPath.c_str(), "ab");
    if (!f) return ZEPHAL_HTTP_FILE_READ;
    std::fseek(f, 0, SEEK_END);
    long long size = ftello(f);
    std::fclose(f);
    if (size > 0) {
      // An explicit header, so a POST download resumes as well as a GET.
      t.resumeFrom = size;
      r->m_progress->m_resumeBytes = static_cast<float>(size);
      std::string range = "Range: bytes=" + std::to_string(size) + "-";
      t.headers = curl_slist_append(t.headers, range.c_str());
    }
    // A length announced beyond the limit fails before anything is written.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::max(0LL, t.downloadLimit - t.resumeFrom)));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToFile);
  } else {
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToMemory);
  }
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (t.headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, t.headers);

  t.report = mode != SendMode::Sync || !r->m_uploadFiles->empty() || !download.empty();
  if (t.report) {
    copyToBuffer(r->m_progress->m_requestId, ZEPHAL_HTTP_TEXT_SIZE, t.id);
    r->m_progress->m_transferType = r->m_transferType;
  }
  // Every transfer has the callback: it is where a teardown stops it.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  return 0;
}

// The result code of a finished exchange; fills the result's parsed values.
int ResultCode(Transfer& t, long status, bool queued, bool convert, ZVHttpResult* res) {
  bool download = !t.downloadPath.empty();
  bool success = status == 200 || (download && status >= 200 && status < 300);
  if (t.curlCode == CURLE_FILESIZE_EXCEEDED) t.replyTooLong = true;
  // A transfer broken after its status line left a partial body.
  if (!success || t.replyTooLong || t.fileError || t.curlCode != CURLE_OK) DropReply(t);
  // Ended by a teardown (a download keeps its part for a later resume).
  if (t.curlCode == CURLE_ABORTED_BY_CALLBACK) return ZEPHAL_HTTP_CANCELLED;
  if (t.replyTooLong) {
    // What came of a download beyond its limit is no part of the file.
    if (download) std::remove(t.downloadPath.c_str());
    return ZEPHAL_HTTP_REPLY_TOO_LONG;
  }
  if (t.fileError) return ZEPHAL_HTTP_FILE_READ;
  // The request's time-out, or a transfer that stalled (a download keeps its
  // part for a later resume).
  if (t.curlCode == CURLE_OPERATION_TIMEDOUT) return ZEPHAL_HTTP_TIMEOUT;
  if (success) {
    if (t.curlCode != CURLE_OK) return IsOnline() ? ZEPHAL_HTTP_NETWORK : ZEPHAL_HTTP_OFFLINE;
    char* reply = t.req->m_response;
    if (convert && !replyToAnsiInPlace(reply, &t.replyLen, ZEPHAL_HTTP_REPLY_SIZE))
      return ZEPHAL_HTTP_REPLY_TOO_LONG;
    if (t.replyLen == 0) {
      copyToBuffer(res->m_filePath, ZEPHAL_HTTP_TEXT_SIZE, Bounded(t.req->m_downloadPath));
      return 0;
    }
    return parseReplyBody(t.req->m_resultFormat, std::string_view(reply, t.replyLen), res);
  }
  if (status == 404) return ZEPHAL_HTTP_NOT_FOUND;
  if (status == 408 || status == 504) return ZEPHAL_HTTP_TIMEOUT;
  if (status == 0) return IsOnline() ? ZEPHAL_HTTP_NETWORK : ZEPHAL_HTTP_OFFLINE;
  return queued ? ZEPHAL_HTTP_QUEUED_SERVER_ERROR : ZEPHAL_HTTP_SERVER_ERROR;
}

ZVHttpResult* NewResult(const ZVHttpRequest* r) {
  auto* res = new ZVHttpResult;
  res->m_transferType = r->m_transferType;
  copyToBuffer(res->m_requestId, ZEPHAL_HTTP_TEXT_SIZE, Bounded(r->m_requestId));
  copyToBuffer(res->m_extraText1, ZEPHAL_HTTP_TEXT_SIZE, Bounded(r->m_extraText1));
  copyToBuffer(res->m_extraText2, ZEPHAL_HTTP_TEXT_SIZE, Bounded(r->m_extraText2));
  return res;
}

// Every finished exchange passes here: its outcome also sets the state of
// the service link (downloads come from storage hosts and say nothing of it).
void LogOutcome(const char* what, const Transfer& t, long status, int code) {
  if (t.downloadPath.empty())
    noteExchange(
        classifyExchange(t.curlCode, status, code != 0 && status == 0 && t.curlCode == CURLE_OK),
        curl_easy_strerror(t.curlCode));
  if (!COstrel::getDebugMode()) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "%s(requestId = %s, url = %s, httpCode = %ld, code = %d)",
                 what, withoutQuery(t.id).c_str(), UrlForLog(t.req, t.url).c_str(), status, code);
}

// Completion of a queued exchange: result, callback, then the result goes.
void Complete(Transfer* t, int localCode) {
  long status = localCode ? 0 : StatusOf(t);
  t->closeFile();
  ZVHttpResult* res = NewResult(t->req);
  res->m_errorCode = localCode ? localCode : ResultCode(*t, status, true, true, res);
  res->m_requestType = t->req->m_requestType;
  res->m_index = t->req->m_index;
  LogOutcome("execute", *t, status, res->m_errorCode);
  if (t->done) t->done(res);
  delete res;
}

struct ThreadedSend {
  ZVHttpRequest* request;
  ResultHttpCallBack done;
};

void RunThreaded(ZVHttpRequest* request, ResultHttpCallBack done) {
  ZVHttpResult* res = RAZezaDud::sendHTTPRequest(request);
  res->m_requestType = request->m_requestType;
  res->m_index = request->m_index;
  res->m_startTick = static_cast<int>(request->m_startTick);
  if (done) done(res, request->m_requestType);
  delete res;
  delete request;
}

DWORD ThreadedEntry(void* param) {
  auto* send = static_cast<ThreadedSend*>(param);
  RunThreaded(send->request, send->done);
  delete send;
  return 0;
}

ZVHttpResult* SendChat(ZVHttpRequest* r, int ptype) {
  if (!r) return nullptr;
  HttpSessionInfo s = httpSession();
  std::string url = s.scheme + "://" + s.apiHost + ZEPHAL_API_SERVER_PATH + Bounded(r->m_url);
  // A URL that does not fit is not sent cut: nothing of it is left.
  if (!copyToBuffer(r->m_url, ZEPHAL_HTTP_TEXT_SIZE, url))
    std::memset(r->m_url, 0, ZEPHAL_HTTP_TEXT_SIZE);
  r->m_method = ZEPHAL_HTTP_POST;
  r->m_httpType = s.schemeSlot ? s.schemeSlot : ZEPHAL_URL_HTTP_TYPE;
  r->m_resultFormat = ZEPHAL_RESULT_JSON;
  if (!s.token.empty()) (*r->m_params)["ss"] = s.token;
  (*r->m_params)["ptype"] = std::to_string(ptype);
  return RAZezaDud::sendHTTPRequest(r);
}

std::mutex g_instanceMutex;
RAZezaDud* g_instance = nullptr;

}  // namespace

void failNextTransferWaits(int count) { g_failWaits.store(count); }

bool networkWaitsForbiddenHere() { return t_noNetworkWaits; }

int forbiddenNetworkWaits() { return g_forbiddenWaits.load(); }

void setDownloadLimit(long long bytes) {
  g_downloadLimit.store(bytes > 0 ? bytes : kDefaultDownloadLimit);
}

void setStallSeconds(long seconds) { g_stallSeconds.store(seconds > 0 ? seconds : 0); }

}  // namespace ostrel

using ostrel::Transfer;

// The transfer loop's shared state. Only the thread running the loop touches
// the multi handle while the loop is active; other threads queue transfers in
// `pending` and wake the loop.
struct RAZezaDud::Loop {
  std::mutex mutex;
  std::condition_variable changed;
  CURLM* multi = nullptr;
  std::deque<Transfer*> pending;
  std::vector<Transfer*> inflight;
  int running = 0;
  bool active = false;
  DWORD loopThread = 0;
  bool cancel = false;
  bool deleteOnExit = false;

  bool hasId(const std::string& id) const {
    for (const Transfer* t : pending)
      if (t->id == id) return true;
    for (const Transfer* t : inflight)
      if (t->id == id) return true;
    return false;
  }
  // Takes every queued and running exchange out of the loop; the caller holds
  // the mutex and may use the multi handle. The exchanges still owe their
  // callers an answer: hand them to `Cancelled` once the mutex is released.
  std::vector<Transfer*> dropAll() {
    std::vector<Transfer*> dropped;
    for (Transfer* t : inflight) {
      curl_multi_remove_handle(multi, t->req->m_curl);
      dropped.push_back(t);
    }
    inflight.clear();
    for (Transfer* t : pending) dropped.push_back(t);
    pending.clear();
    running = 0;
    return dropped;
  }
  // Reports each dropped exchange as cancelled, so no caller waits for an
  // answer that will never come, then frees it. Called without the mutex.
  static void Cancelled(std::vector<Transfer*> dropped) {
    for (Transfer* t : dropped) {
      ostrel::Complete(t, ZEPHAL_HTTP_CANCELLED);
      delete t;
    }
  }
};

RAZezaDud::RAZezaDud() : m_loop(new Loop) {
  ostrel::ensureCurlGlobal();
  m_loop->multi = curl_multi_init();
  ostrel::watchMulti(m_loop->multi);
}

RAZezaDud::~RAZezaDud() {
  std::vector<ostrel::Transfer*> dropped;
  {
    std::unique_lock<std::mutex> lk(m_loop->mutex);
    if (m_loop->active && m_loop->loopThread != GetCurrentThreadId()) {
      m_loop->cancel = true;
      curl_multi_wakeup(m_loop->multi);
      m_loop->changed.wait(lk, [&] { return !m_loop->active; });
    }
    dropped = m_loop->dropAll();
  }
  Loop::Cancelled(std::move(dropped));
  ostrel::unwatchMulti(m_loop->multi);
  curl_multi_cleanup(m_loop->multi);
  delete m_loop;
}

RAZezaDud* RAZezaDud::GetInstance() {
  std::lock_guard<std::mutex> lk(ostrel::g_instanceMutex);
  if (!ostrel::g_instance) ostrel::g_instance = new RAZezaDud;
  return ostrel::g_instance;
}

void RAZezaDud::FreeInstance() {
  RAZezaDud* kit;
  {
    std::lock_guard<std::mutex> lk(ostrel::g_instanceMutex);
    kit = ostrel::g_instance;
    ostrel::g_instance = nullptr;
  }
  if (!kit) return;
  {
    // Freed from a callback on the loop's own thread: the loop ends first.
    std::lock_guard<std::mutex> lk(kit->m_loop->mutex);
    if (kit->m_loop->active && kit->m_loop->loopThread == GetCurrentThreadId()) {
      kit->m_loop->cancel = true;
      kit->m_loop->deleteOnExit = true;
      return;
    }
  }
  delete kit;
}

void RAZezaDud::SetHttpCallBack(HttpCallBack callback) {
  if (callback) HttpCallFuntionFromApp.store(callback);
}

void RAZezaDud::SetHttpProgressCallBack(HttpProgressCallBack callback) {
  if (callback) HttpProgressFuntionFromApp.store(callback);
}

void RAZezaDud::SetResultHttpCallBack(ResultHttpCallBack callback) {
  if (callback) HttpResultFuntionFromApp.store(callback);
}

char* RAZezaDud::parseAPIResult(int) { return nullptr; }

bool RAZezaDud::isExistsRequestId(char* requestId) {
  if (!requestId) return false;
  std::lock_guard<std::mutex> lk(m_loop->mutex);
  return m_loop->hasId(ostrel::Bounded(requestId));
}

void RAZezaDud::execute(ZVHttpRequest* request) { execute(request, nullptr, nullptr); }

void RAZezaDud::execute(ZVHttpRequest* request, HttpCallBack done, HttpProgressCallBack progress) {
  if (!request) return;
  auto* t = new Transfer(request, true, done ? done : HttpCallFuntionFromApp.load(),
                         progress ? progress : HttpProgressFuntionFromApp.load());
  std::string id = ostrel::Bounded(request->m_requestId);
  auto dropped = [&] {
    std::lock_guard<std::mutex> lk(m_loop->mutex);
    return m_loop->hasId(id);
  };
  if (dropped()) {
    delete t;
    return;
  }
  int code = ostrel::Prepare(*t, ostrel::SendMode::Queued);
  if (code == ZEPHAL_HTTP_FILE_READ && !t->downloadPath.empty()) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, ostrel::kTag, "execute(requestId = %s) refused: %s",
                   ostrel::withoutQuery(id).c_str(), "download file cannot be opened");
    delete t;
    return;
  }
  if (code) {
    ostrel::Complete(t, code);
    delete t;
    return;
  }
  ostrel::LogSend("execute", *t);
  bool runHere = false;
  bool duplicate;
  {
    std::lock_guard<std::mutex> lk(m_loop->mutex);
    duplicate = m_loop->hasId(id);
    if (!duplicate) {
      m_loop->pending.push_back(t);
      runHere = !m_loop->active;
      if (runHere) {
        m_loop->active = true;
        m_loop->loopThread = GetCurrentThreadId();
      }
    }
  }
  if (duplicate) {
    delete t;
    return;
  }
  if (runHere) {
    ostrel::NoteBlockingTransfer("execute", *t);
    RunAsynchronous();
  } else {
    curl_multi_wakeup(m_loop->multi);
  }
}

void RAZezaDud::RunAsynchronous() {
  Loop* loop = m_loop;
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(loop->mutex);
      if (loop->cancel) {
        std::vector<Transfer*> dropped = loop->dropAll();
        loop->cancel = false;
        loop->changed.notify_all();
        lk.unlock();
        Loop::Cancelled(std::move(dropped));
        lk.lock();
      }
      for (Transfer* t : loop->pending) {
        curl_multi_add_handle(loop->multi, t->req->m_curl);
        loop->inflight.push_back(t);
      }
      loop->pending.clear();
    }
    int running = 0;
    curl_multi_perform(loop->multi, &running);
    std::vector<Transfer*> finished;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(loop->multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      CURLcode result = msg->data.result;
      Transfer* t = nullptr;
      {
        std::lock_guard<std::mutex> lk(loop->mutex);
        auto it = std::find_if(loop->inflight.begin(), loop->inflight.end(),
                               [&](Transfer* x) { return x->req->m_curl == easy; });
        if (it == loop->inflight.end()) continue;
        t = *it;
        loop->inflight.erase(it);
      }
      curl_multi_remove_handle(loop->multi, easy);
      t->curlCode = result;
      finished.push_back(t);
    }
    // Callbacks run without the lock; a callback may queue the same id again.
    for (Transfer* t : finished) {
      ostrel::Complete(t, 0);
      delete t;
    }
    bool failed = false;
    {
      std::unique_lock<std::mutex> lk(loop->mutex);
      loop->running = running;
      if (!loop->cancel && (!loop->inflight.empty() || !loop->pending.empty())) {
        lk.unlock();
        int fds = 0;
        CURLMcode mc = CURLM_OK;
        if (ostrel::g_failWaits.load() > 0) {
          ostrel::g_failWaits.fetch_sub(1);
          mc = CURLM_INTERNAL_ERROR;
        } else {
          // Sleeps even without sockets, so the loop never spins.
          mc = curl_multi_poll(loop->multi, nullptr, 0, 1000, &fds);
        }
        if (mc == CURLM_OK) continue;
        std::fprintf(stderr, "curl_multi_wait() failed, code %d.\n", static_cast<int>(mc));
        failed = true;
        lk.lock();
      }
      if (!failed && loop->cancel) continue;
      // Every exit clears the flag, so the next execute runs the loop again
      // and picks up whatever is left.
      loop->active = false;
      loop->loopThread = 0;
      loop->changed.notify_all();
      if (!loop->deleteOnExit) return;
    }
    delete this;
    return;
  }
}

void RAZezaDud::SendMsgInfo(ZVHttpRequest* request) {
  if (!request) return;
  Transfer t(request, false, nullptr, HttpProgressFuntionFromApp.load());
  int code = ostrel::Prepare(t, ostrel::SendMode::Blocking);
  ostrel::LogSend("SendMsgInfo", t);
  if (code) {
    ostrel::LogOutcome("SendMsgInfo", t, 0, code);
    return;
  }
  ostrel::NoteBlockingTransfer("SendMsgInfo", t);
  t.curlCode = ostrel::PerformBlocking(request->m_curl);
  ostrel::LogOutcome("SendMsgInfo", t, ostrel::StatusOf(&t), t.curlCode);
}

void RAZezaDud::cancelAllRequest() {
  std::vector<ostrel::Transfer*> dropped;
  {
    std::unique_lock<std::mutex> lk(m_loop->mutex);
    if (m_loop->active && m_loop->loopThread != GetCurrentThreadId()) {
      m_loop->cancel = true;
      curl_multi_wakeup(m_loop->multi);
      m_loop->changed.wait(lk, [&] { return !m_loop->cancel || !m_loop->active; });
      if (m_loop->active) return;
    }
    dropped = m_loop->dropAll();
  }
  Loop::Cancelled(std::move(dropped));
}

ZVHttpResult* RAZezaDud::sendHTTPRequest(ZVHttpRequest* request) {
  return ostrel::sendHttpRequestWithProgress(request, HttpProgressFuntionFromApp.load());
}

ZVHttpResult* ostrel::sendHttpRequestWithProgress(ZVHttpRequest* request,
                                                  HttpProgressCallBack progress) {
  if (!request) return nullptr;
  Transfer t(request, false, nullptr, progress);
  int local = 0;
  for (int n = std::max(1, request->m_tryTimes); n > 0; --n) {
    local = ostrel::Prepare(t, ostrel::SendMode::Sync);
    ostrel::LogSend("sendHTTPRequest", t);
    if (local) break;
    if (n == std::max(1, request->m_tryTimes)) ostrel::NoteBlockingTransfer("sendHTTPRequest", t);
    t.curlCode = ostrel::PerformBlocking(request->m_curl);
    // Only transport failures are retried; a local file or size fault is final.
    if (t.curlCode == CURLE_OK || t.curlCode == CURLE_FILESIZE_EXCEEDED ||
        t.curlCode == CURLE_ABORTED_BY_CALLBACK || t.replyTooLong || t.fileError)
      break;
    int wait = n == 2 ? 5 : n >= 3 ? 3 : 0;
    if (wait && !ostrel::waitBeforeRetry(static_cast<DWORD>(wait) * 1000)) {
      t.curlCode = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "sendHTTPRequest tries again in %d s: %s (%s)", wait,
                   linkOutcomeWords(classifyExchange(t.curlCode, StatusOf(&t), false)),
                   curl_easy_strerror(t.curlCode));
  }
  long status = local ? 0 : StatusOf(&t);
  t.closeFile();
  ZVHttpResult* res = NewResult(request);
  res->m_errorCode = local ? local : ResultCode(t, status, false, request->m_convertResponse, res);
  LogOutcome("sendHTTPRequest", t, status, res->m_errorCode);
  return res;
}

ZVHttpResult* RAZezaDud::sendChatHTTPRequest(ZVHttpRequest* request) {
  return ostrel::SendChat(request, 1);
}

ZVHttpResult* RAZezaDud::sendAVHTTPRequest(ZVHttpRequest* request) {
  return ostrel::SendChat(request, 2);
}

ZVHttpResult* RAZezaDud::sendMutilVoiceHTTPRequest(ZVHttpRequest* request) {
  return ostrel::SendChat(request, 3);
}

void RAZezaDud::SendAPIHttpRequest(ZVHttpRequest* request, ResultHttpCallBack done) {
  if (!request) return;
  auto* send = new ostrel::ThreadedSend{request, done ? done : HttpResultFuntionFromApp.load()};
  if (winbase::RunOnWorker([send] { ostrel::ThreadedEntry(send); })) return;
  // No thread to be had: the caller still gets its one report.
  ostrel::ThreadedEntry(send);
}

DWORD RAZezaDud::CreateThreadHttpRequest(void* request) {
  if (request)
    ostrel::RunThreaded(static_cast<ZVHttpRequest*>(request), HttpResultFuntionFromApp.load());
  return 0;
}

void OstrelForbidNetworkWaitsOnThisThread() { ostrel::t_noNetworkWaits = true; }
