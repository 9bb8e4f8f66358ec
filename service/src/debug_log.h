#pragma once
// Internal side of the logger: the session teardown and the per-room file name.
#include <string>

namespace ostrel {

// Forgets the main log path: the next line starts a new main file.
void resetMainLogPath();

// Per-room file name part for a user-room id from the server: one safe path component.
std::string logRoomFileName(const std::string& userRoomId);

// `text` as a log line holds it: control characters (C0, DEL and the C1 range
// in UTF-8) become "\n", "\r", "\t", "\xhh" or "\u00hh"; the line and
// paragraph separators (U+2028, U+2029), the controls of the writing
// direction (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069) and the
// invisible U+200B, U+200D and U+FEFF become "\uhhhh"; nothing else changes.
std::string escapeLogText(const std::string& text);

// A log file that a line would take past this size is renamed to "<file>.1"
// (the one before it, if any, is dropped) and a new file is begun: a run's
// log takes at most twice this on disk, whatever is logged.
constexpr size_t kMaxLogFileBytes = size_t(32) << 20;

// Warnings and worse also go to a file of their own, of the main file's name
// in the subfolder "Warnings" beside it, which turns at this size in the same
// way: however many debug lines the room brings about, they never turn out
// of the log what went wrong.
constexpr size_t kMaxWarningFileBytes = size_t(16) << 20;

}  // namespace ostrel
