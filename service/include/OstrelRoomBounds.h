#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// What one push of the room may carry, per kind of push and field: the one
// table every door of the room's traffic checks against (the program's room
// gate, the chat library where it receives lines and group notices), and the
// bounds the panes that hold marks keep to. Each value is what the presenter's own
// client can send of it (or, for the totals, what a page of a lesson holds),
// so a member who sends with a client of their own is never refused; beyond
// it a push is refused, a chat line cut.

enum class PushKind { DocAction, Mark, ChatControl, ChatLine, HistoryLine, GroupNotice };

enum class PushField {
  Content,      // bytes of the push's content text
  Id,           // bytes of an id: a document, a mark, a chat line, a user
  Name,         // UTF-16 units of a shown text: a user's name, a failure's reason
  Characters,   // UTF-16 units of a chat line; bytes of a text mark's text
  LineBreaks,   // line breaks of a chat line
  Pictures,     // face and emoji codes of a chat line
  ShownUnits,   // UTF-16 units a chat line shows as text, stand-ins included
  Points,       // points of a pen path
  Coordinate,   // magnitude of a page coordinate, a size or a radius
  StrokeWidth,  // a pen's width
  FontSizeMin,  // a text mark's font size, as drawn
  FontSizeMax,
  TextLines,  // lines of a text mark
  PageMarks,  // what a page holds of received marks in all
  PagePoints,
  PageArea,       // page pixels inked at zoom 1 (MarkDrawnArea)
  DocumentMarks,  // what one document's pages hold of marks in all
  DocumentBytes,  // and their memory (MarkHeldBytes)
  ProgramMarks,   // what all documents the program holds hold of marks
  ProgramBytes,
  Extension,  // bytes of a chat line's extension text, or of a file's text
  Url,        // bytes of an address a line names (a sender's picture)
};

struct PushBound {
  PushKind kind;
  PushField field;
  long long limit;
};

namespace pushbound {
// The presenter's chat box holds 255 characters, and a longer line is not
// sent; Enter sends, so only pasted text brings line breaks: twelve, the rows
// a full line of wide characters wraps to in the chat pane. An emoji is two
// units, so a full line carries 127 pictures.
inline constexpr long long kChatUnits = 255;
inline constexpr long long kChatLineBreaks = 12;
inline constexpr long long kChatPictures = kChatUnits / 2;
// An emoji the program has no picture of shows as "[表情]", four characters
// for its two units: a line of them would lay out twice the text its units
// allow. What a line shows as text is held to the units a full box holds.
inline constexpr long long kChatShownUnits = kChatUnits;
// Ids are short words of the service (a user id, its time and a counter for
// a mark); a file name's component is no longer.
inline constexpr long long kIdBytes = 255;
inline constexpr long long kNameUnits = 255;
// The longest address browsers agree to take.
inline constexpr long long kUrlBytes = 2048;
// A document action's and a chat action's values each go in a 10240-byte
// buffer; a mark's pen path in a 102400-byte one, the presenter's own mark
// (a text mark's text with it) in a 10240-byte one.
inline constexpr long long kActionBytes = 10239;
inline constexpr long long kMarkBytes = 102399;
inline constexpr long long kMarkTextBytes = 10239;
// The presenter's text box on a page of 1920 x 1080: below eight pixels a
// character is no longer read, and at eight a page holds 135 lines.
inline constexpr long long kPageHeight = 1080;
inline constexpr long long kFontSizeMin = 8;
inline constexpr long long kTextLines = kPageHeight / kFontSizeMin;
}  // namespace pushbound

inline constexpr PushBound kPushBounds[] = {
    {PushKind::DocAction, PushField::Content, pushbound::kActionBytes},
    {PushKind::DocAction, PushField::Id, pushbound::kIdBytes},
    {PushKind::DocAction, PushField::Name, pushbound::kNameUnits},

    {PushKind::Mark, PushField::Content, pushbound::kMarkBytes},
    {PushKind::Mark, PushField::Id, pushbound::kIdBytes},
    {PushKind::Mark, PushField::Characters, pushbound::kMarkTextBytes},
    {PushKind::Mark, PushField::Points, 10000},
    {PushKind::Mark, PushField::Coordinate, 100000},
    {PushKind::Mark, PushField::StrokeWidth, 64},
    {PushKind::Mark, PushField::FontSizeMin, pushbound::kFontSizeMin},
    {PushKind::Mark, PushField::FontSizeMax, 512},
    {PushKind::Mark, PushField::TextLines, pushbound::kTextLines},
    // Far more marks, points and ink than a lesson's page ever holds, and few
    // enough that the whole page is drawn again (a zoom, a resize) without a
    // noticeable wait: 400 strokes of 100 mouse moves each; four times a
    // 1920 x 1080 page covered in ink.
    {PushKind::Mark, PushField::PageMarks, 2000},
    {PushKind::Mark, PushField::PagePoints, 40000},
    {PushKind::Mark, PushField::PageArea, 4LL * 1920 * 1080},
    // Every page shown keeps its marks, so the page bounds alone would let a
    // document hold them once per page: a document holds ten full pages (a
    // lesson of a hundred pages of handwriting holds a tenth of it), the
    // program two and a half documents.
    {PushKind::Mark, PushField::DocumentMarks, 20000},
    {PushKind::Mark, PushField::DocumentBytes, 64LL << 20},
    {PushKind::Mark, PushField::ProgramMarks, 50000},
    {PushKind::Mark, PushField::ProgramBytes, 160LL << 20},

    {PushKind::ChatControl, PushField::Content, pushbound::kActionBytes},
    {PushKind::ChatControl, PushField::Id, pushbound::kIdBytes},
    {PushKind::ChatControl, PushField::Name, pushbound::kNameUnits},

    {PushKind::ChatLine, PushField::Characters, pushbound::kChatUnits},
    {PushKind::ChatLine, PushField::Id, pushbound::kIdBytes},
    {PushKind::ChatLine, PushField::Name, pushbound::kNameUnits},
    {PushKind::ChatLine, PushField::LineBreaks, pushbound::kChatLineBreaks},
    {PushKind::ChatLine, PushField::Pictures, pushbound::kChatPictures},
    {PushKind::ChatLine, PushField::ShownUnits, pushbound::kChatShownUnits},
    // What the chat library takes of a line before it stores it: its ids
    // (the line's, its sender's, its group's, its files'), its file's name,
    // its extension (the sender's name, role and picture) and the text a
    // file line carries are the presenter's client's own buffers' worth.
    {PushKind::ChatLine, PushField::Extension, pushbound::kActionBytes},
    {PushKind::ChatLine, PushField::Url, pushbound::kUrlBytes},
    // A page of history holds lines as they were received.
    {PushKind::HistoryLine, PushField::Characters, pushbound::kChatUnits},
    {PushKind::HistoryLine, PushField::Id, pushbound::kIdBytes},
    {PushKind::HistoryLine, PushField::Name, pushbound::kNameUnits},
    {PushKind::HistoryLine, PushField::LineBreaks, pushbound::kChatLineBreaks},
    {PushKind::HistoryLine, PushField::Pictures, pushbound::kChatPictures},
    {PushKind::HistoryLine, PushField::ShownUnits, pushbound::kChatShownUnits},
    // A group's join or leave: its group and accounts are ids, the list of
    // accounts joined a chat action's buffer.
    {PushKind::GroupNotice, PushField::Content, pushbound::kActionBytes},
    {PushKind::GroupNotice, PushField::Id, pushbound::kIdBytes},
};

// The bound of a field of a kind; -1 (no row) refuses every value. Used in a
// constant expression, a missing row does not compile.
constexpr long long PushLimit(PushKind kind, PushField field) {
  for (const PushBound& b : kPushBounds)
    if (b.kind == kind && b.field == field) return b.limit;
  return -1;
}

// Names of kinds for the log.
constexpr const char* PushKindName(PushKind kind) {
  switch (kind) {
    case PushKind::DocAction:
      return "document action";
    case PushKind::Mark:
      return "mark";
    case PushKind::ChatControl:
      return "chat action";
    case PushKind::ChatLine:
      return "chat line";
    case PushKind::HistoryLine:
      return "history line";
    case PushKind::GroupNotice:
      return "group notice";
  }
  return "push";
}

// The bytes of the longest start of a UTF-8 text that holds at most
// `units` UTF-16 units, counted as the bounds of shown texts count them: one
// per character, two for one beyond the basic plane, one for a byte that
// starts no character. `*counted` (when given) gets the units of that start.
constexpr size_t PushUtf16Prefix(std::string_view utf8, size_t bound, size_t* counted = nullptr) {
  size_t units = 0, i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    size_t n = c < 0x80             ? 1
               : (c & 0xE0) == 0xC0 ? 2
               : (c & 0xF0) == 0xE0 ? 3
               : (c & 0xF8) == 0xF0 ? 4
                                    : 0;
    bool whole = n > 0 && i + n <= utf8.size();
    for (size_t k = 1; whole && k < n; ++k)
      whole = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
    if (!whole) n = 1;
    const size_t add = whole && n == 4 ? 2 : 1;
    if (units + add > bound) break;
    units += add;
    i += n;
  }
  if (counted) *counted = units;
  return i;
}

// UTF-16 units of a UTF-8 text, counted as above.
constexpr size_t PushUtf16Units(std::string_view utf8) {
  size_t units = 0;
  PushUtf16Prefix(utf8, SIZE_MAX, &units);
  return units;
}
