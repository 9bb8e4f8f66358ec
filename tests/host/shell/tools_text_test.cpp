// Time texts, conversions, Base64, replacing and splitting.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "ToolsFunction.h"
#include "ToolsFunctionTesting.h"

namespace {

// Keeps the tools' time fixed while it is in scope; the destructor hands PinNow a 0 even when a
// failed ASSERT leaves the test early.
struct PinnedNow {
  explicit PinnedNow(time_t t) { tools_testing::PinNow(t); }
  ~PinnedNow() { tools_testing::PinNow(0); }
};

// Noon today, local time: a day with room on both sides.
time_t LocalNoon() {
  time_t now = std::time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  t.tm_hour = 12, t.tm_min = 0, t.tm_sec = 0;
  return std::mktime(&t);
}

// The tools take the time as decimal text in seconds. The buffer starts zeroed, so a refused call
// would show up as an empty string.
std::string MessageTime(time_t when) {
  char out[100] = {};
  FormatMessageTime(std::to_string(when).c_str(), out, sizeof(out));
  return out;
}

TEST(ToolsText, DurationAndTwoDigits) {
  // Negative durations show as zero, and anything past 99:59:59 stays there: 99 * 3600 + 59 * 60 +
  // 59 = 359999 is the last exact value.
  struct Case {
    int seconds;
    const wchar_t* text;
  } cases[] = {{0, L"00:00:00"},      {-5, L"00:00:00"},     {65, L"00:01:05"},
               {3599, L"00:59:59"},   {3600, L"01:00:00"},   {3661, L"01:01:01"},
               {359999, L"99:59:59"}, {360000, L"99:59:59"}, {2000000000, L"99:59:59"}};
  for (const Case& c : cases)
    EXPECT_EQ(FormatDurationText(c.seconds), CString(c.text)) << c.seconds;
  EXPECT_EQ(FormatTwoDigits(9), CString(L"09"));
  EXPECT_EQ(FormatTwoDigits(10), CString(L"10"));
}

TEST(ToolsText, MessageTimeTodayAndYesterday) {
  time_t noon = LocalNoon();
  PinnedNow pinned(noon);
  struct tm earlier {};
  // 3 hours 15 minutes before noon is 08:45, well inside the same day. The expected text goes
  // through localtime_r, so the test does not depend on the time zone.
  time_t atNine = noon - 3 * 3600 - 15 * 60;
  localtime_r(&atNine, &earlier);
  char want[32];
  std::strftime(want, sizeof(want), "%H:%M", &earlier);
  EXPECT_EQ(MessageTime(atNine), want);

  // 24 hours earlier falls on the previous day, where the month and day are put before the time.
  time_t yesterday = atNine - 24 * 3600;
  struct tm y {};
  localtime_r(&yesterday, &y);
  std::strftime(want, sizeof(want), "%m-%d %H:%M", &y);
  EXPECT_EQ(MessageTime(yesterday), want);

  char tiny[4] = "abc";
  FormatMessageTime(std::to_string(atNine).c_str(), tiny, sizeof(tiny));
  EXPECT_STREQ(tiny, "abc");  // "HH:MM" does not fit: refused
}

TEST(ToolsText, LocalDateTexts) {
  char date[16] = {};
  GetLocalDateText(date, sizeof(date));
  // An ASSERT, because the checks below index into the text and copy its first four characters.
  ASSERT_EQ(std::strlen(date), 10u);
  EXPECT_EQ(date[4], '-');
  char dateTime[64] = {};
  GetLocalDateTimeText(dateTime, sizeof(dateTime));
  std::string text = dateTime;
  EXPECT_EQ(text.substr(0, 4), std::string(date, 4));
  EXPECT_NE(text.find("年"), std::string::npos);
  EXPECT_NE(text.find("日 "), std::string::npos);
}

TEST(ToolsText, Utf8DecodingAndEmoji) {
  // The decoder returns the number of bytes used, or 0 for a refusal. For E4 B8 AD the payload
  // bits 4, 38 and 2D (hex) give 4 << 12 | 38 << 6 | 2D = 4E2D. The old five- and six-byte forms
  // are accepted as well, so a result may exceed Unicode's range.
  struct Case {
    const char* bytes;
    int length;
    uint32_t cp;
  } cases[] = {
      {"A", 1, 'A'},
      {"\xC3\xA9", 2, 0xE9},
      {"\xE4\xB8\xAD", 3, 0x4E2D},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF8\x88\x80\x80\x80", 5, 0x200000},
      {"\xFC\x84\x80\x80\x80\x80", 6, 0x4000000},
      {"\xC0\x80", 2, 0},  // overlong forms pass
      {"", 0, 0},
      {"\x80", 0, 0},
      {"\xFE", 0, 0},
      {"\xFF", 0, 0},
      {"\xE4\xB8", 0, 0},  // cut by the NUL
      {"\xE4\x41\xAD", 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t cp = 0;
    EXPECT_EQ(DecodeUtf8Char(c.bytes, &cp), c.length) << c.bytes;
    // After a refusal the length alone counts; a caller should not rely on the code point then.
    if (c.length) {
      EXPECT_EQ(cp, c.cp);
    }
  }
  EXPECT_EQ(DecodeUtf8Char(nullptr, nullptr), 0);

  EXPECT_TRUE(IsEmojiCodePoint(0x1F600));
  EXPECT_EQ(Int64ToHexString(0x1F600), "1f600");
  EXPECT_EQ(Int64ToHexString(0), "0");
  // Several values sit on the edge of a range, with the neighbour in the list below: 27BF is in
  // and 27C0 out, FE0F in and FE10 out, 10000 in and FFFF out.
  for (uint32_t cp :
       {0x2600u, 0x27BFu, 0x303Du, 0x2049u, 0x203Cu, 0x200Fu, 0x205Fu, 0xFE0Fu, 0xE000u, 0x10000u})
    EXPECT_TRUE(IsEmojiCodePoint(cp)) << std::hex << cp;
  for (uint32_t cp : {0x41u, 0x4E2Du, 0x27C0u, 0x2010u, 0x2064u, 0x303Cu, 0xFE10u, 0xFFFFu})
    EXPECT_FALSE(IsEmojiCodePoint(cp)) << std::hex << cp;
}

TEST(ToolsText, ConversionsRefuseWhatDoesNotFit) {
  // The capacity counts bytes without the NUL: two characters of three bytes and two of one make
  // 8. Refusals and a null input give an empty string that the caller still has to free.
  std::unique_ptr<char[]> ansi(CStringToAnsi(L"中文ab", 8));
  EXPECT_STREQ(ansi.get(), "中文ab");
  // Eight bytes and the NUL need capacity 8.
  std::unique_ptr<char[]> cut(CStringToAnsi(L"中文ab", 7));
  EXPECT_STREQ(cut.get(), "");
  std::unique_ptr<char[]> none(CStringToAnsi(nullptr, 10));
  EXPECT_STREQ(none.get(), "");

  // Unlike CStringToAnsi, this one returns a null pointer for empty or null text, so callers must
  // check before using the result.
  EXPECT_EQ(AnsiToWide(""), nullptr);
  EXPECT_EQ(AnsiToWide(nullptr), nullptr);
  std::unique_ptr<wchar_t[]> wide(AnsiToWide("中a"));
  EXPECT_STREQ(wide.get(), L"中a");

  // A given length is an upper bound: conversion still stops at a NUL inside it. A length of -1
  // reads up to the NUL.
  EXPECT_EQ(MultiByteToWString("ab\0cd", 5), CString(L"ab"));
  EXPECT_EQ(MultiByteToWString("\xE4\xB8\xAD", -1), CString(L"中"));
  EXPECT_EQ(MultiByteToWString("abc", 2), CString(L"ab"));
  // The limit is 10240 units with the NUL, so 10239 characters pass and one more yields an empty
  // result, not a shortened one.
  std::string fits(10239, 'x'), over(10240, 'x');
  EXPECT_EQ(MultiByteToWString(fits.c_str(), -1).GetLength(), 10239);
  EXPECT_TRUE(MultiByteToWString(over.c_str(), -1).IsEmpty());
  // A character outside the BMP takes two UTF-16 units of the limit.
  std::string emoji = std::string(10238, 'x') + "\xF0\x9F\x98\x80";
  // 10238 units plus the two of the emoji make 10240, one over the limit.
  EXPECT_TRUE(MultiByteToWString(emoji.c_str(), -1).IsEmpty());

  std::unique_ptr<wchar_t[]> joined(InsertText(L"12:", L"05"));
  EXPECT_STREQ(joined.get(), L"12:05");
  std::unique_ptr<wchar_t[]> half(InsertText(nullptr, L"x"));
  EXPECT_STREQ(half.get(), L"x");
}

TEST(ToolsText, Base64) {
  // "TWFu" stands for the values 19, 22, 5 and 46, whose 24 bits are 4D 61 6E, or "Man". Each "="
  // takes one byte off the last group. Malformed text gives 0, the same count as empty text.
  struct Case {
    const char* text;
    int count;
    const char* bytes;
  } cases[] = {
      {"TWFu", 3, "Man"},       {"TWE=", 2, "Ma"}, {"TQ==", 1, "M"},
      {"TWFuTWE=", 5, "ManMa"}, {"", 0, ""},       {"TW-u", 0, ""},  // outside the alphabet
      {"TW\x80u", 0, ""},                                            // a byte beyond the table
      {"T===", 0, ""},                                               // "=" too early
      {"TW=u", 0, ""},                                               // data after "="
      {"TQ==TWFu", 0, ""},  // padding before the last group
      {"TWF", 0, ""},       // not a whole group
  };
  for (const Case& c : cases) {
    char out[16];
    // With the rest of the buffer full of 'x', a decoded text compares equal only if the decoder
    // writes its own NUL. The zero in front covers the calls that write nothing.
    std::memset(out, 'x', sizeof(out));
    out[0] = '\0';
    EXPECT_EQ(Base64Decode(out, sizeof(out), c.text, int(std::strlen(c.text))), c.count) << c.text;
    EXPECT_STREQ(out, c.bytes) << c.text;
  }
  char small[3] = {};
  EXPECT_EQ(Base64Decode(small, sizeof(small), "TWFu", 4), 0);  // 3 bytes + NUL
  EXPECT_STREQ(small, "");
  char exact[4] = {};
  EXPECT_EQ(Base64Decode(exact, sizeof(exact), "TWFu", 4), 3);
  EXPECT_STREQ(exact, "Man");
}

TEST(ToolsText, ReplacingAndSplitting) {
  char out[32] = "old text that is long";
  ReplaceSubString("live.host.live", out, sizeof(out), "live", "lbapi");
  // The result takes 16 characters and its NUL. Bytes 17 to 20 held "long" before the call, which
  // is what the next check looks at.
  EXPECT_STREQ(out, "lbapi.host.lbapi");
  EXPECT_EQ(std::string(out + 17, 4), std::string(4, '\0'));  // old tail zeroed
  // The replacement holds the search text: it is not scanned again.
  ReplaceSubString("aXa", out, sizeof(out), "a", "aa");
  EXPECT_STREQ(out, "aaXaa");
  ReplaceSubString("abc", out, sizeof(out), "", "z");
  EXPECT_STREQ(out, "abc");
  char small[6] = "keep";
  ReplaceSubString("aaa", small, sizeof(small), "a", "bb");  // 6 + NUL
  // A result that does not fit empties the buffer, where many of the other helpers would leave
  // "keep" in place.
  EXPECT_STREQ(small, "");

  std::string s = "a-b-a";
  ReplaceAllString(s, "a", "ab");
  EXPECT_EQ(s, "ab-b-ab");
  // An empty search text matches nothing and changes nothing.
  ReplaceAllString(s, "", "x");
  EXPECT_EQ(s, "ab-b-ab");

  // Empty pieces at the start and in the middle are kept, but a delimiter at the very end adds no
  // empty piece, and empty text gives none at all.
  struct Case {
    const char* text;
    TextList pieces;
  } byDelimiter[] = {
      {"a,,b", {"a", "", "b"}}, {"a,b,", {"a", "b"}}, {"", {}}, {",a", {"", "a"}}, {"ab", {"ab"}}};
  for (const Case& c : byDelimiter) {
    TextList list;
    SplitByDelimiter(c.text, list, ",");
    EXPECT_EQ(list, c.pieces) << c.text;
  }
  TextList whole;
  // With an empty delimiter the whole text is one piece.
  SplitByDelimiter("a,b", whole, "");
  EXPECT_EQ(whole, (TextList{"a,b"}));

  TextList version;
  SplitString("1.10.2", ".", version);
  EXPECT_EQ(version, (TextList{"1", "10", "2"}));
  TextList runs;
  // Here every character of the second argument separates by itself, and runs of them collapse, so
  // no empty pieces appear. SplitByDelimiter keeps the inner ones.
  SplitString("..a..b;c.", ".;", runs);
  EXPECT_EQ(runs, (TextList{"a", "b", "c"}));
}

}  // namespace
