#include "debug_log.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>
#include <vector>

#include "Ostrel.h"
#include "context.h"
#include "talvenor_run.h"
#include "temp_home.h"
#include "winbase/clock.h"
#include "winbase/codepage.h"
#include "winbase/debug.h"

using testsupport::ListFiles;
using testsupport::ReadFile;

namespace {

class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ostrel::resetMainLogPath();
    COstrel::setStartLiveMode(false);
    COstrel::setDebugMode(true);
  }
  void TearDown() override {
    COstrel::setDebugMode(false);
    COstrel::setStartLiveMode(false);
    COstrel::unInit();
    ostrel::resetMainLogPath();
  }
  static void SetUserRoomId(const char* id) {
    COstrel::registerSDKWithApp();
    ostrel::copySlot(ostrel::registeredContext()->m_profile->m_userRoomId, id);
  }
  std::string LogDir() const { return home_.logs(); }
  std::string OnlyMainFile() const {
    auto files = ListFiles(LogDir());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::string() : ReadFile(LogDir() + "/" + files[0]);
  }
  testsupport::TempHome home_;
};

}  // namespace

TEST_F(DebugLog, LineShape) {
  ZephalDebugLog(ZEPHAL_LOG_WARNING, "CQNVideoView", "OnStart id = %d", 7);
  std::string text = OnlyMainFile();
  std::regex shape(
      R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} ostrel_tests\[\d+:\d+\] <WARNING> CQNVideoView OnStart id = 7\n)");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;
  auto files = ListFiles(LogDir());
  EXPECT_TRUE(std::regex_match(
      files[0], std::regex(R"(ZephalLogFile_\d{4}-\d{2}-\d{2}_\d{2}\.\d{2}\.\d{2}\.\d{3}\.log)")))
      << files[0];
}

TEST_F(DebugLog, LevelsAndPercentCodesInFormatOnly) {
  const char* levels[] = {"DEUBG", "INFO", "WARNING", "ERROR", "FATAL"};
  for (int i = 0; i < 5; ++i) ZephalDebugLog(static_cast<ZephalLogLevel>(i), "T", "l%d", i);
    // Percent codes in a format read as conversions to the compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "a%2Cb%3A %s", "x%2Cy");
#pragma GCC diagnostic pop
  std::string text = OnlyMainFile();
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(text.find(std::string("<") + levels[i] + "> T l" + std::to_string(i)),
              std::string::npos);
  EXPECT_NE(text.find("<INFO> T a,b: x%2Cy\n"), std::string::npos) << text;
}

TEST_F(DebugLog, OverlongMessageDroppedWhole) {
  std::string fits(102399, 'a');
  std::string tooLong(102400, 'b');
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "%s", fits.c_str());
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "%s", tooLong.c_str());
  std::string text = OnlyMainFile();
  EXPECT_NE(text.find(fits + "\n"), std::string::npos);
  EXPECT_EQ(text.find('b'), std::string::npos);
}

TEST_F(DebugLog, DebugOffWritesNothing) {
  COstrel::setDebugMode(false);
  std::string captured;
  winbase::SetDebugOutputSink([&](const std::string& s) { captured += s; });
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "nothing");
  ZephalDebugLogW(ZEPHAL_LOG_INFO, L"T", L"nothing");
  winbase::SetDebugOutputSink(nullptr);
  EXPECT_FALSE(std::filesystem::exists(home_.state() + "/talvenor"));
  EXPECT_TRUE(captured.empty());
}

TEST_F(DebugLog, TeardownStartsNewMainFileAndLiveModeAddsRoomFile) {
  SetUserRoomId("u100_r200");
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "before");
  COstrel::setStartLiveMode(true);
  EXPECT_STREQ(COstrel::getStartLiveLogFilePath(), "");
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "live1");
  std::string roomPath = COstrel::getStartLiveLogFilePath();
  EXPECT_NE(roomPath.find("ZephalLogFile_u100_r200.log"), std::string::npos);
  COstrel::setStartLiveMode(false);
  EXPECT_STREQ(COstrel::getStartLiveLogFilePath(), "");
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "after");
  COstrel::setStartLiveMode(true);
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "live2");

  std::string room = ReadFile(LogDir() + "/ZephalLogFile_u100_r200.log");
  EXPECT_NE(room.find("live1"), std::string::npos);
  EXPECT_NE(room.find("live2"), std::string::npos);
  EXPECT_EQ(room.find("before"), std::string::npos);
  EXPECT_EQ(room.find("after"), std::string::npos);

  winbase::Clock::UseVirtual(true);
  winbase::Clock::Advance(2);  // a distinct stamp
  ostrel::resetMainLogPath();
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "second run");
  winbase::Clock::UseVirtual(false);
  auto files = ListFiles(LogDir());
  ASSERT_EQ(files.size(), 3u);  // two main files and the room file
  std::string first = ReadFile(LogDir() + "/" + files[0]);
  EXPECT_NE(first.find("before"), std::string::npos);
  EXPECT_NE(first.find("live2"), std::string::npos);
  EXPECT_EQ(first.find("second run"), std::string::npos);
}

TEST_F(DebugLog, RoomFileNameIsOneSafeComponent) {
  struct Case {
    const char* id;
    const char* name;
  } cases[] = {{"u1_r2", "u1_r2"},
               {"../../etc/x", ".._.._etc_x"},
               {"..", "_"},
               {"a\\b:c", "a_b_c"},
               {"", "NoRoom"}};
  for (const auto& c : cases) EXPECT_EQ(ostrel::logRoomFileName(c.id), c.name) << c.id;
  SetUserRoomId("../escape");
  COstrel::setStartLiveMode(true);
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "x");
  EXPECT_TRUE(std::filesystem::exists(LogDir() + "/ZephalLogFile_.._escape.log"));
}

TEST_F(DebugLog, ConcurrentFirstLinesShareOneMainFile) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([i] {
      for (int k = 0; k < 20; ++k) ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "t%d k%d", i, k);
    });
  for (auto& t : threads) t.join();
  std::string text = OnlyMainFile();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 16 * 20);
}

TEST_F(DebugLog, WideVariantWritesMainFileAndDebuggerOutput) {
  std::string captured;
  winbase::SetDebugOutputSink([&](const std::string& s) { captured += s; });
  COstrel::setStartLiveMode(true);
  ZephalDebugLogW(ZEPHAL_LOG_ERROR, L"宽", L"v=%d %ls", 3, L"中文");
  winbase::SetDebugOutputSink(nullptr);
  EXPECT_NE(captured.find("<ERROR> 宽 v=3 中文\n"), std::string::npos) << captured;
  EXPECT_EQ(ListFiles(LogDir()).size(), 1u);  // never the room file
  EXPECT_NE(OnlyMainFile().find("<ERROR> 宽 v=3 中文"), std::string::npos);
}

// Whatever a caller passes (a viewer's nickname, a reply, a file name), the
// writer keeps it on its line: control characters are escaped, so no text
// can end the line and start a forged one, in either variant or in the tag.
TEST_F(DebugLog, ControlCharactersCannotForgeALine) {
  struct Case {
    const char* value;
    const char* written;
  } cases[] = {
      {"Bob\n2024-01-01 <ERROR> FORGED-NICK", "Bob\\n2024-01-01 <ERROR> FORGED-NICK"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {"esc\x1b[2Jbel\x07"
       "del\x7f",
       "esc\\x1b[2Jbel\\x07del\\x7f"},
      {"next\xc2\x85line\xc2\x9f", "next\\u0085line\\u009f"},
      // The line and paragraph separators end a line in viewers too.
      {"report\xe2\x80\xa8<ERROR> X\xe2\x80\xa9.pdf", "report\\u2028<ERROR> X\\u2029.pdf"},
      {"end\xe2\x80\xa8", "end\\u2028"},
      // The controls of the writing direction turn the rest of a line
      // around ("<ERROR>" would read "<RORRE>"); the invisible characters
      // make one nickname look like another.
      {"Bob\xe2\x80\xae<RORRE>\xe2\x80\xac", "Bob\\u202e<RORRE>\\u202c"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xad", "\\u202a\\u202b\\u202d"},
      {"a\xe2\x81\xa6"
       "b\xe2\x81\xa7"
       "c\xe2\x81\xa8"
       "d\xe2\x81\xa9",
       "a\\u2066b\\u2067c\\u2068d\\u2069"},
      {"\xe2\x80\x8ex\xe2\x80\x8fy\xd8\x9cz", "\\u200ex\\u200fy\\u061cz"},
      {"T\xe2\x80\x8b"
       "eacher\xe2\x80\x8d\xef\xbb\xbf",
       "T\\u200beacher\\u200d\\ufeff"},
      // What is no control character stays as it came, their neighbours too.
      {"C:\\path 中文 \xc2\xa9 100%", "C:\\path 中文 \xc2\xa9 100%"},
      {"\xe2\x80\xa7\xe2\x80\xaf\xe2\x80\x94\xe2\x80\x8c\xe2\x81\xa5\xe2\x81\xaa",
       "\xe2\x80\xa7\xe2\x80\xaf\xe2\x80\x94\xe2\x80\x8c\xe2\x81\xa5\xe2\x81\xaa"},
      {"\xd8\x9b\xd8\x9d\xef\xbb\xbe\xef\xbc\x81", "\xd8\x9b\xd8\x9d\xef\xbb\xbe\xef\xbc\x81"},
  };
  std::string captured;
  winbase::SetDebugOutputSink([&](const std::string& s) { captured += s; });
  for (const Case& c : cases) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CQNRichEdit", "nickname = %s", c.value);
    ZephalDebugLogW(ZEPHAL_LOG_DEBUG, L"W", L"nickname = %ls",
                    winbase::Utf8ToWide(c.value).c_str());
  }
  ZephalDebugLog(ZEPHAL_LOG_INFO, "Tag\n<FATAL> X", "tagged");
  winbase::SetDebugOutputSink(nullptr);

  const std::string text = OnlyMainFile();
  const size_t lines = std::count(text.begin(), text.end(), '\n');
  EXPECT_EQ(lines, 2 * std::size(cases) + 1) << text;
  for (const Case& c : cases) {
    EXPECT_NE(text.find(std::string("<DEUBG> CQNRichEdit nickname = ") + c.written + "\n"),
              std::string::npos)
        << c.written << "\n"
        << text;
    EXPECT_NE(text.find(std::string("<DEUBG> W nickname = ") + c.written + "\n"), std::string::npos)
        << c.written;
  }
  EXPECT_NE(text.find("<INFO> Tag\\n<FATAL> X tagged\n"), std::string::npos) << text;
  // A separator or a control cut short at the end is none.
  EXPECT_EQ(ostrel::escapeLogText("end\xe2\x80"), "end\xe2\x80");
  EXPECT_EQ(ostrel::escapeLogText("end\xef\xbb"), "end\xef\xbb");
  EXPECT_EQ(ostrel::escapeLogText("end\xd8"), "end\xd8");
  EXPECT_EQ(std::count(captured.begin(), captured.end(), '\n'), std::ptrdiff_t(std::size(cases)));
}

// The log files stay open between lines: a line still goes to the file its
// path names now, after the path has changed or the file has been removed.
TEST_F(DebugLog, LinesFollowTheirPathWhileTheFilesStayOpen) {
  SetUserRoomId("u1_r1");
  COstrel::setStartLiveMode(true);
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "one");
  const std::string firstMain = LogDir() + "/" + ListFiles(LogDir())[0];
  const std::string firstRoom = LogDir() + "/ZephalLogFile_u1_r1.log";
  const std::string secondRoom = LogDir() + "/ZephalLogFile_u2_r2.log";

  // Removed files are made anew by their next line.
  std::filesystem::remove(firstMain);
  std::filesystem::remove(firstRoom);
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "two");
  EXPECT_EQ(ReadFile(firstMain).find("one"), std::string::npos);
  EXPECT_NE(ReadFile(firstMain).find("two"), std::string::npos);
  EXPECT_NE(ReadFile(firstRoom).find("two"), std::string::npos);

  // Another room and a new main file.
  COstrel::setStartLiveMode(false);
  SetUserRoomId("u2_r2");
  COstrel::setStartLiveMode(true);
  winbase::Clock::UseVirtual(true);
  winbase::Clock::Advance(2);  // a distinct stamp
  ostrel::resetMainLogPath();
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "three");
  winbase::Clock::UseVirtual(false);

  struct Case {
    std::string path;
    bool hasThree;
  } cases[] = {{firstMain, false}, {firstRoom, false}, {secondRoom, true}};
  for (const auto& c : cases)
    EXPECT_EQ(ReadFile(c.path).find("three") != std::string::npos, c.hasThree) << c.path;
  auto files = ListFiles(LogDir());
  ASSERT_EQ(files.size(), 4u);  // the main files by their stamps, then the room files
  EXPECT_EQ(LogDir() + "/" + files[0], firstMain);
  EXPECT_EQ(ReadFile(LogDir() + "/" + files[1]), ReadFile(secondRoom));
}

// A log that grows past its bound is set aside as "<file>.1" (only the last
// one kept) and begun anew: on disk it stays within twice the bound however
// much is logged, and no line is lost at the turn or split across files.
TEST_F(DebugLog, AFileTurnsAtItsBoundKeepingOnePrevious) {
  SetUserRoomId("u7_r7");
  COstrel::setStartLiveMode(true);
  const std::string body(100000, 'x');
  // Three bounds' worth: the file turns twice and the first turn's ".1" is
  // dropped for the second's.
  const int lines = int(3 * ostrel::kMaxLogFileBytes / body.size()) + 3;
  for (int i = 0; i < lines; ++i) ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "%06d %s", i, body.c_str());

  auto files = ListFiles(LogDir());
  ASSERT_EQ(files.size(), 4u) << ::testing::PrintToString(files);
  uint64_t total = 0;
  // The number each line carries, in order, from the previous file on.
  auto numbers = [](const std::string& text) {
    std::vector<int> out;
    for (size_t at = text.find("> T "); at != std::string::npos; at = text.find("> T ", at + 1))
      out.push_back(std::stoi(text.substr(at + 4, 6)));
    return out;
  };
  for (const std::string& stem : {files[0], std::string("ZephalLogFile_u7_r7.log")}) {
    const std::string current = ReadFile(LogDir() + "/" + stem);
    const std::string previous = ReadFile(LogDir() + "/" + stem + ".1");
    EXPECT_LE(current.size(), ostrel::kMaxLogFileBytes) << stem;
    EXPECT_LE(previous.size(), ostrel::kMaxLogFileBytes) << stem;
    EXPECT_GT(previous.size(), ostrel::kMaxLogFileBytes - 2 * body.size()) << stem;
    total += current.size() + previous.size();
    // Whole lines, running on from the previous file to the newest without
    // a gap.
    std::vector<int> seen = numbers(previous + current);
    ASSERT_FALSE(seen.empty()) << stem;
    for (size_t k = 1; k < seen.size(); ++k) ASSERT_EQ(seen[k], seen[k - 1] + 1) << stem;
    EXPECT_EQ(seen.back(), lines - 1) << stem;
    EXPECT_EQ(std::count(previous.begin(), previous.end(), '\n') +
                  std::count(current.begin(), current.end(), '\n'),
              std::ptrdiff_t(seen.size()))
        << stem;
  }
  EXPECT_LE(total, 4 * ostrel::kMaxLogFileBytes);
}

// Warnings and worse are kept in a file of their own besides the log, which
// turns by itself: however many debug lines a room brings about (here 95 KB
// pushes until the log has turned twice), what was refused stays on disk.
TEST_F(DebugLog, WarningsOutliveTheDebugLinesOfTheRoom) {
  ZephalDebugLog(ZEPHAL_LOG_WARNING, "CChildView", "refused push from v1");
  ZephalDebugLogW(ZEPHAL_LOG_ERROR, L"W", L"refused line from %ls", L"v2");
  ZephalDebugLog(ZEPHAL_LOG_FATAL, "T", "refused all");
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "taken");
  const std::string push(95 * 1024, 'p');
  const int pushes = int(2 * ostrel::kMaxLogFileBytes / push.size()) + 3;
  for (int i = 0; i < pushes; ++i)
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CChildView", "ReceivedCustomUserMsg(cdata = %s)",
                   push.c_str());

  const auto files = ListFiles(LogDir());
  ASSERT_EQ(files.size(), 2u);  // the log and the one before it
  for (const std::string& f : files)
    EXPECT_EQ(ReadFile(LogDir() + "/" + f).find("refused"), std::string::npos) << f;
  const std::string warningsDir = LogDir() + "/Warnings";
  ASSERT_EQ(ListFiles(warningsDir), std::vector<std::string>{files[0]});
  const std::string warnings = ReadFile(warningsDir + "/" + files[0]);
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 3) << warnings;
  for (const char* kept : {"<WARNING> CChildView refused push from v1\n",
                           "<ERROR> W refused line from v2\n", "<FATAL> T refused all\n"})
    EXPECT_NE(warnings.find(kept), std::string::npos) << kept;

  // The warnings turn at their own bound, keeping one previous file.
  const std::string refusal(100000, 'r');
  const int refusals = int(2 * ostrel::kMaxWarningFileBytes / refusal.size()) + 3;
  for (int i = 0; i < refusals; ++i)
    ZephalDebugLog(ZEPHAL_LOG_WARNING, "T", "%06d %s", i, refusal.c_str());
  const auto turned = ListFiles(warningsDir);
  ASSERT_EQ(turned.size(), 2u);
  const std::string current = ReadFile(warningsDir + "/" + turned[0]);
  EXPECT_LE(current.size(), ostrel::kMaxWarningFileBytes);
  EXPECT_LE(ReadFile(warningsDir + "/" + turned[1]).size(), ostrel::kMaxWarningFileBytes);
  EXPECT_NE(current.find(std::to_string(refusals - 1) + " rrr"), std::string::npos);
}

TEST(DebugLogCut, ALoggedTextCutAtACharacterWithItsLength) {
  struct Case {
    std::string text;
    size_t max;
    std::string cut;
  } cases[] = {
      {"short", 5, "short"},
      {"", 0, ""},
      {"abcdef", 3, "abc... (6 bytes)"},
      // "课" is three bytes: a cut inside one leaves it out whole.
      {"ab课课", 4, "ab... (8 bytes)"},
      {"ab课课", 5, "ab课... (8 bytes)"},
      {"ab课课", 0, "... (8 bytes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(OstrelCutForLog(c.text, c.max), c.cut) << c.text;
}

// A thread that hands its lines off (the window's) logs without waiting for
// the file, though another thread's line is stuck in a write meanwhile (here
// the main file is a pipe nobody reads); its line is written once the file
// takes lines again, after the stuck one.
TEST_F(DebugLog, AThreadHandingOffItsLinesNeverWaitsForTheFile) {
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "first");
  const std::string path = LogDir() + "/" + ListFiles(LogDir())[0];
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // A line of 100 KB fills the pipe, and its write waits.
  std::thread stuck([] { ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "%s", std::string(100000, 's').c_str()); });
  int waiting = 0;
  for (int i = 0; i < 1000 && waiting < 65536; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ioctl(reader, FIONREAD, &waiting);
  }
  ASSERT_GE(waiting, 65536);
  auto handed = std::async(std::launch::async, [] {
    COstrel::handOffDebugLogOfThisThread(true);
    ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "handed off");
  });
  const bool returned =
      handed.wait_for(std::chrono::milliseconds(testsupport::ScaledWaitMs(5000))) ==
      std::future_status::ready;
  EXPECT_TRUE(returned) << "the line waited for the file";
  // The pipe read: the stuck line goes, then the one handed off.
  std::string read;
  for (int i = 0; i < 2000 && read.find("handed off") == std::string::npos; ++i) {
    char buf[65536];
    const ssize_t n = ::read(reader, buf, sizeof buf);
    if (n > 0) read.append(buf, size_t(n));
    else std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stuck.join();
  handed.wait();
  EXPECT_TRUE(COstrel::flushDebugLog(testsupport::ScaledWaitMs(5000)));
  EXPECT_LT(read.find(std::string(100, 's')), read.find("handed off"));
  EXPECT_NE(read.find("handed off"), std::string::npos);
  // A file again (the pipe's next line would find no reader).
  std::filesystem::remove(path);
  ZephalDebugLog(ZEPHAL_LOG_INFO, "T", "last");
  close(reader);
  EXPECT_NE(ReadFile(path).find("last"), std::string::npos);
}
