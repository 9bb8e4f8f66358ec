#include "winbase/process.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "winbase/codepage.h"
#include "winbase/error.h"
#include "winbase/module.h"

namespace {

// The module's path in the ANSI code page; false for an unknown handle.
bool ModulePath(HMODULE module, std::string* path) {
  if (!module) {
    *path = winbase::ProgramPath();
    return true;
  }
  std::wstring place = winbase::BuiltinModulePlace(module);
  if (place.empty()) return false;
  *path = winbase::ProgramFolder() + "/" + winbase::WideToUtf8(place);
  return true;
}

// Copies `text` into `buf` the way the module-name calls fill their buffer.
// `cut` gives how many units of `text` fit in `room` without splitting a character.
template <class Char, class Cut>
DWORD CopyOut(const std::basic_string<Char>& text, Char* buf, DWORD size, Cut cut) {
  if (!buf || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (text.size() < size) {
    std::memcpy(buf, text.data(), text.size() * sizeof(Char));
    buf[text.size()] = Char(0);
    return static_cast<DWORD>(text.size());
  }
  size_t n = cut(text, size - 1);
  std::memcpy(buf, text.data(), n * sizeof(Char));
  buf[n] = Char(0);
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

}  // namespace

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

DWORD GetModuleFileNameA(HMODULE module, LPSTR buf, DWORD size) {
  std::string path;
  if (!ModulePath(module, &path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return CopyOut(path, buf, size, [](const std::string& s, size_t room) {
    // Back off over UTF-8 continuation bytes so no character is split.
    while (room > 0 && (static_cast<unsigned char>(s[room]) & 0xC0) == 0x80) --room;
    return room;
  });
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buf, DWORD size) {
  std::string path;
  if (!ModulePath(module, &path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return CopyOut(winbase::Utf8ToWide(path), buf, size,
                 [](const std::wstring&, size_t room) { return room; });
}

namespace winbase {

namespace {
std::string ReadProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}
}  // namespace

std::string ProgramPath() {
  // Read once: every resource a window loads is looked up under the
  // program's folder, a system call each time otherwise.
  static const std::string path = ReadProgramPath();
  return path.empty() ? ReadProgramPath() : path;
}

std::string ProgramName() {
  std::string p = ProgramPath();
  size_t slash = p.find_last_of('/');
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string ProgramFolder() {
  std::string p = ProgramPath();
  size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

}  // namespace winbase
