#include "winbase/cafile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace winbase {

std::string ExtraCaFile() {
  const char* path = std::getenv("TALVENOR_CA_FILE");
  if (!path || !*path) return {};
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || ::access(path, R_OK) != 0) return {};
  return path;
}

}  // namespace winbase
