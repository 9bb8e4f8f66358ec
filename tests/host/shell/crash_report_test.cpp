// The crash report, written by real faults in child processes. A child is
// the test binary started afresh: a fork of this process would inherit locks
// that its other threads hold (the allocator's among them) and could hang.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "CrashReport.h"
#include "ToolsFunction.h"
#include "host_fixture.h"
#include "null_write.h"
#include "winbase/codepage.h"

namespace {

namespace fs = std::filesystem;

void NullWrite() { testsupport::WriteThroughNull(); }

__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero() {
  volatile int zero = 0;
  volatile int x = 7 / zero;
  (void)x;
}

void Abort() { abort(); }

// A report of a code no table names, then a real fault: two reports in the
// one file of the run.
void SyntheticThenNullWrite() {
  EXCEPTION_RECORD rec{};
  rec.ExceptionCode = 0xC0000409u;
  rec.ExceptionAddress = reinterpret_cast<void*>(&NullWrite);
  CONTEXT ctx{};
  ctx.Rip = reinterpret_cast<uintptr_t>(&NullWrite);
  EXCEPTION_POINTERS info{&rec, &ctx};
  WriteCrashReport(&info);
  NullWrite();
}

std::string ReadUtf16Le(const fs::path& path) {
  std::string bytes = testsupport::ReadFile(path.string());
  std::u16string units(bytes.size() / 2, u'\0');
  memcpy(units.data(), bytes.data(), units.size() * 2);
  return winbase::WideToUtf8(winbase::Utf16ToWide(units));
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct CrashCase {
  const char* name;
  void (*crash)();
  int signal;
  const char* exceptionLine;
  size_t reports;
  bool longHome;
};

const CrashCase kCases[] = {
    {"null write", NullWrite, SIGSEGV, "Exception code: C0000005 ACCESS_VIOLATION\n", 1, false},
    {"division by zero", DivideByZero, SIGFPE, "Exception code: C0000094 INT_DIVIDE_BY_ZERO\n", 1,
     false},
    {"abort", Abort, SIGABRT, "Exception code: E0000001 ", 1, false},
    {"second report appends", SyntheticThenNullWrite, SIGSEGV, "Exception code: C0000409 ", 2,
     false},
    {"long home folder", NullWrite, SIGSEGV, "Exception code: C0000005 ACCESS_VIOLATION\n", 1,
     true},
};

constexpr char kCaseVariable[] = "TALVENOR_CRASH_CASE";

// Runs in the child only: installs the handler and crashes as the case says.
TEST(CrashReportChild, DISABLED_CrashAsTold) {
  const char* index = getenv(kCaseVariable);
  if (!index) GTEST_SKIP() << "started by FaultsInChildrenLeaveReports only";
  const CrashCase& c = kCases[atoi(index)];
  InstallCrashHandler();
  c.crash();
  _exit(0);
}

// Starts the test binary on the child test with the case and the state
// folder (where the reports go) in its environment; gives its wait status.
int RunCrashingChild(size_t index, const fs::path& docs) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {self, "--gtest_filter=CrashReportChild.DISABLED_CrashAsTold",
                                   "--gtest_also_run_disabled_tests"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("XDG_STATE_HOME=", 0) == 0 || entry.rfind(kCaseVariable, 0) == 0 ||
        entry.rfind("ASAN_OPTIONS=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  env.push_back("XDG_STATE_HOME=" + docs.string());
  env.push_back(std::string(kCaseVariable) + "=" + std::to_string(index));
  // The sanitizers leave these faults to the handler under test.
  env.push_back("ASAN_OPTIONS=handle_segv=0:handle_sigfpe=0:handle_abort=0:detect_leaks=0");
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execve(self.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

class CrashReportTest : public hosttest::HostTest {};

TEST_F(CrashReportTest, FaultsInChildrenLeaveReports) {
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const CrashCase& c = kCases[i];
    SCOPED_TRACE(c.name);
    fs::path docs = fs::path(home_.path()) / c.name;
    if (c.longHome) docs /= std::string(120, 'h');
    docs /= "Documents";
    fs::create_directories(docs);
    int status = RunCrashingChild(i, docs);
    ASSERT_NE(status, -1);
    // The crash took its course after the report.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);

    fs::path folder = docs / "talvenor" / "ZephalCrashLog";
    std::vector<std::string> files = testsupport::ListFiles(folder.string());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind("ZephalCrashLogFile_", 0), 0u);
    std::string report = ReadUtf16Le(folder / files[0]);
    EXPECT_EQ(Count(report, "//=====================================================\n"),
              c.reports);
    EXPECT_NE(report.find(c.exceptionLine), std::string::npos) << report;
    // The last report is the real fault's: its module, registers and stack.
    std::string last = report.substr(report.rfind("//===="));
    size_t fault = last.find("Fault address:  ");
    ASSERT_NE(fault, std::string::npos);
    std::string faultLine = last.substr(fault, last.find('\n', fault) - fault);
    if (c.signal != SIGABRT) {
      EXPECT_NE(faultLine.find(GetExeBaseName()), std::string::npos);
    }
    for (const char* reg : {"\nRAX:", "\nRDI:", "\nR8:", "\nCS:RIP:", "\nSS:RSP:", "\nFlags:"})
      EXPECT_NE(last.find(reg), std::string::npos) << reg;
    size_t heads = last.find("Address           Frame             Logical addr      Module\n");
    ASSERT_NE(heads, std::string::npos);
    std::string stack = last.substr(heads);
    EXPECT_GE(Count(stack, "\n") - 2, 1u) << stack;  // heads, frames, the final blank line
  }
}

}  // namespace
