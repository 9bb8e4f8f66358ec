/*
 * Reports no version: zeroes whichever outputs are given and returns false.
 */
#include "winbase/version.h"

namespace winbase {
bool GetOSVersion(DWORD* major, DWORD* minor) {
  if (major) *major = 0;
  if (minor) *minor = 0;
  return false;
}
}  // namespace winbase
