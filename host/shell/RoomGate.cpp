/*
 * Admits, trims or turns away what the room's participants send, measured against the bounds that
 * PushLimit returns. AdmitCustomPush parses a push envelope into a CustomPush, logs it and passes
 * the content's flat map to CheckContent, which hands drawn marks on to CheckMark. These two
 * checkers answer false with a reason in `why`, and AdmitCustomPush words that reason with Refusal
 * and reports it with Refuse. Chat texts, shown lines and names that are too long are shortened
 * and end in an ellipsis. Log and refusal lines are forwarded to the OstrelRoom functions.
 */
#include "RoomGate.h"

#include <json/json.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "Ostrel.h"
#include "OstrelRoomLog.h"
#include "winui/layer.h"

namespace roomgate {
namespace {

constexpr char kTag[] = "RoomGate";
// Three bytes in UTF-8 but a single UTF-16 unit; the cuts below reserve exactly that much room, so
// another mark would need other reserves.
constexpr char kEllipsis[] = "\xE2\x80\xA6";  // "…"

long long Limit(PushKind kind, PushField field) { return PushLimit(kind, field); }

// A missing key reads as empty text and adds nothing to the map. The shared static string lets the
// function return a reference in that case too.
const std::string& Value(const FlatMap& map, const char* key) {
  static const std::string none;
  auto it = map.find(key);
  return it == map.end() ? none : it->second;
}

// A decimal prefix as the mark reader takes it (leading blanks, a sign,
// digits), held within the 64-bit range.
long long Decimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long n = 0;
  // Clamps before multiplying, so the sum cannot overflow; once at LLONG_MAX the value stays there
  // for the remaining digits. Negating it is still within range. "12ab" gives 12, and text without
  // digits gives 0.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    n = n > (LLONG_MAX - 9) / 10 ? LLONG_MAX : n * 10 + (text[i] - '0');
  return negative ? -n : n;
}

// Lines of a text: line feeds, and carriage returns not followed by one.
size_t Lines(const std::string& text) {
  // Starts at one, so empty text is one line. "a\r\nb" is two lines, as the pair counts once, at
  // its line feed.
  size_t lines = 1;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      ++lines;
  return lines;
}

// Points of a pen path text: its numbers in pairs, a lone last one paired
// with itself; every number within the page's coordinates.
bool PathWithin(const std::string& path, size_t* points) {
  size_t numbers = 0;
  for (size_t i = 0; i < path.size();) {
    const char c = path[i];
    if (c == '-' || c == '+' || (c >= '0' && c <= '9')) {
      size_t end = i + 1;
      while (end < path.size() && path[end] >= '0' && path[end] <= '9') ++end;
      const long long n = Decimal(path.substr(i, std::min<size_t>(end - i, 24)));
      if (n > Limit(PushKind::Mark, PushField::Coordinate) ||
          n < -Limit(PushKind::Mark, PushField::Coordinate))
        return false;
      ++numbers;
      i = end;
    } else {
      ++i;
    }
  }
  *points = (numbers + 1) / 2;
  return true;
}

bool OneOf(const std::string& value, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (value == w) return true;
  return false;
}

// `why` must not be null: each refusal writes its reason there through the comma operator and then
// returns false. Fields that are absent read as 0, so a mark need not carry the ones its type has
// no use for.
bool CheckMark(const FlatMap& map, std::string* why) {
  constexpr PushKind kMark = PushKind::Mark;
  const std::string& type = Value(map, "type");
  if (!OneOf(type, {"path", "rect", "circle", "line", "text"})) return *why = "type", false;
  const long long coordinate = Limit(kMark, PushField::Coordinate);
  for (const char* key :
       {"left", "top", "width", "height", "radius", "x1", "y1", "x2", "y2", "fontWeight"}) {
    const long long n = Decimal(Value(map, key));
    if (n > coordinate || n < -coordinate) return *why = key, false;
  }
  const long long width = Decimal(Value(map, "strokeWidth"));
  if (width < 0 || width > Limit(kMark, PushField::StrokeWidth)) return *why = "strokeWidth", false;
  if (type == "path") {
    size_t points = 0;
    if (!PathWithin(Value(map, "path"), &points)) return *why = "path coordinates", false;
    if (points > size_t(Limit(kMark, PushField::Points))) return *why = "path points", false;
  } else if (type == "text") {
    const std::string& text = Value(map, "text");
    if (text.size() > size_t(Limit(kMark, PushField::Characters))) return *why = "text", false;
    if (Lines(text) > size_t(Limit(kMark, PushField::TextLines))) return *why = "text lines", false;
    // An absent size reads as 0 and is held to the minimum like a written one.
    const long long size = Decimal(Value(map, "fontSize"));
    if (size < Limit(kMark, PushField::FontSizeMin) || size > Limit(kMark, PushField::FontSizeMax))
      return *why = "fontSize", false;
  }
  return true;
}

}  // namespace

// Checks only the fields that belong to `kind`, and stops at the first that fails. Every path that
// returns false has filled `why`; AdmitCustomPush depends on this, as it looks at the text and not
// at the result.
bool CheckContent(int kind, const FlatMap& map, std::string* why) {
  auto idsWithin = [&](PushKind k, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
      if (Value(map, key).size() > size_t(Limit(k, PushField::Id))) return *why = key, false;
    return true;
  };
  // Names are measured in UTF-16 units, whereas ids above are measured in bytes.
  auto nameWithin = [&](PushKind k, const char* key) {
    if (PushUtf16Units(Value(map, key)) <= size_t(Limit(k, PushField::Name))) return true;
    return *why = key, false;
  };
  const std::string& action = Value(map, "action");
  switch (kind) {
    case 2:
      if (!OneOf(action, {"open", "close", "change", "finish"})) return *why = "action", false;
      // Nine characters at most: even 999999999 fits a 32-bit int.
      if (Value(map, "page").size() > 9 || Value(map, "result").size() > 9)
        return *why = "page or result", false;
      return idsWithin(PushKind::DocAction, {"docid"}) && nameWithin(PushKind::DocAction, "reason");
    case 3: {
      if (!idsWithin(PushKind::Mark, {"wbid", "id"})) return false;
      if (Value(map, "pagenum").size() > 9) return *why = "pagenum", false;
      const std::string& op = Value(map, "sktype");
      if (!OneOf(op, {"0", "1", "3"})) return *why = "sktype", false;
      // Only operation 1 has its drawing fields checked; 0 and 3 pass on their ids and page number
      // alone.
      return op != "1" || CheckMark(map, why);
    }
    case 4:
      if (!OneOf(action, {"delete", "tmute", "untmute", "kick", "unkick"}))
        return *why = "action", false;
      return idsWithin(PushKind::ChatControl, {"id", "uid"}) &&
             nameWithin(PushKind::ChatControl, "name");
    default:
      return *why = "kind", false;
  }
}

// Returns true only for a push whose kind, sender id and content all pass. After false, `push` may
// be partly filled and must not be acted on.
bool AdmitCustomPush(const char* text, CustomPush* push) {
  if (!text || !push) return false;
  Json::Value root;
  try {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text, text + std::strlen(text), &root, nullptr) || !root.isObject())
      return false;
  } catch (const std::exception&) {
    return false;
  }
  // The envelope's own members alone: a member of the content is the
  // sender's to write, so it can never say who sent it.
  const Json::Value& src = root["src"];
  push->sender = src.isString() ? src.asString() : src.isIntegral() ? src.asString() : "";
  // An empty own id is left out of the comparison, otherwise a push without a sender would count
  // as the presenter's own before an id is known.
  const char* self = COstrel::getUid();
  if (self && *self && push->sender == self) return false;  // the presenter's own
  const Json::Value& content = root["content"];
  push->content = content.isString() ? content.asString() : std::string();
  push->map.clear();
  ParseJsonToMap(push->content.c_str(), &push->map);
  // A missing "ptype" reads as 0, which the range check further down turns away without a report.
  push->kind = int(Decimal(Value(push->map, "ptype")));
  // Logged ahead of the checks that follow, so refused pushes leave a trace too; unparsable text
  // and the presenter's own pushes have already returned.
  LogTraffic(kTag, ("ReceivedCustomUserMsg type = " + std::to_string(push->kind)).c_str(),
             push->sender, text);
  if (!content.isString()) {
    if (!content.isNull())
      Refuse(push->sender, Refusal("push", push->sender, "content that is no text"));
    return false;
  }
  if (push->kind < 2 || push->kind > 4) return false;  // no kind the program takes
  if (push->sender.size() > size_t(pushbound::kIdBytes)) {
    Refuse(push->sender, Refusal("push", push->sender, "sender id"));
    return false;
  }
  // The range check above leaves only 2, 3 and 4, so the last branch stands for 4 alone.
  const PushKind kind = push->kind == 2   ? PushKind::DocAction
                        : push->kind == 3 ? PushKind::Mark
                                          : PushKind::ChatControl;
  std::string why;
  // Size comes first, so oversized content is refused without its fields being examined.
  if (push->content.size() > size_t(Limit(kind, PushField::Content)))
    why = "content of " + std::to_string(push->content.size()) + " bytes";
  else
    CheckContent(push->kind, push->map, &why);
  // An empty `why` is the sign of acceptance, for the size test and CheckContent alike.
  if (why.empty()) return true;
  Refuse(push->sender, Refusal(PushKindName(kind), push->sender, why));
  return false;
}

// Shortens `text` in place when a bound is passed and still returns true; false means there is
// nothing to show, because the pointer is null or the text empty.
bool AdmitChatText(PushKind kind, const std::string& sender, std::string* text) {
  if (!text) return false;
  const size_t units = size_t(Limit(kind, PushField::Characters));
  const size_t breaks = size_t(Limit(kind, PushField::LineBreaks));
  const size_t pictures = size_t(Limit(kind, PushField::Pictures));
  // The profile's text limit: the service takes twice as many bytes.
  const int profile = COstrel::isSDKInitSuccess() ? COstrel::getTextMaxLength() : 0;
  const size_t bytes = profile > 0 ? 2 * size_t(profile) : SIZE_MAX;
  // Where a cut goes: the end of the longest prefix within every bound with
  // room left for the mark of the cut.
  size_t cut = 0, u = 0, b = 0, p = 0;
  bool over = false;
  const std::string& t = *text;
  for (size_t i = 0; i < t.size();) {
    uint32_t cp = 0;
    int n = DecodeUtf8Char(t.c_str() + i, &cp);
    // A byte that does not decode counts as one character, which keeps the loop moving forward.
    if (n <= 0) n = 1, cp = 0xFFFD;
    u += cp > 0xFFFF ? 2 : 1;
    if (cp == '\n' || (cp == '\r' && (i + 1 == t.size() || t[i + 1] != '\n'))) ++b;
    // Emoji become pictures (their joiners, variation selectors and skin
    // tones join the one before); codes already written become them too.
    const bool joins =
        (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0x200D || (cp >= 0x1F3FB && cp <= 0x1F3FF);
    if ((IsEmojiCodePoint(cp) && !joins) ||
        (cp == '~' && i + 1 < t.size() && (t[i + 1] == ':' || t[i + 1] == '.')))
      ++p;
    i += size_t(n);
    // Tested before `cut` moves, so `cut` never includes the character that broke a bound.
    if (u > units || b > breaks || p > pictures || i > bytes) {
      over = true;
      break;
    }
    // Leaves one unit and three bytes for the ellipsis. With a limit of 5 units, "abcdef" sets
    // `cut` to 4 after "d", "e" fills the limit without moving it, "f" exceeds it, and the result
    // is "abcd…".
    if (u < units && i + 3 <= bytes) cut = i;
  }
  if (!over) return !t.empty();
  // Read before the resize, since `t` refers to the same string and would report the shortened
  // length.
  const size_t length = t.size();
  text->resize(cut);
  *text += kEllipsis;
  Refuse(sender,
         Refusal(PushKindName(kind), sender,
                 "cut to " + std::to_string(cut) + " of " + std::to_string(length) + " bytes"));
  return true;
}

// False here means the line was shortened, not that it is unusable: `segments` then holds the part
// to show. Pictures cost no units. A null list returns true.
bool AdmitShownLine(PushKind kind, const std::string& sender, ChatMsgSegmentList* segments) {
  if (!segments) return true;
  const size_t bound = size_t(Limit(kind, PushField::ShownUnits));
  // Only a wchar_t wider than 16 bits can exceed 0xFFFF; where it is 16 bits wide, each half of a
  // surrogate pair already counts as one.
  auto units = [](wchar_t c) -> size_t { return uint32_t(c) > 0xFFFF ? 2 : 1; };
  size_t total = 0;
  for (const ChatMsgSegment& s : *segments)
    if (s.kind != ChatMsgSegment::kPicture)
      for (wchar_t c : s.value) total += units(c);
  if (total <= bound) return true;
  // What fits with room for the mark of the cut: text to a character, a
  // stand-in whole or not at all, the pictures before the cut.
  const size_t room = bound - 1;
  size_t shown = 0;
  ChatMsgSegmentList kept;
  for (ChatMsgSegment& s : *segments) {
    if (s.kind == ChatMsgSegment::kPicture) {
      kept.push_back(std::move(s));
      continue;
    }
    size_t n = 0, u = 0;
    for (; n < s.value.size() && shown + u + units(s.value[n]) <= room; ++n) u += units(s.value[n]);
    if (n == s.value.size()) {
      shown += u;
      kept.push_back(std::move(s));
      continue;
    }
    if (s.kind == ChatMsgSegment::kText && n > 0) {
      shown += u;
      kept.push_back({ChatMsgSegment::kText, s.value.substr(0, n)});
    }
    break;
  }
  kept.push_back({ChatMsgSegment::kText, L"\u2026"});
  *segments = std::move(kept);
  Refuse(sender, Refusal(PushKindName(kind), sender,
                         "shown text cut to " + std::to_string(shown) + " of " +
                             std::to_string(total) + " units"));
  return false;
}

// Works on its own copy and reports nothing when it cuts. A name of exactly the limit comes back
// whole; a longer one keeps at most one unit less, plus the ellipsis.
std::string AdmitChatName(PushKind kind, std::string name) {
  const size_t units = size_t(Limit(kind, PushField::Name));
  size_t u = 0, cut = 0;
  for (size_t i = 0; i < name.size();) {
    uint32_t cp = 0;
    int n = DecodeUtf8Char(name.c_str() + i, &cp);
    if (n <= 0) n = 1, cp = 0xFFFD;
    u += cp > 0xFFFF ? 2 : 1;
    if (u > units) {
      name.resize(cut);
      return name + kEllipsis;
    }
    i += size_t(n);
    if (u < units) cut = i;
  }
  return name;
}

// Compares bytes, and refuses instead of cutting, since a shortened id would no longer name the
// same sender.
bool AdmitChatSender(PushKind kind, const std::string& sender) {
  if (sender.size() <= size_t(Limit(kind, PushField::Id))) return true;
  Refuse(sender, Refusal(PushKindName(kind), sender, "sender id"));
  return false;
}

void Refuse(const std::string& sender, const std::string& line) {
  OstrelRoomRefuse(kTag, sender, line);
}

std::string Refusal(const char* what, const std::string& sender, const std::string& why) {
  return OstrelRoomRefusal(what, sender, why);
}

std::string LoggedPayload(const char* text, size_t length) {
  return OstrelRoomPayload(text, length);
}

void LogTraffic(const char* tag, const char* what, const std::string& sender, const char* text) {
  OstrelRoomLogTraffic(tag, what, sender, text);
}

// Asks how many posted messages the window already has waiting; at kRoomLane or more the item is
// reported as dropped and false returned. It posts nothing itself. At most 64 bytes of the sender
// id go into the report.
bool RoomLaneOpen(HWND hwnd, const std::string& sender, const char* what) {
  if (winui::PostedMessageCount(hwnd) < kRoomLane) return true;
  Refuse(sender, std::string(what) + " from " +
                     LoggedPayload(sender.data(), std::min<size_t>(sender.size(), 64)) +
                     " dropped: the window's queue is full");
  return false;
}

void ForgetSenders() { OstrelRoomForgetSenders(); }

}  // namespace roomgate
