#pragma once
// Public interface of the whiteboard and screen-annotation library.

#if defined(DRASTELLE_BUILD)
#define DRASTELLE_API __attribute__((visibility("default")))
#else
#define DRASTELLE_API
#endif

// The library's logger: printf-style; every call writes one line with a time
// stamp, the process and thread ids and the text to the debugger output.
DRASTELLE_API void DrastelleDebugLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
