#pragma once
// Where the room's pushes enter the program: the custom pushes the service
// client hands the dispatch hub (document actions, marks, chat actions) and
// the chat lines and history lines the chat panel receives. The gate reads
// each push's sender from its envelope alone, checks the push against the
// room's bounds (RoomBounds.h), cuts a chat line that is too long, and logs
// what it refuses once a second per sender; the panes get only what passed
// and keep their own checks (a sender's rights, what a document is doing).
// The table and the per-sender log are the service core's (OstrelRoomBounds.h,
// OstrelRoomLog.h), shared with the chat library's own door.
#include <cstddef>
#include <string>

#include "ChatMsgSegment.h"
#include "RoomBounds.h"
#include "ToolsFunction.h"

namespace roomgate {

// One custom push as the gate passes it on.
struct CustomPush {
  std::string sender;   // the envelope's own "src"
  int kind = 0;         // the content's "ptype": 2 document, 3 mark, 4 chat
  std::string content;  // the content's JSON text
  FlatMap map;          // the content, flattened
};

// Reads one pushed text and checks it: false for the presenter's own push,
// for what is no push of a known kind, and for one beyond the bounds (then
// logged). The sender is the envelope's own top-level "src" and the content
// its own top-level "content" text; nothing inside the content names either.
bool AdmitCustomPush(const char* text, CustomPush* push);

// Checks the content of a push of `kind` (2, 3 or 4) against the bounds;
// `why` names the field that is beyond them.
bool CheckContent(int kind, const FlatMap& content, std::string* why);

// A chat line (or a history line) of `sender` as received, UTF-8 before its
// emoji become codes: cut where it passes the bounds, the cut shown with a
// trailing "…" and logged. False when nothing of it is left to show.
bool AdmitChatText(PushKind kind, const std::string& sender, std::string* text);

// A chat or history line of `sender` as it is shown: its text, its pictures
// and the stand-ins of emoji without one. Where its text (stand-ins
// included) passes its kind's bound, the rest is left out, the cut shown
// with a trailing "…" and logged; false when it was cut.
bool AdmitShownLine(PushKind kind, const std::string& sender, ChatMsgSegmentList* segments);

// The sender's name a chat or history line shows (its nickname, UTF-8) held
// to its kind's bound: cut where it passes it, the cut shown with "…".
std::string AdmitChatName(PushKind kind, std::string name);
// The id a chat or history line names its sender by: false (and the line
// refused, logged) when it is past its kind's bound.
bool AdmitChatSender(PushKind kind, const std::string& sender);

// Logs the refusal `line` of a push of `sender` (a warning): the first of a
// sender in a second is written, with the count of those left out since the
// last one written.
void Refuse(const std::string& sender, const std::string& line);
// "<what> from <sender> refused: <why>", the sender cut for the log.
std::string Refusal(const char* what, const std::string& sender, const std::string& why);

// A pushed text as a log line shows it: cut at a character start to a
// bound, with its length when cut, control characters as "?".
std::string LoggedPayload(const char* text, size_t length);
// Logs one push of the room's traffic at debug level, a few a second per
// sender; what is left out is counted in the next line written.
void LogTraffic(const char* tag, const char* what, const std::string& sender, const char* text);

// What the room's traffic may hold of a GUI thread's queue: half of it, so
// that the program's own messages always find room there. Whether one more
// post of the room's (`what` from `sender`) fits the queue of `hwnd`'s
// thread; when not, it is refused (logged at the gate's rate).
constexpr size_t kRoomLane = 5000;
bool RoomLaneOpen(HWND hwnd, const std::string& sender, const char* what);

// Forgets the senders the two logs keep (tests; a new room).
void ForgetSenders();

}  // namespace roomgate
