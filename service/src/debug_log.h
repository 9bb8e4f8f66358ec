#pragma once
// Internal side of the logger: the session teardown and the per-room file name.
#include <string>

namespace ostrel {

// Forgets the main log path: the next line starts a new main file.
void resetMainLogPath();

// Per-room file name part for a user-room id from the server: one safe path component.
std::string logRoomFileName(const std::string& userRoomId);

// `text` as a log line holds it: control characters (C0, DEL and the C1 range
// in UTF-8) become "\n", "\r", "\t", "\xhh" or "\u00hh"; nothing else changes.
std::string escapeLogText(const std::string& text);

}  // namespace ostrel
