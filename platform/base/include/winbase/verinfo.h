#pragma once
// File version resources. Our modules carry no resource section, so the
// versions come from a table the program hands over at start-up, keyed by the
// module's Windows file name ("Saldenna.dll"); the calls below serve that
// table in the shape the system reads version resources with.
#include <span>
#include <string>

#include "winbase/export.h"
#include "winbase/wintypes.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "fixed file information is 13 DWORDs");

#define VS_FFI_SIGNATURE 0xFEEF04BDu

// Size of the version block of `file` (any folder, either separator; the file
// name is matched case-insensitively), 0 when the module has none. The path of
// the running program answers with the entry of the program's file name (see
// SetFileVersions) whatever its file is called here.
WINBASE_API DWORD GetFileVersionInfoSizeA(const char* file, DWORD* handle);
// Copies the version block into `data` (at least the size above); FALSE when
// there is none or `len` is too small.
WINBASE_API BOOL GetFileVersionInfoA(const char* file, DWORD handle, DWORD len, void* data);
// Only the root block "\\" (the VS_FIXEDFILEINFO) is served.
WINBASE_API BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* len);
WINBASE_API DWORD GetFileVersionInfoSizeW(LPCWSTR file, DWORD* handle);
WINBASE_API BOOL GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD len, void* data);
WINBASE_API BOOL VerQueryValueW(const void* block, LPCWSTR subBlock, void** buffer, UINT* len);

namespace winbase {

// One module's file version, by its Windows file name.
struct ModuleVersion {
  const char* fileName;
  WORD part[4];  // major, minor, build, revision
};

// Hands over the program's Windows file name ("Talvenor.exe"), as which the
// running program's own path is looked up, and the versions of the program's
// modules, its own among them; both are copied. The program calls it once at
// start-up; a later call replaces both. Until then no module has a version.
WINBASE_API void SetFileVersions(const char* programFileName,
                                 std::span<const ModuleVersion> versions);

// The file version of the module `fileName` ("Drastelle.dll") in the program's
// folder, as "major.minor.build.revision"; empty when it has no version block.
// The libraries report their own version with it.
WINBASE_API std::string LibraryFileVersion(const char* fileName);
}  // namespace winbase
