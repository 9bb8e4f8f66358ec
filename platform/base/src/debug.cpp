/*
 * Sends debug text to an optional sink and, when an environment variable is set, to stderr as
 * well. Wide text is converted and takes the same path as narrow text. FormatDebugLine only builds
 * a stamped line and sends nothing itself, so its caller passes the result on.
 */
#include "winbase/debug.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "winbase/clock.h"
#include "winbase/codepage.h"
#include "winbase/process.h"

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
    // The sink runs with the mutex held, so it must not call OutputDebugStringA or
    // SetDebugOutputSink, which would lock it again.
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

std::string FormatDebugLine(const char* name, size_t size, const char* format, va_list args) {
  if (!format || size < 2) return std::string();
  std::string message(size, '\0');
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(message.data(), size, format, args);
#pragma GCC diagnostic pop
  message.resize(std::char_traits<char>::length(message.c_str()));
  SYSTEMTIME st;
  GetLocalTime(&st);
  char prefix[128];
  std::snprintf(prefix, sizeof(prefix), "%d-%02d-%02d %02d:%02d:%02d.%03d %s[%d:%d] ", st.wYear,
                st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds,
                name ? name : "", static_cast<int>(GetCurrentProcessId()),
                static_cast<int>(GetCurrentThreadId()));
  std::string line = prefix + message;
  // The prefix counts towards the limit: size 10 leaves 8 characters plus the newline, and one
  // place for a terminator.
  if (line.size() > size - 2) line.resize(size - 2);
  line.push_back('\n');
  return line;
}

void SetDebugOutputSink(DebugSink sink) {
  std::lock_guard<std::mutex> lk(SinkMutex());
  Sink() = std::move(sink);
}
}  // namespace winbase
