/*
 * Rewrites text inside callers' fixed buffers and moves JSON objects into and out of string maps.
 * The replace and percent helpers work on a bounded std::string copy and write it back only when
 * the result fits with its NUL, so a failure leaves the buffer as it was. Punctuation is restored
 * directly in the buffer instead, and the code page conversions go through UTF-16. The JSON
 * readers turn each member into text and add it through one helper that limits its length and
 * keeps the first value stored under a name.
 */
#include "text_utils.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "json_text.h"
#include "winbase/clock.h"
#include "winbase/codepage.h"
#include "winbase/process.h"
#include "winbase/profile.h"
#include "winbase/safename.h"
#include "winbase/version.h"

namespace ostrel {
namespace {

struct PercentCode {
  const char* ch;
  const char* code;
};

// Encoding order: "%" first so later codes are not encoded again.
constexpr PercentCode kPercentCodes[] = {
    {"%", "%25"}, {"&", "%26"}, {"+", "%2B"}, {",", "%2C"},  {"/", "%2F"},  {":", "%3A"},
    {";", "%3B"}, {"=", "%3D"}, {"?", "%3F"}, {"@", "%40"},  {" ", "%20"},  {"\t", "%09"},
    {"#", "%23"}, {"<", "%3C"}, {">", "%3E"}, {"\"", "%22"}, {"\n", "%0A"},
};

struct PunctuationEscape {
  const char* escape;
  const char* replacement;  // the character in the ANSI code page (UTF-8 here)
};

constexpr PunctuationEscape kPunctuation[] = {
    {"\\u00b7", "\u00b7"}, {"\\u00d7", "\u00d7"}, {"\\u2006", " "},      {"\\u2014", "\u2014"},
    {"\\u2018", "\u2018"}, {"\\u2019", "\u2019"}, {"\\u201c", "\u201c"}, {"\\u201d", "\u201d"},
    {"\\u2026", "\u2026"}, {"\\u3001", "\u3001"}, {"\\u3002", "\u3002"}, {"\\u300a", "\u300a"},
    {"\\u300b", "\u300b"}, {"\\u300e", "\u300e"}, {"\\u300f", "\u300f"}, {"\\u3010", "\u3010"},
    {"\\u3011", "\u3011"}, {"\\uff01", "!"},      {"\\uff08", "\uff08"}, {"\\uff09", "\uff09"},
    {"\\uff0c", "\uff0c"}, {"\\uff1a", "\uff1a"}, {"\\uff1b", "\uff1b"}, {"\\uff1f", "\uff1f"},
};

// The in-place restore relies on every escape being six characters.
constexpr bool EscapesAreSixLong() {
  for (const auto& row : kPunctuation)
    if (std::char_traits<char>::length(row.escape) != 6) return false;
  return true;
}
// A row of another length stops the build, since restorePunctuation compares and skips exactly six
// bytes. Replacements are not checked here: one longer than six bytes would let the write position
// overtake the read position.
static_assert(EscapesAreSixLong());

bool CopyBack(const std::string& s, char* text, size_t size) {
  // The NUL counts: a result of 10 bytes needs a size of at least 11. Nothing is written on
  // failure.
  if (s.size() + 1 > size) return false;
  std::memcpy(text, s.c_str(), s.size() + 1);
  return true;
}

std::string ReplaceAll(const std::string& in, const char* search, const char* replacement) {
  size_t slen = std::strlen(search);
  // An empty search would match at every position without moving on, so the loop below would never
  // end.
  if (slen == 0) return in;
  std::string out;
  out.reserve(in.size());
  size_t pos = 0;
  while (true) {
    size_t hit = in.find(search, pos, slen);
    if (hit == std::string::npos) break;
    out.append(in, pos, hit - pos);
    out.append(replacement);
    // The search goes on in the input behind the hit, so inserted text is never searched again:
    // "aaa" with "aa" replaced by "b" gives "ba".
    pos = hit + slen;
  }
  out.append(in, pos, std::string::npos);
  return out;
}

// Bounded view of a caller's text: up to its NUL or the end of its buffer.
std::string Bounded(const char* text, size_t size) {
  return std::string(text, strnlen(text, size));
}

// End index of the printf conversion that starts at s[i] == '%', or npos when
// the characters there do not form one.
size_t ConversionEnd(const std::string& s, size_t i) {
  size_t j = i + 1;
  while (j < s.size() && std::strchr("-+ #0'", s[j]) && s[j]) ++j;
  if (j < s.size() && s[j] == '*') {
    ++j;
  } else {
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
  }
  if (j < s.size() && s[j] == '.') {
    ++j;
    if (j < s.size() && s[j] == '*') {
      ++j;
    } else {
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    }
  }
  // The two-letter lengths must come before their first letters. With "h" first, "%hhd" would stop
  // at the second "h" and not count as a conversion.
  static const char* kLengths[] = {"hh", "ll", "h", "l", "L", "q", "j", "z", "Z", "t"};
  for (const char* len : kLengths) {
    size_t n = std::strlen(len);
    if (s.compare(j, n, len) == 0) {
      j += n;
      break;
    }
  }
  // strchr also finds the NUL that ends its list, hence the separate test of s[j]. For "%20s" at
  // index 0 the width takes "20" and the result is 4.
  if (j < s.size() && s[j] && std::strchr("diouxXeEfFgGaAcspnCSm", s[j])) return j + 1;
  return std::string::npos;
}

Json::Value ParseJson(const char* json, bool* ok) {
  Json::Value root;
  *ok = json && parseJsonText(json, &root);
  return root;
}

std::string StyledText(const Json::Value& v) { return jsonText(v, true); }

std::string Truncate(std::string s, size_t limit) {
  // Keeps at most limit - 1 bytes, so the text and a NUL fit a buffer of `limit` bytes; 10240
  // bytes become 10239. The limit must be at least 1, or the subtraction wraps.
  if (s.size() >= limit) s.resize(limit - 1);
  return s;
}

// Text of a scalar member; numbers keep their full value whatever their range.
bool ScalarText(const Json::Value& v, std::string* out) {
  switch (v.type()) {
    case Json::stringValue:
      *out = v.asString();
      return true;
    case Json::intValue:
      *out = std::to_string(v.asLargestInt());
      return true;
    case Json::uintValue:
      *out = std::to_string(v.asLargestUInt());
      return true;
    case Json::realValue:
      *out = jsonText(v);
      return true;
    case Json::booleanValue:
      // A boolean counts as a scalar but yields empty text, so true and false look the same in the
      // map.
      out->clear();
      return true;
    default:
      // Null, arrays and objects are left to the caller, which stores their JSON text or descends
      // into them.
      return false;
  }
}

void Insert(FlatMap* map, const std::string& name, const std::string& text) {
  // emplace keeps an entry that is already there, so the first value under a name wins, including
  // one the caller's map held before parsing.
  map->emplace(Truncate(name, kTextBufSize), Truncate(text, kLargeTextSize));
}

// Walks nested objects depth first and puts all members into one level without a path prefix.
// {"a":{"b":1},"b":2} gives "b" = "1" and "a" = "": the inner "b" is inserted first and the outer
// one is dropped. Arrays are not entered but stored as styled JSON.
void VisitFlat(const Json::Value& obj, FlatMap* map) {
  for (const auto& name : obj.getMemberNames()) {
    const Json::Value& v = obj[name];
    std::string text;
    if (v.isObject()) {
      // An empty object leaves no entry at all, while one with members leaves its own name with
      // empty text.
      if (v.empty()) continue;
      VisitFlat(v, map);
      Insert(map, name, std::string());
    } else if (ScalarText(v, &text)) {
      Insert(map, name, text);
    } else {
      Insert(map, name, StyledText(v));
    }
  }
}

}  // namespace

bool replaceAllText(char* text, size_t size, const char* search, const char* replacement) {
  if (!text || !search || !replacement || size == 0) return false;
  return CopyBack(ReplaceAll(Bounded(text, size), search, replacement), text, size);
}

// Each encoded character grows to three, so four spaces need 13 bytes with the NUL. If the result
// does not fit, the text stays unencoded and false is returned.
bool percentEncode(char* text, size_t size) {
  if (!text || size == 0) return false;
  std::string s = Bounded(text, size);
  for (const auto& row : kPercentCodes) s = ReplaceAll(s, row.ch, row.code);
  return CopyBack(s, text, size);
}

bool percentDecode(char* text, size_t size) {
  if (!text || size == 0) return false;
  std::string s = Bounded(text, size);
  for (size_t i = 1; i < std::size(kPercentCodes); ++i)
    s = ReplaceAll(s, kPercentCodes[i].code, kPercentCodes[i].ch);
  // "%25" goes last so that its "%" cannot form a new code: "%252C" ends as "%2C", while decoding
  // it first would go on to a comma. Codes match in upper case only, so "%2c" stays.
  s = ReplaceAll(s, kPercentCodes[0].code, kPercentCodes[0].ch);
  return CopyBack(s, text, size);
}

bool percentDecodeFormat(char* text, size_t size) {
  if (!text || size == 0) return false;
  std::string s = Bounded(text, size);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '%') {
      out.push_back(s[i++]);
      continue;
    }
    // The pair is kept whole, so its second "%" is not read as the start of a code: "%%2C" stays
    // as it is.
    if (i + 1 < s.size() && s[i + 1] == '%') {
      out.append("%%");
      i += 2;
      continue;
    }
    const PercentCode* hit = nullptr;
    for (size_t k = 1; k < std::size(kPercentCodes); ++k) {
      if (s.compare(i, 3, kPercentCodes[k].code) == 0) {
        hit = &kPercentCodes[k];
        break;
      }
    }
    size_t end = ConversionEnd(s, i);
    // A code is decoded unless a conversion reaches beyond its three characters. "%2C" also reads
    // as a conversion but ends at 3, so it becomes a comma; "%20s" ends at 4 and stays; "%20"
    // before a word that forms no conversion becomes a space.
    if (hit && (end == std::string::npos || end <= i + 3)) {
      out.append(hit->ch);
      i += 3;
    } else {
      out.push_back(s[i++]);
    }
  }
  return CopyBack(out, text, size);
}

bool isAsciiText(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

size_t restorePunctuation(char* text, size_t len) {
  if (!text) return 0;
  // Text without a backslash holds no escape and is left untouched. Otherwise everything before
  // the first one is already in place, so both positions start there.
  const void* first = std::memchr(text, '\\', len);
  if (!first) return len;
  // Each escape is longer than its character, so the text only shrinks and
  // one pass from the front can write where it reads.
  size_t out = static_cast<size_t>(static_cast<const char*>(first) - text);
  size_t in = out;
  while (in < len) {
    if (text[in] != '\\') {
      text[out++] = text[in++];
      continue;
    }
    const PunctuationEscape* hit = nullptr;
    // Keeps the six-byte comparison inside `len`; a shorter tail cannot hold a whole escape.
    if (len - in >= 6) {
      for (const auto& row : kPunctuation)
        if (std::memcmp(text + in, row.escape, 6) == 0) hit = &row;
    }
    if (hit) {
      size_t n = std::strlen(hit->replacement);
      std::memcpy(text + out, hit->replacement, n);
      out += n;
      in += 6;
    } else {
      // A backslash escapes the character after it, so the pair goes on
      // whole: in "\\u3002" (a backslash, then the text u3002) the second
      // backslash starts no escape, and replacing there would break the JSON.
      text[out++] = text[in++];
      // A lone backslash at the very end has no partner to copy.
      if (in < len) text[out++] = text[in++];
    }
  }
  return out;
}

bool unescapePunctuation(char* text, size_t size) {
  if (!text || size == 0) return false;
  size_t len = strnlen(text, size);
  size_t restored = restorePunctuation(text, len);
  // Unchanged text that fills the whole buffer has no room for its end.
  if (restored == size) return false;
  text[restored] = '\0';
  return true;
}

bool ansiToUtf8(char* text, size_t size) {
  if (!text || size == 0) return false;
  std::string in = Bounded(text, size);
  // Cleared before converting, so every later failure leaves an empty text; utf8ToAnsi keeps the
  // original instead.
  std::memset(text, 0, size);
  if (in.empty()) return false;
  int wn = MultiByteToWideChar(CP_ACP, 0, in.c_str(), -1, nullptr, 0);
  // With a length of -1 the count includes the NUL, so at most kTextBufSize - 1 wide units of text
  // pass, whatever `size` is.
  if (wn <= 0 || static_cast<size_t>(wn) > kTextBufSize) return false;
  std::wstring w(static_cast<size_t>(wn), L'\0');
  MultiByteToWideChar(CP_ACP, 0, in.c_str(), -1, w.data(), wn);
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, text, static_cast<int>(size), nullptr,
                              nullptr);
  // A buffer that is too small makes the call return 0 and may leave part of the text behind, so
  // it is cleared again.
  if (n <= 0) {
    std::memset(text, 0, size);
    return false;
  }
  return true;
}

bool utf8ToAnsi(char* text, size_t size) {
  if (!text || size == 0) return false;
  std::string in = Bounded(text, size);
  if (in.empty()) return false;
  std::wstring w = winbase::Utf8ToWide(in);
  int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  // Measured before the buffer is touched, so a result that does not fit leaves the UTF-8 text
  // intact. n includes the NUL, so n equal to `size` still fits.
  if (n <= 0 || static_cast<size_t>(n) > size) return false;
  std::memset(text, 0, size);
  WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, text, static_cast<int>(size), nullptr, nullptr);
  return true;
}

char* wideToAnsi(const wchar_t* text) {
  if (!text) return nullptr;
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) {
    // A failed conversion still returns an allocated text, so the caller frees it with delete[]
    // like any other.
    char* empty = new char[1];
    empty[0] = '\0';
    return empty;
  }
  char* out = new char[static_cast<size_t>(n) + 1];
  WideCharToMultiByte(CP_ACP, 0, text, -1, out, n, nullptr, nullptr);
  out[n] = '\0';
  return out;
}

// Reads the top level only: nested objects and arrays are stored as styled JSON text. The map is
// not cleared, and entries already in it win over members of the same name.
void jsonObjectToMap(const char* json, FlatMap* map) {
  if (!json || !map) return;
  bool ok;
  Json::Value root = ParseJson(json, &ok);
  if (!ok || !root.isObject()) return;
  for (const auto& name : root.getMemberNames()) {
    // Only this reader leaves these two out; jsonObjectToFlatMap keeps them.
    if (name == "errcode" || name == "errmsg") continue;
    const Json::Value& v = root[name];
    std::string text;
    if (!ScalarText(v, &text)) text = StyledText(v);
    Insert(map, name, text);
  }
}

void jsonObjectToFlatMap(const char* json, FlatMap* map) {
  if (!json || !map) return;
  bool ok;
  Json::Value root = ParseJson(json, &ok);
  if (!ok || !root.isObject()) return;
  VisitFlat(root, map);
}

bool mapToJsonObject(const FlatMap* map, char* out, size_t size) {
  if (!map || !out || size == 0) return false;
  Json::Value obj(Json::objectValue);
  for (const auto& [k, v] : *map) obj[k] = v;
  // Values are written as JSON strings, numbers too. The line feed takes room as well: {"a":"1"}
  // needs 11 bytes, nine for the object, one for the line feed and one for the NUL.
  std::string text = jsonText(obj) + "\n";
  if (!CopyBack(text, out, size)) {
    out[0] = '\0';
    return false;
  }
  return true;
}

void getMapValue(FlatMap* map, const char* name, char* out, size_t size) {
  if (!map || !name || !*name || !out || size == 0 || map->empty()) return;
  // Indexing adds an empty entry for a name the map lacks, which is why the map is not const here.
  const std::string& v = (*map)[name];
  // A missing or empty value leaves `out` as it was, so a default the caller put there survives. A
  // longer value is cut: "hello" into 4 bytes gives "hel".
  if (v.empty()) return;
  size_t n = v.size() < size - 1 ? v.size() : size - 1;
  std::memcpy(out, v.data(), n);
  out[n] = '\0';
}

// Replaces an existing value, unlike Insert. An empty value is refused, so this cannot blank an
// entry.
bool setMapValue(FlatMap* map, const char* name, const char* value) {
  if (!map || !name || !*name || !value || !*value) return false;
  (*map)[name] = value;
  return true;
}

void writeMapToIniSection(const char* iniPath, const FlatMap* map) {
  if (!iniPath || !map || map->empty()) return;
  for (const auto& [k, v] : *map)
    WritePrivateProfileStringA("userprofile", k.c_str(), v.c_str(), iniPath);
}

std::string safePathComponent(const std::string& name, const char* fallback) {
  return winbase::MakeSafePathComponent(name, fallback);
}

const char* osVersionNameOf(unsigned major, unsigned minor) {
  if (major == 10) return "10";
  if (major == 6) {
    switch (minor) {
      case 0:
        return "Vista";
      case 1:
        return "7";
      case 2:
        return "8";
      case 3:
        return "8.1";
      default:
        return "0";
    }
  }
  if (major == 5) {
    if (minor == 0) return "2000";
    if (minor == 1) return "XP";
  }
  // "0" stands for any version not listed, such as 5.2, and is also what getOSVersionName returns
  // when the version cannot be read.
  return "0";
}

const char* getOSVersionName() {
  DWORD major = 0, minor = 0;
  if (!winbase::GetOSVersion(&major, &minor)) return "0";
  return osVersionNameOf(major, minor);
}

std::string getProgramName() { return winbase::ProgramName(); }

void formatLogTime(char* out, size_t size) {
  if (!out || size == 0) return;
  SYSTEMTIME st;
  GetLocalTime(&st);
  // With a four-digit year the stamp has 23 characters, so 24 bytes hold it whole; snprintf cuts
  // it to fit a smaller buffer and still ends it with a NUL.
  std::snprintf(out, size, "%d-%02d-%02d %02d:%02d:%02d.%03d", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

}  // namespace ostrel
