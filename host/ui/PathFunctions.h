#pragma once
// The program folder and small path and text cutters used everywhere in the
// program. Every failure ends in an empty result.
#include <string>

// The folder of the running program with '/' separators and a trailing '/',
// the base every data path is built on. Worked out once per process.
std::wstring GetExeDirectory();
// Files the program writes live in the user's folders, never beside the
// program, whose folder may be read-only: settings in
// "$XDG_CONFIG_HOME/talvenor/<name>" (else ~/.config), data it keeps in
// "$XDG_DATA_HOME/talvenor/<name>" (else ~/.local/share). The folder is made
// when missing; empty when it cannot be. `formerly`, when given, is where an
// earlier version kept the file in the program folder ("config/x.ini"): it
// is copied over the first time, while there is none in the user's folder.
std::wstring GetUserSettingsPath(const wchar_t* name, const wchar_t* formerly = nullptr);
std::wstring GetUserDataPath(const wchar_t* name, const wchar_t* formerly = nullptr);
// Everything up to and including the last separator; the whole path when it
// has none. Backslashes come back as '/'.
std::wstring GetDirectoryPart(const wchar_t* path);
// The last path component without its extension.
std::wstring GetFileTitle(const wchar_t* path);
// The text between the first `begin` and the first `end` that follows it.
std::wstring ExtractBetween(const wchar_t* text, const wchar_t* begin, const wchar_t* end);
