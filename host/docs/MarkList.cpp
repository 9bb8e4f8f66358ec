#include "MarkList.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>

#include "DocText.h"
#include "Ostrel.h"
#include "QNDocViewMgr.h"

namespace {

constexpr char kTextFontFamily[] = "Microsoft Yahei";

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

bool InGrownBox(int x, int y, const MarkPoint& a, const MarkPoint& b, int grow) {
  return InBox(x, y, int64_t(std::min(a.x, b.x)) - grow, int64_t(std::min(a.y, b.y)) - grow,
               int64_t(std::max(a.x, b.x)) + grow, int64_t(std::max(a.y, b.y)) + grow);
}

}  // namespace

MarkList::MarkList()
    : m_docid(new char[MarkItem::kTextSize]()),
      m_penColor(Gdiplus::Color::MakeARGB(255, 251, 56, 56)) {}

MarkList::~MarkList() {
  Clear();
  delete[] m_docid;
}

void MarkList::Add(MarkItem* mark) {
  if (!mark) return;
  m_marks.push_back(mark);
  Count(mark);
}

void MarkList::Count(MarkItem* mark) {
  Uncount(mark);
  mark->pagePoints = mark->points.size();
  mark->pageArea = MarkDrawnArea(*mark);
  m_totalPoints += mark->pagePoints;
  m_totalArea += mark->pageArea;
}

void MarkList::Uncount(const MarkItem* mark) {
  m_totalPoints -= std::min(m_totalPoints, mark->pagePoints);
  m_totalArea = std::max(0.0, m_totalArea - mark->pageArea);
}

void MarkList::Delete(MarkItem* mark) {
  if (mark == m_current) m_current = nullptr;
  Uncount(mark);
  delete mark;
}

namespace {
// Removals kept for the canvas at most; beyond them it draws its layer again
// whole.
constexpr size_t kRemovalsKept = 64;
}  // namespace

void MarkList::Removed(size_t index, const MarkItem* mark) {
  if (m_removals.size() >= kRemovalsKept) {
    m_removals.clear();
    ++m_revision;
    return;
  }
  m_removals.push_back({index, Bounds(*mark)});
}

std::vector<MarkRemoval> MarkList::TakeRemovals() { return std::exchange(m_removals, {}); }

void MarkList::RemoveById(const char* markId) {
  if (!markId) return;
  const std::string id = markId;  // it may be the text of a mark that goes
  // From the back: each index still names the place the mark had.
  for (size_t i = m_marks.size(); i-- > 0;) {
    MarkItem* mark = m_marks[i];
    if (id != mark->markId) continue;
    Removed(i, mark);
    m_marks.erase(m_marks.begin() + std::ptrdiff_t(i));
    Delete(mark);
  }
}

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
  if (!(scale > 0 && std::isfinite(scale)) || scale == m_scale) return;
  m_scale = scale;
  m_removals.clear();
  ++m_revision;
}

size_t MarkList::SettledCount() const {
  if (!m_current) return m_marks.size();
  return size_t(std::find(m_marks.begin(), m_marks.end(), m_current) - m_marks.begin());
}

void MarkList::SetDocIdAndPage(const char* docid, int page) {
  doctext::CopyBounded(m_docid, MarkItem::kTextSize, docid);
  m_page = page;
}

void MarkList::SetPenColor(COLORREF colour) {
  m_penColor =
      Gdiplus::Color::MakeARGB(255, GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

MarkPoint MarkList::Unscaled(int x, int y) const {
  return {std::clamp(ToInt(x / m_scale), -kMarkCoordinateLimit, kMarkCoordinateLimit),
          std::clamp(ToInt(y / m_scale), -kMarkCoordinateLimit, kMarkCoordinateLimit)};
}

MarkPoint MarkList::Scaled(const MarkPoint& p) const {
  return {ToInt(p.x * m_scale), ToInt(p.y * m_scale)};
}

namespace {
std::atomic<uint64_t> g_pointsDrawn{0};
}  // namespace

uint64_t MarkList::PointsDrawn() { return g_pointsDrawn.load(); }

void MarkList::Draw(const MarkItem* mark, Gdiplus::Graphics* graphics) const {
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
      std::unique_ptr<wchar_t[]> family(AnsiToWide(mark->fontFamily));
      if (family) std::wcsncpy(lf.lfFaceName, family.get(), LF_FACESIZE - 1);
      Gdiplus::Font font(HDC(nullptr), &lf);
      Gdiplus::SolidBrush brush(Gdiplus::Color(
          255, GetRValue(mark->textColor), GetGValue(mark->textColor), GetBValue(mark->textColor)));
      graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
      const std::wstring& text = mark->markText;
      const Gdiplus::REAL x = Gdiplus::REAL(first.X + kTextBoxTextInset);
      Gdiplus::REAL y = Gdiplus::REAL(first.Y + kTextBoxTextInset);
      for (size_t start = 0; start <= text.size();) {
        size_t end = text.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos) end = text.size();
        if (end > start)
          graphics->DrawString(text.c_str() + start, INT(end - start), &font, Gdiplus::PointF(x, y),
                               &brush);
        y += Gdiplus::REAL(lf.lfHeight);
        // CR LF, LF and CR each end a line.
        start = end + (text.compare(end, 2, L"\r\n") == 0 ? 2 : 1);
      }
      break;
    }
    default:
      break;
  }
}

int MarkList::TextCellHeight(const MarkItem& mark) const {
  // Small sizes and zooms still draw legible text: never below 1 pixel.
  return std::max(1, ToInt(mark.fontSize * m_scale));
}

// The canvas pixels [left, right) x [top, bottom) the mark's ink may reach.
MarkList::Box MarkList::InkBox(const MarkItem& mark) const {
  if (mark.points.empty()) return {0, 0, 0, 0};
  const MarkPoint first = Scaled(mark.points.front());
  // Text runs right from its first point as far as it is long, and down its
  // lines, each well within three times the font's size (a glyph may lean a
  // few pixels back).
  if (mark.kind == kMarkText) {
    const int64_t lines = 1 + std::count_if(mark.markText.begin(), mark.markText.end(),
                                            [](wchar_t c) { return c == L'\n' || c == L'\r'; });
    const int64_t bottom =
        first.y + kTextBoxTextInset + lines * 3 * int64_t(TextCellHeight(mark)) + 4;
    return {int64_t(first.x) - 4, int64_t(first.y) - 4, INT64_MAX / 2, bottom};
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
    if (!shown || MayShowIn(*m_marks[i], *shown)) Draw(m_marks[i], graphics);
}

bool MarkList::AddFromJson(const FlatMap& map, const std::string& origin) {
  // A full page reads nothing more.
  if (m_marks.size() >= kMarkPageLimit) return AddReceived(nullptr);
  return AddReceived(ReadMarkFromJson(map, origin));
}

bool MarkList::AddReceived(std::unique_ptr<MarkItem> mark) {
  const bool full =
      m_marks.size() >= kMarkPageLimit ||
      (mark && (m_totalPoints + mark->points.size() > kMarkPagePointLimit ||
                m_totalArea + MarkDrawnArea(*mark) > kMarkPageAreaLimit));
  if (full) {
    if (!m_fullLogged)
      ZephalDebugLog(ZEPHAL_LOG_WARNING, "MarkList",
                     "page %d of %s holds %d marks, %d points, %.0f of ink: no more taken", m_page,
                     LoggableText(m_docid).c_str(), int(m_marks.size()), int(m_totalPoints),
                     m_totalArea);
    m_fullLogged = true;
    return false;
  }
  if (!mark) return false;
  Add(mark.release());
  return true;
}

std::vector<MarkPoint> MarkList::ParsePathData(const std::string& path) {
  return ParseMarkPathText(path);
}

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
  SendMark(mark, kMarkDelete);
  Removed(index, mark);
  m_marks.erase(m_marks.begin() + std::ptrdiff_t(index));
  Delete(mark);
}

MarkItem* MarkList::NewMark() {
  auto* mark = new MarkItem;
  mark->color = m_penColor;
  mark->penWidth = m_penWidth;
  mark->kind = m_tool;
  MakeUniqueId(COstrel::getUid(), mark->markId, MarkItem::kTextSize);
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
  if (m_current->markId[0]) SendMark(m_current, kMarkAdd);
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
  canvas->ScreenToClient(&box);
  MarkItem* mark = NewMark();
  mark->points.push_back(Unscaled(box.left, box.top));
  mark->points.push_back(Unscaled(box.right, box.bottom));
  mark->markText = text.GetString();
  doctext::CopyBounded(mark->fontFamily, MarkItem::kTextSize, kTextFontFamily);
  mark->fontSize = fontSize;
  mark->textColor = textColor;
  SendMark(mark, kMarkAdd);
  Count(mark);
  m_current = nullptr;
}

void MarkList::SendMark(const MarkItem* mark, int iop) const {
  SendMarkDrawInfo(m_docid, m_page, mark, iop);
}
