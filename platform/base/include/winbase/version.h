#pragma once
#include "winbase/export.h"
#include "winbase/wintypes.h"

namespace winbase {
// The running system's version as the Windows major and minor numbers; this
// platform is not Windows, so the query fails and returns false.
WINBASE_API bool GetOSVersion(DWORD* major, DWORD* minor);
}  // namespace winbase
