#pragma once
// Internal side of the logger: the session teardown and the per-room file name.
#include <string>

namespace ostrel {

// Forgets the main log path: the next line starts a new main file.
void resetMainLogPath();

// Per-room file name part for a user-room id from the server: one safe path component.
std::string logRoomFileName(const std::string& userRoomId);

}  // namespace ostrel
