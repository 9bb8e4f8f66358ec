#pragma once
#include <functional>
#include <string>

#include "winbase/export.h"

// Debugger output: goes to a sink a test can install, and to stderr when the
// environment variable TALVENOR_DEBUG_OUTPUT is set.
WINBASE_API void OutputDebugStringA(const char* text);
WINBASE_API void OutputDebugStringW(const wchar_t* text);

#include <cstdarg>
#include <cstddef>

namespace winbase {
// One line of a library's own debugger log: "<local time with milliseconds>
// <name>[pid:tid] <text>\n", the text formatted from `format` and cut (never
// dropped) so the whole line fits in `size` bytes with its NUL.
WINBASE_API std::string FormatDebugLine(const char* name, size_t size, const char* format,
                                        va_list args);

using DebugSink = std::function<void(const std::string&)>;
// Installs (or, with an empty function, removes) the process-wide sink.
WINBASE_API void SetDebugOutputSink(DebugSink sink);
}  // namespace winbase
