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
  static constexpr size_t kTextSize = 10240;

  MarkItem();
  ~MarkItem();
  MarkItem(const MarkItem&) = delete;
  MarkItem& operator=(const MarkItem&) = delete;

  int penWidth = 0;
  Gdiplus::ARGB color = 0;
  int kind = 0;
  char* markId;  // the key for deletion
  // Page coordinates, unscaled. A pen path uses every point; the other kinds
  // only the first and the last.
  std::vector<MarkPoint> points;
  std::wstring markText;
  char* fontFamily;
  int fontSize = 0;
  COLORREF textColor = 0;
  // Who drew it: empty for the presenter's own marks, the sender's user id
  // for a mark received from another client.
  std::string origin;
  // What it adds to its page's totals while it is on the page (set when the
  // page takes it; nothing for a mark still being drawn).
  size_t pagePoints = 0;
  double pageArea = 0;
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

// The area a mark's ink covers at zoom 1, in page pixels, overlaps counted
// as often as they are drawn: each stroke of the pen its length grown by the
// width, times the width (16 pixels at least: a thin stroke costs what it
// crosses); text its characters' cells.
double MarkDrawnArea(const MarkItem& mark);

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
