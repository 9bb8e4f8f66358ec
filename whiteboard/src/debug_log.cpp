#include <cstdarg>
#include <cstdio>

#include "Drastelle.h"
#include "winbase/clock.h"
#include "winbase/debug.h"
#include "winbase/process.h"

namespace {
constexpr size_t kLogSize = 10240;
}

void DrastelleDebugLog(const char* fmt, ...) {
  if (!fmt) return;
  // A message longer than the buffer is cut, not dropped: the start of a line
  // tells more than no line.
  char message[kLogSize];
  va_list args;
  va_start(args, fmt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(message, sizeof(message), fmt, args);
#pragma GCC diagnostic pop
  va_end(args);
  SYSTEMTIME st;
  GetLocalTime(&st);
  char stamp[64];
  std::snprintf(stamp, sizeof(stamp), "%d-%02d-%02d %02d:%02d:%02d.%03d", st.wYear, st.wMonth,
                st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  char line[kLogSize];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
  std::snprintf(line, sizeof(line), "%s Drastelle[%d:%d] %s\n", stamp,
                static_cast<int>(GetCurrentProcessId()), static_cast<int>(GetCurrentThreadId()),
                message);
#pragma GCC diagnostic pop
  OutputDebugStringA(line);
}
