// The settings reader over real files, and the path helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "BFIniFileReader.h"
#include "PathFunctions.h"
#include "temp_home.h"
#include "winbase/codepage.h"
#include "winbase/process.h"

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  testsupport::TempHome home_;
  CString Path(const char* name) const { return CString((home_.path() + "/" + name).c_str()); }
};

TEST_F(SettingsTest, LongValuesAreReadWhole) {
  CBFIniFileReader reader(Path("long.ini"));
  // 259 characters fill the first 260-character buffer exactly: the read is
  // repeated with more room; the longer ones need one or more doublings.
  for (int length : {258, 259, 260, 1000}) {
    CString value(L'v', length);
    value.SetAt(length - 1, L'!');
    ASSERT_TRUE(reader.WriteString(L"s", L"k", value)) << length;
    EXPECT_EQ(reader.ReadString(L"s", L"k", L""), value) << length;
  }
  // A default longer than the first buffer comes back whole as well.
  CString longDefault(L'd', 700);
  EXPECT_EQ(reader.ReadString(L"s", L"missing", longDefault), longDefault);
}

TEST_F(SettingsTest, MissingFileGivesTheDefault) {
  CBFIniFileReader reader(Path("absent/none.ini"));
  EXPECT_EQ(reader.ReadString(L"section", L"key", L"abc"), L"abc");
  EXPECT_EQ(reader.ReadString(L"section", L"key", L""), L"");
  EXPECT_FALSE(std::filesystem::exists(home_.path() + "/absent"));
}

TEST_F(SettingsTest, WriteCreatesAndReplacesInPlace) {
  // Mixed separators, as callers glue them onto the program folder.
  std::filesystem::create_directories(home_.path() + "/config");
  CString path = CString(home_.path().c_str()) + L"/config\\config.ini";
  CBFIniFileReader reader(path);
  ASSERT_TRUE(reader.WriteString(L"Chat", L"FontName", L"微软雅黑"));
  ASSERT_TRUE(reader.WriteString(L"Chat", L"FontSize", L"12"));
  ASSERT_TRUE(reader.WriteString(L"Chat", L"FontName", L"宋体"));
  EXPECT_EQ(reader.ReadString(L"Chat", L"FontName", L""), L"宋体");
  EXPECT_EQ(reader.ReadString(L"Chat", L"FontSize", L""), L"12");
  std::string text = testsupport::ReadFile(home_.path() + "/config/config.ini");
  EXPECT_EQ(text.find("微软雅黑"), std::string::npos) << text;
  // Replaced where it stood: the name still comes before the size.
  EXPECT_LT(text.find("FontName"), text.find("FontSize")) << text;
}

TEST_F(SettingsTest, RefusedWriteReportsAndLeavesTheFile) {
  CString path = Path("keep.ini");
  CBFIniFileReader reader(path);
  ASSERT_TRUE(reader.WriteString(L"s", L"k", L"before"));
  const std::string before = testsupport::ReadFile(home_.path() + "/keep.ini");
  EXPECT_FALSE(reader.WriteString(L"s", L"k", L"two\r\nlines"));
  EXPECT_FALSE(reader.WriteString(L"s", L"other", L"line\nbreak"));
  EXPECT_EQ(testsupport::ReadFile(home_.path() + "/keep.ini"), before);
  EXPECT_EQ(reader.ReadString(L"s", L"k", L""), L"before");
  // A file in a folder that does not exist cannot be written either.
  CBFIniFileReader nowhere(Path("no/such/folder.ini"));
  EXPECT_FALSE(nowhere.WriteString(L"s", L"k", L"v"));
}

struct CutCase {
  const wchar_t* text;
  const wchar_t* a;  // GetDirectoryPart / GetFileTitle: unused; ExtractBetween: begin
  const wchar_t* b;  // ExtractBetween: end
  const wchar_t* expected;
};

TEST(PathFunctions, Cutters) {
  const CutCase directory[] = {
      {L"C:\\a\\b.txt", nullptr, nullptr, L"C:/a/"},
      {L"name.txt", nullptr, nullptr, L"name.txt"},
      {L"", nullptr, nullptr, L""},
      {nullptr, nullptr, nullptr, L""},
      {L"/opt/app/\\x", nullptr, nullptr, L"/opt/app//"},
  };
  for (const auto& c : directory)
    EXPECT_EQ(GetDirectoryPart(c.text), c.expected) << (c.text ? c.text : L"(null)");

  const CutCase title[] = {
      {L"C:\\a\\b.c.txt", nullptr, nullptr, L"b.c"},
      {L"C:/x.dir/file", nullptr, nullptr, L"file"},
      {L"C:/dir/", nullptr, nullptr, L""},
      {L"readme", nullptr, nullptr, L"readme"},
      {L".hidden", nullptr, nullptr, L""},
      {L"", nullptr, nullptr, L""},
      {nullptr, nullptr, nullptr, L""},
  };
  for (const auto& c : title)
    EXPECT_EQ(GetFileTitle(c.text), c.expected) << (c.text ? c.text : L"(null)");

  const CutCase between[] = {
      {L"a[xy]b", L"[", L"]", L"xy"},
      {L"a[]b", L"[", L"]", L""},
      {L"]a[b", L"[", L"]", L""},
      {L"a[x[y]b", L"[", L"]", L"x[y"},  // the first begin marker counts
      {L"key=value;", L"", L";", L"key=value"},
      {L"a[xy]b", L"[", L"", L""},
      {L"a[xy]b", L"(", L")", L""},
      {L"A[xy]b", L"a", L"b", L""},  // case-sensitive
      {nullptr, L"[", L"]", L""},
      {L"a[xy]b", nullptr, L"]", L""},
      {L"a[xy]b", L"[", nullptr, L""},
  };
  for (const auto& c : between)
    EXPECT_EQ(ExtractBetween(c.text, c.a, c.b), c.expected) << (c.text ? c.text : L"(null)");
}

TEST(PathFunctions, ExeDirectoryIsTheProgramFolder) {
  std::wstring expected = winbase::Utf8ToWide(winbase::ProgramFolder()) + L"/";
  // The first two callers race to fill the cache; both see the whole path.
  std::wstring seen[2];
  std::thread t0([&] { seen[0] = GetExeDirectory(); });
  std::thread t1([&] { seen[1] = GetExeDirectory(); });
  t0.join();
  t1.join();
  EXPECT_EQ(seen[0], expected);
  EXPECT_EQ(seen[1], expected);
  EXPECT_EQ(GetExeDirectory(), expected);
}

}  // namespace
