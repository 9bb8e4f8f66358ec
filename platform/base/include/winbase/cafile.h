#pragma once
// The setting TALVENOR_CA_FILE (environment): a file of extra certificate
// authorities (PEM) that https transfers trust besides the system's own, so a
// private deployment or a test service with its own certificate can be
// reached with verification left on.
#include <string>

#include "winbase/export.h"

namespace winbase {
// The file's path when the setting names a readable regular file; empty when
// it is unset, empty, or names anything else.
WINBASE_API std::string ExtraCaFile();
}  // namespace winbase
