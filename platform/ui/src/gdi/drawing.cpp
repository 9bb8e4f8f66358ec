// Lines, shapes, fills and single pixels. Shapes are rasterised without
// antialiasing into a coverage mask by Cairo, then painted pixel by pixel
// so the DC's mix mode (ROP2), pattern brushes and clip apply alike.
#include <algorithm>
#include <cmath>
#include <functional>

#include "gdi/gdi_core.h"

namespace winui::gdi {

// Draws fills, outlines, lines and single pixels straight into the 32-bit pixels of a DC's Target.
// An entry point takes the lock, finds the DC, converts logical to device coordinates and builds a
// Target over the area it touches. PaintRects then serves rectangle lists, PaintMask serves shapes
// rasterised by Cairo, and ThinLine steps one-pixel lines. These clip, combine colours through the
// ROP2 mode and finish with Done, since Cairo does not see direct writes. The lock is recursive,
// which lets LineTo hold it while it calls Polyline.
uint32_t Paint::At(int x, int y) const {
  if (!pattern || pattern->pattern.empty()) return color;
  // The second remainder keeps the index in range left of the origin: with patW 8 and x - org.x =
  // -3, -3 % 8 is -3, plus 8 is 5.
  int px = ((x - org.x) % pattern->patW + pattern->patW) % pattern->patW;
  int py = ((y - org.y) % pattern->patH + pattern->patH) % pattern->patH;
  // Pattern pixels carry no meaningful top byte, so alpha is set to opaque here.
  return pattern->pattern[size_t(py) * pattern->patW + px] | 0xFF000000u;
}

namespace {

// Nothing is checked here: the row must lie inside the surface, which callers ensure by staying
// within the clip. The stride is in bytes, so the row step is made before the cast to pixels.
inline uint32_t* PixelAt(const Target& t, int x, int y) {
  return reinterpret_cast<uint32_t*>(t.data() + ptrdiff_t(t.stride()) * y) + x;
}

inline void Put(const Target& t, int x, int y, uint32_t c, int rop2) {
  uint32_t* p = PixelAt(t, x, y);
  *p = rop2 == R2_COPYPEN ? c : ApplyRop2(rop2, c, *p);
}

bool InClip(const Target& t, int x, int y) {
  for (const RECT& r : t.clip())
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

}  // namespace

// A pixel covered by two of `rects` is painted twice, which would cancel out under R2_XORPEN, so
// the list should hold no overlaps.
void PaintRects(Target& t, const RectList& rects, const Paint& p, int rop2) {
  if (rop2 == R2_NOP) return;
  for (const RECT& want : rects) {
    for (const RECT& r : IntersectList(t.clip(), want)) {
      for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = PixelAt(t, 0, y);
        // A plain colour without mixing needs neither At nor the old pixel, so whole spans are
        // filled at once.
        if (!p.pattern && rop2 == R2_COPYPEN) {
          std::fill(row + r.left, row + r.right, p.color);
          continue;
        }
        for (int x = r.left; x < r.right; ++x) {
          uint32_t c = p.At(x, y);
          row[x] = rop2 == R2_COPYPEN ? c : ApplyRop2(rop2, c, row[x]);
        }
      }
    }
  }
  t.Done();
}

namespace {

// An A8 coverage mask over a device box.
struct Mask {
  RECT box{};
  cairo_surface_t* s = nullptr;
  ~Mask() {
    if (s) cairo_surface_destroy(s);
  }
  // The point must lie inside `box` and the surface must exist. PaintMask ensures the first by
  // walking only the clip cut to the mask's box.
  bool At(int x, int y) const {
    const uint8_t* d = cairo_image_surface_get_data(s);
    return d[size_t(cairo_image_surface_get_stride(s)) * (y - box.top) + (x - box.left)] >= 128;
  }
};

using PathFn = std::function<void(cairo_t*)>;

// Rasterises `path` (device coordinates) into a mask over `box`.
bool Rasterise(Mask& m, RECT box, const PathFn& path, bool stroke, double width, bool evenOdd) {
  m.box = box;
  int w = box.right - box.left, h = box.bottom - box.top;
  if (w <= 0 || h <= 0) return false;
  m.s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  // After a failure m.s holds Cairo's error surface, which ~Mask destroys like a normal one.
  if (cairo_surface_status(m.s) != CAIRO_STATUS_SUCCESS) return false;
  cairo_t* cr = cairo_create(m.s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // Maps the box's corner to the surface's first pixel: with box.left = 100, device x 103 lands in
  // column 3.
  cairo_translate(cr, -box.left, -box.top);
  path(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  if (stroke) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  } else {
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  // Mask::At reads the bytes directly, so Cairo must finish its pending drawing first.
  cairo_surface_flush(m.s);
  return true;
}

// Paints where `m` is set and `except` (if any) is not.
void PaintMask(Target& t, const Mask& m, const Mask* except, const Paint& p, int rop2) {
  if (rop2 == R2_NOP) return;
  // Only m.box bounds the walk, so `except` must cover that box too; Shape rasterises both masks
  // over the same rectangle.
  for (const RECT& r : IntersectList(t.clip(), m.box))
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (m.At(x, y) && !(except && except->At(x, y))) Put(t, x, y, p.At(x, y), rop2);
  t.Done();
}

// Null stands both for a handle that is no pen and for PS_NULL, so callers need one test to decide
// whether there is an outline. CurrentBrush does the same for fills.
Pen* CurrentPen(DC* dc) {
  Pen* p = As<Pen>(dc->st.pen, Kind::Pen);
  return (p && p->style != PS_NULL) ? p : nullptr;
}

Brush* CurrentBrush(HBRUSH h) {
  Brush* b = As<Brush>(h, Kind::Brush);
  return (b && b->style != BS_NULL) ? b : nullptr;
}

Paint PenPaint(DC* dc, Pen* p) {
  Paint paint;
  paint.color = ToPixel(p->dcPen ? dc->st.dcPenColor : p->color);
  return paint;
}

Paint BrushPaint(DC* dc, Brush* b) {
  Paint paint;
  paint.color = ToPixel(b->dcBrush ? dc->st.dcBrushColor : b->color);
  if (b->style == BS_PATTERN) {
    paint.pattern = b;
    // The two lines below take the viewport and window origins out of the converted point again,
    // so moving the logical origin does not move the pattern. With viewportOrg.x = 10 and
    // windowOrg.x = 4, 6 is taken off.
    paint.org = ToDevice(dc, dc->st.brushOrg.x, dc->st.brushOrg.y);
    paint.org.x -= dc->st.viewportOrg.x - dc->st.windowOrg.x;
    paint.org.y -= dc->st.viewportOrg.y - dc->st.windowOrg.y;
  }
  return paint;
}

// Dash patterns of the styled one-pixel pens: on, off, on, off...
const std::vector<int>& DashOf(int style) {
  static const std::vector<int> solid, dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6},
      dashDotDot{9, 3, 3, 3, 3, 3};
  switch (style) {
    case PS_DASH:
      return dash;
    case PS_DOT:
      return dot;
    case PS_DASHDOT:
      return dashDot;
    case PS_DASHDOTDOT:
      return dashDotDot;
  }
  // Other styles, PS_INSIDEFRAME among them, get the empty list; its total of 0 makes ThinLine
  // skip the dash arithmetic.
  return solid;
}

// A line far longer than the visible box is cut to the box (with a margin)
// first, so a stray coordinate cannot make the stepping loop run for
// billions of pixels. False when nothing of it is visible.
bool ClipLongLine(const RECT& box, POINT& a, POINT& b) {
  // The longer axis gives the number of steps ThinLine would take. It is computed in 64 bits
  // because two 32-bit coordinates can differ by more than 32 bits hold.
  int64_t len = std::max(std::llabs(int64_t(b.x) - a.x), std::llabs(int64_t(b.y) - a.y));
  // A box of 800 x 600 lets lines of up to 1416 steps through uncut.
  int64_t span = int64_t(box.right - box.left) + (box.bottom - box.top) + 16;
  if (len <= span) return true;
  double x0 = a.x, y0 = a.y, dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  double t0 = 0, t1 = 1;
  double lo[2] = {box.left - 4.0, box.top - 4.0}, hi[2] = {box.right + 4.0, box.bottom + 4.0};
  double p0[2] = {x0, y0}, d[2] = {dx, dy};
  for (int k = 0; k < 2; ++k) {
    // A line parallel to these two sides never crosses them, and the division below would be by
    // zero; it is either between them or wholly invisible.
    if (d[k] == 0) {
      if (p0[k] < lo[k] || p0[k] > hi[k]) return false;
      continue;
    }
    // ta and tb are where the line crosses the two sides, as fractions of its length; t0..t1
    // shrinks to the part inside both bands. From x = -1000 to 9000 with a box of 0..800, the
    // margins are -4 and 804, so t0 = 0.0996 and t1 = 0.1804.
    double ta = (lo[k] - p0[k]) / d[k], tb = (hi[k] - p0[k]) / d[k];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta), t1 = std::min(t1, tb);
  }
  if (t0 > t1) return false;
  POINT na{LONG(std::lround(x0 + t0 * dx)), LONG(std::lround(y0 + t0 * dy))};
  POINT nb{LONG(std::lround(x0 + t1 * dx)), LONG(std::lround(y0 + t1 * dy))};
  // A cut end lies outside the box, where leaving it out changes nothing.
  if (t1 < 1) nb.x += (dx > 0) - (dx < 0), nb.y += (dy > 0) - (dy < 0);
  a = na, b = nb;
  return true;
}

// A one-pixel line in device coordinates that leaves out its end point.
// `phase` carries the dash position from one segment to the next.
void ThinLine(Target& t, DC* dc, Pen* pen, POINT a, POINT b, int& phase) {
  const std::vector<int>& dash = DashOf(pen->style);
  int total = 0;
  for (int d : dash) total += d;
  uint32_t color = PenPaint(dc, pen).color;
  uint32_t bk = ToPixel(dc->st.bkColor);
  RECT box = t.ClipBox();
  if (!ClipLongLine(box, a, b)) return;
  // dy is kept negative so that one signed error term serves every slope, and both tests below may
  // pass for a diagonal step. From (0, 0) to (4, 2), err starts at 2 and the painted pixels are
  // (0, 0), (1, 1), (2, 1) and (3, 2).
  int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
  int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int err = dx + dy;
  int x = a.x, y = a.y;
  // Stopping before b means a joint in a chain is painted once, by the segment starting there. A
  // segment with equal ends paints nothing.
  while (x != b.x || y != b.y) {
    bool on = true;
    if (total) {
      // Walks to the dash entry that holds this position; even entries are drawn. For PS_DASH the
      // total is 24, so phase 20 leaves pos 2 in entry 1, a gap.
      int pos = phase % total, i = 0;
      while (pos >= dash[i]) pos -= dash[i++];
      on = (i % 2) == 0;
      // Steps outside the clip count too, so clipping a pixel does not shift the dashes after it.
      ++phase;
    }
    // The box test is a cheap filter ahead of the search through the clip list.
    if (x >= box.left && x < box.right && y >= box.top && y < box.bottom && InClip(t, x, y)) {
      if (on)
        Put(t, x, y, color, dc->st.rop2);
      else if (dc->st.bkMode == OPAQUE)
        Put(t, x, y, bk, dc->st.rop2);
    }
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
  t.Done();
}

// Device bounding box of points, grown by a margin.
RECT BoxOf(const std::vector<POINT>& pts, int margin) {
  // Starts inside out so that the first point sets all four sides. Right and bottom are exclusive:
  // the single point (5, 5) gives 5, 5, 6, 6 before the margin. Callers pass at least two points.
  RECT r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const POINT& p : pts) {
    r.left = std::min(r.left, p.x), r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x + 1), r.bottom = std::max(r.bottom, p.y + 1);
  }
  InflateRect(&r, margin, margin);
  return r;
}

// Strokes or thin-draws a chain of device points (each segment without its
// end point when thin).
void StrokeChain(Target& t, DC* dc, Pen* pen, const std::vector<POINT>& pts, bool closed) {
  if (pts.size() < 2) return;
  // Only this stepped route draws dashes; wider pens are stroked solid by Cairo whatever their
  // style.
  if (pen->width <= 1) {
    int phase = 0;
    for (size_t i = 1; i < pts.size(); ++i) ThinLine(t, dc, pen, pts[i - 1], pts[i], phase);
    if (closed) ThinLine(t, dc, pen, pts.back(), pts.front(), phase);
    return;
  }
  RECT box = BoxOf(pts, pen->width);
  Mask m;
  if (!Rasterise(
          m, box,
          [&](cairo_t* cr) {
            // Adding 0.5 moves the line to pixel centres: a pen of 3 along y = 10 covers 9 to 12,
            // exactly rows 9, 10 and 11.
            cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
            for (size_t i = 1; i < pts.size(); ++i)
              cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
            if (closed) cairo_close_path(cr);
          },
          true, pen->width, false))
    return;
  PaintMask(t, m, nullptr, PenPaint(dc, pen), dc->st.rop2);
}

// A closed shape: `path` in device coordinates through pixel centres for the
// outline, `fillPath` for the interior. The interior is painted where the
// outline is not, so mix modes touch each pixel once.
bool Shape(HDC h, RECT logicalBox, const PathFn& outline, const PathFn& interior, bool fill,
           bool evenOdd = false) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc) return false;
  Pen* pen = CurrentPen(dc);
  Brush* brush = fill ? CurrentBrush(dc->st.brush) : nullptr;
  RECT box = ToDevice(dc, logicalBox);
  // The stroke is centred on the outline and can reach past the logical box, so a pen of 5 adds 7
  // on each side.
  InflateRect(&box, (pen ? pen->width : 0) + 2, (pen ? pen->width : 0) + 2);
  Target t(dc, true, &box);
  if (!t.ok()) return false;
  RECT visible;
  RECT cb = t.ClipBox();
  // Masks are made for the visible part alone, so a huge shape costs no more than what shows. A
  // shape wholly clipped away counts as success.
  if (!IntersectRect(&visible, &box, &cb)) return true;
  Mask stroke, body;
  // The stroke mask is made before the fill, which must leave its pixels out, but is painted after
  // it.
  bool haveStroke = pen && Rasterise(stroke, visible, outline, true, pen->width, false);
  if (brush && Rasterise(body, visible, interior, false, 0, evenOdd))
    PaintMask(t, body, haveStroke ? &stroke : nullptr, BrushPaint(dc, brush), dc->st.rop2);
  if (haveStroke) PaintMask(t, stroke, nullptr, PenPaint(dc, pen), dc->st.rop2);
  return true;
}

// The device-space offset a path function adds to logical coordinates.
struct Offset {
  double x, y;
};
// A bad handle gives a zero offset; the Shape call that follows looks the handle up again and
// reports the failure.
Offset DeviceOffset(HDC h) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc) return {0, 0};
  POINT o = ToDevice(dc, 0, 0);
  return {double(o.x), double(o.y)};
}

void EllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry) {
  // A zero radius would make the scale below impossible to invert and put the Cairo context in an
  // error state, so a flat ellipse becomes a line.
  if (rx <= 0 || ry <= 0) {
    cairo_move_to(cr, cx - rx, cy - ry);
    cairo_line_to(cr, cx + rx, cy + ry);
    return;
  }
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_close_path(cr);
  // Restoring undoes the scale but keeps the path, so Rasterise later strokes with an even pen
  // width instead of one stretched with the ellipse.
  cairo_restore(cr);
}

void RoundRectPath(cairo_t* cr, double l, double t, double r, double b, double rx, double ry) {
  // Radii are held to half the sides so that neighbouring corners meet at most: a box 20 wide
  // asked for rx = 15 gets 10.
  rx = std::min(rx, (r - l) / 2), ry = std::min(ry, (b - t) / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  auto corner = [&](double cx, double cy, double a0) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
    cairo_restore(cr);
  };
  // Cairo joins the end of one arc to the start of the next with a straight line, so going
  // clockwise from the top right corner draws the four sides as well.
  cairo_new_sub_path(cr);
  corner(r - rx, t + ry, -M_PI / 2);
  corner(r - rx, b - ry, 0);
  corner(l + rx, b - ry, M_PI / 2);
  corner(l + rx, t + ry, M_PI);
  cairo_close_path(cr);
}

// Lets the shape calls accept opposite corners in any order; the size and radius sums after it
// rely on l <= r and t <= b.
void Normalise(int& l, int& t, int& r, int& b) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
}

}  // namespace
}  // namespace winui::gdi

using namespace winui::gdi;
using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

// Colours behind the "(HBRUSH)(COLOR_xxx + 1)" brushes a window class may use.
bool SystemColourBrush(HBRUSH h, COLORREF* out) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  // Values from 1 to 31 are colour indexes plus one, not object handles: a handle of 6 reads
  // colours[5]. Null is left for the caller to treat.
  if (v == 0 || v > 31) return false;
  static const COLORREF colours[31] = {
      RGB(200, 200, 200), RGB(0, 120, 215),   RGB(153, 180, 209), RGB(191, 205, 219),
      RGB(240, 240, 240), RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),
      RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(180, 180, 180), RGB(244, 247, 252),
      RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255), RGB(240, 240, 240),
      RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(255, 255, 255),
      RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),
      RGB(255, 255, 225), RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234),
      RGB(215, 228, 242), RGB(0, 120, 215),   RGB(240, 240, 240)};
  *out = colours[v - 1];
  return true;
}

// A null brush is accepted for R2_NOT, R2_BLACK and R2_WHITE, whose result does not depend on the
// source colour. With `frame` set only the outermost pixels are painted: a 10 x 6 rectangle loses
// its 8 x 4 inside and keeps 28.
BOOL FillWith(HDC h, const RECT* r, HBRUSH hb, int rop2, bool frame) {
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc || !r) return FALSE;
  Paint paint;
  COLORREF sys;
  if (SystemColourBrush(hb, &sys)) {
    paint.color = ToPixel(sys);
  } else if (rop2 != R2_NOT && rop2 != R2_BLACK && rop2 != R2_WHITE) {
    Brush* b = As<Brush>(hb, Kind::Brush);
    if (!b) return FALSE;
    // A hollow brush paints nothing, yet this is success, as is an empty rectangle below.
    if (b->style == BS_NULL) return TRUE;
    paint = BrushPaint(dc, b);
  }
  RECT d = ToDevice(dc, *r);
  if (d.right <= d.left || d.bottom <= d.top) return TRUE;
  Target t(dc, true, &d);
  if (!t.ok()) return FALSE;
  RectList rects{d};
  if (frame)
    rects = SubtractFromList(rects, RECT{d.left + 1, d.top + 1, d.right - 1, d.bottom - 1});
  PaintRects(t, rects, paint, rop2);
  return TRUE;
}

}  // namespace

// These three calls pass a mode of their own, so the DC's ROP2 setting has no effect on them.
int FillRect(HDC h, const RECT* r, HBRUSH b) { return FillWith(h, r, b, R2_COPYPEN, false); }
int FrameRect(HDC h, const RECT* r, HBRUSH b) { return FillWith(h, r, b, R2_COPYPEN, true); }
BOOL InvertRect(HDC h, const RECT* r) { return FillWith(h, r, nullptr, R2_NOT, false); }

BOOL PatBlt(HDC h, int x, int y, int w, int hgt, DWORD rop) {
  int rop2;
  bool usesBrush = true;
  switch (rop) {
    case PATCOPY:
      rop2 = R2_COPYPEN;
      break;
    case PATINVERT:
      rop2 = R2_XORPEN;
      break;
    case DSTINVERT:
      rop2 = R2_NOT, usesBrush = false;
      break;
    case BLACKNESS:
      rop2 = R2_BLACK, usesBrush = false;
      break;
    case WHITENESS:
      rop2 = R2_WHITE, usesBrush = false;
      break;
    default:
      return FALSE;
  }
  RECT r{x, y, x + w, y + hgt};
  // A negative size extends left or up: x = 10 with w = -4 gives 10..6, swapped to 6..10.
  if (w < 0) std::swap(r.left, r.right);
  if (hgt < 0) std::swap(r.top, r.bottom);
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc) return FALSE;
  if (!usesBrush) return FillWith(h, &r, nullptr, rop2, false);
  return FillWith(h, &r, dc->st.brush, rop2, false);
}

BOOL Rectangle(HDC h, int l, int t, int r, int b) {
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc) return FALSE;
  Normalise(l, t, r, b);
  Pen* pen = CurrentPen(dc);
  Brush* brush = CurrentBrush(dc->st.brush);
  RECT d = ToDevice(dc, RECT{l, t, r, b});
  Target tg(dc, true, &d);
  if (!tg.ok()) return FALSE;
  if (!pen) {
    // Without an outline the filled area is one pixel smaller each way.
    if (brush)
      PaintRects(tg, {RECT{d.left, d.top, d.right - 1, d.bottom - 1}}, BrushPaint(dc, brush),
                 dc->st.rop2);
    return TRUE;
  }
  if (d.right - d.left < 1 || d.bottom - d.top < 1) return TRUE;
  int w = pen->width;
  // The fill stops where the frame begins, so a mix mode does not apply to the same pixel twice.
  if (brush)
    PaintRects(tg, {RECT{d.left + w, d.top + w, d.right - w, d.bottom - w}}, BrushPaint(dc, brush),
               dc->st.rop2);
  // A ring of rectangles cannot show dashes, so styled pens follow the outline through the last
  // pixels inside the rectangle, hence right - 1 and bottom - 1.
  if (pen->style != PS_SOLID && pen->style != PS_INSIDEFRAME) {
    std::vector<POINT> pts{
        {d.left, d.top}, {d.right - 1, d.top}, {d.right - 1, d.bottom - 1}, {d.left, d.bottom - 1}};
    StrokeChain(tg, dc, pen, pts, true);
    return TRUE;
  }
  // The outline lies inside [left, right) x [top, bottom): a frame w pixels thick.
  RectList ring = SubtractFromList({d}, RECT{d.left + w, d.top + w, d.right - w, d.bottom - w});
  PaintRects(tg, ring, PenPaint(dc, pen), dc->st.rop2);
  return TRUE;
}

BOOL Ellipse(HDC h, int l, int t, int r, int b) {
  Normalise(l, t, r, b);
  Offset o = DeviceOffset(h);
  double cx = o.x + (l + r) / 2.0, cy = o.y + (t + b) / 2.0;
  // The outline runs through pixel centres: for l = 0 and r = 10 the centre is 5 and rx is 4.5, so
  // it spans 0.5 to 9.5. The interior is half a pixel larger and spans 0 to 10.
  double rx = (r - l - 1) / 2.0, ry = (b - t - 1) / 2.0;
  return Shape(
      h, RECT{l, t, r, b}, [&](cairo_t* cr) { EllipsePath(cr, cx, cy, rx, ry); },
      [&](cairo_t* cr) { EllipsePath(cr, cx, cy, rx + 0.5, ry + 0.5); }, true);
}

BOOL RoundRect(HDC h, int l, int t, int r, int b, int w, int hgt) {
  Normalise(l, t, r, b);
  Offset o = DeviceOffset(h);
  double L = o.x + l + 0.5, T = o.y + t + 0.5, R = o.x + r - 0.5, B = o.y + b - 0.5;
  // w and hgt are the full width and height of the corner ellipse, so half of each is the radius;
  // their sign does not matter.
  double rx = std::abs(w) / 2.0, ry = std::abs(hgt) / 2.0;
  return Shape(
      h, RECT{l, t, r, b}, [&](cairo_t* cr) { RoundRectPath(cr, L, T, R, B, rx, ry); },
      [&](cairo_t* cr) { RoundRectPath(cr, L - 0.5, T - 0.5, R + 0.5, B + 0.5, rx, ry); }, true);
}

namespace {
// `pie` adds the two radii to the path and turns the fill on; a plain arc never uses the brush.
BOOL ArcShape(HDC h, int l, int t, int r, int b, int xs, int ys, int xe, int ye, bool pie) {
  Normalise(l, t, r, b);
  Offset o = DeviceOffset(h);
  int dir = AD_COUNTERCLOCKWISE;
  {
    Guard g(Lock());
    if (DC* dc = GetDCObj(h)) dir = dc->st.arcDirection;
  }
  double cx = (l + r) / 2.0, cy = (t + b) / 2.0;
  // The floor of 0.5 keeps the divisions below and Cairo's scale away from zero for very thin
  // boxes.
  double rx = std::max(0.5, (r - l - 1) / 2.0), ry = std::max(0.5, (b - t - 1) / 2.0);
  // Angles of the radials through the given points, in the ellipse's unit circle.
  double a0 = std::atan2((ys - cy) / ry, (xs - cx) / rx);
  double a1 = std::atan2((ye - cy) / ry, (xe - cx) / rx);
  // Makes the path for a given growth: 0 for the outline, 0.5 for the interior. It captures by
  // value because the returned function outlives this call.
  auto path = [=](double grow) {
    return [=](cairo_t* cr) {
      cairo_save(cr);
      cairo_translate(cr, o.x + cx, o.y + cy);
      cairo_scale(cr, rx + grow, ry + grow);
      if (pie) cairo_move_to(cr, 0, 0);
      // y grows downwards, so counter-clockwise on screen is Cairo's negative direction.
      if (dir == AD_COUNTERCLOCKWISE) {
        // The end must lie past the start in the drawing direction. With a0 = 0 and a1 = pi/2, the
        // end becomes -3pi/2, three quarters of a turn; equal angles give the whole ellipse.
        double end = a1 >= a0 ? a1 - 2 * M_PI : a1;
        cairo_arc_negative(cr, 0, 0, 1, a0, end);
      } else {
        double end = a1 <= a0 ? a1 + 2 * M_PI : a1;
        cairo_arc(cr, 0, 0, 1, a0, end);
      }
      if (pie) cairo_close_path(cr);
      cairo_restore(cr);
    };
  };
  return Shape(h, RECT{l, t, r, b}, path(0), path(0.5), pie);
}
}  // namespace

BOOL Arc(HDC h, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  return ArcShape(h, l, t, r, b, xs, ys, xe, ye, false);
}

BOOL Pie(HDC h, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  return ArcShape(h, l, t, r, b, xs, ys, xe, ye, true);
}

BOOL Polygon(HDC h, const POINT* pts, int count) {
  if (!pts || count < 2) return FALSE;
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc) return FALSE;
  std::vector<POINT> dev;
  for (int i = 0; i < count; ++i) dev.push_back(ToDevice(dc, pts[i].x, pts[i].y));
  Pen* pen = CurrentPen(dc);
  Brush* brush = CurrentBrush(dc->st.brush);
  RECT box = BoxOf(dev, (pen ? pen->width : 0) + 1);
  Target t(dc, true, &box);
  if (!t.ok()) return FALSE;
  RECT cb = t.ClipBox(), visible;
  if (!IntersectRect(&visible, &box, &cb)) return TRUE;
  Mask body;
  if (brush && Rasterise(
                   body, visible,
                   [&](cairo_t* cr) {
                     // Vertices at pixel corners: the interior leaves out the
                     // right and bottom edges, as a filled rectangle does.
                     cairo_move_to(cr, dev[0].x, dev[0].y);
                     for (size_t i = 1; i < dev.size(); ++i) cairo_line_to(cr, dev[i].x, dev[i].y);
                     cairo_close_path(cr);
                   },
                   false, 0, dc->st.polyFillMode == ALTERNATE))
    PaintMask(t, body, nullptr, BrushPaint(dc, brush), dc->st.rop2);
  // The outline goes over the finished fill without being left out of it, so under a mix mode the
  // pixels they share are combined twice, unlike in Shape.
  if (pen) StrokeChain(t, dc, pen, dev, true);
  return TRUE;
}

BOOL Polyline(HDC h, const POINT* pts, int count) {
  if (!pts || count < 2) return FALSE;
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc) return FALSE;
  Pen* pen = CurrentPen(dc);
  // Without a pen there is nothing to draw, which counts as success.
  if (!pen) return TRUE;
  std::vector<POINT> dev;
  for (int i = 0; i < count; ++i) dev.push_back(ToDevice(dc, pts[i].x, pts[i].y));
  RECT box = BoxOf(dev, pen->width + 1);
  Target t(dc, true, &box);
  if (!t.ok()) return FALSE;
  StrokeChain(t, dc, pen, dev, false);
  return TRUE;
}

BOOL PolylineTo(HDC h, const POINT* pts, DWORD count) {
  if (!pts || count == 0) return FALSE;
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc) return FALSE;
  // The current position comes first, so a single point already makes a line. It stays in logical
  // coordinates, since Polyline does the conversion.
  std::vector<POINT> all{dc->st.pos};
  all.insert(all.end(), pts, pts + count);
  BOOL ok = Polyline(h, all.data(), int(all.size()));
  // The position moves to the last point even when drawing failed.
  dc->st.pos = pts[count - 1];
  return ok;
}

BOOL MoveToEx(HDC h, int x, int y, LPPOINT old) {
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc) return FALSE;
  if (old) *old = dc->st.pos;
  dc->st.pos = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC h, int x, int y) {
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc) return FALSE;
  POINT pts[2] = {dc->st.pos, POINT{x, y}};
  BOOL ok = Polyline(h, pts, 2);
  // With a one-pixel pen the pixel at (x, y) is still unpainted; the next LineTo starts from here
  // and paints it.
  dc->st.pos = POINT{x, y};
  return ok;
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF c) {
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc) return CLR_INVALID;
  POINT p = ToDevice(dc, x, y);
  // A one-pixel area keeps the copying for a 24-bit DIB down to that pixel.
  RECT one{p.x, p.y, p.x + 1, p.y + 1};
  Target t(dc, true, &one);
  if (!t.ok() || !InClip(t, p.x, p.y)) return CLR_INVALID;
  // Written with R2_COPYPEN, so the DC's mix mode does not apply to single pixels.
  Put(t, p.x, p.y, ToPixel(c), R2_COPYPEN);
  t.Done();
  // With the top byte cleared, a painted colour cannot equal CLR_INVALID, which SetPixelV relies
  // on to tell success from failure.
  return c & 0x00FFFFFFu;
}

BOOL SetPixelV(HDC h, int x, int y, COLORREF c) {
  return SetPixel(h, x, y, c) != CLR_INVALID ? TRUE : FALSE;
}

COLORREF GetPixel(HDC h, int x, int y) {
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc) return CLR_INVALID;
  POINT p = ToDevice(dc, x, y);
  RECT one{p.x, p.y, p.x + 1, p.y + 1};
  // Opened without `write`, so nothing is copied back and no Done call is needed. A point outside
  // the clip gives CLR_INVALID even where the surface has a pixel.
  Target t(dc, false, &one);
  if (!t.ok() || !InClip(t, p.x, p.y)) return CLR_INVALID;
  return FromPixel(*PixelAt(t, p.x, p.y));
}
