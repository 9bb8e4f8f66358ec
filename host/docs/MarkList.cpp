/*
 * Keeps the marks of one document page, draws them at the current zoom, hit-tests and erases them,
 * and takes in marks received from other clients. The list owns its marks through raw pointers.
 * Points are stored in page coordinates; Unscaled converts canvas positions on the way in, Scaled
 * converts back for drawing and hit tests. A stroke runs BeginStroke, AddPoint, FinishStroke: its
 * mark sits in the list from the start but joins the totals only when Count runs at the end. Count
 * and Uncount keep the page's totals and, under a lock, those per document and for the program,
 * which AddReceived checks first. Recorded removals and m_revision tell the canvas what to
 * repaint.
 */
#include "MarkList.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "DocText.h"
#include "Ostrel.h"
#include "QNDocViewMgr.h"
#include "RoomGate.h"

namespace {

constexpr char kTextFontFamily[] = "Microsoft Yahei";

// NaN becomes 0 and the range is clamped before the cast, because converting a double outside
// int's range is undefined.
int ToInt(double value) {
  if (!(value == value)) return 0;
  return int(std::clamp(std::trunc(value), double(INT_MIN), double(INT_MAX)));
}

// Distance of two points as the canvas measures it: squares summed in 64
// bits, the root in single precision, truncated.
int Distance(int64_t dx, int64_t dy) { return int(std::sqrt(float(dx * dx + dy * dy))); }

// Win32's point-in-rectangle: the right and bottom edges are outside.
bool InBox(int x, int y, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return x >= left && x < right && y >= top && y < bottom;
}

// Growing the box gives a flat line or a single point an area to hit: the point (10,10) grown by
// 10 takes x and y from 0 to 19. The 64-bit sums keep the growth from overflowing.
bool InGrownBox(int x, int y, const MarkPoint& a, const MarkPoint& b, int grow) {
  return InBox(x, y, int64_t(std::min(a.x, b.x)) - grow, int64_t(std::min(a.y, b.y)) - grow,
               int64_t(std::max(a.x, b.x)) + grow, int64_t(std::max(a.y, b.y)) + grow);
}

}  // namespace

// What the marks of each document and of all of them hold. Lists live on the
// window thread; the lock keeps a list torn down elsewhere (a test's) right.
namespace {
struct Held {
  size_t marks = 0;
  size_t bytes = 0;
  bool fullLogged = false;  // its bound was reached and said so
};
std::mutex g_heldLock;
std::map<std::string, Held> g_heldByDocument;
Held g_heldInAll;

void Take(const std::string& docid, size_t marks, size_t bytes) {
  if (marks == 0) return;
  std::lock_guard<std::mutex> lock(g_heldLock);
  Held& doc = g_heldByDocument[docid];
  doc.marks += marks, doc.bytes += bytes;
  g_heldInAll.marks += marks, g_heldInAll.bytes += bytes;
}

void GiveBack(const std::string& docid, size_t marks, size_t bytes) {
  std::lock_guard<std::mutex> lock(g_heldLock);
  auto doc = g_heldByDocument.find(docid);
  if (doc != g_heldByDocument.end()) {
    doc->second.marks -= std::min(doc->second.marks, marks);
    doc->second.bytes -= std::min(doc->second.bytes, bytes);
    // Erasing the entry also drops its fullLogged, so a document that fills up again is logged
    // again; the program's own flag has to be reset by hand below.
    if (doc->second.marks == 0) g_heldByDocument.erase(doc);
  }
  g_heldInAll.marks -= std::min(g_heldInAll.marks, marks);
  g_heldInAll.bytes -= std::min(g_heldInAll.bytes, bytes);
  if (g_heldInAll.marks == 0) g_heldInAll.fullLogged = false;
}

// Whether a mark of `bytes` more still fits the document's and the
// program's bounds; the first refusal of each is logged.
bool RoomFor(const std::string& docid, size_t bytes) {
  // This only looks; the room is taken later by Take, through Add and Count. The mutex is not
  // recursive, so it has to be released on return before those run.
  std::lock_guard<std::mutex> lock(g_heldLock);
  auto full = [bytes](const Held& held, size_t marks, size_t limit) {
    return held.marks + 1 > marks || held.bytes + bytes > limit;
  };
  if (full(g_heldInAll, kMarkProgramLimit, kMarkProgramByteLimit)) {
    if (!std::exchange(g_heldInAll.fullLogged, true))
      ZephalDebugLog(ZEPHAL_LOG_WARNING, "MarkList",
                     "the documents hold %d marks of %d bytes in all: no more received taken",
                     int(g_heldInAll.marks), int(g_heldInAll.bytes));
    return false;
  }
  auto doc = g_heldByDocument.find(docid);
  if (doc != g_heldByDocument.end() &&
      full(doc->second, kMarkDocumentLimit, kMarkDocumentByteLimit)) {
    if (!std::exchange(doc->second.fullLogged, true))
      ZephalDebugLog(ZEPHAL_LOG_WARNING, "MarkList",
                     "document %s holds %d marks of %d bytes: no more received taken",
                     LoggableText(docid.c_str()).c_str(), int(doc->second.marks),
                     int(doc->second.bytes));
    return false;
  }
  return true;
}
}  // namespace

size_t MarkList::DocumentMarks(const std::string& docid) {
  std::lock_guard<std::mutex> lock(g_heldLock);
  auto doc = g_heldByDocument.find(docid);
  return doc == g_heldByDocument.end() ? 0 : doc->second.marks;
}

size_t MarkList::DocumentBytes(const std::string& docid) {
  std::lock_guard<std::mutex> lock(g_heldLock);
  auto doc = g_heldByDocument.find(docid);
  return doc == g_heldByDocument.end() ? 0 : doc->second.bytes;
}

size_t MarkList::ProgramMarks() {
  std::lock_guard<std::mutex> lock(g_heldLock);
  return g_heldInAll.marks;
}

size_t MarkList::ProgramBytes() {
  std::lock_guard<std::mutex> lock(g_heldLock);
  return g_heldInAll.bytes;
}

MarkList::MarkList() : m_penColor(Gdiplus::Color::MakeARGB(255, 251, 56, 56)) {}

MarkList::~MarkList() { Clear(); }

void MarkList::Add(MarkItem* mark) {
  if (!mark) return;
  m_marks.push_back(mark);
  Count(mark);
}

// Counting starts with Uncount, so a mark counted twice still adds once. The points are trimmed
// before MarkHeldBytes, which goes by capacity. The figures are stored in the mark so that Uncount
// later takes off the same amounts, even if the mark has changed since.
void MarkList::Count(MarkItem* mark) {
  Uncount(mark);
  mark->points.shrink_to_fit();
  mark->pagePoints = mark->points.size();
  mark->pageArea = MarkDrawnArea(*mark);
  mark->heldBytes = MarkHeldBytes(*mark);
  m_totalPoints += mark->pagePoints;
  m_totalArea += mark->pageArea;
  Take(m_docid, 1, mark->heldBytes);
}

void MarkList::Uncount(MarkItem* mark) {
  m_totalPoints -= std::min(m_totalPoints, mark->pagePoints);
  m_totalArea = std::max(0.0, m_totalArea - mark->pageArea);
  // heldBytes is 0 for a stroke still being drawn, which Take has not seen, so nothing is given
  // back for it; a counted mark holds at least its own record.
  if (mark->heldBytes) GiveBack(m_docid, 1, mark->heldBytes);
  mark->pagePoints = 0;
  mark->pageArea = 0;
  mark->heldBytes = 0;
}

void MarkList::Delete(MarkItem* mark) {
  // m_current must not outlive its mark, or the next AddPoint would write to freed memory.
  if (mark == m_current) m_current = nullptr;
  Uncount(mark);
  delete mark;
}

namespace {
// Removals kept for the canvas at most; beyond them it draws its layer again
// whole.
constexpr size_t kRemovalsKept = 64;
}  // namespace

// Runs before the mark is erased and deleted, as it needs the old index and the mark's bounds.
// When the record is full it is dropped whole and m_revision goes up instead, which covers this
// removal too.
void MarkList::Removed(size_t index, const MarkItem* mark) {
  if (m_removals.size() >= kRemovalsKept) {
    m_removals.clear();
    ++m_revision;
    return;
  }
  m_removals.push_back({index, Bounds(*mark)});
}

std::vector<MarkRemoval> MarkList::TakeRemovals() { return std::exchange(m_removals, {}); }

template <typename Match>
size_t MarkList::RemoveWhere(const Match& match) {
  size_t removed = 0;
  // From the back: each index still names the place the mark had.
  for (size_t i = m_marks.size(); i-- > 0;) {
    MarkItem* mark = m_marks[i];
    if (!match(*mark)) continue;
    Removed(i, mark);
    m_marks.erase(m_marks.begin() + std::ptrdiff_t(i));
    Delete(mark);
    ++removed;
  }
  return removed;
}

size_t MarkList::RemoveById(const std::string& markId) {
  const std::string id = markId;  // it may be the text of a mark that goes
  return RemoveWhere([&](const MarkItem& mark) { return mark.markId == id; });
}

size_t MarkList::RemoveOwnById(const std::string& markId, const std::string& origin) {
  const std::string id = markId, from = origin;  // either may be a mark's own text
  return RemoveWhere(
      [&](const MarkItem& mark) { return mark.markId == id && mark.origin == from; });
}

// Delete gives each counted mark back to the shared totals; the page's own totals are then set to
// 0 outright, which clears what rounding left in the area. The new revision stands for all the
// removals at once.
void MarkList::Clear() {
  for (MarkItem* mark : m_marks) Delete(mark);
  m_marks.clear();
  m_current = nullptr;
  m_totalPoints = 0;
  m_totalArea = 0;
  m_fullLogged = false;
  m_removals.clear();
  ++m_revision;
}

void MarkList::SetScale(double scale) {
  // The negated test also turns away NaN, which fails each comparison; a scale of 0 would make
  // Unscaled divide by zero.
  if (!(scale > 0 && std::isfinite(scale)) || scale == m_scale) return;
  m_scale = scale;
  // The recorded boxes are in canvas pixels at the old zoom, so they mean nothing after it
  // changes.
  m_removals.clear();
  ++m_revision;
}

size_t MarkList::SettledCount() const {
  if (!m_current) return m_marks.size();
  // Marks received during a stroke are appended behind it, so the count stops at the stroke: with
  // marks A, B, the stroke and C it is 2.
  return size_t(std::find(m_marks.begin(), m_marks.end(), m_current) - m_marks.begin());
}

void MarkList::SetDocIdAndPage(const char* docid, int page) {
  std::string id = doctext::Cut(docid ? docid : "", MarkItem::kTextSize - 1);
  if (id != m_docid) {
    // The marks held move to the other document's totals.
    size_t marks = 0, bytes = 0;
    // Only counted marks move; a stroke still being drawn is counted at its end, under the new id.
    for (const MarkItem* mark : m_marks)
      if (mark->heldBytes) ++marks, bytes += mark->heldBytes;
    GiveBack(m_docid, marks, bytes);
    Take(id, marks, bytes);
    m_docid = std::move(id);
  }
  m_page = page;
}

void MarkList::SetPenColor(COLORREF colour) {
  m_penColor =
      Gdiplus::Color::MakeARGB(255, GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// ToInt truncates toward 0, so a position may come back a pixel off: at scale 2, x 101 is stored
// as 50 and drawn at 100.
MarkPoint MarkList::Unscaled(int x, int y) const {
  return {std::clamp(ToInt(x / m_scale), -kMarkCoordinateLimit, kMarkCoordinateLimit),
          std::clamp(ToInt(y / m_scale), -kMarkCoordinateLimit, kMarkCoordinateLimit)};
}

MarkPoint MarkList::Scaled(const MarkPoint& p) const {
  return {ToInt(p.x * m_scale), ToInt(p.y * m_scale)};
}

namespace {
std::atomic<uint64_t> g_pointsDrawn{0};
std::atomic<uint64_t> g_textLinesDrawn{0};
}  // namespace

uint64_t MarkList::PointsDrawn() { return g_pointsDrawn.load(); }
uint64_t MarkList::TextLinesDrawn() { return g_textLinesDrawn.load(); }

void MarkList::Draw(const MarkItem* mark, Gdiplus::Graphics* graphics, const RECT* shown) const {
  if (!mark || !graphics || mark->points.empty()) return;
  g_pointsDrawn += mark->points.size();
  std::vector<Gdiplus::Point> pts;
  pts.reserve(mark->points.size());
  for (const MarkPoint& p : mark->points) {
    MarkPoint s = Scaled(p);
    pts.emplace_back(s.x, s.y);
  }
  const Gdiplus::Point first = pts.front(), last = pts.back();
  graphics->SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
  Gdiplus::REAL width = Gdiplus::REAL(mark->penWidth);
  // The pen grows with a zoom above 1 but does not shrink below it: width 4 is 8 at scale 2 and
  // still 4 at 0.5. InkBox uses the same rule, and the two must stay alike or ink outside the box
  // is missed.
  if (m_scale > 1.0) width *= Gdiplus::REAL(m_scale);
  Gdiplus::Pen pen(Gdiplus::Color(mark->color), width);
  switch (mark->kind) {
    case kMarkPath:
      graphics->DrawLines(&pen, pts.data(), INT(pts.size()));
      break;
    case kMarkRect: {
      Gdiplus::Point corners[] = {
          {first.X, first.Y}, {last.X, first.Y}, {last.X, last.Y}, {first.X, last.Y}};
      graphics->DrawPolygon(&pen, corners, 4);
      break;
    }
    case kMarkCircle: {
      const int r = Distance(int64_t(last.X) - first.X, int64_t(last.Y) - first.Y);
      graphics->DrawEllipse(&pen, first.X - r, first.Y - r, 2 * r, 2 * r);
      break;
    }
    case kMarkLine:
      graphics->DrawLine(&pen, first, last);
      break;
    case kMarkText: {
      // The text box's font: its cell height the font size at the zoom; its
      // lines as far apart as the box set them.
      LOGFONTW lf{};
      lf.lfHeight = TextCellHeight(*mark);
      lf.lfWeight = FW_NORMAL;
      lf.lfCharSet = DEFAULT_CHARSET;
      std::unique_ptr<wchar_t[]> family(AnsiToWide(mark->fontFamily.c_str()));
      if (family) std::wcsncpy(lf.lfFaceName, family.get(), LF_FACESIZE - 1);
      Gdiplus::Font font(HDC(nullptr), &lf);
      Gdiplus::SolidBrush brush(Gdiplus::Color(
          255, GetRValue(mark->textColor), GetGValue(mark->textColor), GetBValue(mark->textColor)));
      graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
      const std::wstring& text = mark->markText;
      const int cell = lf.lfHeight;
      const TextLines lines = LinesIn(first.Y, cell, shown);
      const Gdiplus::REAL x = Gdiplus::REAL(first.X + kTextBoxTextInset);
      int64_t line = 0;
      ForEachMarkTextLine(text, [&](size_t start, size_t length) {
        // Returning false ends the walk at the first line below the shown part. Empty lines draw
        // nothing but still raise the line number, so the ones after them keep their places.
        if (line >= lines.to) return false;
        if (line >= lines.from && length > 0) {
          ++g_textLinesDrawn;
          const Gdiplus::REAL y = Gdiplus::REAL(first.Y + kTextBoxTextInset + line * cell);
          graphics->DrawString(text.c_str() + start, INT(length), &font, Gdiplus::PointF(x, y),
                               &brush);
        }
        ++line;
        return true;
      });
      break;
    }
    default:
      break;
  }
}

namespace {
// How far a line's glyphs may reach beyond its cell: a cell above and below
// (accents, marks stacked on a letter) and a few pixels of smoothing.
int64_t TextOverhang(int cell) { return int64_t(cell) + 4; }
// How far a line may run right of where it starts: two of the font's ems a
// character, beyond the widest glyphs of the fonts drawn with.
constexpr int64_t kTextEmsPerCharacter = 2;
}  // namespace

MarkList::TextLines MarkList::LinesIn(int top, int cell, const RECT* shown) {
  if (!shown) return {0, INT64_MAX};
  const int64_t first = int64_t(top) + kTextBoxTextInset, over = TextOverhang(cell);
  // Line i inks [first + i * cell - over, first + (i + 1) * cell + over).
  auto floorDiv = [](int64_t a, int64_t b) { return a / b - (a % b != 0 && a < 0); };
  return {std::max<int64_t>(0, floorDiv(shown->top - first - over - cell, cell) + 1),
          std::max<int64_t>(0, floorDiv(shown->bottom - first + over - 1, cell) + 1)};
}

// LinesIn divides by this height, so the floor of 1 also keeps it from dividing by 0.
int MarkList::TextCellHeight(const MarkItem& mark) const {
  // Small sizes and zooms still draw legible text: never below 1 pixel.
  return std::max(1, ToInt(mark.fontSize * m_scale));
}

// The canvas pixels [left, right) x [top, bottom) the mark's ink may reach.
MarkList::Box MarkList::InkBox(const MarkItem& mark) const {
  if (mark.points.empty()) return {0, 0, 0, 0};
  const MarkPoint first = Scaled(mark.points.front());
  // Text: its lines one cell apart, each as wide as its characters may run,
  // with what their glyphs may reach beyond (a glyph may lean a few pixels
  // back).
  if (mark.kind == kMarkText) {
    int64_t lines = 0, widest = 0;
    ForEachMarkTextLine(mark.markText, [&](size_t, size_t length) {
      ++lines;
      widest = std::max(widest, int64_t(length));
      return true;
    });
    const int64_t cell = TextCellHeight(mark), over = TextOverhang(int(cell));
    const int64_t x = int64_t(first.x) + kTextBoxTextInset,
                  y = int64_t(first.y) + kTextBoxTextInset;
    return {x - over, y - over, x + widest * kTextEmsPerCharacter * cell + over,
            y + lines * cell + over};
  }
  int64_t left = first.x, top = first.y, right = first.x, bottom = first.y;
  auto take = [&](int64_t x, int64_t y) {
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
  };
  if (mark.kind == kMarkCircle) {
    const MarkPoint last = Scaled(mark.points.back());
    const int64_t r = Distance(int64_t(last.x) - first.x, int64_t(last.y) - first.y);
    take(first.x - r, first.y - r);
    take(first.x + r, first.y + r);
  } else {
    for (const MarkPoint& p : mark.points) {
      const MarkPoint s = Scaled(p);
      take(s.x, s.y);
    }
  }
  // The pen's reach beyond its points: half its width, up to ten times that
  // at a sharp mitred corner, and a pixel for the smoothing.
  double width = mark.penWidth;
  if (m_scale > 1.0) width *= m_scale;
  // Half the width times ten is 5 * width, so a width of 4 reaches 22 pixels on each side.
  const int64_t reach = int64_t(std::ceil(5 * width)) + 2;
  return {left - reach, top - reach, right + reach, bottom + reach};
}

bool MarkList::MayShowIn(const MarkItem& mark, const RECT& shown) const {
  if (mark.points.empty()) return false;
  const Box box = InkBox(mark);
  return box.left < shown.right && box.right > shown.left && box.top < shown.bottom &&
         box.bottom > shown.top;
}

RECT MarkList::Bounds(const MarkItem& mark) const {
  const Box box = InkBox(mark);
  // Halving the limits keeps right minus left within a 32-bit LONG: the widest result is exactly
  // INT_MAX.
  auto clamp = [](int64_t v) { return LONG(std::clamp<int64_t>(v, INT_MIN / 2, INT_MAX / 2)); };
  return RECT{clamp(box.left), clamp(box.top), clamp(box.right), clamp(box.bottom)};
}

void MarkList::DrawAll(Gdiplus::Graphics* graphics, const RECT* shown) const {
  DrawRange(graphics, 0, m_marks.size(), shown);
}

void MarkList::DrawRange(Gdiplus::Graphics* graphics, size_t from, size_t to,
                         const RECT* shown) const {
  to = std::min(to, m_marks.size());
  for (size_t i = from; i < to; ++i)
    if (!shown || MayShowIn(*m_marks[i], *shown)) Draw(m_marks[i], graphics, shown);
}

bool MarkList::AddFromJson(const FlatMap& map, const std::string& origin) {
  // A full page reads nothing more.
  if (m_marks.size() >= kMarkPageLimit) return AddReceived(nullptr);
  return AddReceived(ReadMarkFromJson(map, origin));
}

// The checks run from the page outward: who owns the id, the page's limits, then the program's and
// the document's. A sender's own repeat of an id is let through as a further mark. On a refusal
// the unique_ptr frees the mark.
bool MarkList::AddReceived(std::unique_ptr<MarkItem> mark) {
  // An id is its sender's: another's mark under it would let the one who
  // sent it delete the other's.
  if (mark && std::any_of(m_marks.begin(), m_marks.end(), [&](const MarkItem* held) {
        return held->markId == mark->markId && held->origin != mark->origin;
      })) {
    roomgate::Refuse(mark->origin,
                     "mark " +
                         roomgate::LoggedPayload(mark->markId.c_str(),
                                                 std::min<size_t>(mark->markId.size(), 64)) +
                         " from " + LoggedSender(mark->origin) + " refused: the id is another's");
    return false;
  }
  const bool full = m_marks.size() >= kMarkPageLimit ||
                    (mark && (m_totalPoints + mark->points.size() > kMarkPagePointLimit ||
                              m_totalArea + MarkDrawnArea(*mark) > kMarkPageAreaLimit));
  if (full) {
    if (!m_fullLogged)
      ZephalDebugLog(ZEPHAL_LOG_WARNING, "MarkList",
                     "page %d of %s holds %d marks, %d points, %.0f of ink: no more taken", m_page,
                     LoggableText(m_docid.c_str()).c_str(), int(m_marks.size()), int(m_totalPoints),
                     m_totalArea);
    m_fullLogged = true;
    return false;
  }
  if (!mark || !RoomFor(m_docid, MarkHeldBytes(*mark))) return false;
  Add(mark.release());
  return true;
}

std::vector<MarkPoint> MarkList::ParsePathData(const std::string& path) {
  return ParseMarkPathText(path);
}

// x and y are canvas pixels, so the points are scaled first. A path is tested by the box round
// each pair of neighbours grown by 5, and round its last point grown by 10. For a circle the whole
// disc counts; for a rectangle, line or text it is the whole box grown by 10.
bool MarkList::Hit(const MarkItem& mark, int x, int y) const {
  if (mark.points.empty()) return false;
  std::vector<MarkPoint> pts;
  pts.reserve(mark.points.size());
  for (const MarkPoint& p : mark.points) pts.push_back(Scaled(p));
  const MarkPoint first = pts.front(), last = pts.back();
  switch (mark.kind) {
    case kMarkPath:
      for (size_t i = 0; i < pts.size(); ++i) {
        const bool hit = i + 1 < pts.size() ? InGrownBox(x, y, pts[i], pts[i + 1], 5)
                                            : InGrownBox(x, y, pts[i], pts[i], 10);
        if (hit) return true;
      }
      return false;
    case kMarkCircle:
      return Distance(int64_t(x) - first.x, int64_t(y) - first.y) <=
             Distance(int64_t(last.x) - first.x, int64_t(last.y) - first.y);
    case kMarkRect:
    case kMarkLine:
    case kMarkText:
      return InGrownBox(x, y, first, last, 10);
    default:
      return false;
  }
}

bool MarkList::EraseAtPoint(int x, int y) {
  const std::vector<MarkItem*> marks = m_marks;
  // The search starts at the oldest mark, so where marks overlap the lowest one goes first, one a
  // call.
  for (size_t i = 0; i < marks.size(); ++i)
    if (Hit(*marks[i], x, y)) {
      EraseAt(i);
      return true;
    }
  return false;
}

void MarkList::EraseAt(size_t index) {
  if (index >= m_marks.size()) return;
  MarkItem* mark = m_marks[index];
  // Sending and recording both read the mark, so they come before the erase and the delete.
  SendMark(mark, kMarkDelete);
  Removed(index, mark);
  m_marks.erase(m_marks.begin() + std::ptrdiff_t(index));
  Delete(mark);
}

// The mark is in the list at once, so it can be drawn while it grows, but Count has not run yet.
// The list keeps ownership; callers only fill the mark in.
MarkItem* MarkList::NewMark() {
  auto* mark = new MarkItem;
  mark->color = m_penColor;
  mark->penWidth = m_penWidth;
  mark->kind = m_tool;
  std::vector<char> id(MarkItem::kTextSize);
  MakeUniqueId(COstrel::getUid(), id.data(), id.size());
  mark->markId = id.data();
  m_marks.push_back(mark);
  m_current = mark;
  return mark;
}

void MarkList::BeginStroke(int x, int y) { NewMark()->points.push_back(Unscaled(x, y)); }

void MarkList::AddPoint(int x, int y) {
  if (m_current) m_current->points.push_back(Unscaled(x, y));
}

void MarkList::FinishStroke(int x, int y) {
  AddPoint(x, y);
  EndStroke();
}

void MarkList::EndStroke() {
  if (!m_current) return;
  // The id is the key for deletion, so a mark without one stays local.
  if (m_current->markId[0]) SendMark(m_current, kMarkAdd);
  // Counting waits until the last point is in, since area and bytes are taken from the whole mark.
  Count(m_current);
  m_current = nullptr;
}

void MarkList::CommitTextEdit(CWnd* canvas, CWnd* textBox, COLORREF textColor, int fontSize) {
  if (!canvas || !textBox || !textBox->GetSafeHwnd()) return;
  CString text;
  textBox->GetWindowText(text);
  if (text.IsEmpty()) return;
  CRect box;
  textBox->GetWindowRect(&box);
  // The box goes from screen to canvas to page coordinates, so the text keeps its place on the
  // page when the zoom changes.
  canvas->ScreenToClient(&box);
  // NewMark takes the kind from m_tool, so the text tool must still be selected here for the mark
  // to be sent and drawn as text.
  MarkItem* mark = NewMark();
  mark->points.push_back(Unscaled(box.left, box.top));
  mark->points.push_back(Unscaled(box.right, box.bottom));
  mark->markText = text.GetString();
  mark->fontFamily = kTextFontFamily;
  mark->fontSize = fontSize;
  mark->textColor = textColor;
  SendMark(mark, kMarkAdd);
  Count(mark);
  m_current = nullptr;
}

void MarkList::SendMark(const MarkItem* mark, int iop) const {
  // The mark goes out under the id and page last set, so SetDocIdAndPage must come before drawing
  // starts.
  SendMarkDrawInfo(m_docid.c_str(), m_page, mark, iop);
}
