#pragma once
#include <string>

#include "winbase/export.h"
#include "winbase/wintypes.h"

WINBASE_API DWORD GetCurrentProcessId();
WINBASE_API DWORD GetCurrentThreadId();
// Full path of the running program when module is null (the only form used).
WINBASE_API DWORD GetModuleFileNameA(void* module, char* buf, DWORD size);

namespace winbase {
// Full path of the running executable.
WINBASE_API std::string ProgramPath();
// The executable's file name without folder and extension.
WINBASE_API std::string ProgramName();
// Folder of the running executable, without a trailing separator.
WINBASE_API std::string ProgramFolder();
}  // namespace winbase
