#pragma once
// Code pages. The ANSI code page of this platform is UTF-8, so every crossing
// between ANSI, UTF-8 and wide text is lossless. Wide text is wchar_t (UTF-32);
// UTF-16 appears only where bytes leave the process in a fixed layout.
#include <string>

#include "winbase/export.h"
#include "winbase/wintypes.h"

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_UTF8 65001u
#define CP_GB2312 936u

// Shaped like the Win32 calls: a length of -1 means "up to and including the
// NUL"; a destination size of 0 asks for the needed size. Returns the number of
// units written (or needed), 0 on failure (invalid input, too small a buffer).
WINBASE_API int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcBytes,
                                    wchar_t* dst, int dstChars);
WINBASE_API int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* src, int srcChars,
                                    char* dst, int dstBytes, const char* defaultChar,
                                    BOOL* usedDefault);

namespace winbase {
// Convenience forms used by our own code; invalid UTF-8 sequences become U+FFFD.
WINBASE_API std::wstring Utf8ToWide(const std::string& s);
// The `n` bytes at `s` into `out`, which keeps its storage when it has room.
WINBASE_API void Utf8ToWide(const char* s, size_t n, std::wstring* out);
WINBASE_API std::string WideToUtf8(const std::wstring& s);
WINBASE_API std::u16string WideToUtf16(const std::wstring& s);
WINBASE_API std::wstring Utf16ToWide(const std::u16string& s);
// Number of UTF-16 units the wide text takes (limits counted in UTF-16 units).
WINBASE_API size_t Utf16Length(const std::wstring& s);
}  // namespace winbase
