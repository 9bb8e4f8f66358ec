#pragma once
// The calling thread's last error, as the system keeps it: every call of the
// layer that fails says why here, and callers read it right after the call.
#include "winbase/export.h"
#include "winbase/wintypes.h"

#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_BAD_FORMAT 11u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_NOT_ENOUGH_QUOTA 1816u
#define ERROR_FILE_CORRUPT 1392u

WINBASE_API DWORD GetLastError();
WINBASE_API void SetLastError(DWORD code);
