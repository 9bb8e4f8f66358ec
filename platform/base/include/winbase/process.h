#pragma once
// The running process (ids, its path, its command line) and the processes it
// starts.
#include <string>
#include <vector>

#include "winbase/export.h"
#include "winbase/wintypes.h"

WINBASE_API DWORD GetCurrentProcessId();
WINBASE_API DWORD GetCurrentThreadId();
// Full path of the running program when module is null; for a built-in module
// (LoadLibrary) its file name in the program's folder. Returns the length
// written without the NUL; a path that does not fit is cut (never inside a
// character), NUL-terminated, and returns `size` with ERROR_INSUFFICIENT_BUFFER.
// 0 with ERROR_MOD_NOT_FOUND for any other handle.
WINBASE_API DWORD GetModuleFileNameA(HMODULE module, LPSTR buf, DWORD size);
WINBASE_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR buf, DWORD size);

// Starting programs. The program is named by an absolute path to a regular
// executable file (the application name, else the first word of the command
// line); it runs directly (no shell) with the arguments the command line
// gives by the system's splitting rules (CommandLineToArgvW), with the
// standard descriptors 0-2 and no other. The process handle is signalled when
// the program ends; the child is reaped by the layer, so none is left behind.
struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
typedef STARTUPINFOW* LPSTARTUPINFOW;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;  // waits like the process handle; close both
  DWORD dwProcessId;
  DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

#define STILL_ACTIVE 259u

// FALSE with GetLastError(): ERROR_FILE_NOT_FOUND (no such file),
// ERROR_PATH_NOT_FOUND (not an absolute path), ERROR_ACCESS_DENIED (not a
// regular executable file), ERROR_INVALID_PARAMETER (an environment block,
// which this layer does not pass). `inheritHandles` is ignored: nothing above
// descriptor 2 is ever inherited. `currentDirectory` is honoured.
WINBASE_API BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                                LPSECURITY_ATTRIBUTES processAttributes,
                                LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                                DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                                LPSTARTUPINFOW startupInfo,
                                LPPROCESS_INFORMATION processInformation);
// STILL_ACTIVE while the program runs, then its exit status (128 + the
// signal's number when a signal ended it).
WINBASE_API BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);

// The command line the process was started with: what main gave to
// winbase::SetProcessArguments, else what the system recorded. The text
// stays valid for the whole run.
WINBASE_API LPWSTR GetCommandLineW();
// Splits a command line by the system's rules: the first word ends at the
// next blank (or, quoted, at the next quote); in later words blanks separate
// outside quotes, 2n backslashes before a quote give n and the quote opens
// or closes quoting, 2n+1 give n and a literal quote, other backslashes are
// literal, and "" inside quotes is a literal quote. An empty line gives the
// program's path. One block: free it with LocalFree.
WINBASE_API LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);
// Frees a block the layer allocated (CommandLineToArgvW); returns null.
WINBASE_API void* LocalFree(void* block);

namespace winbase {
// Full path of the running executable.
WINBASE_API std::string ProgramPath();
// The executable's file name without folder and extension.
WINBASE_API std::string ProgramName();
// Folder of the running executable, without a trailing separator.
WINBASE_API std::string ProgramFolder();

// Called by main with its own arguments; the command line is built from them
// so that CommandLineToArgvW gives them back.
WINBASE_API void SetProcessArguments(int argc, char** argv);
// Overwrites argument `index` of main's arguments in place, so that other
// local users no longer read it in the process's command line
// (/proc/<pid>/cmdline), and empties it in GetCommandLineW's text. False for
// an index out of range or before SetProcessArguments.
WINBASE_API bool ScrubProcessArgument(int index);

// Splits a command line like CommandLineToArgvW.
WINBASE_API std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);

// One CreateProcessW request, started or refused.
struct SpawnedProcess {
  std::wstring application;  // the program's native path
  std::vector<std::wstring> arguments;
  DWORD processId = 0;  // 0 when refused or only recorded
  DWORD error = 0;      // ERROR_SUCCESS when started (or recorded)
};
// The newest 64 requests, oldest first.
WINBASE_API std::vector<SpawnedProcess> SpawnedProcesses();
WINBASE_API void ClearSpawnedProcesses();

// Record-only mode: CreateProcessW and ShellExecuteW check and record each
// request as usual and start nothing (a recorded program ends at once with
// exit code 0). For a program run under automation that must not open
// browsers or installers.
WINBASE_API void SetLaunchRecordOnly(bool on);
WINBASE_API bool LaunchRecordOnly();
}  // namespace winbase
