#include "winbase/paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "scoped_env.h"
#include "talvenor_run.h"
#include "temp_home.h"
#include "winbase/cafile.h"
#include "winbase/clock.h"
#include "winbase/codepage.h"
#include "winbase/dpi.h"
#include "winbase/profile.h"

TEST(Paths, KnownFoldersFollowTheEnvironment) {
  testsupport::TempHome home;
  EXPECT_EQ(winbase::GetKnownFolder(winbase::KnownFolder::Documents), home.documents());
  EXPECT_EQ(winbase::GetKnownFolder(winbase::KnownFolder::LocalAppData), home.localAppData());
  char buf[MAX_PATH];
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, buf, CSIDL_PERSONAL, TRUE));
  EXPECT_EQ(std::string(buf), home.documents());
  EXPECT_TRUE(std::filesystem::is_directory(home.documents()));
}

TEST(Paths, TempPathNarrowAndWideAgree) {
  char narrow[MAX_PATH];
  DWORD n = GetTempPathA(MAX_PATH, narrow);
  ASSERT_GT(n, 0u);
  wchar_t wide[MAX_PATH];
  EXPECT_EQ(GetTempPathW(MAX_PATH, wide), n);
  EXPECT_EQ(winbase::WideToUtf8(wide), std::string(narrow));
  EXPECT_EQ(wide[n - 1], L'/');
  // Too small a buffer: the size needed, terminator included; nothing written.
  wchar_t small[2] = {L'x', L'x'};
  EXPECT_EQ(GetTempPathW(2, small), n + 1);
  EXPECT_EQ(small[0], L'x');
  EXPECT_EQ(GetTempPathW(0, nullptr), n + 1);
}

TEST(Paths, MulDivRoundsHalfAwayFromZeroAndRefusesOverflow) {
  struct Case {
    int a, b, c, want;
  } cases[] = {{24, 2540, 96, 635},  {5, 1, 2, 3},           {-5, 1, 2, -3},
               {5, -1, 2, -3},       {-5, -1, -2, -3},        {7, 1, 3, 2},
               {0, 9, 4, 0},         {1, 1, 0, -1},          {INT_MAX, 2, 2, INT_MAX},
               {INT_MAX, 2, 1, -1},  {INT_MIN, 1, 1, INT_MIN}, {INT_MIN, -1, 1, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << " " << c.b << " " << c.c;
}

TEST(Paths, BackslashesAndCaseInsensitiveFallback) {
  testsupport::TempHome home;
  std::filesystem::create_directories(home.path() + "/Res/Cursor");
  FILE* f = std::fopen((home.path() + "/Res/Cursor/Pen.cur").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(winbase::NativePath(home.path() + "\\res\\cursor\\pen.CUR"),
            home.path() + "/Res/Cursor/Pen.cur");
  EXPECT_TRUE(PathFileExistsA((home.path() + "\\res\\CURSOR\\pen.cur").c_str()));
  // A missing file keeps its own spelling after the last folder that matched.
  EXPECT_EQ(winbase::NativePath(home.path() + "\\res\\new.txt"), home.path() + "/Res/new.txt");
  // A name not there yet in a folder spelled right (a download's target):
  // found ignoring case when another spelling is there, else kept as given.
  struct Case {
    const char* asked;
    const char* native;
  } cases[] = {{"/Res/Cursor/pen.CUR", "/Res/Cursor/Pen.cur"},
               {"/Res/Cursor/new.cur", "/Res/Cursor/new.cur"},
               {"/Res/Cursor/Pen.cur.part", "/Res/Cursor/Pen.cur.part"},
               {"/Res/cursor/PEN.cur", "/Res/Cursor/Pen.cur"},
               {"/Res/missing/x.cur", "/Res/missing/x.cur"}};
  for (const Case& c : cases)
    EXPECT_EQ(winbase::NativePath(home.path() + c.asked), home.path() + c.native) << c.asked;
  EXPECT_TRUE(winbase::CreateFolders(home.path() + "\\a\\b\\c"));
  EXPECT_EQ(GetFileAttributesA((home.path() + "\\a\\b\\c").c_str()), FILE_ATTRIBUTE_DIRECTORY);
}

TEST(Paths, SafeComponents) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {{"room123", true}, {"中文", true},   {"", false},     {".", false},
               {"..", false},     {"a/b", false},   {"a\\b", false}, {"a\nb", false},
               {"c:", false},     {"x?.log", false}};
  for (const auto& c : cases) EXPECT_EQ(winbase::IsSafePathComponent(c.name), c.safe) << c.name;
  EXPECT_FALSE(winbase::IsSafePathComponent(std::string(200, 'a')));
}

TEST(Profile, WriteReadReplaceAndRemove) {
  testsupport::TempHome home;
  std::string ini = home.path() + "\\conf.ini";
  ASSERT_TRUE(WritePrivateProfileStringA("userprofile", "name", "张三", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("other", "k", "1", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("userprofile", "age", "42", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("UserProfile", "NAME", "李四", ini.c_str()));
  char buf[64];
  GetPrivateProfileStringA("userprofile", "name", "", buf, sizeof(buf), ini.c_str());
  EXPECT_STREQ(buf, "李四");
  EXPECT_EQ(GetPrivateProfileIntA("userprofile", "age", 0, ini.c_str()), 42u);
  EXPECT_EQ(GetPrivateProfileIntA("other", "k", 7, ini.c_str()), 1u);
  EXPECT_EQ(GetPrivateProfileIntA("other", "missing", 7, ini.c_str()), 7u);
  ASSERT_TRUE(WritePrivateProfileStringA("userprofile", "age", nullptr, ini.c_str()));
  EXPECT_EQ(GetPrivateProfileIntA("userprofile", "age", -1, ini.c_str()), static_cast<UINT>(-1));
  // A value with a line break would smuggle in keys; it is refused.
  EXPECT_FALSE(WritePrivateProfileStringA("other", "k", "1\n[evil]\nx=1", ini.c_str()));
  GetPrivateProfileStringA("other", "k", "", buf, 2, ini.c_str());
  EXPECT_STREQ(buf, "1");
}

TEST(Clock, VirtualSleepFollowsAdvance) {
  winbase::Clock::UseVirtual(true);
  uint64_t start = winbase::Clock::NowMs();
  std::atomic<bool> woke{false};
  std::thread t([&] {
    Sleep(5000);
    woke = true;
  });
  // Each check waits until the sleeper has looked at the advanced clock and
  // gone back to sleep (or, wrongly, woke).
  auto settled = [&] {
    uint64_t generation = winbase::Clock::Generation();
    return testsupport::WaitUntil(
        [&] { return woke.load() || winbase::Clock::WaitersSince(generation) == 1; }, 10000);
  };
  ASSERT_TRUE(settled());
  EXPECT_FALSE(woke.load());
  winbase::Clock::Advance(4999);
  ASSERT_TRUE(settled());
  EXPECT_FALSE(woke.load());
  winbase::Clock::Advance(1);
  t.join();
  EXPECT_TRUE(woke.load());
  EXPECT_EQ(GetTickCount64() - start, 5000u);
  winbase::Clock::UseVirtual(false);
}

TEST(ExtraCaFile, OnlyAReadableRegularFileCounts) {
  testsupport::TempHome home;
  std::string bundle = home.path() + "/ca.pem";
  std::ofstream(bundle) << "-----BEGIN CERTIFICATE-----\n";
  struct Case {
    const char* value;  // null: unset
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, ""},
      {"", ""},
      {bundle.c_str(), bundle},
      {home.path().c_str(), ""},  // a folder
      {"/nonexistent/ca.pem", ""},
  };
  for (const auto& c : cases) {
    ScopedEnv setting("TALVENOR_CA_FILE", c.value);
    EXPECT_EQ(winbase::ExtraCaFile(), c.expected) << (c.value ? c.value : "(unset)");
  }
}
