// Unpacking the update package, over minizip.
//
// The archive comes from the network, so every entry is checked before
// anything is written: its name must stay inside the target folder (no "..",
// no absolute path, no drive letter, no control characters, no link that
// leads out), and the entry count and sizes stay under caps. The sizes the
// entries declare may add up to at most 100 times the archive's own size (an
// update package of a few megabytes does not hold gigabytes of zeros). Data
// that inflates beyond its declared size or fails its CRC ends the unpacking.
#include <minizip/unzip.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Ostrel.h"
#include "ToolsFunction.h"
#include "ToolsFunctionInternal.h"
#include "ToolsFunctionTesting.h"
#include "winbase/paths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUpdateTag = "CQNUpdatePackageDlg";
// The MS-DOS attributes of a folder entry and nothing else.
constexpr uLong kDirectoryAttribute = 16;
constexpr size_t kMaxNameBytes = 4096;

// The total is near what an update package may be (its download is capped at
// 512 MiB).
std::mutex g_limitsLock;
tools_testing::UnzipLimits g_limits{65535, 1ull << 30, 1ull << 30};
constexpr uint64_t kMaxRatio = 100;

tools_testing::UnzipLimits Limits() {
  std::lock_guard<std::mutex> lock(g_limitsLock);
  return g_limits;
}

struct Entry {
  std::string relative;  // checked components joined with "/"
  bool folder = false;
  uint64_t size = 0;
};

bool Refuse(const char* why, const std::string& name) {
  ZephalDebugLog(ZEPHAL_LOG_ERROR, kUpdateTag, "UnzipFile refused entry \"%s\": %s", name.c_str(),
                 why);
  return false;
}

// Turns an entry name into a relative path inside the target, or refuses it.
bool CheckName(const std::string& name, Entry* entry) {
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return Refuse("control character", "?");
  if (name.empty()) return Refuse("empty name", name);
  if (name[0] == '/' || name[0] == '\\') return Refuse("absolute path", name);
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
    return Refuse("drive letter", name);
  std::string relative;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part == "..") return Refuse("parent folder", name);
    if (!part.empty() && part != ".") relative += (relative.empty() ? "" : "/") + part;
    start = end + 1;
  }
  if (relative.empty()) return Refuse("no file name", name);
  entry->relative = relative;
  char last = name.back();
  entry->folder = entry->folder || last == '/' || last == '\\';
  return true;
}

// Reads the central directory: every entry named and sized before one byte
// is written.
bool ReadEntries(unzFile zip, uint64_t archiveBytes, std::vector<Entry>* entries) {
  unz_global_info global;
  if (unzGetGlobalInfo(zip, &global) != UNZ_OK) return false;
  const tools_testing::UnzipLimits limits = Limits();
  if (global.number_entry > limits.maxEntries)
    return Refuse("too many entries", std::to_string(global.number_entry));
  uint64_t total = 0;
  int status = unzGoToFirstFile(zip);
  for (uLong i = 0; i < global.number_entry; ++i) {
    if (status != UNZ_OK) return false;
    unz_file_info info;
    std::vector<char> name(kMaxNameBytes + 1, '\0');
    if (unzGetCurrentFileInfo(zip, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
      return false;
    if (info.size_filename > kMaxNameBytes) return Refuse("name too long", name.data());
    // Taken at its stored length, so a NUL inside it counts as the control
    // character it is instead of hiding the rest.
    std::string text(name.data(), info.size_filename);
    Entry entry;
    entry.folder = info.external_fa == kDirectoryAttribute;
    if (!CheckName(text, &entry)) return false;
    entry.size = entry.folder ? 0 : info.uncompressed_size;
    total += entry.size;
    if (entry.size > limits.maxEntryBytes) return Refuse("entry too large", text);
    if (total > limits.maxTotalBytes) return Refuse("archive too large", text);
    if (total > kMaxRatio * archiveBytes) return Refuse("inflates beyond 100:1", text);
    entries->push_back(std::move(entry));
    status = unzGoToNextFile(zip);
  }
  return true;
}

// True when `path` (resolved through any links that exist) lies inside `base`.
bool Inside(const fs::path& base, const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto b = base.begin(), p = resolved.begin();
  for (; b != base.end(); ++b, ++p)
    if (p == resolved.end() || *b != *p) return false;
  return true;
}

// Writes the current entry to `target`; false on any read, size, CRC or
// write failure (the partial file is removed).
bool ExtractFile(unzFile zip, const Entry& entry, const fs::path& target) {
  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
  FILE* file = std::fopen(target.c_str(), "wb");
  if (!file) {
    unzCloseCurrentFile(zip);
    return false;
  }
  const uint64_t cap = std::min<uint64_t>(entry.size, Limits().maxEntryBytes);
  char buffer[4096];
  uint64_t written = 0;
  bool ok = true;
  for (;;) {
    int n = unzReadCurrentFile(zip, buffer, sizeof(buffer));
    if (n == 0) break;
    written += n > 0 ? uint64_t(n) : 0;
    if (n < 0 || written > cap || std::fwrite(buffer, 1, size_t(n), file) != size_t(n)) {
      ok = false;
      break;
    }
  }
  // The CRC is checked only when the whole entry was read, so a short one is
  // caught by its size.
  if (unzCloseCurrentFile(zip) != UNZ_OK || written != entry.size) ok = false;
  if (std::fclose(file) != 0) ok = false;
  if (!ok) {
    std::error_code ec;
    fs::remove(target, ec);
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kUpdateTag, "UnzipFile could not write %s",
                   entry.relative.c_str());
  }
  return ok;
}

bool Unpack(unzFile zip, uint64_t archiveBytes, const std::string& folder) {
  std::vector<Entry> entries;
  if (!ReadEntries(zip, archiveBytes, &entries)) return false;
  if (!winbase::CreateFolders(folder)) return false;
  std::error_code ec;
  const fs::path base = fs::canonical(winbase::NativePath(folder), ec);
  if (ec) return false;
  // Links already in the folder are followed here; unpacking makes only
  // folders and plain files, so what is checked now stays true.
  for (const Entry& entry : entries)
    if (!Inside(base, base / entry.relative))
      return Refuse("leads outside the folder", entry.relative);
  int status = unzGoToFirstFile(zip);
  for (const Entry& entry : entries) {
    if (status != UNZ_OK) return false;
    const fs::path target = base / entry.relative;
    if (entry.folder) {
      fs::create_directories(target, ec);
    } else {
      // Archives without folder entries still unpack.
      fs::create_directories(target.parent_path(), ec);
      if (!ExtractFile(zip, entry, target)) return false;
    }
    status = unzGoToNextFile(zip);
  }
  return true;
}

}  // namespace

namespace tools_testing {
UnzipLimits GetUnzipLimits() { return Limits(); }
void SetUnzipLimits(const UnzipLimits& limits) {
  std::lock_guard<std::mutex> lock(g_limitsLock);
  g_limits = limits;
}
}  // namespace tools_testing

bool UnzipFile(const char* archivePath, const char* folder) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kUpdateTag,
                 "UnzipFile(pszZipFilePath = %s, pszUnzipFilePath = %s) begin...",
                 archivePath ? archivePath : "", folder ? folder : "");
  if (!archivePath || !*archivePath || !folder || !*folder) return false;
  const std::string archive = winbase::NativePath(archivePath);
  std::error_code ec;
  const uint64_t archiveBytes = fs::file_size(archive, ec);
  if (ec) return false;
  unzFile zip = unzOpen(archive.c_str());
  if (!zip) return false;
  bool ok = Unpack(zip, archiveBytes, folder);
  unzClose(zip);
  if (ok)
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kUpdateTag, "UnzipFile(...) end!!!");
  else
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kUpdateTag, "UnzipFile(...) failed");
  return ok;
}
