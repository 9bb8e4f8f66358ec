#pragma once
// Internal side of the logger: the session teardown and the source of the
// per-room file name.
#include <string>

namespace ostrel {

// Forgets the main log path: the next line starts a new main file.
void resetMainLogPath();

// User-room id of the current session, empty without one. Set by the session.
void setLogUserRoomId(const std::string& id);

// Per-room file name part for a user-room id from the server: one safe path component.
std::string logRoomFileName(const std::string& userRoomId);

}  // namespace ostrel
