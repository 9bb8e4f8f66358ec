/*
 * Fetches one HTTP body at a time by driving a curl multi handle on the calling thread. OpenUrl
 * starts the transfer and runs it until the final reply's headers are in; SaveToFile resumes the
 * same transfer and alternates between writing what has arrived and waiting for more. The two
 * share the Transfer object, which curl's callbacks fill and which holds body bytes that came
 * early. Between calls nothing pumps the transfer, though its overall time-out keeps counting.
 */
#include "ImageDownloader.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "winbase/codepage.h"
#include "winbase/paths.h"

// State of one request. curl holds this object's address for its callbacks, so it must stay in
// place until the easy handle is gone.
struct ImageDownloader::Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  size_t maxBody = 0;
  std::string pending;  // body bytes not yet written
  size_t received = 0;
  bool headersIn = false;
  bool overCap = false;
  bool done = false;
  CURLcode result = CURLE_OK;

  // curl passes one header line per call, and a blank line ends a block. With a redirect, 302
  // leaves headersIn unset and the following 200 sets it; 404 sets it as well, so an error reply
  // still opens.
  static size_t OnHeader(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t len = size * n;
    if ((len == 2 && data[0] == '\r' && data[1] == '\n') || (len == 1 && data[0] == '\n')) {
      // The end of one reply's headers: a redirect that is followed and an
      // interim 1xx have more to come.
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200 && (code < 300 || code >= 400)) t->headersIn = true;
    }
    return len;
  }
  static size_t OnBody(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t len = size * n;
    // Body bytes prove that the headers are over, which covers final replies the status test above
    // passes by.
    t->headersIn = true;
    // Counts the whole body so far, not just the unwritten part; a body of exactly maxBody bytes
    // still passes.
    if (t->received + len > t->maxBody) {
      t->overCap = true;
      return 0;  // ends the transfer with a write error
    }
    t->received += len;
    t->pending.append(data, len);
    return len;
  }
};

namespace {

void EnsureCurl() {
  // curl's global set-up must run once before other curl calls, even when downloaders are created
  // on several threads.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// The address's scheme in lower case: letters, digits, "+", "-" and "."
// up to the first colon, starting with a letter; empty when there is none.
std::string SchemeOf(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
    return std::string();
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::string();
    scheme.push_back(char(std::tolower(c)));
  }
  return scheme;
}

// Whether the address reads as a whole web address.
bool IsWellFormed(const std::string& url) {
  CURLU* u = curl_url();
  bool ok = u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(u);
  return ok;
}

}  // namespace

ImageDownloader::ImageDownloader() : ImageDownloader(Limits()) {}

ImageDownloader::ImageDownloader(const Limits& limits) : limits_(limits) {
  EnsureCurl();
  multi_ = curl_multi_init();
}

ImageDownloader::~ImageDownloader() { Close(); }

// The order matters: the easy handle leaves the multi handle before it is cleaned up, and the
// header list is freed after it because curl uses the list without copying it. The Transfer goes
// last.
void ImageDownloader::ReleaseRequest() {
  if (!request_) return;
  if (request_->easy) {
    if (multi_) curl_multi_remove_handle(static_cast<CURLM*>(multi_), request_->easy);
    curl_easy_cleanup(request_->easy);
  }
  curl_slist_free_all(request_->headers);
  request_.reset();
}

// May be called repeatedly. Afterwards multi_ is null, so OpenUrl answers -2 for web addresses.
void ImageDownloader::Close() {
  ReleaseRequest();
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
  multi_ = nullptr;
}

// Needs an open request and a live multi handle. `stop` is tested before any work and again after
// each perform, so data already waiting returns at once. One perform may deliver several pieces
// before the test is reached.
template <class Stop>
void ImageDownloader::Drive(Stop stop) {
  auto* multi = static_cast<CURLM*>(multi_);
  Transfer& t = *request_;
  while (!t.done && !stop()) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      // A failure of the multi handle is recorded as a failed transfer, so callers need to check
      // only done and result.
      t.done = true;
      t.result = CURLE_FAILED_INIT;
      break;
    }
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left))
      if (m->msg == CURLMSG_DONE && m->easy_handle == t.easy) {
        t.done = true;
        t.result = m->data.result;
      }
    // Leaves before the poll, which could otherwise wait up to 100 ms for nothing.
    if (t.done || stop()) break;
    // curl keeps the request's own time-outs; the wait only paces the loop.
    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
}

int ImageDownloader::OpenUrl(const wchar_t* url, DWORD_PTR, DWORD, const wchar_t* headers,
                             DWORD length) {
  // The previous request ends even when the new address is then refused.
  ReleaseRequest();
  if (!url) return -2;
  std::string address = winbase::WideToUtf8(url);
  std::string scheme = SchemeOf(address);
  if (scheme == "file") return -1;
  if (scheme.empty()) return -2;
  if (scheme != "http" && scheme != "https") return -1;
  if (!multi_ || !IsWellFormed(address)) return -2;

  request_ = std::make_unique<Transfer>();
  Transfer& t = *request_;
  t.maxBody = limits_.maxBodyBytes;
  t.easy = curl_easy_init();
  if (!t.easy) {
    ReleaseRequest();
    return -2;
  }
  if (headers) {
    std::wstring text = length == DWORD(-1) ? std::wstring(headers) : std::wstring(headers, length);
    size_t at = 0;
    while (at < text.size()) {
      // For "A: 1\r\nB: 2" the first line ends at 4 and the next starts at 6, running to the end
      // at 10. Empty lines are skipped.
      size_t end = text.find(L"\r\n", at);
      if (end == std::wstring::npos) end = text.size();
      if (end > at)
        t.headers =
            curl_slist_append(t.headers, winbase::WideToUtf8(text.substr(at, end - at)).c_str());
      at = end + 2;
    }
  }
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, address.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirect targets are held to the same two schemes, since the check above sees only the first
  // address.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, limits_.maxRedirects);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, limits_.connectTimeoutMs);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, limits_.transferTimeoutMs);
  curl_easy_setopt(e, CURLOPT_PROXY, "");  // direct, whatever the environment says
  // Keeps curl from using signals for time-outs, which matters in a program with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), e) != CURLM_OK) {
    ReleaseRequest();
    return -2;
  }
  // Stops at the headers, but body bytes may already be in `pending`; SaveToFile writes those
  // first.
  Drive([&t] { return t.headersIn; });
  // A reply that finished well without setting headersIn, such as a 304 with no body, also counts
  // as open.
  if (!t.headersIn && !(t.done && t.result == CURLE_OK)) {
    ReleaseRequest();
    return -2;
  }
  return 0;
}

bool ImageDownloader::GetStatusCode(int& code) const {
  if (!request_) return false;
  // curl reports 0 until a reply has come; after redirects it is the last reply's status.
  long status = 0;
  if (curl_easy_getinfo(request_->easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0)
    return false;
  code = int(status);
  return true;
}

// Meant for one call per opened request: written bytes are dropped from `pending`, so the body
// cannot be copied a second time.
int ImageDownloader::SaveToFile(const wchar_t* path) {
  if (!request_ || !path) return -2;
  FILE* f = winbase::OpenFile(winbase::WideToUtf8(path), "wb");
  if (!f) return -1;
  Transfer& t = *request_;
  int result = 0;
  for (;;) {
    // What has come is written at once, a piece at a time.
    size_t at = 0;
    // With 20000 bytes waiting, the pieces are 8192, 8192 and 3616.
    for (; at < t.pending.size(); at += kCopyPiece) {
      size_t n = std::min(kCopyPiece, t.pending.size() - at);
      if (std::fwrite(t.pending.data() + at, 1, n, f) != n) {
        result = -3;
        break;
      }
    }
    // Must be emptied before driving on, because the stop condition below is that `pending` holds
    // something.
    t.pending.clear();
    if (result != 0) break;
    // Tested after the write, so the last bytes reach the file before the outcome is decided.
    if (t.done) {
      result = t.result == CURLE_OK && !t.overCap ? 0 : -2;
      break;
    }
    Drive([&t] { return !t.pending.empty(); });
  }
  // Closing flushes buffered bytes, so its failure counts as a write failure, but an earlier error
  // code is kept.
  if (std::fclose(f) != 0 && result == 0) result = -3;
  return result;
}
