// Plain HTTP downloads of pictures and the update package, over libcurl.
//
// A file at the local path is always a complete one: the body goes to
// "<path>.part" and is renamed over the path only after a 2xx reply whose
// byte count matches its announced length; anything else removes the part
// file. So "skip a file that exists" never keeps a broken download.
//
// Redirects are followed here, not inside libcurl, so the rules of a download
// from an untrusted source see every address before anything is sent to it.
#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cwctype>
#include <mutex>
#include <string>

#include "Ostrel.h"
#include "ToolsFunction.h"
#include "ToolsFunctionInternal.h"
#include "ToolsFunctionTesting.h"
#include "winbase/cafile.h"
#include "winbase/paths.h"

using tools_detail::kTag;

namespace {

constexpr long kDefaultStallSeconds = 30;
std::atomic<long> g_stallSeconds{kDefaultStallSeconds};

std::wstring Trimmed(const wchar_t* text) {
  std::wstring s = text ? text : L"";
  size_t first = 0, last = s.size();
  while (first < last && std::iswspace(wint_t(s[first]))) ++first;
  while (last > first && std::iswspace(wint_t(s[last - 1]))) --last;
  return s.substr(first, last - first);
}

// The URL as logged: no query, which may carry a token.
std::string LoggedUrl(const std::string& url) { return url.substr(0, url.find('?')); }

constexpr long kMaxRedirects = 10;

struct Transfer {
  CURL* curl = nullptr;
  FILE* file = nullptr;
  const char* function = "";
  intptr_t userValue = 0;
  DownloadProgressCallBack progress = nullptr;
  const DownloadRules* rules = nullptr;
  bool started = false;
  bool redirected = false;  // this reply only points elsewhere: its body is not kept
  long long length = 1;     // the announced length; 1 when none is announced
  long long total = 0;
  bool writeFailed = false;
  bool tooLarge = false;
  curl_off_t elapsedUs = 0;  // of the exchanges so far
};

bool Is2xx(long status) { return status >= 200 && status < 300; }
bool IsRedirect(long status) { return status >= 300 && status < 400; }

// First chunk of a reply: its status decides whether anything is written at
// all, and its length scales the progress.
bool Start(Transfer* t) {
  t->started = true;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (IsRedirect(status)) {
    t->redirected = true;
    return true;
  }
  if (!Is2xx(status)) return false;
  curl_off_t announced = -1;
  curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced >= 0) t->length = announced;
  if (t->userValue)
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "DownloadFile HttpQueryInfo dwLength = %d",
                   int(t->length > INT_MAX ? INT_MAX : t->length));
  return true;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  if (!t->started && !Start(t)) return 0;  // ends the transfer as failed
  if (t->redirected) return bytes;
  const long long cap = t->rules->maxBytes;
  if (cap > 0 && t->total + static_cast<long long>(bytes) > cap) {
    t->tooLarge = true;
    return 0;
  }
  if (bytes && std::fwrite(data, 1, bytes, t->file) != bytes) {
    t->writeFailed = true;
    return 0;
  }
  t->total += static_cast<long long>(bytes);
  if (t->progress && t->userValue) {
    long long percent = t->length > 0 ? t->total * 100 / t->length : 0;
    t->progress(int(percent > INT_MAX ? INT_MAX : percent), t->userValue);
  }
  return bytes;
}

// Called by libcurl while the transfer runs, also while it waits: non-zero
// ends it.
int OnTransferProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const DownloadRules* rules = static_cast<Transfer*>(user)->rules;
  return rules->wanted && !rules->wanted() ? 1 : 0;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Runs the exchanges of one download, following redirects here rather than
// in libcurl so that each address is asked of the rules before anything is
// sent there. Returns libcurl's result; `refused` names a rule that ended it.
CURLcode Perform(Transfer& t, const std::string& url, const char** refused) {
  CURL* c = t.curl;
  std::string address = url;
  for (long hop = 0;; ++hop) {
    if (t.rules->allowUrl && !t.rules->allowUrl(address)) {
      *refused = "address";
      ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "%s refused address %s", t.function,
                     LoggedUrl(address).c_str());
      return CURLE_OK;
    }
    t.started = t.redirected = false;
    t.length = 1;
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    // Each exchange has what the earlier ones left of the time limit.
    if (t.rules->maxSeconds > 0) {
      const curl_off_t left = curl_off_t(t.rules->maxSeconds) * 1000000 - t.elapsedUs;
      if (left <= 0) return CURLE_OPERATION_TIMEDOUT;
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(std::max<curl_off_t>(1, left / 1000)));
    }
    CURLcode result = curl_easy_perform(c);
    curl_off_t took = 0;
    if (curl_easy_getinfo(c, CURLINFO_TOTAL_TIME_T, &took) == CURLE_OK) t.elapsedUs += took;
    if (result != CURLE_OK) return result;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    char* next = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
    if (!IsRedirect(status) || !next || !*next) return result;
    if (hop == kMaxRedirects) return CURLE_TOO_MANY_REDIRECTS;
    address = next;
  }
}

// Downloads `url` to `path` (the file's native path, as winbase::NativePath
// gives it) through its part file. Both are used as they stand: a path looked
// up again ignoring case reads through its whole folder each time it names a
// file not there yet, and a document's folder holds all of its pages.
bool Fetch(const char* function, const std::string& path, const std::string& url,
           intptr_t userValue, DownloadProgressCallBack progress, const DownloadRules& rules) {
  GlobalInit();
  const std::string part = path + ".part";
  Transfer t;
  t.function = function;
  t.userValue = userValue;
  t.progress = progress;
  t.rules = &rules;
  t.file = std::fopen(part.c_str(), "wb");
  if (!t.file) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "%s cannot create %s", function, part.c_str());
    return false;
  }
  t.curl = curl_easy_init();
  if (!t.curl) {
    std::fclose(t.file);
    std::remove(part.c_str());
    return false;
  }
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  CURL* c = t.curl;
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "RedoZI/1.0");
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // direct, whatever the environment says
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // A private deployment may name its own authorities; the system's stay.
  std::string ca = winbase::ExtraCaFile();
  if (!ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  // A server that sends nothing for this long has gone away.
  long stall = g_stallSeconds.load();
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, stall);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 102400L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (rules.maxBytes > 0)
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(rules.maxBytes));
  if (rules.wanted) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnTransferProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  }

  const char* refused = nullptr;
  CURLcode result = Perform(t, url, &refused);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t announced = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  // An empty body never reached OnBody.
  if (result == CURLE_OK && !refused && !t.started && !Start(&t))
    result = CURLE_HTTP_RETURNED_ERROR;
  curl_easy_cleanup(c);
  curl_slist_free_all(headers);

  if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED) refused = "size";
  if (result == CURLE_ABORTED_BY_CALLBACK) refused = "no longer wanted";
  bool closed = std::fclose(t.file) == 0;
  bool complete = !refused && result == CURLE_OK && Is2xx(status) && closed && !t.writeFailed &&
                  (announced < 0 || t.total == announced);
  if (complete) {
    complete = std::rename(part.c_str(), path.c_str()) == 0;
  }
  if (!complete) {
    std::remove(part.c_str());
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "%s %s failed: status %ld, %s, %lld bytes%s%s", function,
                   LoggedUrl(url).c_str(), status, curl_easy_strerror(result), t.total,
                   refused ? ", refused: " : "", refused ? refused : "");
  }
  return complete;
}

// Whether something is there under the native path (IsFileExist's answer).
bool IsNativeFile(const std::string& native) {
  struct stat st {};
  return !native.empty() && ::stat(native.c_str(), &st) == 0;
}

}  // namespace

namespace tools_testing {
void SetDownloadStallSeconds(long seconds) {
  g_stallSeconds.store(seconds > 0 ? seconds : kDefaultStallSeconds);
}
}  // namespace tools_testing

bool DownloadUrlToFile(const wchar_t* localPath, const wchar_t* url) {
  if (!localPath || !*localPath) return false;
  std::string address = tools_detail::ToAnsi(Trimmed(url).c_str());
  const std::string path = winbase::NativePath(tools_detail::ToAnsi(localPath));
  if (IsNativeFile(path)) return true;
  return Fetch("DownloadUrlToFile", path, address, 0, nullptr, DownloadRules{});
}

CString DownloadFile(const wchar_t* localPath, const wchar_t* url, intptr_t userValue,
                     DownloadProgressCallBack progress, DownloadFinishedCallBack finished) {
  return DownloadFile(localPath, url, userValue, progress, finished, DownloadRules{});
}

CString DownloadFile(const wchar_t* localPath, const wchar_t* url, intptr_t userValue,
                     DownloadProgressCallBack progress, DownloadFinishedCallBack finished,
                     const DownloadRules& rules) {
  if (!localPath || !*localPath) return CString();
  std::string address = tools_detail::ToAnsi(Trimmed(url).c_str());
  const std::string native = winbase::NativePath(tools_detail::ToAnsi(localPath));
  if (IsNativeFile(native)) return CString(localPath);
  std::string path = tools_detail::ToAnsi(localPath);
  if (!Fetch("DownloadFile", native, address, userValue, progress, rules)) return CString();
  if (finished && userValue) finished(path.c_str(), userValue);
  return CString(path.c_str());
}
