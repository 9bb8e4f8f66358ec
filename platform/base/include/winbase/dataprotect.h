#pragma once
// Per-user data protection: secrets stored in files are sealed with a key that
// only the current user can read (a key file of mode 0600 in the user's local
// application-data folder), so a copied settings file reveals nothing.
#include <string>

#include "winbase/export.h"

namespace winbase {
// Seals `plain`; the result is printable text (Base64) fit for an ini value.
// Empty on failure. A key file of the wrong size (a crash while an older
// build wrote it) is replaced while nothing was sealed with the key yet;
// after that it is an error (GetLastError: ERROR_FILE_CORRUPT, and a debugger
// line), since replacing it would lose what it sealed.
WINBASE_API std::string ProtectString(const std::string& plain);
// Opens a text made by ProtectString; false when it was not made with this
// user's key or was altered.
WINBASE_API bool UnprotectString(const std::string& sealed, std::string* plain);
}  // namespace winbase
