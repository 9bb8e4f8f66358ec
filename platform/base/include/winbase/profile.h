#pragma once
// Private profile (ini) strings. Files are read and written whole under one
// process-wide lock; keys and sections match case-insensitively.
#include "winbase/export.h"
#include "winbase/wintypes.h"

WINBASE_API DWORD GetPrivateProfileStringA(const char* section, const char* key,
                                           const char* defaultValue, char* out, DWORD size,
                                           const char* file);
WINBASE_API UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                                       const char* file);
// A null key removes the section, a null value removes the key.
WINBASE_API BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                            const char* file);

// Wide forms: the texts cross to the file in the ANSI code page; `size` and
// the result count wide characters.
WINBASE_API DWORD GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key,
                                           const wchar_t* defaultValue, wchar_t* out, DWORD size,
                                           const wchar_t* file);
WINBASE_API UINT GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, int defaultValue,
                                       const wchar_t* file);
WINBASE_API BOOL WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key,
                                            const wchar_t* value, const wchar_t* file);
