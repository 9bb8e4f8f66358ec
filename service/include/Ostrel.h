#pragma once
// Public interface of the service client core.
#include <cstdint>

#if defined(OSTREL_BUILD)
#define OSTREL_API __attribute__((visibility("default")))
#else
#define OSTREL_API
#endif

enum ZephalLogLevel {
  ZEPHAL_LOG_DEBUG = 0,
  ZEPHAL_LOG_INFO = 1,
  ZEPHAL_LOG_WARNING = 2,
  ZEPHAL_LOG_ERROR = 3,
  ZEPHAL_LOG_FATAL = 4,
};

// The one logger of the system. Writes nothing until debug mode is on. Pass
// variable text through "%s", never as the format itself.
OSTREL_API void ZephalDebugLog(ZephalLogLevel level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
OSTREL_API void ZephalDebugLogW(ZephalLogLevel level, const wchar_t* tag, const wchar_t* format,
                                ...);

class OSTREL_API COstrel {
 public:
  // Log switches.
  static void setDebugMode(bool on);
  static bool getDebugMode();
  // Live mode adds the per-room log file; switching it off forgets that file's path.
  static void setStartLiveMode(bool on);
  static char* getStartLiveLogFilePath();
};
