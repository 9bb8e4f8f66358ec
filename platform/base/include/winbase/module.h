#pragma once
// Modules loaded by name at run time. The modules the program looks up this
// way are built into our deliverables: each deliverable registers its module
// under the module's Windows file name with the entry points it offers, and
// LoadLibrary hands out that registration. A bare name ("Shcore.dll") finds
// the registration alone. A name with a folder finds it when the folder is
// the module's own place in the program folder (no file stands there: the
// module is part of the program); elsewhere the file must exist, as a load
// by full path would need on the system. Names match in any case.
#include <string>
#include <vector>

#include "winbase/export.h"
#include "winbase/wintypes.h"

// Null with GetLastError() = ERROR_MOD_NOT_FOUND when nothing of that name is
// registered or the named file is missing. Every successful load is counted.
WINBASE_API HMODULE LoadLibraryW(LPCWSTR fileName);
WINBASE_API HMODULE LoadLibraryA(LPCSTR fileName);
// Entry points are matched by exact name; ERROR_PROC_NOT_FOUND otherwise.
WINBASE_API FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// Gives back one load; FALSE (ERROR_INVALID_HANDLE) for a module not loaded.
WINBASE_API BOOL FreeLibrary(HMODULE module);

namespace winbase {

struct ModuleExport {
  const char* name;
  FARPROC proc;
};

// Registers the module `fileName` (a bare name: "User32.dll") with its entry
// points; registering a name again replaces its entry points and its place
// and keeps its handle. `folder` is its place below the program folder
// ("LAVFilters"; empty: the program folder itself), where the program loads
// it by full path. Call it from the registering deliverable's static
// initialisation. Returns the module's handle (valid for calls once it is
// loaded); null for a name with a folder or a place that leaves the program
// folder.
WINBASE_API HMODULE RegisterBuiltinModule(const std::wstring& fileName,
                                          const std::vector<ModuleExport>& exports,
                                          const std::wstring& folder = std::wstring());

// The registered file name of a loaded module; empty for any other handle.
WINBASE_API std::wstring BuiltinModuleName(HMODULE module);
// Its path below the program folder ("LAVFilters/LAVVideo.ax"); empty for a
// handle that is not a loaded module.
WINBASE_API std::wstring BuiltinModulePlace(HMODULE module);

}  // namespace winbase
