#pragma once
// Turning a name that comes from outside the process into one path component.
#include <cstddef>
#include <string>

#include "winbase/export.h"

namespace winbase {

// `name` cut to `maxLen` bytes with separators, control characters and the
// characters a Windows file name forbids replaced by "_"; "." and ".." become
// "_"; `fallback` when `name` is empty. The result always passes
// IsSafePathComponent (for a non-empty fallback).
WINBASE_API std::string MakeSafePathComponent(const std::string& name, const char* fallback,
                                              size_t maxLen = 64);

}  // namespace winbase
