#pragma once
// What the tool function files share among themselves.
#include <cstddef>
#include <ctime>
#include <string>

namespace tools_detail {

inline constexpr const char* kTag = "ToolsFunction";

// Copies `text` and its NUL into `out` when both fit `size`; otherwise logs
// the refusal under `function` and returns false with `out` untouched.
bool CopyIfFits(char* out, size_t size, const std::string& text, const char* function);

// printf into a string of any length.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Seconds since 1970 (the pinned value in tests).
time_t NowSeconds();

// Wide text in the ANSI code page; empty for null.
std::string ToAnsi(const wchar_t* text);

}  // namespace tools_detail
