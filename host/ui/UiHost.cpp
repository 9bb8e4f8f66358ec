/*
 * Keeps two process-wide atomic pointers, the log sink and the main window, which setters exchange
 * and readers load on each use. Neither is owned here, so both must outlive their use.
 */
#include "UiHost.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {
std::atomic<UiLogSink> g_logSink{nullptr};
std::atomic<IUiMainWindow*> g_mainWindow{nullptr};
}  // namespace

UiLogSink SetUiLogSink(UiLogSink sink) { return g_logSink.exchange(sink); }

void UiLog(UiLogLevel level, const char* tag, const char* format, ...) {
  UiLogSink sink = g_logSink.load();
  if (!sink || !format) return;
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the writing pass needs this copy. A length of 5 allocates
  // 6 bytes, NUL included.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length >= 0) {
    std::vector<char> line(size_t(length) + 1);
    std::vsnprintf(line.data(), line.size(), format, again);
    sink(level, tag ? tag : "", line.data());
  }
  va_end(again);
}

IUiMainWindow* SetUiMainWindow(IUiMainWindow* window) { return g_mainWindow.exchange(window); }

IUiMainWindow* GetUiMainWindow() { return g_mainWindow.load(); }

CWnd* UiMainWindow() {
  IUiMainWindow* window = g_mainWindow.load();
  return window ? window->GetMainWindow() : nullptr;
}
