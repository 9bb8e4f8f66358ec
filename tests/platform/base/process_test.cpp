/*
 * Checks the Windows process, command line, shell-open and mutex calls against a real helper
 * program, winbase_fixture, which reports back through its exit code or a file it writes.
 * RunFixture waits for the helper to end, so its file can be read as soon as the call returns;
 * programs started through ShellExecuteW give no handle to wait on, so WaitForLines polls for
 * their output instead. The records of started processes and opened addresses are shared by the
 * whole test program, so a test clears them before it counts entries. Environment changes reach
 * the children too and are undone when each scope ends.
 */
#include "winbase/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "scoped_env.h"
#include "temp_home.h"
#include "winbase/codepage.h"
#include "winbase/error.h"
#include "winbase/shellapi.h"
#include "winbase/threading.h"

namespace {

std::wstring Fixture() {
  // CreateProcessW takes no bare name here (the refusal test below expects ERROR_PATH_NOT_FOUND
  // for one), so the helper is named by its full path.
  return winbase::Utf8ToWide(winbase::ProgramFolder() + "/winbase_fixture");
}

// Starts `commandLine` with the fixture as the program; returns the exit code.
DWORD RunFixture(const std::wstring& commandLine, DWORD* pid = nullptr) {
  // CreateProcessW takes a writable command line, so it works on a copy and the caller's string
  // stays as it is.
  std::wstring line = commandLine;
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  // A failed start gives 0xFFFFFFFF, which no test expects from the helper, and leaves pid
  // untouched.
  if (!CreateProcessW(Fixture().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi))
    return 0xFFFFFFFFu;
  // The exit code is final only once the process has ended, so the wait comes before
  // GetExitCodeProcess, and both handles stay open until then.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_TRUE(CloseHandle(pi.hThread));
  EXPECT_TRUE(CloseHandle(pi.hProcess));
  if (pid) *pid = pi.dwProcessId;
  return code;
}

// Waits (bounded) until a file written by another process has `lines` lines.
std::string WaitForLines(const std::string& path, size_t lines) {
  // At most 500 rounds of 10 ms, about five seconds. Counting line ends rather than text keeps a
  // half-written line from passing; after the last round the caller gets whatever is there, so its
  // comparison fails with the text shown.
  for (int i = 0; i < 500; ++i) {
    std::string text = testsupport::ReadFile(path);
    if (size_t(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return testsupport::ReadFile(path);
}

}  // namespace

TEST(CommandLine, SplitsByTheSystemRules) {
  struct Case {
    const wchar_t* line;
    std::vector<std::wstring> args;
  };
  // Backslashes are special only before a quote: pairs halve, and an odd one left over makes the
  // quote literal. So a\\"b c" becomes the single argument a\b c, and "end\\" becomes end\. The
  // program name is simpler and ends at its closing quote, which is why x directly after "C:\a
  // b\p.exe" is an argument of its own.
  const Case cases[] = {
      {L"prog a b", {L"prog", L"a", L"b"}},
      {LR"("C:\Program Files\p.exe" "a b"  c)", {LR"(C:\Program Files\p.exe)", L"a b", L"c"}},
      {LR"("C:\a b\p.exe"x y)", {LR"(C:\a b\p.exe)", L"x", L"y"}},
      {LR"(p a\\b\ c)", {L"p", LR"(a\\b\)", L"c"}},  // no quote: backslashes stay
      {LR"(p "a\"b" a\\"b c" "end\\")", {L"p", LR"(a"b)", LR"(a\b c)", LR"(end\)"}},
      {LR"(p "a""b" "" x)", {L"p", LR"(a"b)", L"", L"x"}},
      {L"p \t talvenor://eyJ9 ", {L"p", L"talvenor://eyJ9"}},
      {L"p 课件 \"名 字\"", {L"p", L"课件", L"名 字"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(winbase::WideToUtf8(c.line));
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(c.line, &count);
    ASSERT_NE(argv, nullptr);
    // The strings are copied and the closing null is checked before LocalFree, since the array and
    // its texts are gone afterwards.
    std::vector<std::wstring> got(argv, argv + count);
    EXPECT_EQ(argv[count], nullptr);
    EXPECT_EQ(LocalFree(argv), nullptr);
    EXPECT_EQ(got, c.args);
  }
  // An empty line stands for the program alone.
  EXPECT_EQ(winbase::SplitCommandLine(L""),
            std::vector<std::wstring>{winbase::Utf8ToWide(winbase::ProgramPath())});
  // Without main's arguments, the command line is what the system recorded.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  // Each argument in this file ends with a zero byte, so reading up to the first one gives the
  // program name alone.
  std::string first;
  std::getline(in, first, '\0');
  EXPECT_EQ(winbase::SplitCommandLine(GetCommandLineW())[0], winbase::Utf8ToWide(first));
}

TEST(CreateProcess, ArgumentsSurviveAndOnlyStandardDescriptorsAreInherited) {
  testsupport::TempHome home;
  std::string out = home.path() + "/argv.txt";
  // Neither the single-instance lock (the program an installer restarts would
  // be refused) nor a descriptor held without close-on-exec reaches the child.
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);  // the lock goes to the temporary home
  HANDLE instance = CreateMutexW(nullptr, TRUE, L"Talvenor");
  ASSERT_NE(instance, nullptr);
  int leaky = ::open("/dev/null", O_RDONLY);
  // A descriptor below 3 would be a standard one, which the child may inherit, and the check of
  // its list would prove nothing.
  ASSERT_GE(leaky, 3);
  winbase::ClearSpawnedProcesses();
  DWORD pid = 0;
  std::wstring line = L"winbase_fixture record \"" + winbase::Utf8ToWide(out) +
                      LR"(" "a b" "q\"uote" back\slash\ "课件 名" "end\\")";
  // A code that is neither 0 nor the failure mark shows that the helper's own exit code came
  // through.
  EXPECT_EQ(RunFixture(line, &pid), 7u);
  ::close(leaky);
  CloseHandle(instance);
  EXPECT_EQ(testsupport::ReadFile(out),
            "a b\nq\"uote\nback\\slash\\\n课件 名\nend\\\nfds: 0 1 2 \n");
  // Ended and reaped: no zombie is left under that id.
  EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1);
  // Signal 0 is not delivered and only asks whether the id exists. A zombie would still be found,
  // so ESRCH means the child was reaped as well as ended.
  EXPECT_EQ(errno, ESRCH);

  auto spawned = winbase::SpawnedProcesses();
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0].application, Fixture());
  // The helper's name, the command, the output path and five test arguments make 8, which puts
  // q"uote at index 4.
  ASSERT_EQ(spawned[0].arguments.size(), 8u);
  EXPECT_EQ(spawned[0].arguments[4], LR"(q"uote)");
  EXPECT_EQ(spawned[0].processId, pid);
  EXPECT_EQ(spawned[0].error, ERROR_SUCCESS);
}

TEST(CreateProcess, RefusesWhatIsNotAnAbsolutePathToAnExecutableFile) {
  testsupport::TempHome home;
  std::string plain = home.path() + "/notes.txt";
  // A file made this way has no execute permission, which is what the last case needs.
  std::ofstream(plain) << "x";
  struct Case {
    std::wstring application;
    DWORD error;
  };
  const Case cases[] = {
      {winbase::Utf8ToWide(home.path()) + L"/missing.exe", ERROR_FILE_NOT_FOUND},
      {L"winbase_fixture", ERROR_PATH_NOT_FOUND},
      {winbase::Utf8ToWide(home.path()), ERROR_ACCESS_DENIED},
      {winbase::Utf8ToWide(plain), ERROR_ACCESS_DENIED},
  };
  winbase::ClearSpawnedProcesses();
  for (const auto& c : cases) {
    SCOPED_TRACE(winbase::WideToUtf8(c.application));
    STARTUPINFOW si = {};
    PROCESS_INFORMATION pi = {};
    // Cleared for each case, so an error left by the case before can't pass for this one's.
    SetLastError(0);
    EXPECT_FALSE(CreateProcessW(c.application.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(pi.hProcess, nullptr);
  }
  auto spawned = winbase::SpawnedProcesses();
  // Refused starts are recorded too, in call order, with process id 0.
  ASSERT_EQ(spawned.size(), 4u);
  EXPECT_EQ(spawned[0].error, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(spawned[0].processId, 0u);
}

TEST(ShellOpen, OnlyWebAddressesReachTheOpener) {
  testsupport::TempHome home;
  std::string bin = home.path() + "/bin";
  ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
  std::string opened = home.path() + "/opened.txt";
  {
    // The inner block closes the script before anything runs it; Linux refuses to execute a file
    // that is still open for writing. The script appends, so the lines of both openers are kept.
    std::ofstream script(bin + "/xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << opened << "'\n";
  }
  ::chmod((bin + "/xdg-open").c_str(), 0755);
  std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The test's folder comes first in PATH, so its xdg-open is found before an installed one.
  auto path = std::make_unique<ScopedEnv>("PATH", (bin + ":" + savedPath).c_str());

  struct Case {
    const wchar_t* verb;
    std::wstring url;
    bool opens;
  };
  // The scheme matches in any case and a null verb counts as open. Refused are other schemes, a
  // leading dash that the opener could read as an option, control characters, an empty host, an
  // overlong address and other verbs.
  const Case cases[] = {
      {L"open", L"https://example.com/room?id=1&token=t0ken", true},
      {nullptr, L"HTTP://example.com/课件", true},
      {L"open", L"file:///etc/passwd", false},
      {L"open", L"javascript:alert(1)", false},
      {L"open", L"-https://example.com", false},
      {L"open", L"--help", false},
      {L"open", L"https://example.com/a\nb", false},
      {L"open", L"https://example.com/\x7f", false},
      {L"open", L"https:///etc/passwd", false},
      {L"open", L"https://" + std::wstring(8192, L'a'), false},
      {L"edit", L"https://example.com/", false},
      {L"open", L"", false},
  };
  winbase::ClearShellOpens();
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(winbase::WideToUtf8(c.url.substr(0, 40)));
    auto result = reinterpret_cast<intptr_t>(
        ShellExecuteW(nullptr, c.verb, c.url.c_str(), nullptr, nullptr, 1));
    // ShellExecuteW reports success as a value above 32; smaller values are error codes.
    EXPECT_EQ(result > 32, c.opens);
    if (c.opens) {
      expected += winbase::WideToUtf8(c.url) + "\n";
    } else {
      EXPECT_EQ(result, SE_ERR_ACCESSDENIED);
    }
  }
  // Parameters are never passed on.
  EXPECT_EQ(reinterpret_cast<intptr_t>(
                ShellExecuteW(nullptr, L"open", L"https://example.com/", L"--x", nullptr, 1)),
            SE_ERR_ACCESSDENIED);
  std::string got = WaitForLines(opened, 2);
  // The two openers run side by side; compare as a set of lines.
  EXPECT_TRUE(got == expected || got == winbase::WideToUtf8(cases[1].url) + "\n" +
                                            winbase::WideToUtf8(cases[0].url) + "\n")
      << got;

  auto opens = winbase::ShellOpens();
  // Refused calls are recorded as well: the 12 cases and the call with parameters make 13.
  ASSERT_EQ(opens.size(), std::size(cases) + 1);
  EXPECT_TRUE(opens[0].allowed);
  EXPECT_FALSE(opens[2].allowed);
  EXPECT_EQ(opens[2].result, SE_ERR_ACCESSDENIED);

  // Record only: checked and recorded, nothing started.
  winbase::SetLaunchRecordOnly(true);
  EXPECT_GT(reinterpret_cast<intptr_t>(
                ShellExecuteW(nullptr, L"open", L"https://example.com/x", nullptr, nullptr, 1)),
            32);
  std::string out = home.path() + "/never.txt";
  // In this mode the start still counts as a success and yields code 0 at once, not the 7 that the
  // record command ends with when it really runs.
  EXPECT_EQ(RunFixture(L"winbase_fixture record \"" + winbase::Utf8ToWide(out) + L"\""), 0u);
  winbase::SetLaunchRecordOnly(false);
  EXPECT_FALSE(std::ifstream(out).good());
  EXPECT_EQ(winbase::ShellOpens().back().file, L"https://example.com/x");
  EXPECT_EQ(winbase::SpawnedProcesses().back().processId, 0u);
  // No opener at all: nothing to open with.
  path.reset();
  // The old object must be gone before the new one is made. A plain assignment would build the new
  // one first, and destroying the old one would then put the saved PATH back over it.
  path = std::make_unique<ScopedEnv>("PATH", home.path().c_str());
  EXPECT_EQ(reinterpret_cast<intptr_t>(
                ShellExecuteW(nullptr, L"open", L"https://example.com/", nullptr, nullptr, 1)),
            SE_ERR_NOASSOC);
}

TEST(SingleInstance, OneHolderAcrossProcessesUntilClosedOrEnded) {
  testsupport::TempHome home;
  std::string runtime = home.path() + "/run";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  // The lock file lives in this folder, so the test can't collide with a running program that
  // holds the same name.
  ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.c_str());

  HANDLE first = CreateMutexW(nullptr, TRUE, L"Talvenor");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  struct stat st;
  ASSERT_EQ(::stat((runtime + "/talvenor-mutex-Talvenor.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Held: a second creator here or in another process learns it exists.
  HANDLE second = CreateMutexW(nullptr, TRUE, L"Talvenor");
  ASSERT_NE(second, nullptr);
  // A second creator gets a valid handle as well, so only the last error tells it that the name
  // was taken.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(CloseHandle(second));
  // The helper exits with 183, the value of ERROR_ALREADY_EXISTS. Closing the second handle
  // therefore did not free the name while the first was still open.
  EXPECT_EQ(RunFixture(L"winbase_fixture mutex"), 183u);

  // Closed: the next process becomes the holder, and its exit frees the name.
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_EQ(RunFixture(L"winbase_fixture mutex"), 0u);
  HANDLE again = CreateMutexW(nullptr, TRUE, L"Global\\Talvenor");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(CloseHandle(again));

  // The name becomes part of a file name, as the lock's path above shows, so one with slashes is
  // refused.
  EXPECT_EQ(CreateMutexW(nullptr, TRUE, L"a/../b"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CommandLine, ScrubbedArgumentLeavesTheProcessCommandLine) {
  testsupport::TempHome home;
  std::string out = home.path() + "/scrub.txt";
  std::wstring secret = L"talvenor://eyJwYXNzd29yZCI6InMzY3JldCJ9";
  EXPECT_EQ(RunFixture(L"winbase_fixture scrub \"" + winbase::Utf8ToWide(out) + L"\" " + secret),
            0u);
  std::string report = testsupport::ReadFile(out);
  std::string s = winbase::WideToUtf8(secret);
  ASSERT_NE(report.find("before: "), std::string::npos);
  // Splits the report in two: the secret must appear before this point, or its absence after it
  // would prove nothing.
  size_t after = report.find("after: ");
  ASSERT_NE(after, std::string::npos);
  EXPECT_NE(report.substr(0, after).find(s), std::string::npos);  // it was there
  EXPECT_EQ(report.find(s, after), std::string::npos);            // and is gone
  EXPECT_NE(report.find("cmdline: "), std::string::npos);
  EXPECT_NE(report.find("scrub"), std::string::npos);
}
