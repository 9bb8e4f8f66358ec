#include "winbase/cafile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace winbase {
namespace {

bool Usable(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, R_OK) == 0;
}

}  // namespace

std::string ExtraCaFile() {
  const char* path = std::getenv("TALVENOR_CA_FILE");
  if (!path || !*path) return {};
  // Every request asks; the file is looked at again when the setting changes
  // or a second has passed, not twice a request (two system calls that cost
  // the HTTP kit a tenth of its own time on loopback).
  static std::mutex mutex;
  static std::string checkedPath;
  static bool usable = false;
  static std::chrono::steady_clock::time_point checkedAt;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lk(mutex);
  if (checkedPath != path || now - checkedAt >= std::chrono::seconds(1)) {
    checkedPath = path;
    usable = Usable(path);
    checkedAt = now;
  }
  return usable ? checkedPath : std::string();
}

}  // namespace winbase
