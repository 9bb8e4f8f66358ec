// Files, per-user folders, versions and unique ids.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Ostrel.h"
#include "Quibrel.h"
#include "ToolsFunction.h"
#include "ToolsFunctionTesting.h"
#include "fake_service.h"
#include "service_routes.h"
#include "temp_home.h"
#include "winbase/codepage.h"
#include "winbase/paths.h"
#include "winbase/process.h"
#include "winbase/testing.h"
#include "winbase/verinfo.h"

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const std::string& s) { return winbase::Utf8ToWide(s); }

// Fixes the time the tools see for one scope. The destructor passes 0 to PinNow on every way out,
// including the early return of a failed ASSERT, so the test's time does not stay pinned for the
// next test.
struct PinnedNow {
  explicit PinnedNow(time_t t) { tools_testing::PinNow(t); }
  ~PinnedNow() { tools_testing::PinNow(0); }
};

// The service core logged in to the fake service with the account's room.
class LoggedInRoom {
 public:
  // The order matters: the room id is in account_ before the routes are registered with it, and
  // the host and protocol are set before init() logs in. `host` lives until the constructor ends,
  // so the pointer taken from it is valid through init().
  explicit LoggedInRoom(const std::string& roomId) {
    account_.roomId = roomId;
    testsupport::AddServiceRoutes(svc_, account_);
    COstrel::registerSDKWithApp();
    std::string host = svc_.host();
    COstrel::setRootHost(host.data());
    COstrel::setHttpType(const_cast<char*>("http"));
    COstrel::init(
        const_cast<char*>("u1_r1"), const_cast<char*>("room-pass"), const_cast<char*>("Tea"), [] {},
        [](int) {});
  }
  // A destructor's body runs before its members are destroyed, so unInit() still finds the fake
  // service running.
  ~LoggedInRoom() { COstrel::unInit(); }

 private:
  // Declared before svc_, so it is built first and destroyed last: the routes in svc_ were
  // registered with this object.
  testsupport::ServiceAccount account_;
  testsupport::FakeService svc_;
};

TEST(ToolsFiles, ExistenceSizesAndNames) {
  testsupport::TempHome home;
  std::string file = home.path() + "/a.txt";
  // The temporary stream is closed at the end of this statement, so the five bytes are in the file
  // before the checks below read it.
  std::ofstream(file) << "12345";
  EXPECT_TRUE(IsFileExist(Wide(file).c_str()));
  EXPECT_TRUE(IsFileExist(Wide(home.path()).c_str()));
  EXPECT_FALSE(IsFileExist(Wide(home.path() + "/none").c_str()));
  EXPECT_FALSE(IsFileExist(L""));
  EXPECT_FALSE(IsFileExist(nullptr));
  EXPECT_TRUE(IsDirectoryExist(Wide(home.path()).c_str()));
  EXPECT_FALSE(IsDirectoryExist(Wide(file).c_str()));
  // System paths with backslashes reach the same file.
  std::string windowsForm = file;
  for (char& c : windowsForm) c = c == '/' ? '\\' : c;
  EXPECT_TRUE(IsFileExist(Wide(windowsForm).c_str()));

  // A size of 0 also stands for a missing file, a null path and a folder, so a caller cannot tell
  // these from an empty file.
  EXPECT_EQ(GetLocalFileSize(file.c_str()), 5);
  EXPECT_EQ(GetLocalFileSize((home.path() + "/none").c_str()), 0);
  EXPECT_EQ(GetLocalFileSize(nullptr), 0);
  EXPECT_EQ(GetLocalFileSize(home.path().c_str()), 0);
  // A sparse file of 3 GiB: the largest int, not its low 32 bits.
  std::string big = home.path() + "/big.bin";
  FILE* f = std::fopen(big.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // 3LL << 30 is 3221225472, above INT_MAX (2147483647); the LL keeps the shift from overflowing
  // int. ftruncate sets the length without writing the data.
  ASSERT_EQ(::ftruncate(fileno(f), 3LL << 30), 0);
  std::fclose(f);
  EXPECT_EQ(GetLocalFileSize(big.c_str()), INT_MAX);

  // The name begins after the last separator of either kind, so "C:\a/b\c.png" gives "c.png". A
  // path that ends in a separator has an empty name, and one without a separator is the name
  // itself.
  struct Name {
    const wchar_t* path;
    const wchar_t* name;
  } names[] = {{L"C:\\x\\y.txt", L"y.txt"},
               {L"y.txt", L"y.txt"},
               {L"/home/u/doc.pdf", L"doc.pdf"},
               {L"C:\\a/b\\c.png", L"c.png"},
               {L"C:\\dir\\", L""}};
  for (const Name& n : names) EXPECT_EQ(GetFileNameFromPath(n.path), CString(n.name)) << n.path;

  // Only the text after the last dot decides, in either letter case: "x.ppt.zip" counts as zip.
  // Text without a dot is compared whole, which is why "pdf" passes and "noext" does not.
  struct Doc {
    const wchar_t* path;
    bool supported;
  } docs[] = {{L"C:\\a\\Report.PDF", true},
              {L"C:\\a\\b.docm", false},
              {L"pdf", true},
              {L"x.JPEG", true},
              {L"x.pptx", true},
              {L"x.ppt.zip", false},
              {L"noext", false},
              {L"", false}};
  for (const Doc& d : docs) EXPECT_EQ(IsSupportedDocFile(d.path), d.supported) << d.path;
}

TEST(ToolsFiles, UserDataFoldersUnderTheHome) {
  testsupport::TempHome home;
  const std::string program = winbase::ProgramName();
  EXPECT_EQ(GetExeBaseName(), program);

  std::string share = GetUserDataFolder(false, "TempShareDocDir");
  // The returned text joins its parts with backslashes, while the folder on disk is checked with
  // forward slashes. The call itself creates the folder.
  EXPECT_EQ(share, home.localAppData() + "\\" + program + "\\TempShareDocDir");
  EXPECT_TRUE(fs::is_directory(home.localAppData() + "/" + program + "/TempShareDocDir"));
  // true selects the documents folder and false the local application data. A trailing backslash
  // in the name is kept in the result, so callers can append a file name directly.
  std::string trailing = GetUserDataFolder(true, "TempScreenRecordDir\\");
  EXPECT_EQ(trailing, home.documents() + "\\" + program + "\\TempScreenRecordDir\\");
  EXPECT_TRUE(fs::is_directory(home.documents() + "/" + program + "/TempScreenRecordDir"));

  // The caller owns the returned buffer and frees it with delete[].
  std::unique_ptr<char[]> crash(GetCrashLogFilePath());
  // With the logs in the state folder, not among what the teacher saves.
  std::string prefix = home.state() + "/talvenor\\ZephalCrashLog\\ZephalCrashLogFile_";
  // This has to be an ASSERT: the next check starts at crash.get() + prefix.size(), which would
  // lie past the end of a shorter string.
  ASSERT_EQ(std::string(crash.get()).substr(0, prefix.size()), prefix);
  EXPECT_TRUE(std::regex_match(crash.get() + prefix.size(),
                               std::regex(R"(\d{4}-\d\d-\d\d_\d\d\.\d\d\.\d\d\.\d{3}\.RPT)")))
      << crash.get();
  EXPECT_TRUE(fs::is_directory(home.crashLogs()));
  EXPECT_FALSE(fs::exists(home.documents() + "/" + program + "/ZephalCrashLog"));
}

TEST(ToolsFiles, ScreenRecordPathNamesTheRoomAndRefusesUnsafeIds) {
  testsupport::TempHome home;
  PinnedNow now(1700000000);
  {
    LoggedInRoom room("u1_r1");
    // The day's text comes from the tools because the local date of the pinned second depends on
    // the time zone.
    char today[16] = {};
    GetLocalDateText(today, sizeof(today));
    std::string dayFolder =
        home.documents() + "\\" + winbase::ProgramName() + "\\TempScreenRecordDir\\" + today + "\\";
    EXPECT_EQ(GetScreenRecordFilePath(L""), dayFolder + "u1_r1_1700000000.mkv");
    // The returned path holds backslashes, which std::filesystem takes here as ordinary characters
    // of a name, so it is converted first.
    EXPECT_TRUE(fs::is_directory(winbase::NativePath(dayFolder)));
    std::string own = home.path() + "/records";
    fs::create_directories(own);
    // A folder the caller chose is used as it is, with no day folder below it.
    EXPECT_EQ(GetScreenRecordFilePath(Wide(own).c_str()), own + "\\u1_r1_1700000000.mkv");
    // A folder that is gone falls back to the day's folder.
    EXPECT_EQ(GetScreenRecordFilePath(L"/no/such/folder"), dayFolder + "u1_r1_1700000000.mkv");
  }
  // The id becomes part of a file name, so one holding a separator or ".." yields an empty path.
  // Each pass logs out at its end, which also leaves no session for the check after the loop.
  for (const char* unsafe : {"../x", "a\\b", "a/b", ".."}) {
    LoggedInRoom room(unsafe);
    EXPECT_EQ(GetScreenRecordFilePath(L""), "") << unsafe;
  }
  EXPECT_EQ(GetScreenRecordFilePath(L""), "");  // not logged in: no room id
}

TEST(ToolsFiles, ChatPicturePathInTheChatLibrarysImages) {
  testsupport::TempHome home;
  {
    // The chat library is started after the login and shut down before `room` logs out.
    LoggedInRoom room("u1_r1");
    CQuibrel::Init();
    CString path = GetChatPictureFilePath("u1_r1", "d1", "3");
    std::string tail = "\\ZephalSDK Files\\Image\\u1_r1_d1_3.jpg";
    std::string got = path.ToUtf8();
    // Guards the subtraction below: with a shorter path it would wrap around as an unsigned value
    // and substr would throw.
    ASSERT_GT(got.size(), tail.size());
    EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
    // rfind with position 0 can match only at the start, so this is a "begins with" test.
    EXPECT_EQ(got.rfind(home.localAppData(), 0), 0u) << got;
    for (const char* part : {"../x", "a/b", "", "c:\\d"})
      EXPECT_TRUE(GetChatPictureFilePath("r1", part, "1").IsEmpty()) << part;
    EXPECT_TRUE(GetChatPictureFilePath(nullptr, "d", "1").IsEmpty());
    CQuibrel::UnInit();
  }
  EXPECT_TRUE(GetChatPictureFilePath("u1_r1", "d1", "3").IsEmpty());  // no chat library
}

TEST(ToolsFiles, Versions) {
  // Pieces compare as numbers, so 1.10.2 is newer than 1.9.9, and missing pieces count as 0, so
  // 1.2 equals 1.2.0. In "1.2a.3" the piece "2a" counts as 2, and the 3 then beats the 2 of
  // "1.2.2".
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  } cases[] = {{"1.10.2", "1.9.9", true},  {"1.2", "1.2.0", false},
               {"1.2.0.1", "1.2", true},   {"1.2", "1.2", false},
               {"1.9.9", "1.10.2", false}, {"2", "1.99.99", true},
               {"1.2a.3", "1.2.2", true},  {"", "0", false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsNewerVersion(c.candidate, c.current), c.newer)
        << c.candidate << " vs " << c.current;

  // The running program answers with the program's entry of the version table.
  char version[260] = "unchanged";
  GetExeFileVersion(version, sizeof(version));
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << version;
  winbase::OverrideFileVersion("Talvenor.exe", 2, 3, 40, 5);
  GetExeFileVersion(version, sizeof(version));
  EXPECT_STREQ(version, "2.3.40.5");
  char small[8] = "keep";
  GetExeFileVersion(small, sizeof(small));
  EXPECT_STREQ(small, "keep");
  winbase::ClearFileVersionOverrides();
}

TEST(ToolsFiles, UniqueIdsWrapAfter999InOneSecond) {
  PinnedNow now(1700000000);
  // Start from a known counter position: the counter is process-wide.
  std::vector<std::string> ids;
  char out[64];
  // An id is the prefix, the second and a three-digit counter: 3 + 10 characters put the counter
  // at offset 13. Stopping at "000" makes the next id end in 001.
  for (;;) {
    MakeUniqueId("u1_", out, sizeof(out));
    if (std::string(out).substr(13) == "000") break;
  }
  // The ids run 001 to 999, then 000, then 001 again. With the second pinned, the 1001st repeats
  // the first, so 1000 ids a second is the limit for uniqueness.
  for (int i = 0; i < 1001; ++i) {
    MakeUniqueId("u1_", out, sizeof(out));
    ids.push_back(out);
  }
  EXPECT_EQ(ids[0], "u1_1700000000001");
  EXPECT_EQ(ids[998], "u1_1700000000999");
  EXPECT_EQ(ids[999], "u1_1700000000000");
  EXPECT_EQ(ids[1000], ids[0]);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.begin() + 1000).size(), 1000u);

  char small[8] = "keep";
  MakeUniqueId("u1_", small, sizeof(small));
  EXPECT_STREQ(small, "keep");
}

TEST(ToolsFiles, UniqueIdsFromTwoThreadsNeverCollide) {
  // Two threads making 499 ids each give 998, fewer than the 1000 counter values, so a wrap cannot
  // cause a duplicate and only a race could. Each thread fills its own vector, and both are read
  // after the joins.
  PinnedNow now(1700000001);
  std::vector<std::string> a, b;
  auto make = [](std::vector<std::string>* ids) {
    char out[64];
    for (int i = 0; i < 499; ++i) {
      MakeUniqueId("p", out, sizeof(out));
      ids->push_back(out);
    }
  };
  std::thread t1(make, &a), t2(make, &b);
  t1.join();
  t2.join();
  std::set<std::string> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  EXPECT_EQ(all.size(), 998u);
}

}  // namespace
