#include "chat_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace quibrel {

void chatLog(ZephalLogLevel level, const char* tag, const char* format, ...) {
  // Formatted whole: a line is never cut short here (the logger drops one
  // that is too long for it whole, it does not write part of it).
  char small[2048];
  va_list ap, again;
  va_start(ap, format);
  va_copy(again, ap);
  const int n = std::vsnprintf(small, sizeof(small), format, ap);
  va_end(ap);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(n) < sizeof(small)) {
    va_end(again);
    ZephalDebugLog(level, tag, "%s", small);
    return;
  }
  std::string line(static_cast<size_t>(n), '\0');
  std::vsnprintf(line.data(), line.size() + 1, format, again);
  va_end(again);
  ZephalDebugLog(level, tag, "%s", line.c_str());
}

}  // namespace quibrel
