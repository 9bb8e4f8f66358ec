/*
 * Implements the drawing items: how they are stored, loaded, moved, hit-tested and painted with
 * GDI. A base class handles the fixed record, and the pen and text classes add an extra block
 * through SaveExtra and LoadExtra, which Save and Load call right after the record. Draw compares
 * the target bitmap with the size the item was drawn on, then calls DrawBody directly or goes
 * through DrawScaled. Loading checks a block before storing it, so a refused record leaves the
 * item as it was. The factory and buffer functions at the end create items by kind index and move
 * them in and out of fixed-size blobs.
 */
#include "items.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "mem_dc.h"
#include "winbase/codepage.h"

namespace drastelle {

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
// The arrow head's wings: 15 pixels back along the shaft, turned by 50
// radians either way (about 15.2 degrees). The constants are the head's shape.
constexpr double kCos50 = 0.964966;
constexpr double kSin50 = -0.262375;
constexpr double kHeadLength = 15.0;
// Distance in pixels from an arrow's tip within which earlier points are dropped.
constexpr int kTailSnap = 10;

// A GDI object deleted when it goes, and its selection undone before that.
struct GdiObject {
  explicit GdiObject(HGDIOBJ h) : handle(h) {}
  ~GdiObject() {
    if (handle) ::DeleteObject(handle);
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  HGDIOBJ handle;
};
// Declare it after the GdiObject it selects: locals are destroyed in reverse order, so the old
// object is back in the device context before the new one is deleted.
struct Selection {
  Selection(HDC dc, HGDIOBJ obj) : dc(dc), old(::SelectObject(dc, obj)) {}
  ~Selection() {
    if (old) ::SelectObject(dc, old);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  HDC dc;
  HGDIOBJ old;
};

HDC Usable(CDC* dc) { return dc ? dc->m_hDC : nullptr; }

bool CoordOk(int32_t v) { return v >= -kMaxCoord && v <= kMaxCoord; }
bool RectOk(const RECT& r) {
  return CoordOk(r.left) && CoordOk(r.top) && CoordOk(r.right) && CoordOk(r.bottom);
}

// Adds in 64 bits, so the sum itself cannot overflow; the result is then cut to 32 bits.
int32_t Shift(int32_t v, int64_t by) { return int32_t(int64_t(v) + by); }

// The point truncated to int, or false when it leaves the int range.
bool ToInt(double v, int* out) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(v > -2147483648.0 && v < 2147483648.0)) return false;
  *out = int(v);
  return true;
}

LOGFONTW ToLogFont(const SFONT_DATA& f) {
  LOGFONTW lf{};
  lf.lfHeight = f.lfHeight, lf.lfWidth = f.lfWidth, lf.lfEscapement = f.lfEscapement;
  lf.lfOrientation = f.lfOrientation, lf.lfWeight = f.lfWeight;
  lf.lfItalic = f.lfItalic, lf.lfUnderline = f.lfUnderline, lf.lfStrikeOut = f.lfStrikeOut;
  lf.lfCharSet = f.lfCharSet, lf.lfOutPrecision = f.lfOutPrecision;
  lf.lfClipPrecision = f.lfClipPrecision, lf.lfQuality = f.lfQuality;
  lf.lfPitchAndFamily = f.lfPitchAndFamily;
  // Stops after 31 characters; the zeroed structure supplies the terminator.
  for (int i = 0; i < LF_FACESIZE - 1 && f.lfFaceName[i]; ++i) lf.lfFaceName[i] = f.lfFaceName[i];
  return lf;
}

SFONT_DATA FromLogFont(const LOGFONTW& lf) {
  SFONT_DATA f{};
  f.lfHeight = lf.lfHeight, f.lfWidth = lf.lfWidth, f.lfEscapement = lf.lfEscapement;
  f.lfOrientation = lf.lfOrientation, f.lfWeight = lf.lfWeight;
  f.lfItalic = lf.lfItalic, f.lfUnderline = lf.lfUnderline, f.lfStrikeOut = lf.lfStrikeOut;
  f.lfCharSet = lf.lfCharSet, f.lfOutPrecision = lf.lfOutPrecision;
  f.lfClipPrecision = lf.lfClipPrecision, f.lfQuality = lf.lfQuality;
  f.lfPitchAndFamily = lf.lfPitchAndFamily;
  // Face names are plain BMP text; a longer one is cut, never left open.
  for (int i = 0; i < 31 && lf.lfFaceName[i]; ++i) f.lfFaceName[i] = char16_t(lf.lfFaceName[i]);
  return f;
}

}  // namespace

// ---- the base ----

CBaseItem::CBaseItem(int kind) : m_kind(kind) {
  std::memset(&m_record, 0, sizeof(m_record));
  m_record.color = 0x00FF0000;
  m_record.lineWidth = 3;
  // The record's kind starts unset although m_kind is already fixed. Load compares the two, so an
  // item saved before it gets a proper record is refused when read back.
  m_record.kind = kKindUnset;
}

void CBaseItem::Save(CFile* file, char mode) {
  if (!file || mode != 'b') return;
  // Refreshed on each save, since the pen's point count or the text length may have changed since
  // the record was set.
  m_record.extraLen = ExtraLength();
  file->Write(&m_record, sizeof(m_record));
  SaveExtra(file);
}

BOOL CBaseItem::Load(CFile* file, char mode) {
  if (!file || mode != 'b') return FALSE;
  // Reading at the end of the file gives FALSE before anything is touched.
  if (file->GetPosition() >= file->GetLength()) return FALSE;
  SITEM_DATA rec;
  if (file->Read(&rec, sizeof(rec)) != sizeof(rec)) return FALSE;
  // Records come from other boards: each field is checked before it is used.
  if (rec.kind != m_kind) return FALSE;
  if (rec.width <= 0 || rec.height <= 0 || rec.width > kMaxSurfaceSide ||
      rec.height > kMaxSurfaceSide)
    return FALSE;
  if (!RectOk(rec.rect) || rec.lineWidth < 0 || rec.lineWidth > kMaxLineWidth) return FALSE;
  // Forces a terminator at index 49, so at most 49 owner characters remain whatever the record
  // held.
  rec.owner[kOwnerChars] = '\0';
  rec.idCount = std::clamp<int32_t>(rec.idCount, 0, kMaxIds);
  const SITEM_DATA before = m_record;
  m_record = rec;
  // The LoadExtra versions store their block after its checks have passed, so putting the old
  // record back restores the whole item. The file position is not rewound.
  if (!LoadExtra(file, rec.extraLen)) {
    m_record = before;
    return FALSE;
  }
  return TRUE;
}

// Replaces the record alone: Kind() still answers from m_kind, and points or text stay as they
// were.
void CBaseItem::SetRecord(const SITEM_DATA& record) { m_record = record; }

void CBaseItem::CopyTo(CBaseItem* target) {
  // The derived versions cast the target to their own class on the strength of this same kind
  // test.
  if (target && target->Kind() == Kind()) target->m_record = m_record;
}

void CBaseItem::Draw(CDC* dc) {
  int w = 0, h = 0;
  // The surface size is read from the bitmap selected into the device context. An item stored at
  // 800x600 is scaled on a 1600x1200 bitmap but drawn directly on an 800x1200 one.
  if (HDC hdc = Usable(dc)) {
    BITMAP bm{};
    HGDIOBJ bmp = ::GetCurrentObject(hdc, OBJ_BITMAP);
    if (bmp && ::GetObjectW(bmp, sizeof(bm), &bm)) w = bm.bmWidth, h = bm.bmHeight;
  }
  // Either side agreeing is enough; without a stored size there is nothing to scale by.
  if (!StoredSizeUsable() || w == m_record.width || h == m_record.height)
    DrawBody(dc);
  else
    DrawScaled(dc, w, h);
}

void CBaseItem::DrawScaled(CDC* dc, int width, int height) {
  if (!StoredSizeUsable()) return DrawBody(dc);
  if (!Usable(dc)) return;
  CMemDC surface;
  const RECT stored{0, 0, m_record.width, m_record.height};
  // The body is drawn in its own coordinates on a surface of the stored size, which is then copied
  // to the target size, so DrawBody needs no scaling of its own.
  if (!surface.Create(dc, kWhite, stored)) return;
  DrawBody(&surface);
  surface.CopyToDC(dc, stored, RECT{0, 0, width, height}, FALSE);
}

RECT* CBaseItem::GetBoundRect(RECT* out) {
  if (!out) return out;
  CRect r(m_record.rect);
  r.NormalizeRect();
  // The margin gives flat items an area that can be hit. A line from (100,50) to (20,50) becomes
  // 15,45,105,55; without it the rectangle would have no height and PtInRect would fail.
  r.InflateRect(5, 5);
  *out = r;
  return out;
}

void CBaseItem::SetItemRect(int left, int top, int right, int bottom) {
  m_record.rect = RECT{left, top, right, bottom};
}

void CBaseItem::ConvertCorners(const CViewTransform* t) {
  const RECT& r = m_record.rect;
  // r refers to the record itself, so both corners are converted before the rectangle is
  // overwritten.
  POINT br = t->ViewPointToDoc(r.right, r.bottom);
  POINT tl = t->ViewPointToDoc(r.left, r.top);
  m_record.rect = RECT{tl.x, tl.y, br.x, br.y};
}

void CBaseItem::ViewToDoc(const CViewTransform* transform) {
  if (transform) ConvertCorners(transform);
}

BOOL CBaseItem::HitTest(int x, int y, int width, int height) {
  // Scales under the same condition as Draw, so hits follow what is painted. With 800x600 stored
  // and a 1600x1200 surface, the point (400,300) is tested as (200,150). A point that leaves the
  // int range counts as a miss.
  if (StoredSizeUsable() && width > 0 && height > 0 && width != m_record.width &&
      height != m_record.height) {
    if (!ToInt(x / (double(width) / m_record.width), &x) ||
        !ToInt(y / (double(height) / m_record.height), &y))
      return FALSE;
  }
  RECT bound;
  GetBoundRect(&bound);
  return ::PtInRect(&bound, POINT{x, y});
}

// ---- pens ----

void CItemPen::SaveExtra(CFile* file) const { file->Write(&m_pen, UINT(PenExtraLen(m_pen.count))); }

bool CItemPen::LoadExtra(CFile* file, int32_t len) {
  // The length must lie between an empty block, 4 bytes, and a full one of 2048 points.
  if (len < PenExtraLen(0) || len > PenExtraLen(kMaxPoints)) return false;
  int32_t count = 0;
  if (file->Read(&count, sizeof(count)) != sizeof(count)) return false;
  // The count inside the block must agree with the length in the record: 3 points need exactly 4 +
  // 3 * 8 = 28 bytes.
  if (count < 0 || count > kMaxPoints || PenExtraLen(count) != len) return false;
  // Points are read into a per-thread buffer first, so m_pen changes after each coordinate has
  // passed; being static, the 16 KB stay off the stack.
  static thread_local POINT points[kMaxPoints];
  const UINT bytes = UINT(count) * sizeof(POINT);
  if (file->Read(points, bytes) != bytes) return false;
  for (int i = 0; i < count; ++i)
    if (!CoordOk(points[i].x) || !CoordOk(points[i].y)) return false;
  m_pen.count = count;
  std::memcpy(m_pen.points, points, bytes);
  return true;
}

void CItemPen::CopyTo(CBaseItem* target) {
  if (!target || target->Kind() != Kind()) return;
  CBaseItem::CopyTo(target);
  auto* pen = static_cast<CItemPen*>(target);
  pen->m_pen.count = m_pen.count;
  // Copies just the points in use; what lies beyond the count in the target is left alone.
  std::memcpy(pen->m_pen.points, m_pen.points, size_t(m_pen.count) * sizeof(POINT));
}

void CItemPen::Polyline(CDC* dc, const POINT* points, int count) const {
  HDC hdc = Usable(dc);
  // A single point draws nothing, as there is no segment.
  if (!hdc || count < 2) return;
  GdiObject pen(::CreatePen(PS_SOLID, m_record.lineWidth, m_record.color));
  if (!pen.handle) return;
  Selection sel(hdc, pen.handle);
  ::MoveToEx(hdc, points[0].x, points[0].y, nullptr);
  for (int i = 1; i < count; ++i) ::LineTo(hdc, points[i].x, points[i].y);
}

void CItemPen::DrawBody(CDC* dc) { Polyline(dc, m_pen.points, m_pen.count); }

void CItemPen::SetItemRect(int left, int top, int right, int bottom) {
  // The shift must be worked out before the base call overwrites the old rectangle. Moving left
  // from 100 to 130 adds 30 to every x; the stroke is moved and not stretched, whatever right and
  // bottom say.
  const int64_t dx = int64_t(left) - m_record.rect.left, dy = int64_t(top) - m_record.rect.top;
  for (int i = 0; i < m_pen.count; ++i)
    m_pen.points[i] = POINT{Shift(m_pen.points[i].x, dx), Shift(m_pen.points[i].y, dy)};
  CBaseItem::SetItemRect(left, top, right, bottom);
}

void CItemPen::ViewToDoc(const CViewTransform* transform) {
  if (!transform) return;
  ConvertCorners(transform);
  for (int i = 0; i < m_pen.count; ++i)
    m_pen.points[i] = transform->ViewPointToDoc(m_pen.points[i].x, m_pen.points[i].y);
}

void CItemPen::SetPoints(RECT* bounds, const int32_t* countAndPoints) {
  if (!countAndPoints) return;
  // The first integer is the count, followed by x,y pairs. A count above 2048 is cut, and the
  // caller's array must hold as many pairs as the clamped count.
  const int count = std::clamp<int32_t>(countAndPoints[0], 0, kMaxPoints);
  m_pen.count = count;
  std::memcpy(m_pen.points, countAndPoints + 1, size_t(count) * sizeof(POINT));
  // Bounds run through the outermost points without room for the line width; with no points they
  // are all zeros.
  RECT r{0, 0, 0, 0};
  if (count > 0) {
    r = RECT{m_pen.points[0].x, m_pen.points[0].y, m_pen.points[0].x, m_pen.points[0].y};
    for (int i = 1; i < count; ++i) {
      const POINT& p = m_pen.points[i];
      r.left = std::min(r.left, p.x), r.top = std::min(r.top, p.y);
      r.right = std::max(r.right, p.x), r.bottom = std::max(r.bottom, p.y);
    }
  }
  m_record.rect = r;
  if (bounds) *bounds = r;
}

void CItemAlphaPen::DrawBody(CDC* dc) {
  HDC hdc = Usable(dc);
  if (!hdc) return;
  // The highlighter's colour is ANDed with what lies below, so text under it stays readable.
  const int old = ::SetROP2(hdc, R2_MASKPEN);
  // Calls the pen's version by name, since the virtual call would come back here. The raster mode
  // belongs to the device context and is put back for whatever is drawn next.
  CItemPen::DrawBody(dc);
  ::SetROP2(hdc, old);
}

void CItemAlphaPen::DrawScaled(CDC* dc, int width, int height) {
  HDC hdc = Usable(dc);
  if (!hdc) return;
  // Also keeps the divisions below from dividing by zero.
  if (!StoredSizeUsable()) return DrawBody(dc);
  // Drawn straight onto the target: a detour through a white surface would
  // lose the mix with the background.
  static thread_local POINT scaled[kMaxPoints];
  // Multiplies in 64 bits before dividing to keep precision: x 333 on a stored width of 1000 lands
  // at 499 on a width of 1500. The line width is not scaled.
  for (int i = 0; i < m_pen.count; ++i)
    scaled[i] = POINT{LONG(int64_t(m_pen.points[i].x) * width / m_record.width),
                      LONG(int64_t(m_pen.points[i].y) * height / m_record.height)};
  const int old = ::SetROP2(hdc, R2_MASKPEN);
  Polyline(dc, scaled, m_pen.count);
  ::SetROP2(hdc, old);
}

void CItemArrow::DrawBody(CDC* dc) {
  HDC hdc = Usable(dc);
  int n = m_pen.count;
  if (!hdc || n <= 1) return;
  POINT* pts = m_pen.points;
  // Points bunched at the tip would turn the head at random: they are dropped
  // for good, the first two always kept.
  const POINT tip = pts[n - 1];
  int kept = n - 1;
  // Walks back from the point before the tip and stops at the first one farther than 10 pixels.
  // With x values 0, 50, 92, 95, 100 on a level stroke, 95 and 92 go and 0, 50, 100 remain.
  for (int i = n - 2; i > 1; --i) {
    const int64_t dx = int64_t(pts[i].x) - tip.x, dy = int64_t(pts[i].y) - tip.y;
    // The per-axis tests come first, so the squares below stay small. The distance is truncated:
    // offsets of 8 and 7 give 10.6, count as 10 and are dropped, while 8 and 8 give 11 and end the
    // walk.
    if (std::llabs(dx) > kTailSnap || std::llabs(dy) > kTailSnap ||
        int(std::sqrt(double(dx * dx + dy * dy))) > kTailSnap)
      break;
    kept = i;
  }
  // The tip moves down into the lowest dropped slot, so the stroke still ends where it was drawn.
  pts[kept] = tip;
  m_pen.count = n = kept + 1;

  GdiObject brush(::CreateSolidBrush(m_record.color));
  if (!brush.handle) return;
  // Polygon fills the head with the selected brush, which gives it the stroke's colour.
  Selection brushSel(hdc, brush.handle);
  Polyline(dc, pts, n);

  // Polyline deleted its own pen on return, so the head's outline needs a new one.
  GdiObject pen(::CreatePen(PS_SOLID, m_record.lineWidth, m_record.color));
  if (!pen.handle) return;
  Selection penSel(hdc, pen.handle);
  const POINT p = pts[n - 2], t = pts[n - 1];
  ::MoveToEx(hdc, p.x, p.y, nullptr);
  ::LineTo(hdc, t.x, t.y);
  const float len =
      float(std::sqrt(double(int64_t(p.x - t.x) * (p.x - t.x) + int64_t(p.y - t.y) * (p.y - t.y))));
  // With the last two points equal the shaft has no direction, and the division below would be by
  // zero.
  if (len == 0) return;
  // The vector runs from the tip back along the shaft, cut to 15 pixels. For a shaft from (100,50)
  // to (200,50) it is (-15,0), and the wings land at (185,46) and (185,53) after truncation.
  const double dx = (p.x - t.x) * kHeadLength / len, dy = (p.y - t.y) * kHeadLength / len;
  auto wing = [&](double c, double s) {
    return POINT{LONG(t.x + c * dx - s * dy), LONG(t.y + c * dy + s * dx)};
  };
  // cos(-50) = cos 50 and sin(-50) = -sin 50.
  const POINT head[4] = {t, wing(kCos50, -kSin50), wing(kCos50, kSin50), t};
  ::Polygon(hdc, head, 4);
}

// ---- shapes ----

namespace {
// Expects at least one point, since pts[0] is read without a check.
void Outline(CDC* dc, const SITEM_DATA& rec, const POINT* pts, int n) {
  HDC hdc = Usable(dc);
  if (!hdc) return;
  GdiObject pen(::CreatePen(PS_SOLID, rec.lineWidth, rec.color));
  if (!pen.handle) return;
  Selection sel(hdc, pen.handle);
  ::MoveToEx(hdc, pts[0].x, pts[0].y, nullptr);
  for (int i = 1; i < n; ++i) ::LineTo(hdc, pts[i].x, pts[i].y);
}
}  // namespace

void CItemLine::DrawBody(CDC* dc) {
  const RECT& r = m_record.rect;
  // The corners serve as the two endpoints, which is why a line's rectangle must keep its
  // direction.
  const POINT pts[2] = {{r.left, r.top}, {r.right, r.bottom}};
  Outline(dc, m_record, pts, 2);
}

void CItemRectangle::DrawBody(CDC* dc) {
  const RECT& r = m_record.rect;
  // Five points, the first repeated, close the outline. Drawing it as lines leaves the inside
  // untouched, where the GDI Rectangle call would fill it with the current brush.
  const POINT pts[5] = {
      {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
  Outline(dc, m_record, pts, 5);
}

void CItemEllipse::DrawBody(CDC* dc) {
  HDC hdc = Usable(dc);
  if (!hdc) return;
  GdiObject pen(::CreatePen(PS_SOLID, m_record.lineWidth, m_record.color));
  if (!pen.handle) return;
  // Arc with the same start and end point draws the complete ellipse, and like the rectangle it is
  // not filled.
  Selection sel(hdc, pen.handle);
  const RECT& r = m_record.rect;
  ::Arc(hdc, r.left, r.top, r.right, r.bottom, r.left, r.top, r.left, r.top);
}

// ---- text tags ----

CItemTextTag::CItemTextTag() : CBaseItem(kKindText) {
  // The font is created just to read back its description; the item keeps that as data and no
  // handle. If creation fails, the stored font is all zeros.
  HFONT font = ::CreateFontW(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 3 /*stroke*/,
                             2 /*stroke*/, 1 /*draft*/, FF_MODERN, L"Fixedsys");
  LOGFONTW lf{};
  if (font) {
    ::GetObjectW(font, sizeof(lf), &lf);
    ::DeleteObject(font);
  }
  m_text.font = FromLogFont(lf);
}

void CItemTextTag::SaveExtra(CFile* file) const {
  // The length covers font, fields, text and one terminator: a text of 5 characters takes 106 + 10
  // = 116 bytes.
  file->Write(&m_text, UINT(TextExtraLen(m_text.length)));
}

bool CItemTextTag::LoadExtra(CFile* file, int32_t len) {
  // The upper limit, 106 + 2 * 93 = 292, is the size of the whole block, so the read below cannot
  // run past it.
  if (len < TextExtraLen(0) || len > TextExtraLen(kMaxTextChars)) return false;
  STEXT_EXTRA block{};
  if (file->Read(&block, UINT(len)) != UINT(len)) return false;
  if (block.length < 0 || block.length > kMaxTextChars || TextExtraLen(block.length) != len)
    return false;
  // The stored terminators are overwritten, so both strings end inside their arrays even if the
  // data did not close them.
  block.text[block.length] = 0;
  block.font.lfFaceName[31] = 0;
  m_text = block;
  return true;
}

void CItemTextTag::CopyTo(CBaseItem* target) {
  if (!target || target->Kind() != Kind()) return;
  CBaseItem::CopyTo(target);
  static_cast<CItemTextTag*>(target)->m_text = m_text;
}

void CItemTextTag::DrawBody(CDC* dc) {
  HDC hdc = Usable(dc);
  const RECT& r = m_record.rect;
  const int w = r.right - r.left, h = r.bottom - r.top;
  // Text needs a normalised rectangle: a reversed or empty one draws nothing.
  if (!hdc || w <= 0 || h <= 0) return;
  // The text is drawn on a key colour that differs from it, then laid over
  // the target with the key left out.
  const COLORREF key = 0xFFFFFF - (m_record.color & 0xFFFFFF);
  const RECT box{0, 0, w, h};
  CMemDC first, second;
  if (!first.Create(dc, key, box) || !second.Create(dc, key, box)) return;
  LOGFONTW lf = ToLogFont(m_text.font);
  GdiObject font(::CreateFontIndirectW(&lf));
  if (!font.handle) return;
  {
    // The inner scope deselects the font before the surface is used as a source and before the
    // font is deleted.
    Selection sel(first.m_hDC, font.handle);
    ::SetBkMode(first.m_hDC, TRANSPARENT);
    ::SetTextColor(first.m_hDC, m_record.color);
    const int len = std::clamp<int32_t>(m_text.length, 0, kMaxTextChars);
    // The length passed to DrawTextW comes from the converted string, not from the stored
    // character count.
    std::wstring text = winbase::Utf16ToWide(std::u16string(m_text.text, size_t(len)));
    RECT tr = box;
    // The text lives in the item; it is never written back.
    ::DrawTextW(first.m_hDC, text.c_str(), int(text.size()), &tr,
                m_text.format & ~UINT(DT_MODIFYSTRING));
  }
  CMemDC* source = &second;
  // Modes 2 and 4 are quarter turns with opposite flags and 3 is a half turn, each written to the
  // second surface. Other values, including unknown ones from a loaded record, use the unrotated
  // first surface.
  switch (m_text.rotation) {
    case 2:
      first.RotateQuarter(&second, FALSE, 0, 0, w, h);
      break;
    case 4:
      first.RotateQuarter(&second, TRUE, 0, 0, w, h);
      break;
    case 3:
      first.Rotate180(&second, 0, 0, w, h);
      break;
    default:
      source = &first;
      break;
  }
  ::TransparentBlt(hdc, r.left, r.top, w, h, source->m_hDC, 0, 0, w, h, key);
}

// Replaces the corner conversion of the base class, which could change the box size while the font
// height stayed the same.
void CItemTextTag::ViewToDoc(const CViewTransform* t) {
  if (!t) return;
  RECT r = m_record.rect;
  const int shift = t->DocRectInView().left;
  r.left -= shift, r.right -= shift;
  if (t->Zoomed()) {
    // The corner is brought to the document; the box keeps its size.
    const int w = r.right - r.left, h = r.bottom - r.top;
    r.left = t->Unzoom(r.left), r.top = t->Unzoom(r.top);
    r.right = r.left + w, r.bottom = r.top + h;
  }
  ::OffsetRect(&r, t->m_nScrollX, t->m_nScrollY);
  m_record.rect = t->RotateRect(r.left, r.top, r.right, r.bottom);
}

// ---- factory and buffers ----

CBaseItem* CreateItemByKind(int index) {
  // The index is the kind code minus 32710, so a line's 32715 gives 5 and takes the default branch
  // with unknown values. The caller owns the result and must expect null, for index 6 or when
  // allocation fails.
  switch (index) {
    case 0:
      return new (std::nothrow) CItemAlphaPen;
    case 1:
      return new (std::nothrow) CItemPen;
    case 2:
      return new (std::nothrow) CItemEllipse;
    case 3:
      return new (std::nothrow) CItemRectangle;
    case 4:
      return new (std::nothrow) CItemArrow;
    case 6:
      return nullptr;
    case 7:
      return new (std::nothrow) CItemTextTag;
    default:
      return new (std::nothrow) CItemLine;
  }
}

void SaveItemToBuffer(CBaseItem* item, SITEM_BLOB* buffer) {
  if (!item || !buffer) return;
  // The file works directly on the blob and cannot grow. A pen with 2048 points needs 4192 + 16388
  // = 20580 bytes, exactly the room there is.
  CMemFile file(buffer->data, sizeof(buffer->data), 0);
  item->Save(&file, 'b');
  // Taken from the position, because the file's length already covers the whole attached buffer.
  buffer->size = int32_t(file.GetPosition());
}

BOOL LoadItemFromBuffer(CBaseItem* item, const SITEM_BLOB* buffer) {
  if (!item || !buffer || buffer->size < 0 || buffer->size > kItemBlobMax) return FALSE;
  // Load just reads, so casting away const changes nothing in the blob. The file is as long as the
  // stored size, so a blob of size 0 is refused by Load's end check.
  CMemFile file(const_cast<uint8_t*>(buffer->data), UINT(buffer->size), 0);
  return item->Load(&file, 'b');
}

}  // namespace drastelle
