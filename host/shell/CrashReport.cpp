/*
 * Appends a plain-text crash report to a file whose path was fixed beforehand, then hands the
 * exception to the filter that was in place before. Installation does the preparatory work and
 * leaves the path, the message module and the previous filter in file-level variables, which the
 * filter reads when a fault comes. The report goes out line by line: the exception and its
 * location, the registers, and last the stack walk, which has to read the crashed program's own
 * memory.
 */
#include "CrashReport.h"

#include <limits.h>

#include <cstring>

#include "ToolsFunction.h"
#include "winbase/module.h"
#include "winbase/paths.h"

namespace {

LPTOP_LEVEL_EXCEPTION_FILTER g_previous = nullptr;
bool g_installed = false;
// Fixed at installation, so the filter itself builds no path. PATH_MAX, not
// the 100 characters of old: a long home folder must not lose every report.
char g_reportPath[PATH_MAX] = {};
// Null if the load failed; codes outside the table are then written without a description.
HMODULE g_messages = nullptr;
wchar_t g_description[1024];

struct CodeName {
  DWORD code;
  const char* name;
};
constexpr CodeName kCodeNames[] = {
    {0x80000001u, "GUARD_PAGE"},
    {0x80000002u, "DATATYPE_MISALIGNMENT"},
    {0x80000003u, "BREAKPOINT"},
    {0x80000004u, "SINGLE_STEP"},
    {0xC0000005u, "ACCESS_VIOLATION"},
    {0xC0000006u, "IN_PAGE_ERROR"},
    {0xC0000008u, "INVALID_HANDLE"},
    {0xC000001Du, "ILLEGAL_INSTRUCTION"},
    {0xC0000025u, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026u, "INVALID_DISPOSITION"},
    {0xC000008Cu, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008Du, "FLT_DENORMAL_OPERAND"},
    {0xC000008Eu, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008Fu, "FLT_INEXACT_RESULT"},
    {0xC0000090u, "FLT_INVALID_OPERATION"},
    {0xC0000091u, "FLT_OVERFLOW"},
    {0xC0000092u, "FLT_STACK_CHECK"},
    {0xC0000093u, "FLT_UNDERFLOW"},
    {0xC0000094u, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095u, "INT_OVERFLOW"},
    {0xC0000096u, "PRIV_INSTRUCTION"},
    {0xC00000FDu, "STACK_OVERFLOW"},
};

// One line, formatted without allocation and appended as UTF-16LE.
void Line(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text is built in a fixed stack buffer whose size is passed to the formatter, so one call
// handles at most 1024 bytes with the terminator.
void Line(int fd, const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  winbase::SafeFormatV(buf, sizeof buf, format, args);
  va_end(args);
  winbase::AppendUtf16Le(fd, buf);
}

// The table is searched first, so C0000094 gives "Exception code: C0000094 INT_DIVIDE_BY_ZERO"
// without a message lookup.
void WriteExceptionLine(int fd, DWORD code) {
  for (const CodeName& c : kCodeNames)
    if (c.code == code) return Line(fd, "Exception code: %08X %s\n", unsigned(code), c.name);
  // Emptied first, so a failed lookup prints an empty description.
  g_description[0] = L'\0';
  if (g_messages)
    FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, g_messages, code, 0,
                   g_description, 1024, nullptr);
  Line(fd, "Exception code: %08X %ls\n", unsigned(code), g_description);
}

// Resets the result on failure, because the stack walk reuses one object and would otherwise print
// the preceding frame's module for an unknown address.
void Locate(const void* address, winbase::CodeLocation* where) {
  if (!winbase::LocateAddress(address, where)) *where = winbase::CodeLocation();
}

// Both pointers must be non-null; WriteCrashReport checks them before calling.
void WriteReport(int fd, const EXCEPTION_RECORD* rec, const CONTEXT* ctx) {
  Line(fd, "//=====================================================\n");
  WriteExceptionLine(fd, rec->ExceptionCode);
  winbase::CodeLocation where;
  Locate(rec->ExceptionAddress, &where);
  Line(fd, "Fault address:  %016zX %02X:%016zX %s\n", uintptr_t(rec->ExceptionAddress),
       where.segment, where.offset, where.module);

  Line(fd, "\nRegisters:\n");
  Line(fd, "RAX:%016lX\nRBX:%016lX\nRCX:%016lX\nRDX:%016lX\nRSI:%016lX\nRDI:%016lX\n", ctx->Rax,
       ctx->Rbx, ctx->Rcx, ctx->Rdx, ctx->Rsi, ctx->Rdi);
  Line(fd,
       "R8:%016lX R9:%016lX R10:%016lX R11:%016lX R12:%016lX R13:%016lX R14:%016lX "
       "R15:%016lX\n",
       ctx->R8, ctx->R9, ctx->R10, ctx->R11, ctx->R12, ctx->R13, ctx->R14, ctx->R15);
  Line(fd, "CS:RIP:%04X:%016lX\n", unsigned(ctx->SegCs), ctx->Rip);
  Line(fd, "SS:RSP:%04X:%016lX  RBP:%016lX\n", unsigned(ctx->SegSs), ctx->Rsp, ctx->Rbp);
  Line(fd, "DS:%04X  ES:%04X  FS:%04X  GS:%04X\n", unsigned(ctx->SegDs), unsigned(ctx->SegEs),
       unsigned(ctx->SegFs), unsigned(ctx->SegGs));
  Line(fd, "Flags:%08X\n", unsigned(ctx->EFlags));

  Line(fd, "\nCall stack:\n");
  Line(fd, "Address           Frame             Logical addr      Module\n");
  // The frame-pointer chain: [frame] is the caller's frame, [frame + 8] the
  // return address. It ends at the first frame that is not aligned, not
  // above the last one or not readable; a bounded walk all the same.
  uintptr_t pc = uintptr_t(ctx->Rip), frame = uintptr_t(ctx->Rbp);
  // The first row is the faulting instruction itself with the current RBP; later rows show return
  // addresses.
  for (int n = 0; n < 256; ++n) {
    Locate(reinterpret_cast<const void*>(pc), &where);
    Line(fd, "%016zX  %016zX  %04X:%016zX %s\n", pc, frame, where.segment, where.offset,
         where.module);
    if (frame % sizeof(uintptr_t) != 0 ||
        !winbase::IsReadableMemory(reinterpret_cast<const void*>(frame), 2 * sizeof(uintptr_t)))
      break;
    // With frame 0x1000 holding 0x1040 and a return address, the next row shows that address
    // beside frame 0x1040.
    const uintptr_t* words = reinterpret_cast<const uintptr_t*>(frame);
    uintptr_t next = words[0];
    pc = words[1];
    // The next frame must be strictly higher, so a saved value of zero or a frame pointing to
    // itself ends the walk.
    if (next <= frame || next % sizeof(uintptr_t) != 0 ||
        !winbase::IsReadableMemory(reinterpret_cast<const void*>(next), 2 * sizeof(uintptr_t)))
      break;
    frame = next;
  }
  Line(fd, "\n");
}

// Takes the filter away again when the program ends normally.
struct Remover {
  ~Remover() { RemoveCrashHandler(); }
};

}  // namespace

void InstallCrashHandler() {
  // A second installation would record WriteCrashReport as its own predecessor, and the filter
  // would then call itself without end.
  if (g_installed) return;
  if (char* path = GetCrashLogFilePath()) {
    std::string native = winbase::NativePath(path);
    // Strictly less leaves room for the terminator. A missing or too long path leaves the buffer
    // empty, and the filter then writes no report but still chains on.
    if (native.size() < sizeof g_reportPath)
      memcpy(g_reportPath, native.c_str(), native.size() + 1);
    delete[] path;
  }
  // Loaded now: a signal handler may not load anything.
  g_messages = LoadLibraryW(L"NTDLL.DLL");
  // Set after the path and module, so the filter finds both ready when it first runs.
  g_previous = SetUnhandledExceptionFilter(WriteCrashReport);
  g_installed = true;
  // Constructed once, at the first installation; its destructor runs at normal exit.
  static Remover remover;
}

void RemoveCrashHandler() {
  // Makes the removal at exit harmless after an explicit one.
  if (!g_installed) return;
  SetUnhandledExceptionFilter(g_previous);
  g_installed = false;
}

LONG WriteCrashReport(PEXCEPTION_POINTERS info) {
  int fd = g_reportPath[0] ? winbase::OpenCrashReport(g_reportPath) : -1;
  if (fd >= 0) {
    if (info && info->ExceptionRecord && info->ContextRecord)
      WriteReport(fd, info->ExceptionRecord, info->ContextRecord);
    winbase::CloseCrashReport(fd);
  }
  return g_previous ? g_previous(info) : 0;
}
