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
// name is matched case-insensitively), 0 when the module has none. The path of
// the running program answers with the program's entry ("Talvenor.exe", the
// build's project version) whatever its file is called.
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
// The file version of the module `fileName` ("Drastelle.dll") in the program's
// folder, as "major.minor.build.revision"; empty when it has no version block.
// The libraries report their own version with it.
WINBASE_API std::string LibraryFileVersion(const char* fileName);
}  // namespace winbase
