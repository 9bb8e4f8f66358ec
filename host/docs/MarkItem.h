#pragma once
// One drawn mark of a document page and its JSON text: what the presenter's
// marks are sent as and what other clients' marks arrive as.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "RoomBounds.h"
#include "ToolsFunction.h"
#include "gdiplus.h"

// Kinds of marks, the drawing tool's numbers.
enum MarkKind { kMarkPath = 0, kMarkRect = 1, kMarkCircle = 2, kMarkLine = 3, kMarkText = 4 };

struct MarkPoint {
  int x = 0;
  int y = 0;
  bool operator==(const MarkPoint&) const = default;
};

struct MarkItem {
  // The longest id or font family a mark keeps, with room for a terminator.
  static constexpr size_t kTextSize = 10240;

  MarkItem() = default;
  MarkItem(const MarkItem&) = delete;
  MarkItem& operator=(const MarkItem&) = delete;

  int penWidth = 0;
  Gdiplus::ARGB color = 0;
  int kind = 0;
  // Both held as long as they are: a page holds thousands of marks.
  std::string markId;  // the key for deletion
  // Page coordinates, unscaled. A pen path uses every point; the other kinds
  // only the first and the last.
  std::vector<MarkPoint> points;
  std::wstring markText;
  std::string fontFamily;
  int fontSize = 0;
  COLORREF textColor = 0;
  // Who drew it: empty for the presenter's own marks, the sender's user id
  // for a mark received from another client.
  std::string origin;
  // What it adds to its page's totals while it is on the page (set when the
  // page takes it; nothing for a mark still being drawn).
  size_t pagePoints = 0;
  double pageArea = 0;
  size_t heldBytes = 0;
};

// What the presenter's marks start with and what a received mark without a
// readable colour is drawn in.
inline constexpr COLORREF kDefaultMarkColor = RGB(251, 56, 56);

// Limits held to on received marks: the room's bounds (RoomBounds.h).
inline constexpr int kMarkCoordinateLimit = int(PushLimit(PushKind::Mark, PushField::Coordinate));
inline constexpr size_t kMarkPathPointLimit = size_t(PushLimit(PushKind::Mark, PushField::Points));
inline constexpr int kMarkStrokeWidthMax = int(PushLimit(PushKind::Mark, PushField::StrokeWidth));
inline constexpr int kMarkFontSizeMax = int(PushLimit(PushKind::Mark, PushField::FontSizeMax));
// A received pen path with more points than this is thinned to at most this
// many: more than a screen's width of mouse moves, far less than a path that
// would take the window seconds to draw.
inline constexpr size_t kMarkPathShownPoints = 1024;

// The least cell a line of a text mark is counted at: a line drawn in a font
// of a pixel costs the text engine a call and a layout as one of 16 does.
inline constexpr int kMarkTextLeastCountedCell = 16;

// The area a mark's ink covers at zoom 1, in page pixels, overlaps counted
// as often as they are drawn: each stroke of the pen its length grown by the
// width, times the width (16 pixels at least: a thin stroke costs what it
// crosses); text each line's characters' cells and one more, at the font's
// size (kMarkTextLeastCountedCell at least).
double MarkDrawnArea(const MarkItem& mark);

// The memory the mark holds: the record and what its texts and points take.
size_t MarkHeldBytes(const MarkItem& mark);

// The lines of a text mark's text as it is drawn: CR LF, LF and CR each end
// one; `line(start, length)` for each in order, an empty last one included,
// until it returns false.
template <typename Line>
void ForEachMarkTextLine(const std::wstring& text, const Line& line) {
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find_first_of(L"\r\n", start);
    if (end == std::wstring::npos) end = text.size();
    if (!line(start, end - start)) return;
    start = end + (text.compare(end, 2, L"\r\n") == 0 ? 2 : 1);
  }
}

// The points thinned to at most `limit` (unchanged when within it): the
// first and the last kept, points within a pixel of the one kept before
// dropped, then every n-th of the rest kept.
std::vector<MarkPoint> ThinMarkPath(const std::vector<MarkPoint>& points, size_t limit);

// "%d" and "%ld" of a number.
std::string IntToString(int value);
std::string LongToString(long value);

// The path text of a pen mark ("M x y ", "Q x y x y " pairs, "L x y ").
std::wstring BuildMarkPathText(const std::vector<MarkPoint>& points);
// The points of a path text: letters M, Q and L dropped, numbers in pairs
// (a lone last number paired with itself).
std::vector<MarkPoint> ParseMarkPathText(const std::string& path);

// Whether the mark has the points its kind needs: at least one for a pen
// path, two for the others.
bool MarkIsComplete(const MarkItem& mark);
// The mark's JSON text (the "skdata" sent to the service); empty for a kind
// that is not sent or a mark without the points it needs.
std::string BuildMarkJson(const MarkItem& mark);
// A mark read from a flat map of its JSON; null for another type or a pen
// path without points. Received values are held to the limits above.
std::unique_ptr<MarkItem> ReadMarkFromJson(const FlatMap& map, const std::string& origin);
