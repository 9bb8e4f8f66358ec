#include "chat_log.h"

#include <cstdarg>
#include <cstdio>

namespace quibrel {

void chatLog(ZephalLogLevel level, const char* tag, const char* format, ...) {
  char line[10240];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof(line), format, ap);
  va_end(ap);
  ZephalDebugLog(level, tag, "%s", line);
}

}  // namespace quibrel
