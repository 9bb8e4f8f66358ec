#pragma once
// The process DPI setting. The modules "User32.dll" (SetProcessDPIAware) and
// "Shcore.dll" (SetProcessDpiAwareness) are built in and reached through
// LoadLibrary and GetProcAddress, as the program looks them up by name. This
// layer draws the virtual screen at one scale, so a request changes no pixel:
// it is checked, kept as the process's setting and recorded.
#include <string>
#include <vector>

#include "winbase/export.h"
#include "winbase/wintypes.h"

// number * numerator / denominator through a 64-bit product, rounded half
// away from zero; -1 when the denominator is 0 or the result leaves the
// int range.
WINBASE_API int MulDiv(int number, int numerator, int denominator);

// Values of SetProcessDpiAwareness.
#define PROCESS_DPI_UNAWARE 0
#define PROCESS_SYSTEM_DPI_AWARE 1
#define PROCESS_PER_MONITOR_DPI_AWARE 2

namespace winbase {

struct DpiAwarenessCall {
  std::string function;  // "SetProcessDpiAwareness" or "SetProcessDPIAware"
  int value = 0;         // the awareness asked for (SetProcessDPIAware: system aware)
};

// The requests made since the last clear, oldest first (the newest 64 are kept).
WINBASE_API std::vector<DpiAwarenessCall> DpiAwarenessCalls();
WINBASE_API void ClearDpiAwarenessCalls();
// The awareness the process asked for last; -1 before any request.
WINBASE_API int ProcessDpiAwareness();

}  // namespace winbase
