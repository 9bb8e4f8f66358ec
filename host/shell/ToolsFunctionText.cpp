// Time and duration texts, conversions, Base64, replacing and splitting.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>

#include "Ostrel.h"
#include "ToolsFunction.h"
#include "ToolsFunctionInternal.h"
#include "winbase/clock.h"
#include "winbase/codepage.h"

using tools_detail::CopyIfFits;
using tools_detail::Format;
using tools_detail::kTag;

namespace {

// The UTF-16 units a wide text takes (the limits of the system count them).
size_t Utf16Units(const wchar_t* text, size_t length) {
  size_t units = 0;
  // A wide character above 0xFFFF needs a surrogate pair in UTF-16 and counts as two units; the
  // unsigned cast makes the comparison work whatever the sign of wchar_t.
  for (size_t i = 0; i < length; ++i) units += uint32_t(text[i]) > 0xFFFF ? 2 : 1;
  return units;
}

// Value of a Base64 character, -1 outside the alphabet.
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Replaces every occurrence, going on after each replacement so that a
// replacement that contains the search text is never scanned again.
void ReplaceEvery(std::string& text, const std::string& search, const std::string& replacement) {
  // An empty search text is found at every position, so the loop below would never end.
  if (search.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(search, pos)) != std::string::npos) {
    text.replace(pos, search.size(), replacement);
    // Replacing "a" by "aa" in "aba" gives "aaba" and goes on at 2, then "aabaa" and goes on at 5,
    // where it ends.
    pos += replacement.size();
  }
}

}  // namespace

namespace tools_detail {

std::string Format(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  // The measuring call uses up `args`, so the writing call needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out(n > 0 ? size_t(n) : 0, '\0');
  // The extra byte lets vsnprintf put its NUL where the string already keeps one. A negative `n`,
  // an encoding error, gives an empty text.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

bool CopyIfFits(char* out, size_t size, const std::string& text, const char* function) {
  if (!out) return false;
  if (text.size() + 1 > size) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "%s refused: %zu bytes do not fit %zu", function,
                   text.size() + 1, size);
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// The ANSI code page is UTF-8 here, so one wide character can take several bytes and buffers must
// be sized in bytes.
std::string ToAnsi(const wchar_t* text) { return text ? winbase::WideToUtf8(text) : std::string(); }

}  // namespace tools_detail

void GetLocalDateTimeText(char* out, size_t size) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  // In UTF-8 the three date signs take three bytes each: with a four-digit year the text is 23
  // bytes and needs a buffer of 24.
  CopyIfFits(
      out, size,
      Format("%d年%02d月%02d日 %02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute),
      "GetLocalDateTimeText");
}

void GetLocalDateText(char* out, size_t size) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  CopyIfFits(out, size, Format("%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay), "GetLocalDateText");
}

// Gives the hour and minute for a time of today and puts month and day before them otherwise,
// without the year. The buffer needs 6 or 12 bytes. Text that starts with no number reads as 0,
// the start of 1970.
void FormatMessageTime(const char* secondsText, char* out, size_t size) {
  if (!secondsText || !out) return;
  // atoi's reading, kept to 32 bits as the message times are.
  time_t when = static_cast<int32_t>(std::strtol(secondsText, nullptr, 10));
  time_t now = tools_detail::NowSeconds();
  struct tm at {};
  struct tm today {};
  localtime_r(&when, &at);
  localtime_r(&now, &today);
  // The local calendar days are compared, not the seconds between them: 23:59 and 00:01 are two
  // minutes apart but on different days.
  bool sameDay =
      at.tm_year == today.tm_year && at.tm_mon == today.tm_mon && at.tm_mday == today.tm_mday;
  char buf[100];
  size_t n = std::strftime(buf, sizeof(buf), sameDay ? "%H:%M" : "%m-%d %H:%M", &at);
  CopyIfFits(out, size, std::string(buf, n), "FormatMessageTime");
}

CString FormatTwoDigits(int n) {
  CString s;
  s.Format(n <= 9 ? L"0%d" : L"%d", n);
  return s;
}

// Cuts the seconds into two-digit fields: 3725 gives 1 hour, 125 / 60 = 2 minutes and 5 seconds,
// "01:02:05". From 100 hours (360000) on the text stays at its highest value, so the hours never
// take a third digit.
CString FormatDurationText(int seconds) {
  if (seconds <= 0) return L"00:00:00";
  if (seconds >= 360000) return L"99:59:59";
  int hours = seconds / 3600;
  int minutes = seconds % 3600 / 60;
  return FormatTwoDigits(hours) + L":" + FormatTwoDigits(minutes) + L":" +
         FormatTwoDigits(seconds % 60);
}

// Joins the two texts in a new array, with null counting as empty. The result is never null, and
// the caller must release it with delete[].
wchar_t* InsertText(const wchar_t* first, const wchar_t* second) {
  size_t a = first ? std::wcslen(first) : 0;
  size_t b = second ? std::wcslen(second) : 0;
  wchar_t* out = new wchar_t[a + b + 1]();
  if (a) std::wmemcpy(out, first, a);
  if (b) std::wmemcpy(out + a, second, b);
  return out;
}

// `capacity` counts bytes without the terminator. A text that does not fit is not cut: the
// zero-filled array comes back as an empty string. The caller releases it with delete[].
char* CStringToAnsi(const wchar_t* text, int capacity) {
  size_t room = capacity > 0 ? size_t(capacity) + 1 : 1;
  char* out = new char[room]();
  if (text) CopyIfFits(out, room, tools_detail::ToAnsi(text), "CStringToAnsi");
  return out;
}

// Null or empty input gives null, not an empty array, so callers must check before reading; any
// other result is theirs to delete[].
wchar_t* AnsiToWide(const char* text) {
  if (!text || !*text) return nullptr;
  std::wstring wide = winbase::Utf8ToWide(text);
  wchar_t* out = new wchar_t[wide.size() + 1]();
  std::wmemcpy(out, wide.c_str(), wide.size());
  return out;
}

CString MultiByteToWString(const char* utf8, int length) {
  if (!utf8 || length == 0 || length < -1) return CString();
  // A length of -1 reads up to the NUL; a positive one is an upper bound, and a NUL before it
  // still ends the text.
  size_t bytes = length == -1 ? std::strlen(utf8) : ::strnlen(utf8, size_t(length));
  std::wstring wide = winbase::Utf8ToWide(std::string(utf8, bytes));
  // The conversion buffer holds 10240 UTF-16 units with the terminator.
  if (Utf16Units(wide.c_str(), wide.size()) + 1 > 10240) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "MultiByteToWString refused: %zu bytes too long",
                   bytes);
    return CString();
  }
  return CString(wide);
}

// Returns how many bytes the character takes, so a caller can step through a text, or 0 at its
// end, for null and for a malformed sequence; `codePoint` is then left as it was. The lead byte
// sets the length, up to the old six-byte form.
int DecodeUtf8Char(const char* bytes, uint32_t* codePoint) {
  if (!bytes || !*bytes) return 0;
  auto* p = reinterpret_cast<const unsigned char*>(bytes);
  unsigned char b = p[0];
  int length;
  uint32_t cp;
  if (b < 0x80) {
    length = 1, cp = b;
  } else if (b < 0xC0 || b >= 0xFE) {
    return 0;
  } else if (b < 0xE0) {
    length = 2, cp = b & 0x1F;
  } else if (b < 0xF0) {
    length = 3, cp = b & 0x0F;
  } else if (b < 0xF8) {
    length = 4, cp = b & 0x07;
  } else if (b < 0xFC) {
    length = 5, cp = b & 0x03;
  } else {
    length = 6, cp = b & 0x01;
  }
  // A NUL is no continuation byte, so the walk never passes the text's end.
  for (int i = 1; i < length; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    // Each following byte adds six bits: E4 BD A0 starts as 4, becomes 4 * 64 + 61 = 317, then 317
    // * 64 + 32 = 20320, which is U+4F60.
    cp = cp * 64 + (p[i] & 0x3F);
  }
  if (codePoint) *codePoint = cp;
  return length;
}

std::string Int64ToHexString(int64_t value) {
  char buf[32];
  // The unsigned cast prints negative values in two's complement: -1 gives sixteen f's, while 255
  // gives just "ff".
  std::snprintf(buf, sizeof(buf), "%llx", static_cast<unsigned long long>(value));
  return buf;
}

bool IsEmojiCodePoint(uint32_t cp) {
  // Both ends of a range belong to it. The surrogates are listed too, so either half of a UTF-16
  // pair matches by itself.
  static const uint32_t kRanges[][2] = {
      {0x2000, 0x200F}, {0x2028, 0x202F}, {0x203C, 0x203C}, {0x2049, 0x2049},
      {0x205F, 0x205F}, {0x2065, 0x206F}, {0x2100, 0x214F}, {0x2300, 0x23FF},
      {0x2600, 0x27BF}, {0x2900, 0x297F}, {0x2B00, 0x2BFF}, {0x303D, 0x303D},
      {0x3200, 0x32FF}, {0xD800, 0xDFFF}, {0xE000, 0xF8FF}, {0xFE00, 0xFE0F}};
  if (cp >= 0x10000) return true;
  for (const auto& r : kRanges)
    if (cp >= r[0] && cp <= r[1]) return true;
  return false;
}

// Works in two passes: the first checks the characters and counts the bytes, the second decodes
// without checking again. Returns the byte count without the closing NUL, which needs room in
// `size` as well; 0 means nothing was decoded.
int Base64Decode(char* out, size_t size, const char* text, int length) {
  if (!out || !text || length <= 0) return 0;
  auto* p = reinterpret_cast<const unsigned char*>(text);
  // Check everything before writing, so a bad text leaves no bytes behind.
  if (length % 4 != 0) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "Base64Decode refused: length %d", length);
    return 0;
  }
  size_t count = 0;
  for (int i = 0; i < length; i += 4) {
    bool last = i + 4 == length;
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      unsigned char c = p[i + k];
      if (c == '=') {
        // "=" only ends the last group, in its third and fourth places.
        if (!last || k < 2 || (k == 2 && p[i + 3] != '='))
          pad = -1;
        else
          ++pad;
      } else if (Base64Value(c) < 0 || pad > 0) {
        pad = -1;
      }
      if (pad < 0) {
        ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "Base64Decode refused: bad character at %d",
                       i + k);
        return 0;
      }
    }
    // Four characters carry three bytes, less one for each "=": "QQ==" counts 3 - 2 = 1.
    count += size_t(3 - pad);
  }
  if (count + 1 > size) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "Base64Decode refused: %zu bytes do not fit %zu",
                   count + 1, size);
    return 0;
  }
  size_t n = 0;
  for (int i = 0; i < length; i += 4) {
    int d1 = Base64Value(p[i]), d2 = Base64Value(p[i + 1]);
    // "TWFu" has the values 19, 22, 5 and 46: 19 * 4 + 1 = 77, 6 * 16 + 1 = 97 and 1 * 64 + 46 =
    // 110, the bytes of "Man".
    out[n++] = char((d1 * 4 + d2 / 16) % 256);
    if (p[i + 2] != '=') {
      int d3 = Base64Value(p[i + 2]);
      out[n++] = char(((d2 % 16) * 16 + d3 / 4) % 256);
      if (p[i + 3] != '=') out[n++] = char(((d3 % 4) * 64 + Base64Value(p[i + 3])) % 256);
    }
  }
  out[n] = '\0';
  return int(n);
}

void ReplaceSubString(const char* source, char* out, size_t size, const char* search,
                      const char* replacement) {
  if (!source) return;
  // The result is built in a string of its own before `out` is touched, so `source` and `out` may
  // be the same buffer.
  std::string text = source;
  ReplaceEvery(text, search ? search : "", replacement ? replacement : "");
  if (!out || size == 0) return;
  // The old text goes first, so no tail of a longer one stays behind the new.
  std::memset(out, 0, ::strnlen(out, size));
  // A result that does not fit leaves `out` empty, since its old text is already cleared.
  CopyIfFits(out, size, text, "ReplaceSubString");
}

void ReplaceAllString(std::string& text, const std::string& search,
                      const std::string& replacement) {
  ReplaceEvery(text, search, replacement);
}

// Splits at the whole delimiter and keeps empty pieces, except one at the end: "a,,b," at ","
// gives "a", "" and "b". Pieces are added after what `list` already holds.
void SplitByDelimiter(const std::string& text, TextList& list, const std::string& delimiter) {
  if (delimiter.empty()) {
    if (!text.empty()) list.push_back(text);
    return;
  }
  size_t start = 0, pos;
  while ((pos = text.find(delimiter, start)) != std::string::npos) {
    list.push_back(text.substr(start, pos - start));
    start = pos + delimiter.size();
  }
  if (start < text.size()) list.push_back(text.substr(start));
}

// Here each character of `delimiters` separates by itself and runs of them count as one, so no
// piece is empty: "a,;b;" with ",;" gives "a" and "b".
void SplitString(const std::string& text, const std::string& delimiters, TextList& list) {
  size_t start = text.find_first_not_of(delimiters);
  while (start != std::string::npos) {
    size_t end = text.find_first_of(delimiters, start);
    list.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    start = end == std::string::npos ? end : text.find_first_not_of(delimiters, end);
  }
}

// Changes only A to Z, whatever the locale; the bytes of multibyte UTF-8 characters lie above that
// range and stay intact.
std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}
