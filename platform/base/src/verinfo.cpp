/*
 * Answers the Windows file version calls from a table in memory, not from the files themselves.
 * SetFileVersions fills the table and has to run before a query can find anything in it. Lookup
 * reduces a path to a file name and searches for it; GetFileVersionInfoA packs the four numbers
 * into a VersionBlock, and VerQueryValueA returns a pointer into that block. The wide forms
 * convert to UTF-8 and forward, and LibraryFileVersion goes through the whole sequence to produce
 * text.
 */
#include "winbase/verinfo.h"

#include <strings.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "testing_hooks.h"
#include "winbase/codepage.h"
#include "winbase/paths.h"
#include "winbase/process.h"

namespace {

struct FileVersion {
  WORD part[4];
};

// The block a caller receives: a tag that tells our block from random memory,
// then the fixed information.
struct VersionBlock {
  // Must stay first: VerQueryValueA reads the tag from the start of the block.
  DWORD tag;
  VS_FIXEDFILEINFO fixed;
};
constexpr DWORD kBlockTag = 0x56455231u;  // "VER1"

// What the program handed over at start-up. Never destroyed: a thread still
// running at exit may ask for a version.
struct VersionTable {
  // Guards both the program's name and the module list.
  std::mutex mutex;
  std::string programFileName;
  std::vector<std::pair<std::string, std::array<WORD, 4>>> modules;
};

VersionTable& Table() {
  static auto* table = new VersionTable;
  return *table;
}

// Takes Windows and Unix separators and a drive colon: "C:\lib\a.dll" and "C:a.dll" both give
// "a.dll". A path that ends in a separator gives an empty name.
std::string BaseName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  }
  return name;
}

// The running program is found by its path, whatever its file is called
// here, and answers with the program's entry.
bool IsProgramPath(const char* file) {
  std::string native = winbase::NativePath(file);
  // A bare name would be resolved against the current directory, so it is left to the search by
  // name.
  if (native.find('/') == std::string::npos) return false;
  char real[PATH_MAX];
  // Resolving links lets a symbolic link to the program count as the program; a path that does not
  // exist never matches.
  return ::realpath(native.c_str(), real) && winbase::ProgramPath() == real;
}

bool Lookup(const char* file, FileVersion* out) {
  if (!file || !*file) return false;
  VersionTable& table = Table();
  std::string name;
  if (IsProgramPath(file)) {
    // Held only for the copy: the mutex is not recursive and is locked again below, after the test
    // hook has run.
    std::lock_guard<std::mutex> lk(table.mutex);
    name = table.programFileName;
  }
  // Also the way out when the program is asked for but no name was registered for it.
  if (name.empty()) name = BaseName(file);
  // The hook is a weak symbol, null unless a test supplies it, so its address is tested before the
  // call.
  if (winbase_testing_file_version && winbase_testing_file_version(name.c_str(), out->part))
    return true;
  std::lock_guard<std::mutex> lk(table.mutex);
  for (const auto& [moduleName, part] : table.modules) {
    // Case is ignored, as in Windows file names. With duplicate entries the first one wins.
    if (strcasecmp(moduleName.c_str(), name.c_str()) == 0) {
      for (int i = 0; i < 4; ++i) out->part[i] = part[i];
      return true;
    }
  }
  return false;
}

}  // namespace

// The size is the same for every known file; 0 means the file is unknown.
DWORD GetFileVersionInfoSizeA(const char* file, DWORD* handle) {
  if (handle) *handle = 0;
  FileVersion v;
  return Lookup(file, &v) ? static_cast<DWORD>(sizeof(VersionBlock)) : 0;
}

BOOL GetFileVersionInfoA(const char* file, DWORD /*handle*/, DWORD len, void* data) {
  FileVersion v;
  if (!data || len < sizeof(VersionBlock) || !Lookup(file, &v)) return FALSE;
  VersionBlock block;
  // Clears the fields not set below and any padding, so no stack contents reach the caller.
  std::memset(&block, 0, sizeof(block));
  block.tag = kBlockTag;
  block.fixed.dwSignature = VS_FFI_SIGNATURE;
  block.fixed.dwStrucVersion = 0x00010000u;
  block.fixed.dwFileVersionMS = (DWORD(v.part[0]) << 16) | v.part[1];
  block.fixed.dwFileVersionLS = (DWORD(v.part[2]) << 16) | v.part[3];
  block.fixed.dwProductVersionMS = block.fixed.dwFileVersionMS;
  block.fixed.dwProductVersionLS = block.fixed.dwFileVersionLS;
  std::memcpy(data, &block, sizeof(block));
  return TRUE;
}

// Only the root query "\" is answered. The result points into the caller's block, so it is valid
// only as long as that block is; on failure the outputs stay untouched.
BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* len) {
  if (!block || !subBlock || !buffer || !len) return FALSE;
  DWORD tag;
  std::memcpy(&tag, block, sizeof(tag));
  if (tag != kBlockTag || std::strcmp(subBlock, "\\") != 0) return FALSE;
  auto* bytes = static_cast<const unsigned char*>(block);
  *buffer = const_cast<unsigned char*>(bytes + offsetof(VersionBlock, fixed));
  *len = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}

DWORD GetFileVersionInfoSizeW(LPCWSTR file, DWORD* handle) {
  // The temporary string lives until the whole call has returned, so the pointer stays valid
  // throughout.
  return GetFileVersionInfoSizeA(file ? winbase::WideToUtf8(file).c_str() : nullptr, handle);
}

BOOL GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD len, void* data) {
  return GetFileVersionInfoA(file ? winbase::WideToUtf8(file).c_str() : nullptr, handle, len, data);
}

BOOL VerQueryValueW(const void* block, LPCWSTR subBlock, void** buffer, UINT* len) {
  return VerQueryValueA(block, subBlock ? winbase::WideToUtf8(subBlock).c_str() : nullptr, buffer,
                        len);
}

namespace winbase {

// Replaces the whole table, copying the strings, so the caller's data may go away afterwards. A
// null program name clears the registered one.
void SetFileVersions(const char* programFileName, std::span<const ModuleVersion> versions) {
  VersionTable& table = Table();
  std::lock_guard<std::mutex> lk(table.mutex);
  table.programFileName = programFileName ? programFileName : "";
  table.modules.clear();
  for (const ModuleVersion& v : versions) {
    if (!v.fileName || !*v.fileName) continue;
    table.modules.push_back({v.fileName, {v.part[0], v.part[1], v.part[2], v.part[3]}});
  }
}

// Gives an empty string when the version is unknown. The file itself need not exist, as only its
// name is looked up.
std::string LibraryFileVersion(const char* fileName) {
  if (!fileName || !*fileName) return {};
  // The module is looked up by its Windows file name beside the program, as
  // the program's own folder is where the libraries are installed.
  std::string exe = ProgramPath();
  size_t slash = exe.find_last_of("/\\");
  std::string path =
      (slash == std::string::npos ? std::string() : exe.substr(0, slash + 1)) + fileName;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return {};
  std::vector<unsigned char> block(size);
  // Can still fail after the size call succeeded, as another thread may replace the table in
  // between.
  if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data())) return {};
  void* fixed = nullptr;
  UINT len = 0;
  if (!VerQueryValueA(block.data(), "\\", &fixed, &len) || len < sizeof(VS_FIXEDFILEINFO))
    return {};
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, fixed, sizeof(info));
  // Four parts of at most 65535 and three dots take 23 characters, so the text always fits.
  char text[32];
  std::snprintf(text, sizeof(text), "%d.%d.%d.%d", int(info.dwFileVersionMS >> 16),
                int(info.dwFileVersionMS & 0xFFFF), int(info.dwFileVersionLS >> 16),
                int(info.dwFileVersionLS & 0xFFFF));
  return text;
}

}  // namespace winbase
