/*
 * Converts between UTF-8, UTF-16 and wide strings that hold one code point per element. The Win32
 * calls treat the ANSI and OEM code pages as UTF-8 and refuse others by returning 0. They share
 * the decoder and encoder of utf8.h with the std::string helpers, while the UTF-16 functions do
 * their own surrogate arithmetic.
 */
#include "winbase/codepage.h"

#include <cstring>

#include "utf8.h"

namespace {

using winbase_detail::DecodeOne;
using winbase_detail::EncodeOne;
using winbase_detail::kReplacement;

bool IsAnsiOrUtf8(UINT cp) { return cp == CP_ACP || cp == CP_OEMCP || cp == CP_UTF8; }

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, const char* src, int srcBytes, wchar_t* dst,
                        int dstChars) {
  if (!src || !IsAnsiOrUtf8(codePage) || srcBytes == 0 || srcBytes < -1 || dstChars < 0) return 0;
  // A length of -1 takes in the terminator, which is then converted and counted: the two bytes of
  // U+00E9 with -1 give a count of 2.
  size_t n = srcBytes == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcBytes);
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  size_t i = 0;
  int count = 0;
  while (i < n) {
    // DecodeOne moves i forward; the loop has no other step.
    char32_t cp = DecodeOne(s, n, i);
    if (dstChars > 0) {
      // A destination of size 0 only asks for the count. One that is too small gives 0, with the
      // characters that fitted already written.
      if (count >= dstChars) return 0;
      dst[count] = static_cast<wchar_t>(cp);
    }
    ++count;
  }
  return count;
}

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, const wchar_t* src, int srcChars, char* dst,
                        int dstBytes, const char* /*defaultChar*/, BOOL* usedDefault) {
  // Set to FALSE ahead of the checks, so it is defined even when the call fails; no default
  // character is ever used.
  if (usedDefault) *usedDefault = FALSE;
  if (!src || !IsAnsiOrUtf8(codePage) || srcChars == 0 || srcChars < -1 || dstBytes < 0) return 0;
  size_t n = srcChars == -1 ? std::wcslen(src) + 1 : static_cast<size_t>(srcChars);
  int count = 0;
  char tmp[4];
  for (size_t i = 0; i < n; ++i) {
    size_t len = EncodeOne(static_cast<char32_t>(src[i]), tmp);
    if (dstBytes > 0) {
      // Checked for the whole character, so a multi-byte sequence is never cut in the middle.
      if (count + static_cast<int>(len) > dstBytes) return 0;
      std::memcpy(dst + count, tmp, len);
    }
    count += static_cast<int>(len);
  }
  return count;
}

namespace winbase {

std::wstring Utf8ToWide(const std::string& s) {
  std::wstring out;
  Utf8ToWide(s.data(), s.size(), &out);
  return out;
}

void Utf8ToWide(const char* s, size_t n, std::wstring* out) {
  out->clear();
  out->reserve(n);
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  size_t i = 0;
  while (i < n) out->push_back(static_cast<wchar_t>(DecodeOne(p, n, i)));
}

std::string WideToUtf8(const std::wstring& s) {
  // The length first, then each character written in place: markup is
  // ASCII for the most part, a byte a character.
  size_t bytes = 0;
  for (wchar_t c : s) {
    const auto cp = static_cast<char32_t>(c);
    // These lengths must agree with what EncodeOne writes, since the second pass has no bounds
    // check. Values above 0x10FFFF count as three bytes.
    bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 || cp > 0x10FFFF ? 3 : 4;
  }
  std::string out(bytes, '\0');
  char* at = out.data();
  for (wchar_t c : s) {
    if (static_cast<char32_t>(c) < 0x80)
      *at++ = static_cast<char>(c);
    else
      at += EncodeOne(static_cast<char32_t>(c), at);
  }
  return out;
}

std::u16string WideToUtf16(const std::wstring& s) {
  std::u16string out;
  out.reserve(s.size());
  for (wchar_t wc : s) {
    auto c = static_cast<char32_t>(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c >= 0x10000) {
      c -= 0x10000;
      // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give 0xD83D and its low ten bits 0x200
      // give 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::wstring Utf16ToWide(const std::u16string& s) {
  std::wstring out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      // The reverse step: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner, including a high one at the end of the string, becomes
      // the replacement character.
      c = kReplacement;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

// For code points up to 0x10FFFF this is the length WideToUtf16 produces, found without building
// the string.
size_t Utf16Length(const std::wstring& s) {
  size_t n = 0;
  for (wchar_t c : s) n += static_cast<char32_t>(c) >= 0x10000 ? 2 : 1;
  return n;
}

}  // namespace winbase
