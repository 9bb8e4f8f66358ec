/*
 * Checks the text helpers on char buffers and on FlatMap: percent codes, escaped punctuation,
 * character sets, JSON to map and back, INI output, and name and time formatting. Converters that
 * rewrite a buffer in place mostly run through Apply, which looks at the resulting text alone;
 * tests that depend on the return value or an exact buffer size call the helper directly. The
 * tests share no state, and the one that writes a file does so under a temporary home.
 */
#include "text_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "temp_home.h"
#include "winbase/profile.h"

using namespace ostrel;

namespace {
// Runs an in-place converter on a zeroed copy of the text and drops its return value. The input
// and its terminator must fit in size, since memcpy does not check.
std::string Apply(bool (*fn)(char*, size_t), const std::string& in, size_t size = 256) {
  std::string buf(size, '\0');
  std::memcpy(buf.data(), in.c_str(), in.size() + 1);
  fn(buf.data(), size);
  return buf.c_str();
}
}  // namespace

TEST(TextUtils, PercentCodecTable) {
  // The lowercase code %2c stays as it is, while %3D is decoded. Decoding is a single pass: %2526
  // gives %26, and the percent sign just produced does not start another code.
  struct Case {
    bool (*fn)(char*, size_t);
    const char* in;
    const char* out;
  } cases[] = {
      {percentEncode, "a b&c=d%", "a%20b%26c%3Dd%25"},
      {percentDecode, "a%20b%26c%3Dd%25", "a b&c=d%"},
      {percentDecode, "%2c", "%2c"},
      {percentDecode, "%2526", "%26"},
      {percentEncode, "+,/:;?@\t#<>\"\n", "%2B%2C%2F%3A%3B%3F%40%09%23%3C%3E%22%0A"},
  };
  for (const auto& c : cases) EXPECT_EQ(Apply(c.fn, c.in), c.out) << c.in;
}

TEST(TextUtils, EncodeThatDoesNotFitLeavesTextUnchanged) {
  // Each space grows by two characters, so the result needs 9 plus the terminator, more than the 8
  // bytes here. The text must survive whole, not half encoded.
  char buf[8] = "a b c";
  EXPECT_FALSE(percentEncode(buf, sizeof(buf)));
  EXPECT_STREQ(buf, "a b c");
  char exact[10] = "a b";  // "a%20b" + NUL fits
  // The size passed is 6, not the array's 10, which makes the fit exact.
  EXPECT_TRUE(percentEncode(exact, 6));
  EXPECT_STREQ(exact, "a%20b");
}

TEST(TextUtils, LogFormatDecodeKeepsConversions) {
  // %20 can be the code for a space or the start of a conversion of width 20, and the character
  // after it decides: s keeps it, y lets it become a space. Decoding %25s would create a new %s
  // that no argument matches.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a%2Cb%3Ac", "a,b:c"},                // punctuation codes become their characters
      {"%20s|%09d|%22d", "%20s|%09d|%22d"},  // widths stay widths
      {"%25s", "%25s"},                      // never decoded to a bare percent
      {"x%20y", "x y"},                      // a code that cannot start a conversion
      {"%%2C", "%%2C"},                      // a literal percent before the code
      {"%d%2F", "%d/"},
  };
  for (const auto& c : cases) EXPECT_EQ(Apply(percentDecodeFormat, c.in), c.out) << c.in;
}

TEST(TextUtils, PunctuationPass) {
  // The expected literal is split after \x82 because b is a hex digit and would be read as part of
  // the escape.
  EXPECT_EQ(Apply(unescapePunctuation, "{\"t\":\"a\\u3002b\"}"),
            "{\"t\":\"a\xE3\x80\x82"
            "b\"}");
  // The uppercase \U3002 is not taken for an escape and stays as text.
  EXPECT_EQ(Apply(unescapePunctuation, "a\\u3002B\\U3002"),
            "a\xE3\x80\x82"
            "B\\U3002");
  EXPECT_EQ(Apply(unescapePunctuation, "\\uff01\\u2006\\u00b7"), "! \xC2\xB7");
  EXPECT_EQ(Apply(unescapePunctuation, "a\\u3002"), "a。");
  // A plain CJK character passes unchanged.
  EXPECT_EQ(Apply(unescapePunctuation, "中\\u4e2d"), "中\\u4e2d");
  // An escaped backslash followed by the text u3002 is no escape of a full stop.
  EXPECT_EQ(Apply(unescapePunctuation, "{\"t\":\"x\\\\u3002\\\\\\u3002\"}"),
            "{\"t\":\"x\\\\u3002\\\\。\"}");
}

TEST(TextUtils, CharacterSetConversions) {
  char buf[10240] = "中文 text";
  EXPECT_TRUE(ansiToUtf8(buf));
  EXPECT_STREQ(buf, "中文 text");
  char empty[16] = "";
  // Empty text counts as failure, not as a conversion with nothing to do.
  EXPECT_FALSE(ansiToUtf8(empty, sizeof(empty)));
  char u[32] = "\xE4\xB8\xAD";
  EXPECT_TRUE(utf8ToAnsi(u, sizeof(u)));
  EXPECT_STREQ(u, "中");
  // The caller owns the returned array and frees it with delete[]; null input gives null.
  char* a = wideToAnsi(L"宽字符");
  EXPECT_STREQ(a, "宽字符");
  delete[] a;
  EXPECT_EQ(wideToAnsi(nullptr), nullptr);
}

TEST(TextUtils, JsonObjectToMapTopLevel) {
  FlatMap m;
  jsonObjectToMap(
      "{\"errcode\":0,\"errmsg\":\"ok\",\"result\":{\"a\":1},\"n\":5,\"r\":1.5,\"big\":"
      "4294967296,\"b\":true,\"z\":null,\"s\":\"中文\"}",
      &m);
  EXPECT_EQ(m.count("errcode"), 0u);
  EXPECT_EQ(m.count("errmsg"), 0u);
  // A nested object is kept as one value, in its indented JSON text.
  EXPECT_EQ(m["result"], "{\n   \"a\" : 1\n}");
  EXPECT_EQ(m["n"], "5");
  EXPECT_EQ(m["r"], "1.5");
  // This is 2^32, one more than 32 bits can hold.
  EXPECT_EQ(m["big"], "4294967296");
  EXPECT_EQ(m["b"], "");
  EXPECT_EQ(m["z"], "null");
  EXPECT_EQ(m["s"], "中文");

  // Text that does not parse leaves the map's earlier entries in place.
  FlatMap untouched{{"k", "v"}};
  jsonObjectToMap("{not json", &untouched);
  EXPECT_EQ(untouched.size(), 1u);
}

TEST(TextUtils, JsonObjectToFlatMapNestedFirstValueWins) {
  FlatMap m;
  jsonObjectToFlatMap(
      "{\"room\":{\"roomid\":\"r1\",\"topic\":\"t\"},\"title\":\"x\",\"topic\":\"outer\","
      "\"empty\":{},\"huge\":18446744073709551615}",
      &m);
  EXPECT_EQ(m["roomid"], "r1");
  EXPECT_EQ(m["topic"], "t");  // the nested member was visited first
  EXPECT_EQ(m["room"], "");
  EXPECT_EQ(m["title"], "x");
  // An empty object adds no key at all.
  EXPECT_EQ(m.count("empty"), 0u);
  // The largest unsigned 64-bit number, which a signed conversion would turn negative.
  EXPECT_EQ(m["huge"], "18446744073709551615");
}

TEST(TextUtils, MapRoundTripThroughJson) {
  // The id is 2^53 + 1, which a double cannot hold, so it would change if it passed through one.
  FlatMap in{{"name", "中文"}, {"id", "9007199254740993"}, {"q", "a\"b\\c"}};
  char out[256] = {0};
  ASSERT_TRUE(mapToJsonObject(&in, out, sizeof(out)));
  EXPECT_EQ(std::string(out).back(), '\n');
  // The only newline is the final character, so the object is written on one line.
  EXPECT_EQ(std::string(out).find('\n'), std::strlen(out) - 1);
  FlatMap back;
  jsonObjectToMap(out, &back);
  EXPECT_EQ(back, in);

  // Left uninitialised on purpose: the empty string checked below has to come from the failing
  // call.
  char tiny[8];
  EXPECT_FALSE(mapToJsonObject(&in, tiny, sizeof(tiny)));
  EXPECT_STREQ(tiny, "");
}

TEST(TextUtils, MapAccessors) {
  FlatMap m{{"a", "alpha"}, {"e", ""}};
  char out[4] = "x";
  getMapValue(&m, "a", out, sizeof(out));
  EXPECT_STREQ(out, "alp");  // bounded by the buffer
  char keep[8] = "keep";
  // An empty value and a missing key both leave the buffer as it was.
  getMapValue(&m, "e", keep, sizeof(keep));
  getMapValue(&m, "missing", keep, sizeof(keep));
  EXPECT_STREQ(keep, "keep");
  // Looking up a missing key inserts it, so a read can make the map grow.
  EXPECT_EQ(m.count("missing"), 1u);
  EXPECT_FALSE(setMapValue(&m, "", "v"));
  EXPECT_FALSE(setMapValue(&m, "a", ""));
  EXPECT_TRUE(setMapValue(&m, "a", "beta"));
  EXPECT_EQ(m["a"], "beta");
}

TEST(TextUtils, WriteMapToIniSection) {
  testsupport::TempHome home;
  std::string ini = home.path() + "/base_config_info.ini";
  FlatMap m{{"nickname", "老师"}, {"roomid", "42"}};
  writeMapToIniSection(ini.c_str(), &m);
  char buf[64];
  // Read back through the profile functions; the defaults differ from the written values, so a
  // missing key would show.
  GetPrivateProfileStringA("userprofile", "nickname", "", buf, sizeof(buf), ini.c_str());
  EXPECT_STREQ(buf, "老师");
  EXPECT_EQ(GetPrivateProfileIntA("userprofile", "roomid", 0, ini.c_str()), 42u);
}

TEST(TextUtils, NamesAndStamps) {
  struct Case {
    unsigned major, minor;
    const char* name;
  } cases[] = {{10, 0, "10"},  {6, 0, "Vista"}, {6, 1, "7"}, {6, 2, "8"}, {6, 3, "8.1"},
               {5, 0, "2000"}, {5, 1, "XP"},    {5, 2, "0"}, {4, 0, "0"}};
  for (const auto& c : cases) EXPECT_STREQ(osVersionNameOf(c.major, c.minor), c.name);
  // On this platform the lookup gives the same "0" that the table expects for versions without a
  // name.
  EXPECT_STREQ(getOSVersionName(), "0");
  EXPECT_EQ(getProgramName(), "ostrel_tests");
  char stamp[64];
  formatLogTime(stamp, sizeof(stamp));
  int y, mo, d, h, mi, s, ms;
  EXPECT_EQ(std::sscanf(stamp, "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms), 7);
  // Ten characters of date, a space and twelve of time. sscanf accepts unpadded numbers too, so it
  // is the length that proves the zero padding.
  EXPECT_EQ(std::strlen(stamp), 23u);
}
