#pragma once
// Listing the keys of one section of a private profile (ini) file, the way
// the system asks GetPrivateProfileString for all keys of a section.
#include <string>
#include <utility>
#include <vector>

#include "winbase/export.h"

namespace winbase {

// Keys of `section` (matched case-insensitively) in file order; empty when the
// file or the section is missing. Comment lines (";") are not keys.
WINBASE_API std::vector<std::string> GetPrivateProfileKeys(const char* section, const char* file);

// Sets several keys of `section` in one read and one write of the file, each
// as WritePrivateProfileStringA would; a file whose text would not change is
// left alone. False when a key or value spans lines (nothing is written) or
// the file cannot be written.
WINBASE_API bool WritePrivateProfileKeys(
    const char* section, const std::vector<std::pair<std::string, std::string>>& keys,
    const char* file);

}  // namespace winbase
