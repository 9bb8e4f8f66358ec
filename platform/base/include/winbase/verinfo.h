#pragma once
// File version resources. Our modules carry no resource section, so the
// versions come from a table compiled into the platform at build time, keyed
// by the module's Windows file name ("Saldenna.dll"); the calls below serve that
// table in the shape the system reads version resources with.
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
// name is matched case-insensitively), 0 when the module has none.
WINBASE_API DWORD GetFileVersionInfoSizeA(const char* file, DWORD* handle);
// Copies the version block into `data` (at least the size above); FALSE when
// there is none or `len` is too small.
WINBASE_API BOOL GetFileVersionInfoA(const char* file, DWORD handle, DWORD len, void* data);
// Only the root block "\\" (the VS_FIXEDFILEINFO) is served.
WINBASE_API BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* len);

namespace winbase {
// Replaces (or adds) the version of one module name for this process; tests
// use it to pin a version independent of the build.
WINBASE_API void OverrideFileVersion(const std::string& fileName, WORD major, WORD minor,
                                     WORD build, WORD revision);
// Forgets every override: the build-time table alone answers again.
WINBASE_API void ClearFileVersionOverrides();
// The file version of the module `fileName` ("Drastelle.dll") in the program's
// folder, as "major.minor.build.revision"; empty when it has no version block.
// The libraries report their own version with it.
WINBASE_API std::string LibraryFileVersion(const char* fileName);
}  // namespace winbase
