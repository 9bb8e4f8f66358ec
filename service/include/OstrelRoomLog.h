#pragma once
// The log of the room's traffic, one for the whole process: what a member's
// push makes the program or the chat library write goes through it, so that
// whatever a member sends, and wherever it arrives, its lines cost a bounded
// amount of the log each second. Refusals are written at most once a second
// per sender, traffic at most a few lines a second per sender, and each log
// at most a few dozen lines a second of all senders together; each line
// written tells how many of the sender's were left out before it.
#include <cstddef>
#include <string>

#include "Ostrel.h"
#include "OstrelRoomBounds.h"

// Logs the refusal `line` of a push of `sender` as a warning with `tag`,
// cut for the log: the first of a sender in a second is written, with the
// count of those left out since the last one written. True when written.
OSTREL_API bool OstrelRoomRefuse(const char* tag, const std::string& sender,
                                 const std::string& line);
// "<what> from <sender> refused: <why>", the sender cut for the log.
OSTREL_API std::string OstrelRoomRefusal(const char* what, const std::string& sender,
                                         const std::string& why);
// A member's text as a log line shows it: cut at a character start to a
// bound, with its length when cut, control characters as "?".
OSTREL_API std::string OstrelRoomPayload(const char* text, size_t length);
// Logs one line of a member's traffic at debug level, a few a second per
// sender; what is left out is counted in the next line written.
OSTREL_API void OstrelRoomLogTraffic(const char* tag, const char* what, const std::string& sender,
                                     const char* text);
// Forgets the senders the two logs keep (tests; a new room).
OSTREL_API void OstrelRoomForgetSenders();
