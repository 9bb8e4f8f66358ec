#pragma once
// The chat library's door to the room: every pushed line and group notice is
// held to the room's table of bounds (OstrelRoomBounds.h, the same table the
// program's room gate holds its pushes to) where it arrives, before anything
// of it is stored, counted, written to disk or queued. What a member's
// content makes the library log goes through the room's per-sender log
// (OstrelRoomLog.h), cut, with a count of the lines left out.
#include <cstddef>
#include <string>

#include "OstrelRoomBounds.h"
#include "shared_functions.h"

namespace quibrel {

// A pushed chat line ("MMS", "GMG") as parsed: false, and the line refused,
// when one of its fields is past its bound. A text past the chat box's
// characters is cut there, marked with a trailing "…" (logged).
bool admitPushedLine(StringMap& push);
class ChatInstance;

// A pushed group notice ("JMG", "LMG", "GUP") as parsed: false, and the
// notice refused, when one of its fields is past its bound or its group is
// none the presenter is in (the room's, or one stored in `chat`'s store).
bool admitGroupNotice(const StringMap& push, ChatInstance& chat);

// Refuses a push of `sender` of `kind` for `why`: counted, and logged at
// the sender's rate.
void refusePush(PushKind kind, const std::string& sender, const std::string& why);
// Refuses a push of `sender` with a warning of its own (`line` already says
// what and why) under `tag`: counted, and logged cut at the sender's rate
// with the count of those left out.
void refuseWithLine(const char* tag, const std::string& sender, const std::string& line);
// A member's text as a log line shows it: cut, with its length when cut.
std::string memberText(const std::string& text);

// Pushes refused since the process started.
size_t refusedPushCount();

}  // namespace quibrel
