#pragma once
// Internal side of the logger: the session teardown and the per-room file name.
#include <string>

namespace ostrel {

// Forgets the main log path: the next line starts a new main file.
void resetMainLogPath();

// Per-room file name part for a user-room id from the server: one safe path component.
std::string logRoomFileName(const std::string& userRoomId);

// `text` as a log line holds it: control characters (C0, DEL and the C1 range
// in UTF-8) become "\n", "\r", "\t", "\xhh" or "\u00hh", the line and
// paragraph separators (U+2028, U+2029) "\u2028" and "\u2029"; nothing else
// changes.
std::string escapeLogText(const std::string& text);

// A log file that a line would take past this size is renamed to "<file>.1"
// (the one before it, if any, is dropped) and a new file is begun: a run's
// log takes at most twice this on disk, whatever is logged.
constexpr size_t kMaxLogFileBytes = size_t(32) << 20;

}  // namespace ostrel
