#pragma once
// The program folder and small path and text cutters used everywhere in the
// program. Every failure ends in an empty result.
#include <string>

// The folder of the running program with '/' separators and a trailing '/',
// the base every data path is built on. Worked out once per process.
std::wstring GetExeDirectory();
// Everything up to and including the last separator; the whole path when it
// has none. Backslashes come back as '/'.
std::wstring GetDirectoryPart(const wchar_t* path);
// The last path component without its extension.
std::wstring GetFileTitle(const wchar_t* path);
// The text between the first `begin` and the first `end` that follows it.
std::wstring ExtractBetween(const wchar_t* text, const wchar_t* begin, const wchar_t* end);
