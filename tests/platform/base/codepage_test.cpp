/*
 * Checks the conversions between wide text, UTF-8 and UTF-16, through the Windows-style calls and
 * the winbase helpers. Wide characters hold a whole code point here, so an emoji counts as one
 * wide character but as two UTF-16 units. The calls are used in pairs: the first asks for the
 * length, the second fills a buffer of that size.
 */
#include "winbase/codepage.h"

#include <gtest/gtest.h>

TEST(CodePage, AnsiAndUtf8RoundTripCjkAndAstral) {
  const char* text = "a\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80";  // "a中文 😀"
  for (UINT cp : {CP_ACP, CP_UTF8}) {
    int n = MultiByteToWideChar(cp, 0, text, -1, nullptr, 0);
    ASSERT_EQ(n, 6);  // a, two CJK, blank, emoji, NUL
    std::wstring w(static_cast<size_t>(n), L'\0');
    ASSERT_EQ(MultiByteToWideChar(cp, 0, text, -1, w.data(), n), n);
    EXPECT_EQ(w[1], L'\u4E2D');
    int m = WideCharToMultiByte(cp, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string back(static_cast<size_t>(m), '\0');
    ASSERT_EQ(WideCharToMultiByte(cp, 0, w.c_str(), -1, back.data(), m, nullptr, nullptr), m);
    EXPECT_STREQ(back.c_str(), text);
  }
}

TEST(CodePage, SmallBufferFailsAndInvalidBytesBecomeReplacement) {
  wchar_t small[2];
  // Three letters and the NUL need four places, so a buffer of two makes the call fail with 0.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, small, 2), 0);
  EXPECT_EQ(winbase::Utf8ToWide("a\xFF"
                                "b"),
            L"a\uFFFDb");
  // This code page is not converted, and 0 reports that even for plain ASCII.
  EXPECT_EQ(MultiByteToWideChar(CP_GB2312, 0, "abc", -1, nullptr, 0), 0);
}

TEST(CodePage, Utf16CountsSurrogatePairs) {
  std::wstring w = L"x\U0001F600";
  EXPECT_EQ(winbase::Utf16Length(w), 3u);
  std::u16string u = winbase::WideToUtf16(w);
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(winbase::Utf16ToWide(u), w);
}

// Text of every width, long enough that the bytes outgrow the characters many
// times over, agrees with the converter a character at a time; units that
// are not characters become the replacement.
TEST(CodePage, WideToUtf8AgreesWithTheConverterAtEveryWidth) {
  // The last row holds a lone surrogate and two values beyond U+10FFFF; each becomes EF BF BD.
  const struct {
    std::wstring text;
    std::string utf8;
  } kCases[] = {
      {L"", ""},
      {L"<img path=\"a\"/>", "<img path=\"a\"/>"},
      {L"\u00E9\u4E2D\U0001F600", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {std::wstring(1, wchar_t(0xD800)) + L"x" + wchar_t(0x110000) + wchar_t(-1),
       "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : kCases) EXPECT_EQ(winbase::WideToUtf8(c.text), c.utf8);
  std::wstring mixed;
  // Of 3000 rounds, 1000 add a one-byte and a three-byte character and 2000 add a four-byte emoji:
  // 8000 bytes from 4000 characters.
  for (int k = 0; k < 3000; ++k) mixed += k % 3 ? L"\U0001F600" : L"a\u4E2D";
  const std::string bytes = winbase::WideToUtf8(mixed);
  const int n = WideCharToMultiByte(CP_UTF8, 0, mixed.c_str(), int(mixed.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string expected(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, mixed.c_str(), int(mixed.size()), expected.data(), n, nullptr,
                      nullptr);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(bytes.size(), size_t(1000 * 4 + 2000 * 4));
}
