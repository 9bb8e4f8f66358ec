/*
 * Lists the key names of one section in file order, by loading the whole file and scanning it line
 * by line. A null argument or a file that cannot be opened gives an empty list, the same as a
 * section without keys.
 */
#include "winbase/profile_keys.h"

#include <strings.h>

#include <cstdio>

#include "winbase/paths.h"

namespace winbase {
namespace {

std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

}  // namespace

std::vector<std::string> GetPrivateProfileKeys(const char* section, const char* file) {
  std::vector<std::string> keys;
  if (!section || !file) return keys;
  FILE* f = OpenFile(file, "rb");
  if (!f) return keys;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
  std::fclose(f);
  // Profile writes replace the file whole (write and rename), so this read
  // always sees one complete version of it.
  bool inSection = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = Trimmed(text.substr(start, nl - start));
    start = nl + 1;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // Names match without regard to case, and a section that appears twice contributes the keys
      // of both parts.
      inSection = ::strcasecmp(Trimmed(line.substr(1, line.size() - 2)).c_str(), section) == 0;
      continue;
    }
    size_t eq = line.find('=');
    if (!inSection || eq == std::string::npos) continue;
    std::string key = Trimmed(line.substr(0, eq));
    // Repeated keys are listed each time; "; note=x" and "=x" are skipped.
    if (!key.empty() && key[0] != ';') keys.push_back(key);
  }
  return keys;
}

}  // namespace winbase
