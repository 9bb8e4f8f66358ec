#include "winbase/profile.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_home.h"

namespace {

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
  EXPECT_EQ(testsupport::ReadFile(plain), "[Main]\r\nKEY=v4\r\nother=v2\r\n[Second]\r\nkey=v3\r\n");

  // Line breaks would split the file's structure: refused, the file unchanged.
  EXPECT_FALSE(WritePrivateProfileStringA("Main", "Key", "a\nb", plain.c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA("Main", "K\r", "a", plain.c_str()));
  EXPECT_EQ(Read("main", "key", plain), "v4");

  ASSERT_TRUE(WritePrivateProfileStringA("Main", "key", nullptr, plain.c_str()));
  EXPECT_EQ(Read("main", "key", plain), "miss");
  EXPECT_EQ(Read("main", "other", plain), "v2");
}

TEST(ProfileStrings, WideFormsShareTheFileAndCutByCharacters) {
  testsupport::TempHome home;
  std::wstring file = std::wstring(home.path().begin(), home.path().end()) + L"/w.ini";
  ASSERT_TRUE(WritePrivateProfileStringW(L"Room", L"名字", L"课堂一", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Room", L"count", L"42", file.c_str()));
  wchar_t out[3];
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
  GetPrivateProfileStringA("Room", "名字", "", text, sizeof(text), narrow.c_str());
  EXPECT_STREQ(text, "课堂一");
}
