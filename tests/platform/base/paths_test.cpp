/*
 * Checks how folders and paths are worked out, along with the small services around them:
 * rounding, INI files, the clock and the extra certificate file. Most tests work inside a
 * temporary home and change environment variables through scoped objects, so later tests do not
 * see their settings. The clock test switches the whole process to virtual time and has to switch
 * it back.
 */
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
  // The last argument asks for the folder to be created if it is missing; the final check is that
  // it exists afterwards.
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, buf, CSIDL_PERSONAL, TRUE));
  EXPECT_EQ(std::string(buf), home.documents());
  EXPECT_TRUE(std::filesystem::is_directory(home.documents()));
}

// Without XDG_DOCUMENTS_DIR the documents folder is the user's choice in
// user-dirs.dirs, as the desktop records it; a line that is no such choice
// leaves the default.
TEST(Paths, DocumentsFolderFromUserDirs) {
  testsupport::TempHome home;
  ScopedEnv noDocs("XDG_DOCUMENTS_DIR", nullptr);
  const std::string dirs = home.config() + "/user-dirs.dirs";
  std::filesystem::create_directories(home.config());
  // A usable value is quoted and either absolute or starts with $HOME as a whole word, so
  // $HOMEWORK is not taken for it. A slash at the end is dropped, escaped quotes are unescaped,
  // and of two valid lines the last one wins. A null text stands for no file at all.
  const struct {
    const char* text;
    std::string documents;
  } cases[] = {
      {nullptr, home.path() + "/Documents"},
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n",
       home.path() + "/文档"},
      {"XDG_DOCUMENTS_DIR=\"/srv/lessons/\"\n", "/srv/lessons"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", home.path() + "/My \"Docs\""},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home.path()},
      {"XDG_DOCUMENTS_DIR=\"relative/docs\"\n", home.path() + "/Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", home.path() + "/Documents"},
      {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", home.path() + "/Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", home.path() + "/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(no file)");
    // The old file goes first, so the row without a file really runs without one.
    std::filesystem::remove(dirs);
    if (c.text) std::ofstream(dirs) << c.text;
    EXPECT_EQ(winbase::GetKnownFolder(winbase::KnownFolder::Documents), c.documents);
  }
  // The environment still comes first.
  ScopedEnv docs("XDG_DOCUMENTS_DIR", "/elsewhere");
  EXPECT_EQ(winbase::GetKnownFolder(winbase::KnownFolder::Documents), "/elsewhere");
}

// The program's own folders under the user's: made for the user alone, from
// the XDG variables or their defaults under HOME.
TEST(Paths, ProgramUserFoldersUnderTheXdgFolders) {
  testsupport::TempHome home;
  namespace fs = std::filesystem;
  EXPECT_EQ(winbase::ProgramUserFolder(winbase::KnownFolder::Config), home.config() + "/talvenor");
  EXPECT_EQ(winbase::ProgramUserFolder(winbase::KnownFolder::State), home.state() + "/talvenor");
  EXPECT_EQ(winbase::ProgramUserFolder(winbase::KnownFolder::LocalAppData),
            home.localAppData() + "/talvenor");
  // Checks the folder on disk and not just the returned name: asking for it has created it, with
  // mode 0700.
  EXPECT_EQ(fs::status(home.state() + "/talvenor").permissions() & fs::perms::all,
            fs::perms::owner_all);
  {
    // One variable is unset and the other is empty; both have to lead to the default under HOME.
    ScopedEnv noState("XDG_STATE_HOME", nullptr);
    ScopedEnv noConfig("XDG_CONFIG_HOME", "");
    EXPECT_EQ(winbase::ProgramUserFolder(winbase::KnownFolder::State),
              home.path() + "/.local/state/talvenor");
    EXPECT_EQ(winbase::ProgramUserFolder(winbase::KnownFolder::Config),
              home.path() + "/.config/talvenor");
  }
  // These kinds have no folder of the program's own, and the answer is an empty string rather than
  // some fallback.
  for (auto f :
       {winbase::KnownFolder::Documents, winbase::KnownFolder::Temp, winbase::KnownFolder::Program})
    EXPECT_EQ(winbase::ProgramUserFolder(f), "");
  // A relative path in an XDG variable is ignored; a file in the folder's
  // place gives no folder.
  {
    ScopedEnv relative("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(winbase::ProgramUserFolder(winbase::KnownFolder::State),
              home.path() + "/.local/state/talvenor");
  }
  // The calls above have already created the folder, so a file is prepared beside it, the folder
  // is removed and the file is renamed into its place.
  std::ofstream(home.config() + "/talvenor.tmp") << "x";
  fs::remove_all(home.config() + "/talvenor");
  fs::rename(home.config() + "/talvenor.tmp", home.config() + "/talvenor");
  EXPECT_EQ(winbase::ProgramUserFolder(winbase::KnownFolder::Config), "");
}

TEST(Paths, TempPathNarrowAndWideAgree) {
  char narrow[MAX_PATH];
  DWORD n = GetTempPathA(MAX_PATH, narrow);
  ASSERT_GT(n, 0u);
  wchar_t wide[MAX_PATH];
  // Equal counts hold only while the path is plain ASCII, since one call counts bytes and the
  // other wide characters.
  EXPECT_EQ(GetTempPathW(MAX_PATH, wide), n);
  EXPECT_EQ(winbase::WideToUtf8(wide), std::string(narrow));
  // The count leaves out the terminator, so the last character is at n - 1, and it is the
  // separator.
  EXPECT_EQ(wide[n - 1], L'/');
  // Too small a buffer: the size needed, terminator included; nothing written.
  wchar_t small[2] = {L'x', L'x'};
  // A buffer that is too small changes the meaning of the result: it is now n + 1, the size to
  // allocate, and not a length.
  EXPECT_EQ(GetTempPathW(2, small), n + 1);
  EXPECT_EQ(small[0], L'x');
  EXPECT_EQ(GetTempPathW(0, nullptr), n + 1);
}

TEST(Paths, MulDivRoundsHalfAwayFromZeroAndRefusesOverflow) {
  struct Case {
    // 24 * 2540 / 96 is exactly 635, 5 / 2 rounds to 3 and -5 / 2 to -3, while 7 / 3 rounds down
    // to 2. INT_MAX * 2 / 2 works only if the product is held in more than 32 bits. A zero
    // divisor, or a result that does not fit an int, gives -1.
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
  // An empty file is enough, because only its name on disk matters here.
  FILE* f = std::fopen((home.path() + "/Res/Cursor/Pen.cur").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // Every part of the path is matched without regard to case, and the spelling found on disk is
  // returned.
  EXPECT_EQ(winbase::NativePath(home.path() + "\\res\\cursor\\pen.CUR"),
            home.path() + "/Res/Cursor/Pen.cur");
  EXPECT_TRUE(PathFileExistsA((home.path() + "\\res\\CURSOR\\pen.cur").c_str()));
  // A missing file keeps its own spelling after the last folder that matched.
  EXPECT_EQ(winbase::NativePath(home.path() + "\\res\\new.txt"), home.path() + "/Res/new.txt");
  // A name not there yet in a folder spelled right (a download's target):
  // found ignoring case when another spelling is there, else kept as given.
  struct Case {
    // Names match as a whole, so Pen.cur.part is not taken for Pen.cur. Under a folder that does
    // not exist, the rest of the path stays as it was asked for.
    const char* asked;
    const char* native;
  } cases[] = {{"/Res/Cursor/pen.CUR", "/Res/Cursor/Pen.cur"},
               {"/Res/Cursor/new.cur", "/Res/Cursor/new.cur"},
               {"/Res/Cursor/Pen.cur.part", "/Res/Cursor/Pen.cur.part"},
               {"/Res/cursor/PEN.cur", "/Res/Cursor/Pen.cur"},
               {"/Res/missing/x.cur", "/Res/missing/x.cur"}};
  for (const Case& c : cases)
    EXPECT_EQ(winbase::NativePath(home.path() + c.asked), home.path() + c.native) << c.asked;
  // One call makes the missing parents too, and the backslashes separate folders instead of
  // becoming part of a name.
  EXPECT_TRUE(winbase::CreateFolders(home.path() + "\\a\\b\\c"));
  EXPECT_EQ(GetFileAttributesA((home.path() + "\\a\\b\\c").c_str()), FILE_ATTRIBUTE_DIRECTORY);
}

TEST(Paths, SafeComponents) {
  // A safe name is exactly one path component: empty, dot names, either separator, a colon, a
  // question mark and control characters such as a newline are refused, while non-ASCII letters
  // are accepted.
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {{"room123", true}, {"中文", true},   {"", false},     {".", false},
               {"..", false},     {"a/b", false},   {"a\\b", false}, {"a\nb", false},
               {"c:", false},     {"x?.log", false}};
  for (const auto& c : cases) EXPECT_EQ(winbase::IsSafePathComponent(c.name), c.safe) << c.name;
  // Length alone can make a name unsafe, even when every character in it is allowed.
  EXPECT_FALSE(winbase::IsSafePathComponent(std::string(200, 'a')));
}

TEST(Profile, WriteReadReplaceAndRemove) {
  testsupport::TempHome home;
  std::string ini = home.path() + "\\conf.ini";
  ASSERT_TRUE(WritePrivateProfileStringA("userprofile", "name", "张三", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("other", "k", "1", ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("userprofile", "age", "42", ini.c_str()));
  // Sections and keys are matched without regard to case, so this replaces the name written first
  // and adds no second one.
  ASSERT_TRUE(WritePrivateProfileStringA("UserProfile", "NAME", "李四", ini.c_str()));
  char buf[64];
  GetPrivateProfileStringA("userprofile", "name", "", buf, sizeof(buf), ini.c_str());
  EXPECT_STREQ(buf, "李四");
  EXPECT_EQ(GetPrivateProfileIntA("userprofile", "age", 0, ini.c_str()), 42u);
  EXPECT_EQ(GetPrivateProfileIntA("other", "k", 7, ini.c_str()), 1u);
  EXPECT_EQ(GetPrivateProfileIntA("other", "missing", 7, ini.c_str()), 7u);
  // A null value deletes the key.
  ASSERT_TRUE(WritePrivateProfileStringA("userprofile", "age", nullptr, ini.c_str()));
  // With -1 as the default, a key that is gone can be told from one whose value reads as 0.
  EXPECT_EQ(GetPrivateProfileIntA("userprofile", "age", -1, ini.c_str()), static_cast<UINT>(-1));
  // A value with a line break would smuggle in keys; it is refused.
  EXPECT_FALSE(WritePrivateProfileStringA("other", "k", "1\n[evil]\nx=1", ini.c_str()));
  GetPrivateProfileStringA("other", "k", "", buf, 2, ini.c_str());
  EXPECT_STREQ(buf, "1");
}

TEST(Clock, VirtualSleepFollowsAdvance) {
  // Virtual time has to be on before the thread starts; otherwise its sleep would run on the real
  // clock.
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
    // The generation is read afresh on every call, so a wait that began before the latest advance
    // does not count as settled.
    uint64_t generation = winbase::Clock::Generation();
    return testsupport::WaitUntil(
        [&] { return woke.load() || winbase::Clock::WaitersSince(generation) == 1; }, 10000);
  };
  ASSERT_TRUE(settled());
  EXPECT_FALSE(woke.load());
  // One millisecond short of the full sleep, to catch a sleeper that wakes too early.
  winbase::Clock::Advance(4999);
  ASSERT_TRUE(settled());
  EXPECT_FALSE(woke.load());
  winbase::Clock::Advance(1);
  t.join();
  EXPECT_TRUE(woke.load());
  // The tick count runs on the same virtual clock, so exactly 4999 + 1 have passed, however long
  // the test really took.
  EXPECT_EQ(GetTickCount64() - start, 5000u);
  winbase::Clock::UseVirtual(false);
}

TEST(ExtraCaFile, OnlyAReadableRegularFileCounts) {
  testsupport::TempHome home;
  std::string bundle = home.path() + "/ca.pem";
  // A lone header line is no valid certificate, yet the path is accepted below: the contents are
  // not checked here.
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
    // Lives for one row only, so the variable is put back before the next value is tried.
    ScopedEnv setting("TALVENOR_CA_FILE", c.value);
    EXPECT_EQ(winbase::ExtraCaFile(), c.expected) << (c.value ? c.value : "(unset)");
  }
}
