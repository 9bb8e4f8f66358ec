#pragma once
// Opening a web address with the user's browser (the desktop's xdg-open).
// Addresses come from outside the program (service replies, chat links), so
// only an absolute http or https address reaches the opener: no control
// characters, at most 8 KiB, a host after "//". Everything else is refused
// and logged without its query.
#include <string>
#include <vector>

#include "winbase/export.h"
#include "winbase/wintypes.h"

// Results at or below 32 are errors.
#define SE_ERR_FNF 2
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31

// Only the verb "open" (or none) with no parameters. Returns a value above
// 32 when the opener was started; SE_ERR_ACCESSDENIED for a refused request;
// SE_ERR_NOASSOC when no opener could be started.
WINBASE_API HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                                    LPCWSTR directory, INT showCommand);

namespace winbase {

struct ShellOpen {
  std::wstring verb;
  std::wstring file;
  bool allowed = false;  // passed the checks (started, or recorded only)
  int result = 0;        // what ShellExecuteW returned
};
// The newest 64 requests, oldest first.
WINBASE_API std::vector<ShellOpen> ShellOpens();
WINBASE_API void ClearShellOpens();

}  // namespace winbase
