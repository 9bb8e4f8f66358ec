#pragma once
#include <functional>
#include <string>

#include "winbase/export.h"

// Debugger output: goes to a sink a test can install, and to stderr when the
// environment variable TALVENOR_DEBUG_OUTPUT is set.
WINBASE_API void OutputDebugStringA(const char* text);
WINBASE_API void OutputDebugStringW(const wchar_t* text);

namespace winbase {
using DebugSink = std::function<void(const std::string&)>;
// Installs (or, with an empty function, removes) the process-wide sink.
WINBASE_API void SetDebugOutputSink(DebugSink sink);
}  // namespace winbase
