// The log on a disk that stops taking writes: a line is written whole or not
// at all, and once lines go in again the file says which ones it lost. The
// disk fills here through the process's file-size limit, which cuts a write
// short at the limit as a full disk does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Ostrel.h"
#include "debug_log.h"
#include "temp_home.h"

using testsupport::ListFiles;
using testsupport::ReadFile;

namespace {

// The file-size limit for as long as it lives; SIGXFSZ ignored meanwhile, so
// that a write past it fails with EFBIG in place of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  sighandler_t oldHandler_ = SIG_DFL;
};

class DebugLogDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    ostrel::resetMainLogPath();
    COstrel::setDebugMode(true);
  }
  void TearDown() override {
    COstrel::setDebugMode(false);
    ostrel::resetMainLogPath();
  }
  std::string MainFile() const {
    const std::string dir = home_.logs();
    for (const std::string& f : ListFiles(dir))
      if (f.rfind("ZephalLogFile_", 0) == 0) return dir + "/" + f;
    return std::string();
  }
  testsupport::TempHome home_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(DebugLogDisk, ALineIsWrittenWholeOrNotAndTheGapIsToldOnceLinesGoInAgain) {
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "before");
  const std::string path = MainFile();
  ASSERT_FALSE(path.empty());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  {
    // Room for part of the next line only, then for nothing.
    FileSizeLimit full(rlim_t(st.st_size) + 40);
    ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "cut short %s", std::string(200, 'x').c_str());
    ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "lost too");
    ZephalDebugLog(ZEPHAL_LOG_ERROR, "T", "lost as well");
  }
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "after");
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "and after");

  const std::string text = ReadFile(path);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::regex whole(
      R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} ostrel_tests\[\d+:\d+\] <\w+> \S+ .*)");
  const std::vector<std::string> lines = Lines(text);
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, whole)) << line;
  ASSERT_EQ(lines.size(), 4u) << text;
  EXPECT_NE(lines[0].find("<INFO> T before"), std::string::npos);
  const std::regex note(
      R"(.*<WARNING> OSTREL-LOG: could not write 3 lines from (\S+ \S+) to (\S+ \S+))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[1], m, note)) << lines[1];
  EXPECT_LE(m[1].str(), m[2].str());
  EXPECT_NE(lines[2].find("<INFO> T after"), std::string::npos);
  EXPECT_NE(lines[3].find("<INFO> T and after"), std::string::npos);
}

TEST_F(DebugLogDisk, LinesOfAFolderThatCannotBeMadeAreCountedAndToldInTheFileMadeLater) {
  // A file where the log's folder would go: no folder, no file, no line.
  const std::string program = home_.state() + "/talvenor";
  std::filesystem::create_directories(home_.state());
  std::ofstream(program) << "in the way";
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "one");
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "two");
  std::filesystem::remove(program);
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "three");
  const std::vector<std::string> lines = Lines(ReadFile(MainFile()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("could not write 2 lines from "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("<INFO> T three"), std::string::npos);
}

// The logs and crash reports of an earlier version, kept in the documents
// folder, move to the state folder on the first line, and the log says so
// first; the teacher's own files stay where they are.
TEST_F(DebugLogDisk, TheFirstLineMovesTheOldLogFoldersAndSaysSo) {
  namespace fs = std::filesystem;
  const fs::path old = fs::path(home_.documents()) / "ostrel_tests";
  fs::create_directories(old / "ZephalLog" / "Warnings");
  fs::create_directories(old / "ZephalCrashLog");
  fs::create_directories(old / "TempScreenRecordDir");
  std::ofstream(old / "ZephalLog" / "ZephalLogFile_old.log") << "old line\n";
  std::ofstream(old / "ZephalLog" / "Warnings" / "w.log") << "old warning\n";
  std::ofstream(old / "ZephalCrashLog" / "ZephalCrashLogFile_old.RPT") << "report";
  // The crash handler made its (empty) folder at start-up already.
  fs::create_directories(home_.crashLogs());
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "first");
  EXPECT_EQ(ReadFile(home_.logs() + "/ZephalLogFile_old.log"), "old line\n");
  EXPECT_EQ(ReadFile(home_.logs() + "/Warnings/w.log"), "old warning\n");
  EXPECT_EQ(ReadFile(home_.crashLogs() + "/ZephalCrashLogFile_old.RPT"), "report");
  EXPECT_FALSE(fs::exists(old / "ZephalLog"));
  EXPECT_FALSE(fs::exists(old / "ZephalCrashLog"));
  EXPECT_TRUE(fs::is_directory(old / "TempScreenRecordDir"));
  const std::vector<std::string> lines = Lines(ReadFile(MainFile()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("<INFO> OSTREL-LOG: moved the old log folder " +
                          (old / "ZephalLog").string() + " to " + home_.logs()),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("moved the old log folder " + (old / "ZephalCrashLog").string()),
            std::string::npos);
  EXPECT_NE(lines[1].find("<INFO> T first"), std::string::npos);
  // Once moved, a later start finds nothing to move and says nothing.
  ostrel::resetMainLogPath();
  fs::remove(old / "TempScreenRecordDir");
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "second");
  EXPECT_FALSE(fs::exists(old));
  size_t notes = 0;
  for (const std::string& f : ListFiles(home_.logs()))
    notes += ReadFile(home_.logs() + "/" + f).find("moved the old") != std::string::npos;
  EXPECT_EQ(notes, 1u);
}

}  // namespace
