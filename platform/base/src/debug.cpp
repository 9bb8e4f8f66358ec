#include "winbase/debug.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "winbase/codepage.h"

namespace {
std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}
winbase::DebugSink& Sink() {
  static winbase::DebugSink s;
  return s;
}
}  // namespace

void OutputDebugStringA(const char* text) {
  if (!text) return;
  std::string line(text);
  {
    std::lock_guard<std::mutex> lk(SinkMutex());
    if (Sink()) Sink()(line);
  }
  if (std::getenv("TALVENOR_DEBUG_OUTPUT")) {
    std::fputs(text, stderr);
  }
}

void OutputDebugStringW(const wchar_t* text) {
  if (!text) return;
  OutputDebugStringA(winbase::WideToUtf8(text).c_str());
}

namespace winbase {
void SetDebugOutputSink(DebugSink sink) {
  std::lock_guard<std::mutex> lk(SinkMutex());
  Sink() = std::move(sink);
}
}  // namespace winbase
