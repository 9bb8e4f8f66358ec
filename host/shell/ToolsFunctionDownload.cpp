// Plain HTTP downloads of pictures and the update package, over libcurl.
//
// A file at the local path is always a complete one: the body goes to
// "<path>.part" and is renamed over the path only after a 2xx reply whose
// byte count matches its announced length; anything else removes the part
// file. So "skip a file that exists" never keeps a broken download.
#include <curl/curl.h>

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

struct Transfer {
  CURL* curl = nullptr;
  FILE* file = nullptr;
  const char* function = "";
  intptr_t userValue = 0;
  DownloadProgressCallBack progress = nullptr;
  bool started = false;
  long long length = 1;  // the announced length; 1 when none is announced
  long long total = 0;
  bool writeFailed = false;
};

bool Is2xx(long status) { return status >= 200 && status < 300; }

// First chunk of the final reply: its status decides whether anything is
// written at all, and its length scales the progress.
bool Start(Transfer* t) {
  t->started = true;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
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

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Downloads `url` to `path` (narrow system path) through its part file.
bool Fetch(const char* function, const std::string& path, const std::string& url,
           intptr_t userValue, DownloadProgressCallBack progress) {
  GlobalInit();
  const std::string part = path + ".part";
  Transfer t;
  t.function = function;
  t.userValue = userValue;
  t.progress = progress;
  t.file = winbase::OpenFile(part, "wb");
  if (!t.file) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "%s cannot create %s", function, part.c_str());
    return false;
  }
  t.curl = curl_easy_init();
  if (!t.curl) {
    std::fclose(t.file);
    DeleteFileA(part.c_str());
    return false;
  }
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  CURL* c = t.curl;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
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

  CURLcode result = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t announced = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  // An empty body never reached OnBody.
  if (result == CURLE_OK && !t.started && !Start(&t)) result = CURLE_HTTP_RETURNED_ERROR;
  curl_easy_cleanup(c);
  curl_slist_free_all(headers);

  bool closed = std::fclose(t.file) == 0;
  bool complete = result == CURLE_OK && Is2xx(status) && closed && !t.writeFailed &&
                  (announced < 0 || t.total == announced);
  if (complete) {
    complete =
        std::rename(winbase::NativePath(part).c_str(), winbase::NativePath(path).c_str()) == 0;
  }
  if (!complete) {
    DeleteFileA(part.c_str());
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "%s %s failed: status %ld, %s, %lld bytes", function,
                   LoggedUrl(url).c_str(), status, curl_easy_strerror(result), t.total);
  }
  return complete;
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
  if (IsFileExist(localPath)) return true;
  return Fetch("DownloadUrlToFile", tools_detail::ToAnsi(localPath), address, 0, nullptr);
}

CString DownloadFile(const wchar_t* localPath, const wchar_t* url, intptr_t userValue,
                     DownloadProgressCallBack progress, DownloadFinishedCallBack finished) {
  if (!localPath || !*localPath) return CString();
  std::string address = tools_detail::ToAnsi(Trimmed(url).c_str());
  if (IsFileExist(localPath)) return CString(localPath);
  std::string path = tools_detail::ToAnsi(localPath);
  if (!Fetch("DownloadFile", path, address, userValue, progress)) return CString();
  if (finished && userValue) finished(path.c_str(), userValue);
  return CString(path.c_str());
}
