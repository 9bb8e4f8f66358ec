/*
 * Checks the chat helpers for ids, media names and paths, file copies, text conversion, JSON and
 * number parsing, mostly against tables of input and expected result. The Media tests run logged
 * in and with active settings bound, because ids, names and folders are built from them; the
 * SharedFunctions tests need neither. Most helpers write into a caller's char buffer of kTextSize,
 * so many tests fill that buffer with a marker first and then check that a refused call left it
 * alone.
 */
#include "shared_functions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "chat_fixture.h"
#include "chat_settings.h"
#include "temp_home.h"

using namespace quibrel;

namespace {

std::string MessageId() {
  char id[kTextSize];
  createMessageId(COstrel::getUid(), id);
  return id;
}

std::string MediaName(int type, const char* source) {
  char name[kTextSize] = {0};
  createMediaFileName(type, source, name);
  return name;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Binds its own settings object after the login and unbinds it before the logout. settings_ is
// destroyed only after TearDown, so the bound pointer stays valid for the whole test body.
class Media : public chattest::LoggedIn {
 protected:
  void SetUp() override {
    LoggedIn::SetUp();
    settings_ = std::make_unique<ChatSettings>();
    bindActiveSettings(settings_.get());
  }
  void TearDown() override {
    bindActiveSettings(nullptr);
    LoggedIn::TearDown();
  }
  // Gives the place on disk, with forward slashes, where a copied file is looked for;
  // getMediaFilePath returns its paths with backslashes.
  std::string media(const char* sub) const { return userFolder() + "/ZephalSDK Files/" + sub; }
  std::unique_ptr<ChatSettings> settings_;
};

}  // namespace

TEST_F(Media, MessageIdsHaveTheirFormatAndWrapAfter999) {
  std::regex form(R"(u1-\d{10,}-\d{3})");
  // The suffixes expected below are fixed, so the counter must start from a known value: the first
  // id ends in -001, the 999th in -999 and the 1000th in -000.
  setMessageIdCounter(0);
  std::set<std::string> seen;
  std::string id;
  for (int i = 1; i <= 1000; ++i) {
    id = MessageId();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    if (i == 1) {
      EXPECT_EQ(id.substr(id.size() - 4), "-001");
    }
    // Only the suffix is kept. With whole ids, a change of the time part could hide a repeated
    // counter value.
    seen.insert(id.substr(id.rfind('-')));
  }
  EXPECT_EQ(id.substr(id.size() - 4), "-000");
  EXPECT_EQ(seen.size(), 1000u);  // every counter value once: no two ids of a second repeat
  EXPECT_EQ(MessageId().substr(id.size() - 4), "-001");
}

TEST_F(Media, MessageIdsFromManyThreadsNeverRepeat) {
  std::vector<std::set<std::string>> ids(4);
  std::vector<std::thread> threads;
  // Each thread fills its own set, so the sets need no lock and createMessageId is the only thing
  // contended for. The vector has its full size before the first thread starts, which keeps the
  // captured references valid.
  for (auto& mine : ids)
    threads.emplace_back([&mine] {
      for (int i = 0; i < 200; ++i) mine.insert(MessageId());
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (auto& s : ids) all.insert(s.begin(), s.end());
  // 4 threads of 200 ids make 800, fewer than the 1000 counter values, so a wrap cannot cause a
  // repeat here. An id given out twice, in one thread or in two, would lower the total.
  EXPECT_EQ(all.size(), 800u);
}

TEST_F(Media, MediaNamesAreZeroPaddedAndUniqueWithinAMillisecond) {
  const std::string stamp = R"(\d{17}-\d{4})";
  // Type 2 ends in .png whatever the source is called; 3, 4 and 7 keep what follows the last dot,
  // so archive.tar.gz gives .gz. The characters : and | become _, and type 1 gets no extension.
  struct Case {
    int type;
    const char* source;
    std::string pattern;
  } cases[] = {
      {2, "C:\\pics\\photo.jpeg", "teacher1_" + stamp + "\\.png"},
      {3, "C:\\voice\\clip.amr", "teacher1_" + stamp + "\\.amr"},
      {3, "C:\\voice\\noextension", "teacher1_" + stamp},
      {4, "/home/u/archive.tar.gz", "teacher1_" + stamp + "\\.gz"},
      {7, "movie.mp4", "teacher1_" + stamp + "\\.mp4"},
      {7, "evil.mp4:x|y", "teacher1_" + stamp + "\\.mp4_x_y"},
      {1, "note.txt", "teacher1_" + stamp},
  };
  for (const auto& c : cases) {
    std::string name = MediaName(c.type, c.source);
    EXPECT_TRUE(std::regex_match(name, std::regex(c.pattern))) << c.source << " -> " << name;
  }
  std::set<std::string> names;
  for (int i = 0; i < 500; ++i) names.insert(MediaName(2, "a.png"));
  EXPECT_EQ(names.size(), 500u);
}

TEST_F(Media, MediaNameOfAHostileUserNameStaysOneComponent) {
  // The user name is the first part of the file name, so a separator left in it would move the
  // file to another folder.
  chattest::LogIn("../../x/y");
  std::string name = MediaName(2, "a.png");
  EXPECT_EQ(name.find('/'), std::string::npos);
  EXPECT_EQ(name.find('\\'), std::string::npos);
}

TEST_F(Media, MediaPathsOfEachTypeAndThumbnail) {
  std::string base = home_.localAppData() + "\\" + winbase::ProgramName() + "\\ZephalSDK\\teacher1";
  // The thumbnail flag adds a prefix for types 2, 4 and 7, and for 7 also .jpg after the existing
  // extension. Type 3 ignores the flag, and types 1 and 6 have no media folder.
  struct Case {
    int type;
    bool thumbnail;
    std::string expected;  // empty: nothing written
  } cases[] = {
      {2, false, base + "\\ZephalSDK Files\\Image\\n.png"},
      {2, true, base + "\\ZephalSDK Files\\Image\\thumbnail_n.png"},
      {3, true, base + "\\ZephalSDK Files\\Voice\\n.png"},
      {4, false, base + "\\ZephalSDK Files\\File\\n.png"},
      {4, true, base + "\\ZephalSDK Files\\File\\thumbnail_n.png"},
      {7, false, base + "\\ZephalSDK Files\\Video\\n.png"},
      {7, true, base + "\\ZephalSDK Files\\Video\\thumbnail_n.png.jpg"},
      {1, false, ""},
      {6, true, ""},
  };
  for (const auto& c : cases) {
    char out[kTextSize] = "untouched";
    bool written = getMediaFilePath("n.png", c.type, c.thumbnail, out);
    EXPECT_EQ(written, !c.expected.empty()) << c.type;
    EXPECT_EQ(std::string(out), c.expected.empty() ? "untouched" : c.expected) << c.type;
  }
  char out[kTextSize] = "untouched";
  // A name that climbs out of the folder is refused, and so is any lookup without bound settings.
  // The one check of out at the end covers all three calls.
  EXPECT_FALSE(getMediaFilePath("..\\..\\base_config_info.ini", 2, false, out));
  EXPECT_FALSE(getMediaFilePath("..", 3, false, out));
  bindActiveSettings(nullptr);
  EXPECT_FALSE(getMediaFilePath("n.png", 2, false, out));
  EXPECT_STREQ(out, "untouched");
}

TEST_F(Media, CopyIntoMediaFolderNeverOverwrites) {
  std::string src = home_.path() + "/src.bin";
  // The explicit length 6 keeps the two zero bytes, which a plain C string would drop; with the
  // 70000 x's the file has 70006 bytes.
  WriteBytes(src, std::string("\x89PNG\0\0", 6) + std::string(70000, 'x'));
  ASSERT_TRUE(copyToMediaFolder(src.c_str(), "a.png", 2));
  EXPECT_EQ(testsupport::ReadFile(media("Image/a.png")), testsupport::ReadFile(src));

  WriteBytes(src, "other");
  EXPECT_FALSE(copyToMediaFolder(src.c_str(), "a.png", 2));
  EXPECT_EQ(testsupport::ReadFile(media("Image/a.png")).size(), 70006u);

  // Neither a missing source nor a type without a folder may leave an empty file behind, which the
  // listing below would show.
  EXPECT_FALSE(copyToMediaFolder((home_.path() + "/missing").c_str(), "b.png", 2));
  EXPECT_FALSE(copyToMediaFolder(src.c_str(), "c.txt", 1));
  EXPECT_EQ(testsupport::ListFiles(media("Image")), std::vector<std::string>{"a.png"});

  std::string target = home_.path() + "/t.bin";
  WriteBytes(target, "a much longer previous content");
  // Unlike copyToMediaFolder, this replaces an existing target, and the shorter content must not
  // keep the old tail.
  EXPECT_TRUE(copyFileContents(src.c_str(), target.c_str()));
  EXPECT_EQ(testsupport::ReadFile(target), "other");
}

TEST(SharedFunctions, FileHelpers) {
  testsupport::TempHome home;
  std::string png = home.path() + "/p.png";
  std::string head(24, '\0');
  // Width and height are big-endian in bytes 16 to 19 and 20 to 23: 1 * 256 + 2 = 258, and 200.
  // The byte 200 is negative as a signed char, so it must be read as unsigned.
  head[18] = 1, head[19] = 2, head[22] = 0, head[23] = (char)200;
  WriteBytes(png, head);
  int w = -1, h = -1;
  readPngSize(png.c_str(), &w, &h);
  EXPECT_EQ(w, 258);
  EXPECT_EQ(h, 200);
  // A file that cannot be read sets both sizes to 0 instead of leaving the 258 and 200 of the call
  // before.
  readPngSize((home.path() + "/none").c_str(), &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);

  char size[kTextSize] = "x";
  EXPECT_EQ(getFileSizeText(png.c_str(), size), 24);
  EXPECT_STREQ(size, "24");
  strcpy(size, "x");
  EXPECT_EQ(getFileSizeText((home.path() + "/none").c_str(), size), 0);
  EXPECT_STREQ(size, "x");

  struct {
    const char* path;
    const char* name;
  } names[] = {{"C:\\a\\b\\c.txt", "c.txt"}, {"c.txt", "c.txt"}, {"/x/y.png", "y.png"}};
  for (const auto& n : names) {
    char out[kTextSize] = {0};
    fileNameFromPath(n.path, out);
    EXPECT_STREQ(out, n.name);
  }
}

TEST(SharedFunctions, ConversionsKeepBytesWhenTheyFail) {
  char text[kTextSize] = "中文 \"quoted\" 'it''s' 100%";
  ASSERT_TRUE(ansiToUtf8InPlace(text));
  EXPECT_STREQ(text, "中文 \"quoted\" 'it''s' 100%");
  ASSERT_TRUE(utf8ToAnsiInPlace(text));
  EXPECT_STREQ(text, "中文 \"quoted\" 'it''s' 100%");

  // C3 must be followed by a continuation byte, which 28 is not, and FF does not occur in UTF-8 at
  // all.
  char broken[kTextSize] = "ok \xC3\x28 \xFF end";
  EXPECT_FALSE(ansiToUtf8InPlace(broken));
  EXPECT_STREQ(broken, "ok \xC3\x28 \xFF end");
  // The first two bytes of a three-byte character: a cut-off end counts as broken too.
  std::string s = "\xE4\xB8";
  EXPECT_FALSE(utf8ToAnsi(s));
  EXPECT_EQ(s, "\xE4\xB8");

  // A broken byte is found wherever it sits among ASCII text, also in the
  // middle of a long run or in its last few bytes.
  for (size_t length : {1, 7, 8, 9, 16, 17, 31}) {
    for (size_t at = 0; at < length; ++at) {
      std::string text(length, 'a');
      text[at] = '\xFF';
      const std::string before = text;
      EXPECT_FALSE(utf8ToAnsi(text)) << length << " " << at;
      EXPECT_EQ(text, before);
    }
    std::string ascii(length, 'a');
    EXPECT_TRUE(utf8ToAnsi(ascii));
    EXPECT_EQ(ascii, std::string(length, 'a'));
  }

  // The limit counts bytes: a takes one and 中 three, so 3 has room for the a alone and 4 for both.
  EXPECT_EQ(cutText("a中", 3), "a");  // never splits a character
  EXPECT_EQ(cutText("a中", 4), "a中");
}

TEST(SharedFunctions, ReplaceAndSplit) {
  char out[kTextSize] = {0};
  EXPECT_TRUE(replaceAllText("{\"a\":\"b\"}", out, "\"", "'"));
  EXPECT_STREQ(out, "{'a':'b'}");
  // Inserted text is not searched again; otherwise replacing a with aa would not end.
  EXPECT_TRUE(replaceAllText("aaa", out, "a", "aa"));
  EXPECT_STREQ(out, "aaaaaa");
  EXPECT_TRUE(replaceAllText("abc", out, "", "x"));
  EXPECT_STREQ(out, "abc");
  char small[4];
  // The full result abbbb needs six bytes with its terminator. The four-byte buffer gets what
  // fits, abb and the terminator, and the call reports failure.
  EXPECT_FALSE(replaceAllText("ab", small, "b", "bbbb", sizeof(small)));
  EXPECT_STREQ(small, "abb");

  std::vector<std::string> parts{"stale"};
  // The old content of parts is cleared, and empty pieces, also the one after the last comma, are
  // left out.
  splitByComma("a,,b,", parts);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b"}));
}

TEST(SharedFunctions, JsonObjectsAndMaps) {
  StringMap map;
  ASSERT_TRUE(jsonTextToMap(
      R"({"size":1024,"text":"hi","on":true,"off":false,"none":null,"f":1.9,"neg":-2.5,)"
      R"("big":18446744073709551615,"huge":1e300,"list":[1,"a"],"obj":{"k":"v"}})",
      map));
  // Each value becomes text: booleans 1 or 0, null 0, and fractions are cut toward zero, so -2.5
  // gives -2. The largest unsigned 64-bit number is kept exactly, 1e300 is held at the signed
  // 64-bit maximum, and nested lists and objects stay as compact JSON.
  StringMap expected{{"size", "1024"},
                     {"text", "hi"},
                     {"on", "1"},
                     {"off", "0"},
                     {"none", "0"},
                     {"f", "1"},
                     {"neg", "-2"},
                     {"big", "18446744073709551615"},
                     {"huge", "9223372036854775807"},
                     {"list", "[1,\"a\"]"},
                     {"obj", "{\"k\":\"v\"}"}};
  EXPECT_EQ(map, expected);
  for (const char* bad : {"not json", "[1,2]", "{\"a\":", ""}) {
    EXPECT_FALSE(jsonTextToMap(bad, map));
    EXPECT_EQ(map.size(), expected.size());
  }

  char out[kTextSize];
  ASSERT_TRUE(mapToJsonText({{"na", "老师"}, {"b", "it's \"x\""}, {"a", "1"}}, out));
  // Keys come out sorted whatever the order they were given in, and the text ends with a newline.
  EXPECT_STREQ(out, "{\"a\":\"1\",\"b\":\"it's \\\"x\\\"\",\"na\":\"老师\"}\n");
  strcpy(out, "untouched");
  EXPECT_FALSE(mapToJsonText({}, out));
  // A value of kTextSize characters cannot fit beside its key and braces, so nothing is written.
  EXPECT_FALSE(mapToJsonText({{"k", std::string(kTextSize, 'v')}}, out));
  EXPECT_STREQ(out, "untouched");

  std::vector<StringMap> maps;
  ASSERT_TRUE(jsonArrayToMaps(R"([{"a":1},5,{"b":"x"}])", maps));
  EXPECT_EQ(maps, (std::vector<StringMap>{{{"a", "1"}}, {{"b", "x"}}}));
  std::vector<std::string> strings;
  ASSERT_TRUE(jsonArrayToStrings(R"(["alice","bob",7])", strings));
  // A JSON null counts as success and leaves the strings of the call before in place.
  ASSERT_TRUE(jsonArrayToStrings("null", strings));
  EXPECT_EQ(strings, (std::vector<std::string>{"alice", "bob", "7"}));

  StringMap m;
  putMapValue(m, "k", "");
  // An empty key adds no entry, which is why the size at the end is 1.
  putMapValue(m, "", "v");
  putMapValue(m, "k", "v");
  char value[kTextSize] = "old";
  getMapValue(m, "missing", value);
  EXPECT_STREQ(value, "old");
  getMapValue(m, "k", value);
  EXPECT_STREQ(value, "v");
  EXPECT_EQ(m.size(), 1u);
}

TEST(SharedFunctions, NumbersNeverThrow) {
  // Leading space and a sign are accepted, reading stops at the first other character, text
  // without digits gives 0, and values out of range stop at INT_MAX or INT_MIN.
  struct {
    const char* text;
    int value;
  } cases[] = {{"42", 42},
               {" -7x", -7},
               {"abc", 0},
               {"", 0},
               {"99999999999", INT_MAX},
               {"-99999999999", INT_MIN},
               {"+5", 5},
               {"2147483647", INT_MAX},
               {"-2147483648", INT_MIN}};
  for (const auto& c : cases) EXPECT_EQ(toInt(c.text), c.value) << c.text;
}
