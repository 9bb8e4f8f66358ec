/*
 * Turns parameter maps into form text, picks URLs apart and moves reply text between UTF-8 and the
 * ANSI code page, with a bounded copy and a strict number reader beside it. For a request, names
 * and values are converted to UTF-8, then percent-encoded, then joined. A reply is converted
 * inside the caller's own buffer. The last part sets up libcurl once and keeps one share object,
 * guarded by the mutexes its lock callbacks take.
 */
#include "http_util.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "text_utils.h"
#include "winbase/codepage.h"

namespace ostrel {

std::string formEncode(const std::string& utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size() * 3);
  // Unsigned, so that a byte such as 0xE9 shifts to 14 and indexes kHex as "%E9"; a negative char
  // would index outside the table.
  for (unsigned char c : utf8) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string buildFormText(const ParamMap& params) {
  std::string out;
  for (const auto& [name, value] : params) {
    // Even an empty name and value add "=", so the text is empty on the first pass only.
    if (!out.empty()) out.push_back('&');
    out += formEncode(ansiToUtf8Text(name));
    out.push_back('=');
    out += formEncode(ansiToUtf8Text(value));
  }
  return out;
}

std::string appendQuery(const std::string& url, const std::string& query) {
  if (!url.empty() && url.back() == '?') return url + query;
  if (url.find('?') == std::string::npos) return url + "?" + query;
  return url + "&" + query;
}

std::string withoutQuery(const std::string& text) { return text.substr(0, text.find('?')); }

namespace {
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
}  // namespace

std::string urlScheme(const std::string& url) {
  size_t sep = url.find("://");
  if (sep == std::string::npos) return std::string();
  std::string scheme = Lower(url.substr(0, sep));
  return scheme == "http" || scheme == "https" ? scheme : std::string();
}

std::string urlHost(const std::string& url) {
  size_t sep = url.find("://");
  if (sep == std::string::npos) return std::string();
  size_t start = sep + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  // Credentials before "@" are not part of the host.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  return Lower(authority);
}

// ASCII text reads the same in every code page: only other text is converted.
std::string ansiToUtf8Text(const std::string& ansi) {
  if (isAsciiText(ansi)) return ansi;
  // The first call only measures. The explicit length means that no terminator is counted and
  // embedded NULs are converted like other characters.
  int wn = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  if (wn <= 0) return std::string();
  std::wstring wide(static_cast<size_t>(wn), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), wn);
  return winbase::WideToUtf8(wide);
}

std::string utf8ToAnsiText(const std::string& utf8) {
  if (isAsciiText(utf8)) return utf8;
  std::wstring wide = winbase::Utf8ToWide(utf8);
  int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

bool replyToAnsiInPlace(char* buf, size_t* lenInOut, size_t size) {
  if (!buf || !lenInOut || size == 0) return false;
  // The caller's length is capped at the buffer size before any byte is read.
  size_t written = std::min(*lenInOut, size);
  size_t len = strnlen(buf, written);
  if (!isAsciiText(std::string_view(buf, len))) {
    // Repairing broken UTF-8 can make the text longer than its buffer.
    std::string ansi = utf8ToAnsiText(std::string(buf, len));
    // Equal size is refused too, as the NUL needs a byte of its own.
    if (ansi.size() >= size) {
      std::memset(buf, 0, std::min(written + 1, size));
      *lenInOut = 0;
      return false;
    }
    len = ansi.size();
    std::memcpy(buf, ansi.data(), len);
    // Remembers the furthest byte used by either the old or the converted text, so the final
    // clearing reaches both: "ab", NUL, "cd" has 5 bytes written and a length of 2, and bytes 2 to
    // 4 are zeroed.
    written = std::max(written, len);
  }
  len = restorePunctuation(buf, len);
  // The text ends here, and nothing of what it gave up is left behind it.
  std::memset(buf + len, 0, std::min(std::max(written, len + 1), size) - len);
  *lenInOut = len;
  return true;
}

std::optional<int> errcodeFromText(std::string_view text) {
  size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // Refuses empty text and a lone sign. Ten digits are enough for any int and keep the sum below
  // far from overflowing; leading zeros count towards the ten.
  if (i == text.size() || text.size() - i > 10) return std::nullopt;
  long long value = 0;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
    value = value * 10 + (text[k] - '0');
  }
  // The sign is applied before the range check, so "-2147483648" passes while "2147483648" does
  // not.
  if (text[0] == '-') value = -value;
  if (value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

bool copyToBuffer(char* dst, size_t size, std::string_view text) {
  if (!dst || size == 0) return false;
  // With size 4, "abcd" is stored as "abc" and reported as cut.
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
  return n == text.size();
}

}  // namespace ostrel

#include <curl/curl.h>

#include <mutex>

namespace ostrel {
namespace {
// One mutex for each kind of shared data, indexed by libcurl's own enum, so connection use does
// not hold up name lookups.
std::mutex g_shareLocks[CURL_LOCK_DATA_LAST];
CURLSH* g_share = nullptr;

// The access mode is ignored: readers exclude each other as well.
void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { g_shareLocks[data].lock(); }
void UnlockShare(CURL*, curl_lock_data data, void*) { g_shareLocks[data].unlock(); }
}  // namespace

void ensureCurlGlobal() {
  static std::once_flag once;
  // Threads arriving during the set-up wait here until it ends, so curlShare() reads g_share only
  // after it has been assigned.
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_ALL);
    // Every request has its own easy handle; sharing connections and name
    // lookups lets them reuse what the last one opened.
    g_share = curl_share_init();
    curl_share_setopt(g_share, CURLSHOPT_LOCKFUNC, LockShare);
    curl_share_setopt(g_share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
    curl_share_setopt(g_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(g_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  });
}

void* curlShare() {
  ensureCurlGlobal();
  return g_share;
}
}  // namespace ostrel
