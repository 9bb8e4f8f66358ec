#pragma once
// Process CPU times and the wall clock as file times (100-nanosecond units),
// in the shape the system samples its CPU usage with.
#include "winbase/export.h"
#include "winbase/wintypes.h"

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
typedef FILETIME* LPFILETIME;

// Pseudo handle of the running process; only this process can be asked.
WINBASE_API HANDLE GetCurrentProcess();
// Creation and exit times are left zero; kernel and user times are the CPU
// time the process has used so far.
WINBASE_API BOOL GetProcessTimes(HANDLE process, LPFILETIME creation, LPFILETIME exitTime,
                                 LPFILETIME kernel, LPFILETIME user);
// The real wall clock (UTC, since 1601), whatever mode the tick clock is in:
// CPU times are real, so the interval they are divided by must be too.
WINBASE_API void GetSystemTimeAsFileTime(LPFILETIME out);
// Processors this process may run on.
WINBASE_API DWORD GetActiveProcessorCount(WORD group);

namespace winbase {
inline ULONGLONG FileTimeToU64(const FILETIME& ft) {
  return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
}  // namespace winbase
