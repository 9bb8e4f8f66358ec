/*
 * Checks the Windows profile calls on real INI files in a temporary home. Values written through
 * one call are read back through the same call, through its wide or narrow counterpart, or as raw
 * file text, so both the lookup rules and the exact layout on disk are held fixed. Whether a write
 * touched the file at all is judged by Inode, whose number changes with each rewrite.
 */
#include "winbase/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "temp_home.h"
#include "winbase/profile_keys.h"

namespace {

// The default "miss" tells an absent key from an empty value. The buffer holds 63 characters and
// the closing zero, so longer values would come back cut.
std::string Read(const char* section, const char* key, const std::string& file) {
  char out[64];
  GetPrivateProfileStringA(section, key, "miss", out, sizeof(out), file.c_str());
  return out;
}

}  // namespace

TEST(ProfileStrings, WindowsSemanticsOfReadAndWrite) {
  testsupport::TempHome home;
  std::string plain = home.path() + "/p.ini";
  EXPECT_EQ(Read("s", "k", plain), "miss");  // no file: the default
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "Key", "v1", plain.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("main", "other", "v2", plain.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Second", "key", "v3", plain.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("MAIN", "KEY", "v4", plain.c_str()));
  EXPECT_EQ(Read("main", "key", plain), "v4");  // replaced in place, any case
  EXPECT_EQ(Read("Main", "Other", plain), "v2");
  EXPECT_EQ(Read("second", "KEY", plain), "v3");
  // The section keeps the spelling of its first writer, while a replaced key takes that of the
  // latest: Key=v1 became KEY=v4 in the same place, and no second [MAIN] was added.
  EXPECT_EQ(testsupport::ReadFile(plain), "[Main]\r\nKEY=v4\r\nother=v2\r\n[Second]\r\nkey=v3\r\n");

  // Line breaks would split the file's structure: refused, the file unchanged.
  EXPECT_FALSE(WritePrivateProfileStringA("Main", "Key", "a\nb", plain.c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA("Main", "K\r", "a", plain.c_str()));
  EXPECT_EQ(Read("main", "key", plain), "v4");

  // A null value removes the key and leaves its neighbours in the section.
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "key", nullptr, plain.c_str()));
  EXPECT_EQ(Read("main", "key", plain), "miss");
  EXPECT_EQ(Read("main", "other", plain), "v2");
}

TEST(ProfileStrings, WideFormsShareTheFileAndCutByCharacters) {
  testsupport::TempHome home;
  // Widens the path byte by byte, which holds only for a path in plain ASCII.
  std::wstring file = std::wstring(home.path().begin(), home.path().end()) + L"/w.ini";
  ASSERT_TRUE(WritePrivateProfileStringW(L"Room", L"名字", L"课堂一", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Room", L"count", L"42", file.c_str()));
  wchar_t out[3];
  // Room for 3 means two characters and the closing zero, and the result counts only the two. In
  // UTF-8 each of these characters takes three bytes, so a cut by bytes would give something else.
  EXPECT_EQ(GetPrivateProfileStringW(L"room", L"名字", L"", out, 3, file.c_str()), 2u);
  EXPECT_EQ(std::wstring(out), L"课堂");
  wchar_t whole[16];
  GetPrivateProfileStringW(L"ROOM", L"名字", L"", whole, 16, file.c_str());
  EXPECT_EQ(std::wstring(whole), L"课堂一");
  GetPrivateProfileStringW(L"room", L"missing", L"默认", whole, 16, file.c_str());
  EXPECT_EQ(std::wstring(whole), L"默认");
  EXPECT_EQ(GetPrivateProfileIntW(L"room", L"count", 0, file.c_str()), 42u);
  EXPECT_FALSE(WritePrivateProfileStringW(L"Room", L"k", L"a\r\nb", file.c_str()));
  std::string narrow = home.path() + "/w.ini";
  char text[32];
  // The narrow call reads what the wide one wrote, so both must agree on the encoding of keys and
  // values in the file.
  GetPrivateProfileStringA("Room", "名字", "", text, sizeof(text), narrow.c_str());
  EXPECT_STREQ(text, "课堂一");
}

namespace {

// The file's inode: every rewrite goes through a new file and a rename.
ino_t Inode(const std::string& path) {
  struct stat st {};
  // 0 stands for a file that can't be found, so a nonzero result also shows that the file exists.
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST(ProfileStrings, AWriteThatChangesNothingLeavesTheFileAlone) {
  testsupport::TempHome home;
  std::string file = home.path() + "/same.ini";
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "Key", "v1", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "Other", "v2", file.c_str()));
  const ino_t written = Inode(file);
  ASSERT_NE(written, 0u);
  struct Case {
    const char* key;
    const char* value;
    bool rewrites;
  } cases[] = {
      {"Key", "v1", false},                                // the same value
      {"Gone", nullptr, false},                            // removing a key that is not there
      {"Key", "v9", true},                                 // a new value
      {"Key", "v9", false},     {"Other", nullptr, true},  // removing a key that is there
      {"New", "n", true},
  };
  ino_t last = written;
  // The cases build on each other: the second v9 changes nothing only because the one before it
  // wrote v9. Each number is compared with the one just before, since old and new file exist
  // together until the rename and so must differ, while a number freed earlier may be used again.
  for (const Case& c : cases) {
    ASSERT_TRUE(WritePrivateProfileStringA("Main", c.key, c.value, file.c_str())) << c.key;
    ino_t now = Inode(file);
    EXPECT_EQ(now != last, c.rewrites) << c.key << "=" << (c.value ? c.value : "(null)");
    last = now;
  }
  EXPECT_EQ(testsupport::ReadFile(file), "[Main]\r\nKey=v9\r\nNew=n\r\n");

  // A file not there yet is made even for a write that sets nothing.
  std::string fresh = home.path() + "/fresh.ini";
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "k", nullptr, fresh.c_str()));
  EXPECT_NE(Inode(fresh), 0u);
}

TEST(ProfileStrings, SeveralKeysAreWrittenInOneGoAsSingleWritesWould) {
  testsupport::TempHome home;
  std::string batch = home.path() + "/batch.ini", single = home.path() + "/single.ini";
  for (const std::string& f : {batch, single})
    std::ofstream(f) << "[Other]\r\nx=1\r\n[Main]\r\n; a comment\r\nkeep = as is\r\nold=1\r\n";
  // The key old comes twice and the later value wins, so it ends as 4. KEEP names an existing line
  // in another case, and fresh is not there yet.
  std::vector<std::pair<std::string, std::string>> keys = {
      {"old", "2"}, {"KEEP", "as is"}, {"fresh", "3"}, {"old", "4"}};
  const ino_t before = Inode(batch);
  ASSERT_TRUE(winbase::WritePrivateProfileKeys("main", keys, batch.c_str()));
  for (const auto& [k, v] : keys)
    ASSERT_TRUE(WritePrivateProfileStringA("main", k.c_str(), v.c_str(), single.c_str()));
  EXPECT_EQ(testsupport::ReadFile(batch), testsupport::ReadFile(single));
  EXPECT_NE(Inode(batch), before);

  // The same keys again: nothing to write.
  const ino_t written = Inode(batch);
  // The batch passes through old=2 again, but only its end result counts, and that already stands
  // in the file.
  ASSERT_TRUE(winbase::WritePrivateProfileKeys("main", keys, batch.c_str()));
  EXPECT_EQ(Inode(batch), written);

  // One key that would break the file's lines: nothing of the batch is written.
  const std::string text = testsupport::ReadFile(batch);
  // The valid key a comes first and still must not be written, so the whole batch has to be
  // checked before the file is touched.
  EXPECT_FALSE(
      winbase::WritePrivateProfileKeys("main", {{"a", "1"}, {"b", "x\ny"}}, batch.c_str()));
  EXPECT_EQ(testsupport::ReadFile(batch), text);
}
