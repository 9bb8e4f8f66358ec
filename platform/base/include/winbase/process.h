#pragma once
#include <string>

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

namespace winbase {
// Full path of the running executable.
WINBASE_API std::string ProgramPath();
// The executable's file name without folder and extension.
WINBASE_API std::string ProgramName();
// Folder of the running executable, without a trailing separator.
WINBASE_API std::string ProgramFolder();
}  // namespace winbase
