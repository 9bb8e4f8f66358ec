// GDI+ paths: figures of lines, Béziers and closes.
#include <algorithm>
#include <cmath>

#include "gdi/gdiplus_internal.h"

namespace Gdiplus {

// ---- paths ----

void GraphicsPath::ConnectTo(REAL x, REAL y) {
  // While `figureOpen_` is set there is at least one element and the last is not a Close, which is
  // why `back()` below can be read. Methods that clear or close must reset the flag to keep this
  // true.
  if (!figureOpen_) {
    elements_.push_back({Op::Move, {x, y}});
    figureOpen_ = true;
    return;
  }
  const Element& last = elements_.back();
  // A curve holds two control points before its end point, so the current position is at indices 4
  // and 5 instead of 0 and 1.
  REAL lx = last.op == Op::Curve ? last.pts[4] : last.pts[0];
  REAL ly = last.op == Op::Curve ? last.pts[5] : last.pts[1];
  // Lines are joined only across a gap. With the figure at (10, 0), a line from (10, 0) adds one
  // element, while a line from (12, 0) adds a connecting one first.
  if (lx != x || ly != y) elements_.push_back({Op::Line, {x, y}});
}

Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2) {
  ConnectTo(x1, y1);
  elements_.push_back({Op::Line, {x2, y2}});
  return Ok;
}

Status GraphicsPath::AddLines(const PointF* pts, INT count) {
  if (!pts || count < 2) return InvalidParameter;
  ConnectTo(pts[0].X, pts[0].Y);
  for (INT i = 1; i < count; ++i) elements_.push_back({Op::Line, {pts[i].X, pts[i].Y}});
  return Ok;
}

Status GraphicsPath::AddLines(const Point* pts, INT count) {
  if (!pts || count < 2) return InvalidParameter;
  std::vector<PointF> f;
  for (INT i = 0; i < count; ++i) f.emplace_back(REAL(pts[i].X), REAL(pts[i].Y));
  return AddLines(f.data(), count);
}

Status GraphicsPath::AddArc(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
  if (w <= 0 || h <= 0) return InvalidParameter;
  sweep = std::clamp(sweep, -360.0f, 360.0f);
  double rx = w / 2.0, ry = h / 2.0, cx = x + rx, cy = y + ry;
  // Angles are geometric on the ellipse; turn them into its parameter.
  auto param = [&](double deg) {
    double a = deg * M_PI / 180.0;
    // On an ellipse 200 wide and 100 high, 45 degrees becomes atan(100 / 50), about 63.4 degrees,
    // whose point does lie on the 45 degree ray.
    double t = std::atan2(rx * std::sin(a), ry * std::cos(a));
    // Keep whole turns so sweeps over 180 degrees stay in one direction. The
    // parameter lies in the angle's quadrant, so the nearest whole turn is the
    // one (also at 180 degrees, where atan2 may give either end of its range).
    return t + std::round((a - t) / (2 * M_PI)) * 2 * M_PI;
  };
  double t0 = param(start), t1 = param(double(start) + sweep);
  // A full sweep is set to exactly one turn from the start, free of the rounding in the two
  // conversions.
  if (sweep >= 360 || sweep <= -360) t1 = t0 + (sweep > 0 ? 2 : -2) * M_PI;
  if (sweep > 0 && t1 < t0) t1 += 2 * M_PI;
  if (sweep < 0 && t1 > t0) t1 -= 2 * M_PI;
  ConnectTo(REAL(cx + rx * std::cos(t0)), REAL(cy + ry * std::sin(t0)));
  // One curve covers at most a quarter turn: 270 degrees on a circle takes three, 100 takes two.
  // The small subtraction stops rounding from splitting an exact quarter.
  int n = std::max(1, int(std::ceil(std::abs(t1 - t0) / (M_PI / 2) - 1e-9)));
  double step = (t1 - t0) / n;
  // Handle length for a unit circle, about 0.5523 for a quarter turn. It is negative for a
  // negative sweep, which turns the handles the other way.
  double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < n; ++i) {
    double a = t0 + i * step, b = a + step;
    double x1 = std::cos(a) - k * std::sin(a), y1 = std::sin(a) + k * std::cos(a);
    double x2 = std::cos(b) + k * std::sin(b), y2 = std::sin(b) - k * std::cos(b);
    elements_.push_back(
        {Op::Curve,
         {REAL(cx + rx * x1), REAL(cy + ry * y1), REAL(cx + rx * x2), REAL(cy + ry * y2),
          REAL(cx + rx * std::cos(b)), REAL(cy + ry * std::sin(b))}});
  }
  return Ok;
}

Status GraphicsPath::AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4,
                               REAL y4) {
  ConnectTo(x1, y1);
  elements_.push_back({Op::Curve, {x2, y2, x3, y3, x4, y4}});
  return Ok;
}

Status GraphicsPath::AddRectangle(const RectF& r) {
  PointF pts[4] = {
      {r.X, r.Y}, {r.X + r.Width, r.Y}, {r.X + r.Width, r.Y + r.Height}, {r.X, r.Y + r.Height}};
  return AddPolygon(pts, 4);
}

Status GraphicsPath::AddEllipse(REAL x, REAL y, REAL w, REAL h) {
  StartFigure();
  // With an empty size AddArc adds nothing, so CloseFigure finds no open figure and the error is
  // returned.
  Status s = AddArc(x, y, w, h, 0, 360);
  CloseFigure();
  return s;
}

Status GraphicsPath::AddPolygon(const PointF* pts, INT count) {
  if (!pts || count < 3) return InvalidParameter;
  StartFigure();
  AddLines(pts, count);
  return CloseFigure();
}

Status GraphicsPath::StartFigure() {
  // The previous figure is left without a Close; the next point added begins with a Move.
  figureOpen_ = false;
  return Ok;
}

Status GraphicsPath::CloseFigure() {
  if (figureOpen_) elements_.push_back({Op::Close, {}});
  figureOpen_ = false;
  return Ok;
}

Status GraphicsPath::CloseAllFigures() {
  std::vector<Element> out;
  bool open = false;
  for (const Element& e : elements_) {
    // A Move while a figure is open means the previous one was left unclosed. Move, Line, Move,
    // Line becomes Move, Line, Close, Move, Line, Close.
    if (e.op == Op::Move && open) out.push_back({Op::Close, {}});
    out.push_back(e);
    open = e.op != Op::Close;
  }
  if (open) out.push_back({Op::Close, {}});
  elements_ = std::move(out);
  figureOpen_ = false;
  return Ok;
}

Status GraphicsPath::Reset() {
  elements_.clear();
  figureOpen_ = false;
  return Ok;
}

INT GraphicsPath::GetPointCount() const {
  INT n = 0;
  // A Close has no point of its own, so a rectangle counts four: one Move and three Lines.
  for (const Element& e : elements_) n += e.op == Op::Curve ? 3 : (e.op == Op::Close ? 0 : 1);
  return n;
}

Status GraphicsPath::GetBounds(RectF* b) const {
  if (!b) return InvalidParameter;
  REAL l = 0, t = 0, r = 0, btm = 0;
  bool any = false;
  for (const Element& e : elements_) {
    int n = e.op == Op::Curve ? 3 : (e.op == Op::Close ? 0 : 1);
    for (int i = 0; i < n; ++i) {
      // Control points count too, so the box can exceed the curve: (0,0), (0,10), (10,10), (10,0)
      // gives height 10 though the curve reaches only 7.5.
      REAL x = e.pts[i * 2], y = e.pts[i * 2 + 1];
      // The first point seeds the bounds so that the origin is not drawn in. An empty path gives a
      // zero rectangle.
      if (!any) l = r = x, t = btm = y, any = true;
      l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), btm = std::max(btm, y);
    }
  }
  *b = RectF(l, t, r - l, btm - t);
  return Ok;
}

}  // namespace Gdiplus
