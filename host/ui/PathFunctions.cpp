#include "PathFunctions.h"

#include <algorithm>

#include "winbase/codepage.h"
#include "winbase/process.h"

namespace {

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
  if (stop == std::wstring_view::npos || stop <= start) return L"";
  return std::wstring(t.substr(start, stop - start));
}
