/*
 * Checks crash reporting from two sides. A fixture program is started as a child, told on its
 * command line how to crash and where to write, and then judged by its exit code and by the report
 * it left behind. The formatting, report file, address, memory and message helpers are called
 * directly in the test process. The last test replaces the process-wide exception filter and must
 * put the earlier one back before it ends.
 */
#include "winbase/crash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "scoped_env.h"
#include "temp_home.h"
#include "winbase/codepage.h"
#include "winbase/error.h"
#include "winbase/module.h"
#include "winbase/process.h"
#include "winbase/threading.h"

namespace {

// A UTF-16LE report as UTF-8 text.
std::string ReadReport(const std::string& path) {
  std::string bytes = testsupport::ReadFile(path);
  std::u16string units;
  // Each pair of bytes is joined low byte first, so 41 00 becomes U+0041. The cast to uint8_t
  // keeps a byte such as FE from being sign-extended and spoiling the high half. An odd byte at
  // the end is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
  return winbase::WideToUtf8(winbase::Utf16ToWide(units));
}

// Besides serving as a filter to install, its address is used below as a code address known to lie
// in the test program itself.
LONG Ignore(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

}  // namespace

TEST(Crash, AFaultingChildWritesItsReportAndDiesOfItsSignal) {
  testsupport::TempHome home;
  // The sanitizer's own fault handling stays out of the child's way.
  ScopedEnv asan("ASAN_OPTIONS",
                 "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                 "handle_sigtrap=0:handle_abort=0");
  struct Case {
    const char* kind;
    int signal;
    const char* exception;
    int frames;  // at least; the C library has no frame pointers to walk past
  };
  const Case cases[] = {
      {"null", SIGSEGV, "Exception code: C0000005 ACCESS_VIOLATION\n", 2},
      {"div", SIGFPE, "Exception code: C0000094 INT_DIVIDE_BY_ZERO\n", 2},
      {"abort", SIGABRT, "Exception code: E0000001 The program ended itself by calling abort.\n",
       1},
      {"ill", SIGILL,
       "Exception code: C000001D An attempt was made to execute an illegal instruction.\n", 2},
      {"trap", SIGTRAP, "Exception code: 80000003 A breakpoint has been reached.\n", 2},
      {"thread", SIGSEGV, "Exception code: C0000005 ACCESS_VIOLATION\n", 2},
      // A fault inside the filter ends the process too, with what was written.
      {"filter-fault", SIGSEGV, "Exception code: C0000005 ACCESS_VIOLATION\n", 0},
  };
  // The fixture has to stand in the same folder as the test program.
  std::string fixture = winbase::ProgramFolder() + "/winbase_fixture";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Reports are appended to, so each kind gets a file of its own and no row can pass on text
    // left by another.
    std::string report = home.path() + "/" + c.kind + ".RPT";
    // The command line is built in a writable string because CreateProcessW takes a non-const
    // buffer. The quotes keep a report path with spaces together as one argument.
    std::wstring line = L"winbase_fixture crash " + winbase::Utf8ToWide(c.kind) + L" \"" +
                        winbase::Utf8ToWide(report) + L"\"";
    STARTUPINFOW si = {};
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(winbase::Utf8ToWide(fixture).c_str(), line.data(), nullptr, nullptr,
                               FALSE, 0, nullptr, nullptr, &si, &pi));
    // The exit code and the report are final only once the child has ended; asked earlier,
    // GetExitCodeProcess would answer STILL_ACTIVE.
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // A death by signal shows as 128 plus the signal number: SIGABRT is 6 and gives 134, SIGSEGV
    // is 11 and gives 139.
    EXPECT_EQ(code, 128u + c.signal);

    struct stat st;
    ASSERT_EQ(::stat(report.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = ReadReport(report);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind("//=====================================================\n", 0), 0u)
        << text;
    EXPECT_NE(text.find(c.exception), std::string::npos) << text;
    // Zero frames marks the row whose filter faults. Its report has the exception line but stops
    // before the fault address, so the checks further down do not apply.
    if (c.frames == 0) {
      EXPECT_EQ(text.find("Fault address"), std::string::npos) << text;
      continue;
    }
    // The fault lies in the fixture itself (abort: in the C library), segment from 1.
    size_t fault = text.find("Fault address:  ");
    ASSERT_NE(fault, std::string::npos);
    // Cut to this single line, so that the fixture's path in the call stack further down cannot
    // satisfy the module check.
    std::string faultLine = text.substr(fault, text.find('\n', fault) - fault);
    EXPECT_NE(faultLine.find(std::string(c.signal == SIGABRT ? "libc" : fixture)),
              std::string::npos)
        << faultLine;
    EXPECT_EQ(faultLine.find(" 00:"), std::string::npos) << faultLine;
    // The walk: the fixture's own frames where it has them.
    size_t stack = text.find("\nCall stack:\n");
    ASSERT_NE(stack, std::string::npos);
    int frames = 0;
    // Counts the non-blank lines after the heading. The search starts past the newline that begins
    // the match, so the first hit is the end of the heading line. For "Call stack:", "A", "B" and
    // a blank line the count is 2, and the newline that ends the text is not followed by anything
    // to count.
    for (size_t p = text.find('\n', stack + 1); p != std::string::npos && p + 1 < text.size();
         p = text.find('\n', p + 1))
      if (text[p + 1] != '\n') ++frames;
    EXPECT_GE(frames, c.frames) << text;
    if (c.frames >= 2) {
      EXPECT_NE(text.find(fixture, stack), std::string::npos) << text;
    }
  }
}

TEST(CrashHelpers, FormattingWithoutTheCLibrary) {
  struct Case {
    std::string got;
    const char* expected;
  };
  char buf[64];
// The comma expression formats into the shared buffer and then copies it to a string, so each row
// keeps its own text when the next one overwrites the buffer.
#define f(...) (winbase::SafeFormat(buf, sizeof(buf), __VA_ARGS__), std::string(buf))
  // The width in %05d includes the sign, so -7 gives -0007. %hhu keeps the low eight bits, so 300
  // gives 300 - 256 = 44. The smallest 64-bit number is written as a subtraction because its
  // positive counterpart does not fit a long long literal.
  const Case cases[] = {
      {f("%08X %s", 0xC0000005u, "ACCESS_VIOLATION"), "C0000005 ACCESS_VIOLATION"},
      {f("%016llX", 0x7f12ab00ULL), "000000007F12AB00"},
      {f("%04X:%08x", 1u, 0xbeefu), "0001:0000beef"},
      {f("%d|%5d|%-5d|%05d", -42, 7, 7, -7), "-42|    7|7    |-0007"},
      {f("%lld %zu %hhu", -9223372036854775807LL - 1, size_t(18), 300),
       "-9223372036854775808 18 44"},
      {f("%ls|%s|%c%%", L"课件😀", "x", 'y'), "课件😀|x|y%"},
      {f("%p", reinterpret_cast<void*>(0x1000)), "0x1000"},
  };
#undef f
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  // Cut to the buffer, always terminated.
  char small[6];
  // The result is the number of characters stored, 5 in a buffer of 6, and not the 8 that snprintf
  // would report as wanted.
  EXPECT_EQ(winbase::SafeFormat(small, sizeof(small), "%s", "abcdefgh"), 5u);
  EXPECT_STREQ(small, "abcde");
}

TEST(CrashHelpers, ReportFilesAreAppendedAsUtf16) {
  testsupport::TempHome home;
  std::string path = home.path() + "/r.RPT";
  // The report is opened by a wide path with a backslash and read back by the native one, so
  // opening has to translate the separator.
  std::wstring windowsPath = winbase::Utf8ToWide(home.path()) + L"\\r.RPT";
  // The second round shows that opening an existing report adds to it and does not truncate it.
  for (int i = 0; i < 2; ++i) {
    int fd = winbase::OpenCrashReport(windowsPath.c_str());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(winbase::AppendUtf16Le(fd, "A课😀\n"));
    EXPECT_TRUE(winbase::AppendUtf16Le(fd, L"B"));
    winbase::CloseCrashReport(fd);
  }
  // One round in bytes: A is 41 00, 课 (U+8BFE) is FE 8B, the emoji is the surrogate pair D83D
  // DE00, and then come the newline and B. That makes 12 bytes with no byte order mark. The length
  // is passed explicitly below because the text contains zero bytes.
  const char once[] = "A\0\xFE\x8B\x3D\xD8\x00\xDE\n\0B\0";
  EXPECT_EQ(testsupport::ReadFile(path), std::string(once, 12) + std::string(once, 12));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Never through a symbolic link.
  std::string link = home.path() + "/link.RPT";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  // The link's target was opened without trouble above, so the link itself is what causes the
  // refusal.
  EXPECT_EQ(winbase::OpenCrashReport(link.c_str()), -1);
}

TEST(CrashHelpers, ModulesMemoryAndMessagesAfterInstallation) {
  LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(Ignore);
  // Installing a filter returns the one it replaces, here the same function from the line before.
  EXPECT_EQ(SetUnhandledExceptionFilter(Ignore), Ignore);

  winbase::CodeLocation where;
  ASSERT_TRUE(winbase::LocateAddress(reinterpret_cast<void*>(&Ignore), &where));
  EXPECT_EQ(std::string(where.module), winbase::ProgramPath());
  EXPECT_GE(where.segment, 1u);
  ASSERT_TRUE(winbase::LocateAddress(reinterpret_cast<void*>(&GetLastError), &where));
  EXPECT_NE(std::string(where.module).find("/libwinbase.so"), std::string::npos);
  EXPECT_FALSE(winbase::LocateAddress(nullptr, &where));
  // A failed lookup empties the module name, so the answer of the previous lookup does not linger
  // in the reused struct.
  EXPECT_STREQ(where.module, "");

  int local = 5;
  EXPECT_TRUE(winbase::IsReadableMemory(&local, sizeof(local)));
  EXPECT_FALSE(winbase::IsReadableMemory(nullptr, 8));
  long page = sysconf(_SC_PAGESIZE);
  // A page that is mapped but has no access rights shows that being mapped is not enough to count
  // as readable.
  void* guarded = mmap(nullptr, size_t(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(guarded, MAP_FAILED);
  EXPECT_FALSE(winbase::IsReadableMemory(guarded, 8));
  munmap(guarded, size_t(page));

  HMODULE ntdll = LoadLibraryW(L"NTDLL.DLL");
  ASSERT_NE(ntdll, nullptr);
  wchar_t text[1024];
  DWORD flags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS;
  EXPECT_GT(FormatMessageW(flags, ntdll, EXCEPTION_PROGRAM_ABORT, 0, text, 1024, nullptr), 0u);
  EXPECT_EQ(std::wstring(text), L"The program ended itself by calling abort.");
  EXPECT_EQ(FormatMessageW(flags, ntdll, 0xC0001234u, 0, text, 1024, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
  // Eight characters cannot hold the message, and the call then fails outright instead of
  // returning a shortened text.
  EXPECT_EQ(FormatMessageW(flags, ntdll, EXCEPTION_PROGRAM_ABORT, 0, text, 8, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  FreeLibrary(ntdll);

  EXPECT_EQ(SetUnhandledExceptionFilter(before), Ignore);
}
