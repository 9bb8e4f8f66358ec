#include "debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
// however many threads log at that moment.
std::mutex g_pathMutex;
char g_mainPath[kPathSize] = {0};
char g_roomPath[kPathSize] = {0};

// A log file kept open for appending between lines: opening and closing it
// for every line cost more than the line. Each line is one write(2) on an
// O_APPEND descriptor, so lines of several threads or processes never mix
// and a crash loses none that was logged.
struct OpenLog {
  std::mutex m;
  std::string path;  // the chosen path `fd` was opened for
  int fd = -1;
  // Lines that could not be written (a full or read-only disk), and the
  // stamps of the first and the last of them: the file says so once it
  // takes a line again.
  size_t lost = 0;
  std::string lostFrom, lostTo;

  void CloseLocked() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    path.clear();
  }
};

// Never destroyed: threads may still log while the program exits.
OpenLog& g_mainFile = *new OpenLog();
OpenLog& g_roomFile = *new OpenLog();
OpenLog& g_warningFile = *new OpenLog();

const char* LevelText(int level) {
  static const char* kLevels[] = {"DEUBG", "INFO", "WARNING", "ERROR", "FATAL"};
  if (level < 0 || level > 4) return "UNKNOWN";
  return kLevels[level];
}

// What the first run of this version moved from where earlier versions kept
// their logs; written into the log before its first line.
std::mutex g_movedMutex;
std::string g_movedNote;

// Moves the folder `from` to `to`: whole when `to` is not there yet (copied
// and removed across file systems), else entry by entry where `to` has no
// entry of that name. Returns how many entries went; -1 when `from` was not there.
int MoveFolder(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(from, ec)) return -1;
  int moved = 0;
  if (!fs::exists(to, ec)) {
    fs::rename(from, to, ec);
    if (!ec) return 1;
    ec.clear();
    fs::create_directories(to, ec);
  }
  for (const auto& e : fs::directory_iterator(from, ec)) {
    const fs::path target = fs::path(to) / e.path().filename();
    std::error_code one;
    if (fs::exists(target, one)) continue;
    fs::rename(e.path(), target, one);
    if (one) {
      one.clear();
      fs::copy(e.path(), target, fs::copy_options::recursive, one);
      if (one) continue;
      fs::remove_all(e.path(), one);
    }
    ++moved;
  }
  fs::remove(from, ec);  // only when it is empty now
  return moved;
}

// Earlier versions kept the logs and the crash reports in the documents
// folder ("<Documents>/<program>/ZephalLog", "ZephalCrashLog"); they belong
// with the program's state. Looked for whenever a main file is chosen (the
// first line of a run or of a session), so the first run that finds them
// moves them; the note goes before that file's first line.
void MoveOldLogFolders(const std::string& stateFolder) {
  char docs[MAX_PATH] = {0};
  if (!SHGetSpecialFolderPathA(nullptr, docs, CSIDL_PERSONAL, FALSE) || !docs[0]) return;
  const std::string old = winbase::NativePath(std::string(docs) + "/" + getProgramName());
  std::string note;
  for (const char* name : {"ZephalLog", "ZephalCrashLog"}) {
    const std::string from = old + "/" + name, to = stateFolder + "/" + name;
    const int moved = MoveFolder(from, to);
    if (moved < 0) continue;
    note += (note.empty() ? "" : "; ") + std::string("moved the old log folder ") + from + " to " +
            to +
            (std::filesystem::exists(from) ? " (some entries stayed: their names were taken)" : "");
  }
  std::error_code ec;
  std::filesystem::remove(old, ec);  // only when nothing else is kept there
  std::lock_guard<std::mutex> lk(g_movedMutex);
  g_movedNote = note;
}

// "<State>/talvenor/ZephalLog", created when missing (the old folders moved
// in first when `moveOld`); empty on failure.
std::string LogFolder(bool moveOld) {
  const std::string state = winbase::ProgramUserFolder(winbase::KnownFolder::State);
  if (state.empty()) return std::string();
  if (moveOld) MoveOldLogFolders(state);
  std::string logs = state + "\\" + "ZephalLog";
  if (!PathFileExistsA(logs.c_str())) CreateDirectoryA(logs.c_str(), nullptr);
  if (!PathFileExistsA(logs.c_str())) return std::string();
  return logs;
}

bool ChoosePath(char* slot, const std::string& namePart, bool moveOld) {
  std::string folder = LogFolder(moveOld);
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
  if (!g_mainPath[0]) ChoosePath(g_mainPath, StampNow(), true);
  return g_mainPath;
}

std::string RoomPath() {
  std::lock_guard<std::mutex> lk(g_pathMutex);
  if (!g_roomPath[0]) {
    const char* id = COstrel::getUserRoomID();
    ChoosePath(g_roomPath, logRoomFileName(id ? id : ""), false);
  }
  return g_roomPath;
}

// Opens the file at `path` for appending; false when it cannot be opened.
bool OpenLocked(OpenLog& file, const std::string& path) {
  file.fd =
      ::open(winbase::NativePath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (file.fd < 0) return false;
  file.path = path;
  return true;
}

// The time stamp a built line begins with (date and time: up to its second blank).
std::string LineStamp(const char* line, size_t len) {
  const std::string_view text(line, len);
  const size_t date = text.find(' ');
  const size_t time = date == std::string_view::npos ? date : text.find(' ', date + 1);
  return std::string(text.substr(0, time == std::string_view::npos ? 0 : time));
}

// Writes the whole line with one write(2), or nothing: what a full disk let
// through of it is cut off again, so the file never holds a torn line.
bool WriteWhole(int fd, const char* line, size_t len) {
  struct stat st;
  const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
  for (;;) {
    const ssize_t n = ::write(fd, line, len);
    if (n == static_cast<ssize_t>(len)) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n > 0 && before >= 0 && ::ftruncate(fd, before) != 0) {
      // Nothing more to be done about it: the next line starts on a line of
      // its own at least.
      (void)!::write(fd, "\n", 1);
    }
    return false;
  }
}

void CountLost(OpenLog& file, const char* line, size_t len) {
  const std::string stamp = LineStamp(line, len);
  if (file.lost++ == 0) file.lostFrom = stamp;
  file.lostTo = stamp;
}

std::string BuildLine(size_t limit, int level, const char* rawTag, const char* rawMessage);

// Once the file takes lines again, it first says which it did not take.
bool WriteLostNote(OpenLog& file) {
  if (file.lost == 0) return true;
  char text[160];
  std::snprintf(text, sizeof(text), "could not write %zu lines from %s to %s", file.lost,
                file.lostFrom.c_str(), file.lostTo.c_str());
  const std::string note = BuildLine(kWorkSize, ZEPHAL_LOG_WARNING, "OSTREL-LOG:", text);
  if (!WriteWhole(file.fd, note.data(), note.size())) return false;
  file.lost = 0;
  return true;
}

// Appends `line` to the file at `path`, opened again when the path has changed
// or the open file has been removed meanwhile (its next line makes it anew).
// A file the line would take past `bound` bytes is first set aside as
// "<file>.1" and begun anew. A line that cannot be written is counted.
void AppendLine(OpenLog& file, const std::string& path, const char* line, size_t len,
                size_t bound = kMaxLogFileBytes) {
  std::lock_guard<std::mutex> lk(file.m);
  if (path.empty()) return CountLost(file, line, len);
  struct stat st;
  if (file.fd >= 0 && (file.path != path || ::fstat(file.fd, &st) != 0 || st.st_nlink == 0))
    file.CloseLocked();
  if (file.fd < 0) {
    if (!OpenLocked(file, path)) return CountLost(file, line, len);
    if (::fstat(file.fd, &st) != 0) st.st_size = 0;
  }
  if (st.st_size > 0 && uint64_t(st.st_size) + len > bound) {
    const std::string native = winbase::NativePath(path);
    ::rename(native.c_str(), (native + ".1").c_str());
    file.CloseLocked();
    if (!OpenLocked(file, path)) return CountLost(file, line, len);
  }
  if (!WriteLostNote(file) || !WriteWhole(file.fd, line, len)) CountLost(file, line, len);
}

// Appends a warning's line to the warnings file of the main file at `mainPath`.
void AppendWarning(const std::string& mainPath, const std::string& line) {
  const size_t slash = mainPath.rfind('\\');
  if (slash == std::string::npos) return;
  const std::string folder = mainPath.substr(0, slash) + "\\Warnings";
  if (!PathFileExistsA(folder.c_str())) CreateDirectoryA(folder.c_str(), nullptr);
  AppendLine(g_warningFile, folder + mainPath.substr(slash), line.data(), line.size(),
             kMaxWarningFileBytes);
}

// Appends a built line to the main file, and to the warnings file when its
// level is a warning or worse.
void AppendToMain(int level, const std::string& line) {
  const std::string path = MainPath();
  std::string moved;
  {
    std::lock_guard<std::mutex> lk(g_movedMutex);
    moved.swap(g_movedNote);
  }
  if (!moved.empty()) {
    const std::string note = BuildLine(kWorkSize, ZEPHAL_LOG_INFO, "OSTREL-LOG:", moved.c_str());
    AppendLine(g_mainFile, path, note.data(), note.size());
  }
  AppendLine(g_mainFile, path, line.data(), line.size());
  if (level >= ZEPHAL_LOG_WARNING && level <= ZEPHAL_LOG_FATAL) AppendWarning(path, line);
}

// Characters of two or three bytes in UTF-8 that a log line shows by their
// code: the C1 controls and the line and paragraph separators, where some
// viewers and editors break a line; the controls of the writing direction,
// with which a nickname or a file name turns the rest of its line around
// ("<ERROR>" read as "<RORRE>", "fdp.exe" as "exe.pdf"); and the invisible
// characters that make one name look like another.
bool ShownByCode(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200B || (c >= 0x200D && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// The lead bytes of those characters: lines without them are not looked at
// closer.
bool MayLeadShownByCode(unsigned char c) {
  return c == 0xC2 || c == 0xD8 || c == 0xE2 || c == 0xEF;
}

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// The character of two or three bytes at `at` when it is shown by its code
// (its length in `*len`), else 0. Bytes cut short are no character.
char32_t ShownByCodeAt(const std::string& text, size_t at, size_t* len) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const size_t left = text.size() - at;
  if (!MayLeadShownByCode(b(0))) return 0;
  char32_t c = 0;
  if (b(0) < 0xE0) {
    if (left < 2 || !IsContinuationByte(b(1))) return 0;
    c = char32_t(b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    *len = 2;
  } else {
    if (left < 3 || !IsContinuationByte(b(1)) || !IsContinuationByte(b(2))) return 0;
    c = char32_t(b(0) & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    *len = 3;
  }
  return ShownByCode(c) ? c : 0;
}

}  // namespace

std::string escapeLogText(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t len = 0;
    if (const char32_t code = ShownByCodeAt(text, i, &len)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
      i += len - 1;
      continue;
    }
    if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
        break;
    }
  }
  return out;
}

namespace {

bool NeedsEscape(const char* text) {
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || MayLeadShownByCode(c)) return true;
  }
  return false;
}

// `text` itself when it has nothing to escape, else its escaped form kept in `copy`.
const char* Escaped(const char* text, std::string* copy) {
  if (!NeedsEscape(text)) return text;
  *copy = escapeLogText(text);
  return copy->c_str();
}

// The line of a message; empty when it would have `limit` characters or more.
// Built in a buffer of the line's own size: a line costs what it holds.
// The tag and the message are written with their control characters escaped:
// whatever a caller passes (a nickname, a reply, a file name), it stays on its
// own line and cannot start a line of its own.
std::string BuildLine(size_t limit, int level, const char* rawTag, const char* rawMessage) {
  // Most lines hold nothing to escape: they are not copied for it.
  std::string tagCopy, messageCopy;
  const char* tag = Escaped(rawTag, &tagCopy);
  const char* message = Escaped(rawMessage, &messageCopy);
  char stamp[64];
  formatLogTime(stamp, sizeof(stamp));
  // The program's file does not change while it runs; reading its name costs
  // a system call, once.
  static const std::string& program = *new std::string(getProgramName());
  auto format = [&](char* out, size_t size) {
    return std::snprintf(out, size, "%s %s[%d:%d] <%s> %s %s\n", stamp, program.c_str(),
                         static_cast<int>(GetCurrentProcessId()),
                         static_cast<int>(GetCurrentThreadId()), LevelText(level), tag, message);
  };
  char small[2048];
  int n = format(small, sizeof(small));
  if (n <= 0 || static_cast<size_t>(n) >= limit) return std::string();
  if (static_cast<size_t>(n) < sizeof(small)) return std::string(small, static_cast<size_t>(n));
  std::string line(static_cast<size_t>(n), '\0');
  format(line.data(), line.size() + 1);
  return line;
}

// Decodes the format and applies the arguments; false when the result is too
// long (kWorkSize characters or more). The format is shorter than kWorkSize.
bool FormatMessage(const char* format, va_list args, std::string* out) {
  std::vector<char> work(format, format + std::strlen(format) + 1);
  percentDecodeFormat(work.data(), work.size());
  va_list again;
  va_copy(again, args);
  char small[2048];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::vsnprintf(small, sizeof(small), work.data(), args);
  bool ok = n >= 0 && static_cast<size_t>(n) < kWorkSize;
  if (ok && static_cast<size_t>(n) < sizeof(small)) {
    out->assign(small, static_cast<size_t>(n));
  } else if (ok) {
    out->assign(static_cast<size_t>(n), '\0');
    std::vsnprintf(out->data(), out->size() + 1, work.data(), again);
  }
#pragma GCC diagnostic pop
  va_end(again);
  return ok;
}

// ---- lines handed off

// The lines of a thread that must not wait for the disk (the window's) are
// handed to the log's own thread, which writes them in the order they came:
// such a thread takes no file's lock and makes no file system call for a
// line, whatever another thread is writing or however long a write takes.
// Lines past kHandedOffBytes waiting are left out, counted, and said so.
constexpr size_t kHandedOffBytes = size_t(4) << 20;

thread_local bool t_handsOff = false;

struct HandedLine {
  int level;
  bool live;
  std::string line;
};

struct HandOff {
  std::mutex m;
  std::condition_variable more, drained;
  std::deque<HandedLine> lines;
  size_t bytes = 0;
  bool writing = false;
  bool started = false;
  // Lines left out while too many waited: said in the main file before the
  // next line written there.
  size_t leftOut = 0;
  std::string leftOutFrom, leftOutTo;
};

// Never destroyed: threads may still log while the program exits.
HandOff& g_handOff = *new HandOff();

void WriteHanded(const HandedLine& l) {
  AppendToMain(l.level, l.line);
  if (l.live) AppendLine(g_roomFile, RoomPath(), l.line.data(), l.line.size());
}

void RunHandOff() {
  std::unique_lock<std::mutex> lk(g_handOff.m);
  for (;;) {
    g_handOff.more.wait(lk, [] { return !g_handOff.lines.empty(); });
    HandedLine l = std::move(g_handOff.lines.front());
    g_handOff.lines.pop_front();
    g_handOff.bytes -= l.line.size();
    size_t leftOut = 0;
    std::string from, to;
    std::swap(leftOut, g_handOff.leftOut);
    from.swap(g_handOff.leftOutFrom);
    to.swap(g_handOff.leftOutTo);
    g_handOff.writing = true;
    lk.unlock();
    if (leftOut > 0) {
      char text[160];
      std::snprintf(text, sizeof(text), "left out %zu lines of the window's thread from %s to %s",
                    leftOut, from.c_str(), to.c_str());
      AppendToMain(ZEPHAL_LOG_WARNING,
                   BuildLine(kWorkSize, ZEPHAL_LOG_WARNING, "OSTREL-LOG:", text));
    }
    WriteHanded(l);
    lk.lock();
    g_handOff.writing = false;
    if (g_handOff.lines.empty()) g_handOff.drained.notify_all();
  }
}

void HandLine(int level, std::string line, bool live) {
  std::lock_guard<std::mutex> lk(g_handOff.m);
  if (g_handOff.bytes + line.size() > kHandedOffBytes) {
    const std::string stamp = LineStamp(line.data(), line.size());
    if (g_handOff.leftOut++ == 0) g_handOff.leftOutFrom = stamp;
    g_handOff.leftOutTo = stamp;
    return;
  }
  if (!g_handOff.started) {
    g_handOff.started = true;
    std::thread(RunHandOff).detach();
  }
  g_handOff.bytes += line.size();
  g_handOff.lines.push_back(HandedLine{level, live, std::move(line)});
  g_handOff.more.notify_one();
}

// A built line to its files: written here, or handed off.
void WriteOrHand(int level, std::string line, bool live) {
  if (t_handsOff) return HandLine(level, std::move(line), live);
  AppendToMain(level, line);
  if (live) AppendLine(g_roomFile, RoomPath(), line.data(), line.size());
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
  std::string message;
  va_list args;
  va_start(args, format);
  bool ok = FormatMessage(format, args, &message);
  va_end(args);
  if (!ok) return;
  constexpr size_t kLineSize = 1024000;
  std::string line = BuildLine(kLineSize, level, tag, message.c_str());
  if (line.empty()) return;
  WriteOrHand(level, std::move(line), g_liveMode.load());
}

void ZephalDebugLogW(ZephalLogLevel level, const wchar_t* tag, const wchar_t* format, ...) {
  if (!g_debugMode.load() || !tag || !format) return;
  if (winbase::Utf16Length(format) >= kWorkSize) return;
  std::string tagA = winbase::WideToUtf8(tag);
  std::string formatA = winbase::WideToUtf8(format);
  if (formatA.size() >= kWorkSize) return;
  // The wide format's conversions apply to wide arguments; format in wide
  // characters after decoding, then convert the result.
  std::vector<char> work(formatA.c_str(), formatA.c_str() + formatA.size() + 1);
  percentDecodeFormat(work.data(), work.size());
  std::wstring decoded = winbase::Utf8ToWide(work.data());
  std::unique_ptr<wchar_t[]> text(new wchar_t[kWorkSize]);
  va_list args;
  va_start(args, format);
  int n = std::vswprintf(text.get(), kWorkSize, decoded.c_str(), args);
  va_end(args);
  if (n < 0 || static_cast<size_t>(n) >= kWorkSize) return;
  std::string message = winbase::WideToUtf8(text.get());
  // Lines longer than the wide variant's line buffer are dropped whole.
  constexpr size_t kLineSize = 10240;
  std::string line = BuildLine(kLineSize, level, tagA.c_str(), message.c_str());
  if (line.empty()) return;
  OutputDebugStringA(line.c_str());
  WriteOrHand(level, std::move(line), false);
}

std::string OstrelCutForLog(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = maxBytes;
  while (end > 0 && IsContinuationByte(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end) + "... (" + std::to_string(text.size()) + " bytes)";
}

void COstrel::handOffDebugLogOfThisThread(bool on) { t_handsOff = on; }

bool COstrel::flushDebugLog(int timeoutMs) {
  std::unique_lock<std::mutex> lk(g_handOff.m);
  return g_handOff.drained.wait_for(lk, std::chrono::milliseconds(timeoutMs), [] {
    return g_handOff.lines.empty() && !g_handOff.writing;
  });
}

void COstrel::setDebugMode(bool on) { g_debugMode.store(on); }

bool COstrel::getDebugMode() { return g_debugMode.load(); }

void COstrel::setStartLiveMode(bool on) {
  g_liveMode.store(on);
  if (!on) {
    {
      std::lock_guard<std::mutex> lk(g_pathMutex);
      g_roomPath[0] = '\0';
    }
    std::lock_guard<std::mutex> lk(g_roomFile.m);
    g_roomFile.CloseLocked();
  }
}

char* COstrel::getStartLiveLogFilePath() { return g_roomPath; }
