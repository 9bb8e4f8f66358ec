#include "debug_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "Ostrel.h"
#include "text_utils.h"
#include "winbase/clock.h"
#include "winbase/codepage.h"
#include "winbase/debug.h"
#include "winbase/paths.h"
#include "winbase/process.h"

namespace ostrel {
namespace {

constexpr size_t kWorkSize = 102400;
constexpr size_t kPathSize = 260;

std::atomic<bool> g_debugMode{false};
std::atomic<bool> g_liveMode{false};

// The two chosen paths; the mutex makes the choice on a first line happen once
// however many threads log at that moment. Writes to the files take no lock.
std::mutex g_pathMutex;
char g_mainPath[kPathSize] = {0};
char g_roomPath[kPathSize] = {0};

const char* LevelText(int level) {
  static const char* kLevels[] = {"DEUBG", "INFO", "WARNING", "ERROR", "FATAL"};
  if (level < 0 || level > 4) return "UNKNOWN";
  return kLevels[level];
}

// "<Documents>\<program>\ZephalLog", created when missing; empty on failure.
std::string LogFolder() {
  char docs[MAX_PATH] = {0};
  if (!SHGetSpecialFolderPathA(nullptr, docs, CSIDL_PERSONAL, FALSE) || !docs[0])
    return std::string();
  std::string folder = std::string(docs) + "\\" + getProgramName();
  if (!PathFileExistsA(folder.c_str())) CreateDirectoryA(folder.c_str(), nullptr);
  std::string logs = folder + "\\" + "ZephalLog";
  if (!PathFileExistsA(logs.c_str())) CreateDirectoryA(logs.c_str(), nullptr);
  if (!PathFileExistsA(logs.c_str())) return std::string();
  return logs;
}

bool ChoosePath(char* slot, const std::string& namePart) {
  std::string folder = LogFolder();
  if (folder.empty()) return false;
  char path[kPathSize * 2];
  int n = std::snprintf(path, sizeof(path), "%s\\%s_%s.log", folder.c_str(), "ZephalLogFile",
                        namePart.c_str());
  if (n <= 0 || static_cast<size_t>(n) >= kPathSize) return false;
  std::memcpy(slot, path, static_cast<size_t>(n) + 1);
  return true;
}

std::string StampNow() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  char stamp[64];
  std::snprintf(stamp, sizeof(stamp), "%d-%02d-%02d_%02d.%02d.%02d.%03d", st.wYear, st.wMonth,
                st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  return stamp;
}

// Copies the chosen path (choosing it first when empty); empty on failure.
std::string MainPath() {
  std::lock_guard<std::mutex> lk(g_pathMutex);
  if (!g_mainPath[0]) ChoosePath(g_mainPath, StampNow());
  return g_mainPath;
}

std::string RoomPath() {
  std::lock_guard<std::mutex> lk(g_pathMutex);
  if (!g_roomPath[0]) {
    const char* id = COstrel::getUserRoomID();
    ChoosePath(g_roomPath, logRoomFileName(id ? id : ""));
  }
  return g_roomPath;
}

void AppendLine(const std::string& path, const char* line, size_t len) {
  if (path.empty()) return;
  FILE* f = winbase::OpenFile(path, "a");
  if (!f) return;
  std::fwrite(line, 1, len, f);
  std::fclose(f);
}

// Builds the line into `out`; returns its length, 0 when it did not fit.
size_t BuildLine(char* out, size_t size, int level, const char* tag, const char* message) {
  char stamp[64];
  formatLogTime(stamp, sizeof(stamp));
  int n = std::snprintf(out, size, "%s %s[%d:%d] <%s> %s %s\n", stamp, getProgramName().c_str(),
                        static_cast<int>(GetCurrentProcessId()),
                        static_cast<int>(GetCurrentThreadId()), LevelText(level), tag, message);
  if (n <= 0 || static_cast<size_t>(n) >= size) return 0;
  return static_cast<size_t>(n);
}

// Decodes the format and applies the arguments; false when the result is too long.
bool FormatMessage(const char* format, va_list args, std::unique_ptr<char[]>* out) {
  auto work = std::make_unique<char[]>(kWorkSize);
  std::memcpy(work.get(), format, std::strlen(format) + 1);
  percentDecodeFormat(work.get(), kWorkSize);
  auto text = std::make_unique<char[]>(kWorkSize);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::vsnprintf(text.get(), kWorkSize, work.get(), args);
#pragma GCC diagnostic pop
  if (n < 0 || static_cast<size_t>(n) >= kWorkSize) return false;
  *out = std::move(text);
  return true;
}

}  // namespace

void resetMainLogPath() {
  std::lock_guard<std::mutex> lk(g_pathMutex);
  g_mainPath[0] = '\0';
}

std::string logRoomFileName(const std::string& userRoomId) {
  return safePathComponent(userRoomId, "NoRoom");
}

}  // namespace ostrel

using namespace ostrel;

void ZephalDebugLog(ZephalLogLevel level, const char* tag, const char* format, ...) {
  if (!g_debugMode.load() || !tag || !format) return;
  if (std::strlen(format) >= kWorkSize) return;
  std::unique_ptr<char[]> message;
  va_list args;
  va_start(args, format);
  bool ok = FormatMessage(format, args, &message);
  va_end(args);
  if (!ok) return;
  constexpr size_t kLineSize = 1024000;
  auto line = std::make_unique<char[]>(kLineSize);
  size_t len = BuildLine(line.get(), kLineSize, level, tag, message.get());
  if (len == 0) return;
  AppendLine(MainPath(), line.get(), len);
  if (g_liveMode.load()) AppendLine(RoomPath(), line.get(), len);
}

void ZephalDebugLogW(ZephalLogLevel level, const wchar_t* tag, const wchar_t* format, ...) {
  if (!g_debugMode.load() || !tag || !format) return;
  if (winbase::Utf16Length(format) >= kWorkSize) return;
  std::string tagA = winbase::WideToUtf8(tag);
  std::string formatA = winbase::WideToUtf8(format);
  if (formatA.size() >= kWorkSize) return;
  // The wide format's conversions apply to wide arguments; format in wide
  // characters after decoding, then convert the result.
  auto work = std::make_unique<char[]>(kWorkSize);
  std::memcpy(work.get(), formatA.c_str(), formatA.size() + 1);
  percentDecodeFormat(work.get(), kWorkSize);
  std::wstring decoded = winbase::Utf8ToWide(work.get());
  std::unique_ptr<wchar_t[]> text(new wchar_t[kWorkSize]);
  va_list args;
  va_start(args, format);
  int n = std::vswprintf(text.get(), kWorkSize, decoded.c_str(), args);
  va_end(args);
  if (n < 0 || static_cast<size_t>(n) >= kWorkSize) return;
  std::string message = winbase::WideToUtf8(text.get());
  // Lines longer than the wide variant's line buffer are dropped whole.
  constexpr size_t kLineSize = 10240;
  char line[kLineSize];
  size_t len = BuildLine(line, kLineSize, level, tagA.c_str(), message.c_str());
  if (len == 0) return;
  OutputDebugStringA(line);
  AppendLine(MainPath(), line, len);
}

void COstrel::setDebugMode(bool on) { g_debugMode.store(on); }

bool COstrel::getDebugMode() { return g_debugMode.load(); }

void COstrel::setStartLiveMode(bool on) {
  g_liveMode.store(on);
  if (!on) {
    std::lock_guard<std::mutex> lk(g_pathMutex);
    g_roomPath[0] = '\0';
  }
}

char* COstrel::getStartLiveLogFilePath() { return g_roomPath; }
