#pragma once
// Crash hooks. SetUnhandledExceptionFilter turns the fatal signals (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT) into exception records with the
// system's codes and the x86-64 registers, and calls the filter on an
// alternate stack (so a stack overflow is reported too); afterwards, and also
// when the filter itself faults, the signal's default action is restored and
// the signal raised again: the crash takes its course. The filter runs inside
// a signal handler: it may only use async-signal-safe calls, among them the
// helpers below, which neither allocate nor lock.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "winbase/export.h"
#include "winbase/wintypes.h"

#define EXCEPTION_MAXIMUM_PARAMETERS 15

struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;
  void* ExceptionAddress;  // the faulting instruction
  DWORD NumberParameters;
  // Access violations: [0] 0 read, 1 write, 8 execute; [1] the data address.
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};

// The processor state at the fault (x86-64). DS and ES are what the thread
// had (x86-64 keeps them fixed); SS is 0 where the kernel does not save it.
struct CONTEXT {
  DWORD ContextFlags;
  DWORD EFlags;
  WORD SegCs;
  WORD SegDs;
  WORD SegEs;
  WORD SegFs;
  WORD SegGs;
  WORD SegSs;
  DWORD64 Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
  DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
  DWORD64 Rip;
};

struct EXCEPTION_POINTERS {
  EXCEPTION_RECORD* ExceptionRecord;
  CONTEXT* ContextRecord;
};
typedef EXCEPTION_POINTERS* PEXCEPTION_POINTERS;
typedef LONG (*LPTOP_LEVEL_EXCEPTION_FILTER)(PEXCEPTION_POINTERS info);

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

#define EXCEPTION_DATATYPE_MISALIGNMENT 0x80000002u
#define EXCEPTION_BREAKPOINT 0x80000003u
#define EXCEPTION_SINGLE_STEP 0x80000004u
#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_ARRAY_BOUNDS_EXCEEDED 0xC000008Cu
#define EXCEPTION_FLT_DENORMAL_OPERAND 0xC000008Du
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008Eu
#define EXCEPTION_FLT_INEXACT_RESULT 0xC000008Fu
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090u
#define EXCEPTION_FLT_OVERFLOW 0xC0000091u
#define EXCEPTION_FLT_UNDERFLOW 0xC0000093u
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_INT_OVERFLOW 0xC0000095u
#define EXCEPTION_PRIV_INSTRUCTION 0xC0000096u
#define EXCEPTION_STACK_OVERFLOW 0xC00000FDu
// The program aborted itself (SIGABRT): a code of this layer, in the range
// the system leaves to applications.
#define EXCEPTION_PROGRAM_ABORT 0xE0000001u

// Installs `filter` (null: the handlers are removed and the signal actions
// in place before the first installation come back) and returns the one it
// replaces. Installing also records the loaded modules for LocateAddress and
// gives the calling thread, and every thread CreateThread starts later, an
// alternate signal stack. The filter's result is not used: the crash always
// goes on.
WINBASE_API LPTOP_LEVEL_EXCEPTION_FILTER
SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// Message texts. Only FORMAT_MESSAGE_FROM_HMODULE with the module "NTDLL.DLL"
// (LoadLibraryW) is served: the texts of the exception codes above, from a
// table of this layer; inserts are never expanded. Copies at most `size`
// characters with the NUL and returns the length, or 0 (GetLastError:
// ERROR_MR_MID_NOT_FOUND for an unknown code, ERROR_INSUFFICIENT_BUFFER,
// ERROR_INVALID_PARAMETER). Async-signal-safe.
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_STRING 0x00000400u
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define ERROR_MR_MID_NOT_FOUND 317u
WINBASE_API DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                                 LPWSTR buffer, DWORD size, va_list* arguments);

namespace winbase {

// printf into `out` (always terminated, cut at `size`), without malloc or
// stdio: flags "0" and "-", a width, the lengths hh h l ll z j, and the
// conversions d i u x X p c s (UTF-8) ls (wide) %. Returns the length written.
WINBASE_API size_t SafeFormat(char* out, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
WINBASE_API size_t SafeFormatV(char* out, size_t size, const char* format, va_list args);

// Opens a report file for appending, creating it with mode 0600; written
// through (O_SYNC), never through a symbolic link. A wide path may use either
// separator. -1 on failure.
WINBASE_API int OpenCrashReport(const char* nativePath);
WINBASE_API int OpenCrashReport(const wchar_t* path);
// Appends text as UTF-16LE (no byte-order mark); false unless all of it was written.
WINBASE_API bool AppendUtf16Le(int fd, const char* utf8);
WINBASE_API bool AppendUtf16Le(int fd, const wchar_t* text);
WINBASE_API void CloseCrashReport(int fd);

// Where a code address lies, from the module table made at installation.
struct CodeLocation {
  const char* module = "";  // the module's file path (UTF-8)
  unsigned segment = 0;     // its loadable segment holding the address, from 1
  uintptr_t offset = 0;     // the address's offset in that segment
};
// False (and an empty location) when no module recorded at installation holds it.
WINBASE_API bool LocateAddress(const void* address, CodeLocation* out);

// True when `size` bytes at `address` can be read now (once a filter was
// installed; false before).
WINBASE_API bool IsReadableMemory(const void* address, size_t size);

}  // namespace winbase
