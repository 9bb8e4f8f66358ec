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
  va_list args;
  va_start(args, fmt);
  std::string line = winbase::FormatDebugLine("Drastelle", kLogSize, fmt, args);
  va_end(args);
  OutputDebugStringA(line.c_str());
}
