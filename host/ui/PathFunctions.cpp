/*
 * Finds the folders the program's own files live in and cuts paths and text apart. The two
 * per-user getters differ just in the base folder they hand to one shared helper, which joins the
 * name on and, while no file is there yet, copies an older one over from the program folder. The
 * cutters turn backslashes round first, so either separator works.
 */
#include "PathFunctions.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "winbase/codepage.h"
#include "winbase/paths.h"
#include "winbase/process.h"

namespace {

// The path comes back whether or not the copy worked; a failed copy just leaves no file there.
// copy_file without options refuses an existing target, so a file that appears after the exists()
// check is not overwritten.
std::wstring UserFile(winbase::KnownFolder base, const wchar_t* name, const wchar_t* formerly) {
  if (!name || !*name) return L"";
  const std::string folder = winbase::ProgramUserFolder(base);
  if (folder.empty()) return L"";
  const std::string path = folder + "/" + winbase::WideToUtf8(name);
  std::error_code ec;
  if (formerly && *formerly && !std::filesystem::exists(path, ec)) {
    const std::string old = winbase::NativePath(winbase::WideToUtf8(GetExeDirectory() + formerly));
    // Only the user may read what is copied: it may hold what was sealed for them.
    if (std::filesystem::is_regular_file(old, ec) && std::filesystem::copy_file(old, path, ec))
      ::chmod(path.c_str(), 0600);
  }
  return winbase::Utf8ToWide(path);
}

std::wstring ForwardSlashes(const wchar_t* path) {
  std::wstring s(path);
  std::replace(s.begin(), s.end(), L'\\', L'/');
  return s;
}

}  // namespace

std::wstring GetExeDirectory() {
  // Built once, whole (no length cap), and safe when the first callers race.
  static const std::wstring folder = [] {
    std::wstring exe = winbase::Utf8ToWide(winbase::ProgramPath());
    return GetDirectoryPart(exe.c_str());
  }();
  return folder;
}

std::wstring GetUserSettingsPath(const wchar_t* name, const wchar_t* formerly) {
  return UserFile(winbase::KnownFolder::Config, name, formerly);
}

std::wstring GetUserDataPath(const wchar_t* name, const wchar_t* formerly) {
  return UserFile(winbase::KnownFolder::LocalAppData, name, formerly);
}

std::wstring GetDirectoryPart(const wchar_t* path) {
  if (!path || !*path) return L"";
  std::wstring s = ForwardSlashes(path);
  size_t slash = s.rfind(L'/');
  return slash == std::wstring::npos ? s : s.substr(0, slash + 1);
}

std::wstring GetFileTitle(const wchar_t* path) {
  if (!path || !*path) return L"";
  std::wstring s = ForwardSlashes(path);
  size_t slash = s.rfind(L'/');
  if (slash != std::wstring::npos) s.erase(0, slash + 1);
  // The folder is cut off before the dot is looked for, so a dot in a folder name does not count:
  // "v1.2/readme" gives "readme". Just the last extension goes: "a.tar.gz" gives "a.tar".
  size_t dot = s.rfind(L'.');
  if (dot != std::wstring::npos) s.erase(dot);
  return s;
}

std::wstring ExtractBetween(const wchar_t* text, const wchar_t* begin, const wchar_t* end) {
  if (!text || !begin || !end) return L"";
  std::wstring_view t(text), b(begin), e(end);
  size_t start = t.find(b);
  if (start == std::wstring_view::npos) return L"";
  start += b.size();
  size_t stop = t.find(e, start);
  // For "[a]" between "[" and "]", start is 1 and stop is 2, giving "a". An empty `end` is found
  // at start itself, so the result is empty.
  if (stop == std::wstring_view::npos || stop <= start) return L"";
  return std::wstring(t.substr(start, stop - start));
}
