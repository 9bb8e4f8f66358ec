#include "winbase/process.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstring>

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

DWORD GetModuleFileNameA(void* /*module*/, char* buf, DWORD size) {
  if (!buf || size == 0) return 0;
  std::string p = winbase::ProgramPath();
  size_t n = p.size() < size - 1 ? p.size() : size - 1;
  std::memcpy(buf, p.data(), n);
  buf[n] = '\0';
  return static_cast<DWORD>(n);
}

namespace winbase {

std::string ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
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
