// The crash report, written by real faults in child runs of this program.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "CrashReport.h"
#include "ToolsFunction.h"
#include "host_fixture.h"
#include "winbase/codepage.h"
#include "winbase/process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

__attribute__((noinline, no_sanitize("address", "undefined"))) void NullWrite() {
  volatile int* p = nullptr;
  *p = 1;
}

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
  const char* kind;  // what the child does
  int signal;
  const char* exceptionLine;
  size_t reports;
  bool longHome;
};

// The child: a fresh run of this program (a fork of a process with other
// threads could inherit a lock held by one of them) that installs the
// handler and then faults as the parent asked.
TEST(CrashChild, FaultAsAsked) {
  const char* kind = getenv("TALVENOR_CRASH_KIND");
  if (!kind) GTEST_SKIP() << "only run by the crash report test";
  InstallCrashHandler();
  std::string k = kind;
  if (k == "null") NullWrite();
  if (k == "div") DivideByZero();
  if (k == "abort") Abort();
  if (k == "twice") SyntheticThenNullWrite();
  FAIL() << "no fault happened";
}

class CrashReportTest : public hosttest::HostTest {};

// Runs the child with the documents folder given; its wait status.
int RunChild(const char* kind, const fs::path& docs) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "XDG_DOCUMENTS_DIR=", 18) != 0) env.push_back(*e);
  env.push_back(std::string("TALVENOR_CRASH_KIND=") + kind);
  env.push_back("XDG_DOCUMENTS_DIR=" + docs.string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = winbase::ProgramPath(), filter = "--gtest_filter=CrashChild.FaultAsAsked";
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, self.c_str(), &quiet, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  if (rc != 0) return -1;
  int status = 0;
  return waitpid(pid, &status, 0) == pid ? status : -1;
}

TEST_F(CrashReportTest, FaultsInChildrenLeaveReports) {
  const CrashCase cases[] = {
      {"null write", "null", SIGSEGV, "Exception code: C0000005 ACCESS_VIOLATION\n", 1, false},
      {"division by zero", "div", SIGFPE, "Exception code: C0000094 INT_DIVIDE_BY_ZERO\n", 1,
       false},
      {"abort", "abort", SIGABRT, "Exception code: E0000001 ", 1, false},
      {"second report appends", "twice", SIGSEGV, "Exception code: C0000409 ", 2, false},
      {"long home folder", "null", SIGSEGV, "Exception code: C0000005 ACCESS_VIOLATION\n", 1, true},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path docs = fs::path(home_.path()) / c.name;
    if (c.longHome) docs /= std::string(120, 'h');
    docs /= "Documents";
    fs::create_directories(docs);
    int status = RunChild(c.kind, docs);
    // The crash took its course after the report.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);

    fs::path folder = docs / GetExeBaseName() / "ZephalCrashLog";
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
    if (c.signal != SIGABRT) EXPECT_NE(faultLine.find(GetExeBaseName()), std::string::npos);
    for (const char* reg : {"\nRAX:", "\nRDI:", "\nR8:", "\nCS:RIP:", "\nSS:RSP:", "\nFlags:"})
      EXPECT_NE(last.find(reg), std::string::npos) << reg;
    size_t heads = last.find("Address           Frame             Logical addr      Module\n");
    ASSERT_NE(heads, std::string::npos);
    std::string stack = last.substr(heads);
    EXPECT_GE(Count(stack, "\n") - 2, 1u) << stack;  // heads, frames, the final blank line
  }
}

}  // namespace
