#include "winbase/verinfo.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "verinfo_table.h"
#include "winbase/process.h"

namespace {

struct FileVersion {
  WORD part[4];
};

// The block a caller receives: a tag that tells our block from random memory,
// then the fixed information.
struct VersionBlock {
  DWORD tag;
  VS_FIXEDFILEINFO fixed;
};
constexpr DWORD kBlockTag = 0x56455231u;  // "VER1"

struct NameLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

std::mutex g_mutex;
std::map<std::string, FileVersion, NameLess>& Overrides() {
  static std::map<std::string, FileVersion, NameLess> m;
  return m;
}

std::string BaseName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  }
  return name;
}

bool Lookup(const char* file, FileVersion* out) {
  if (!file || !*file) return false;
  std::string name = BaseName(file);
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    auto it = Overrides().find(name);
    if (it != Overrides().end()) {
      *out = it->second;
      return true;
    }
  }
  for (const auto& entry : winbase_detail::kFileVersionTable) {
    if (strcasecmp(entry.name, name.c_str()) == 0) {
      for (int i = 0; i < 4; ++i) out->part[i] = entry.part[i];
      return true;
    }
  }
  return false;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(const char* file, DWORD* handle) {
  if (handle) *handle = 0;
  FileVersion v;
  return Lookup(file, &v) ? static_cast<DWORD>(sizeof(VersionBlock)) : 0;
}

BOOL GetFileVersionInfoA(const char* file, DWORD /*handle*/, DWORD len, void* data) {
  FileVersion v;
  if (!data || len < sizeof(VersionBlock) || !Lookup(file, &v)) return FALSE;
  VersionBlock block;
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

namespace winbase {

void OverrideFileVersion(const std::string& fileName, WORD major, WORD minor, WORD build,
                         WORD revision) {
  std::lock_guard<std::mutex> lk(g_mutex);
  Overrides()[fileName] = FileVersion{{major, minor, build, revision}};
}

void ClearFileVersionOverrides() {
  std::lock_guard<std::mutex> lk(g_mutex);
  Overrides().clear();
}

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
  if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data())) return {};
  void* fixed = nullptr;
  UINT len = 0;
  if (!VerQueryValueA(block.data(), "\\", &fixed, &len) || len < sizeof(VS_FIXEDFILEINFO))
    return {};
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, fixed, sizeof(info));
  char text[32];
  std::snprintf(text, sizeof(text), "%d.%d.%d.%d", int(info.dwFileVersionMS >> 16),
                int(info.dwFileVersionMS & 0xFFFF), int(info.dwFileVersionLS >> 16),
                int(info.dwFileVersionLS & 0xFFFF));
  return text;
}

}  // namespace winbase
