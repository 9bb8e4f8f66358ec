#pragma once
// Listing the keys of one section of a private profile (ini) file, the way
// the system asks GetPrivateProfileString for all keys of a section.
#include <string>
#include <vector>

#include "winbase/export.h"

namespace winbase {

// Keys of `section` (matched case-insensitively) in file order; empty when the
// file or the section is missing. Comment lines (";") are not keys.
WINBASE_API std::vector<std::string> GetPrivateProfileKeys(const char* section, const char* file);

}  // namespace winbase
