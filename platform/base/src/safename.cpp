/*
 * Turns text into a single path component by replacing separators, wildcards and control bytes
 * with underscores.
 */
#include "winbase/safename.h"

#include <cstring>

namespace winbase {

std::string MakeSafePathComponent(const std::string& name, const char* fallback, size_t maxLen) {
  if (name.empty()) return fallback ? fallback : "";
  std::string out = name.substr(0, maxLen);
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::strchr("/\\:*?\"<>|", c)) c = '_';
  }
  // Tested after the cut, which can turn "..a" into "..".
  if (out == "." || out == "..") out = "_";
  return out;
}

}  // namespace winbase
