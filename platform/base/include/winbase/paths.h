#pragma once
// Paths, known folders and files. The system builds Windows paths ("a\\b");
// every function here accepts both separators.
#include <cstdio>
#include <string>

#include "winbase/export.h"
#include "winbase/wintypes.h"

// Shell folder ids the system asks for.
#define CSIDL_PERSONAL 0x0005
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c

#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_NORMAL 0x80u

WINBASE_API BOOL SHGetSpecialFolderPathA(void* hwnd, char* path, int csidl, BOOL create);
WINBASE_API DWORD GetTempPathA(DWORD size, char* buf);
// The same folder as UTF-16/32 wide text: the characters written without the
// terminator, or the size needed with it when `size` is too small.
WINBASE_API DWORD GetTempPathW(DWORD size, wchar_t* buf);
WINBASE_API BOOL CreateDirectoryA(const char* path, void* security);
// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_NORMAL for anything
// else that exists, INVALID_FILE_ATTRIBUTES (GetLastError: ERROR_FILE_NOT_FOUND
// or ERROR_PATH_NOT_FOUND) when the path names nothing.
WINBASE_API DWORD GetFileAttributesA(const char* path);
WINBASE_API DWORD GetFileAttributesW(LPCWSTR path);
WINBASE_API BOOL PathFileExistsA(const char* path);
WINBASE_API BOOL DeleteFileA(const char* path);

namespace winbase {

// Documents: what the teacher saves. LocalAppData: data the program keeps
// ($XDG_DATA_HOME). Config: settings it writes ($XDG_CONFIG_HOME). State: its
// logs and crash reports ($XDG_STATE_HOME). Program: its own read-only folder.
enum class KnownFolder { Documents, LocalAppData, Temp, Program, Config, State };

// Known folders come from the XDG/HOME variables so tests can redirect them.
// Documents is $XDG_DOCUMENTS_DIR, else the user's choice in
// $XDG_CONFIG_HOME/user-dirs.dirs, else $HOME/Documents.
WINBASE_API std::string GetKnownFolder(KnownFolder f);

// The program's own folder under a user folder ("<Config>/talvenor",
// "<LocalAppData>/talvenor", "<State>/talvenor"): everything the program
// writes lives there, never beside the program. Created (mode 0700) when
// missing; empty when it cannot be. Not for Documents, Temp or Program.
WINBASE_API std::string ProgramUserFolder(KnownFolder f);

// Turns a system path into a native one: "\\" becomes "/", and a component
// that does not exist falls back to a case-insensitive match in its folder.
WINBASE_API std::string NativePath(const std::string& path);

// fopen over a system path.
WINBASE_API FILE* OpenFile(const std::string& path, const char* mode);

// Creates the folder and its missing parents; true when it exists afterwards.
WINBASE_API bool CreateFolders(const std::string& path);

// True when `name` can stand as one path component taken from outside the
// process: non-empty, bounded, no separators, not "." or "..", no control
// characters and none of the characters a Windows file name forbids.
WINBASE_API bool IsSafePathComponent(const std::string& name, size_t maxLen = 128);

}  // namespace winbase
