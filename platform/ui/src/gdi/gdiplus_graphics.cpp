// GDI+ drawing: shapes, paths, images and text on a DC or an image.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gdi/gdiplus_internal.h"

namespace Gdiplus {

// ---- drawing ----

struct Canvas {
  // The matching Graphics constructor sets one of the two. The image is a plain pointer, so the
  // Image must outlive the drawing calls; the DC is looked up again by each Painter.
  HDC dc = nullptr;
  Image* image = nullptr;
};

// One drawing call: the Cairo context over the canvas with the Graphics'
// clip, origin, smoothing and pixel offset applied.
struct Painter {
  // `source`: the picture an image call draws from.
  Painter(const Graphics& g, bool shapes, cairo_surface_t* source = nullptr) {
    const Canvas& c = *g.canvas_;
    // Shapes drawn into a picture touch only that picture (their pens and
    // brushes are plain colours), and so does another picture drawn into it
    // (read through a surface of the call's own), so threads may each draw
    // into a picture of their own at once. A DC, text and a picture drawn
    // into itself go through the drawing layer's lock.
    if (!c.image || !c.image->data() || !(shapes || (source && source != c.image->data()->surface)))
      lock = std::unique_lock<std::recursive_mutex>(winui::gdi::Lock());
    double ox = 0, oy = 0;
    if (c.dc) {
      winui::gdi::DC* dc = winui::gdi::GetDCObj(c.dc);
      // Leaving early keeps cr null, which operator bool reports and PAINT turns into
      // InvalidParameter.
      if (!dc) return;
      target = std::make_unique<winui::gdi::Target>(dc, true);
      if (!target->ok()) return;
      cr = cairo_create(target->surface());
      winui::gdi::ApplyClip(cr, *target);
      // The device position of logical (0, 0) becomes the Cairo origin, so drawing follows the
      // DC's own origin.
      POINT o = winui::gdi::ToDevice(dc, 0, 0);
      ox = o.x, oy = o.y;
    } else if (c.image && c.image->data()) {
      cr = cairo_create(c.image->data()->surface);
    } else {
      return;
    }
    // The clip rectangle below is placed after this translation, so it moves with the transform in
    // force at drawing time: a clip from 0 to 10 with dx_ = 5 covers 5 to 15.
    cairo_translate(cr, ox + g.dx_, oy + g.dy_);
    if (g.hasClip_) {
      cairo_rectangle(cr, g.clip_.X, g.clip_.Y, g.clip_.Width, g.clip_.Height);
      cairo_clip(cr);
    }
    // AntiAlias is the quick smoothing (strokes drawn per mouse move);
    // HighQuality and 8x8 the finer one (rounded corners of the skin).
    switch (g.smoothing_) {
      case SmoothingModeAntiAlias:
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
        break;
      case SmoothingModeHighQuality:
      case SmoothingModeAntiAlias8x8:
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
        break;
      default:
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    }
    // Pixel centres at integer coordinates unless a half-pixel offset is asked.
    bool half =
        g.pixelOffset_ == PixelOffsetModeHalf || g.pixelOffset_ == PixelOffsetModeHighQuality;
    // A line at y = 5 is moved to 5.5, so a width of 1 covers 5.0 to 6.0, one full pixel row and
    // not half of two. Images and text pass shapes as false and stay on pixel edges.
    if (shapes && !half) cairo_translate(cr, 0.5, 0.5);
  }
  // The context draws on the target's surface, so it is destroyed before Done() is called.
  ~Painter() {
    if (cr) cairo_destroy(cr);
    if (target) target->Done();
  }
  explicit operator bool() const { return cr != nullptr; }
  void Source(const Color& c) {
    cairo_set_source_rgba(cr, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0,
                          c.GetA() / 255.0);
  }
  void Stroke(const Pen* p) {
    Source(p->color_);
    double w = p->width_;
    // Without smoothing, a line thinner than a pixel could miss pixel centres and show gaps, so 1
    // is the least width; smoothed lines may go down to 0.5.
    if (cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE) w = std::max(1.0, w);
    cairo_set_line_width(cr, std::max(w, 0.5));
    // Cairo has one cap style for both ends of a line, and the start cap decides it.
    switch (p->startCap_) {
      case LineCapRound:
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        break;
      case LineCapSquare:
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
        break;
      default:
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    }
    switch (p->join_) {
      case LineJoinRound:
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        break;
      case LineJoinBevel:
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
        break;
      default:
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    }
    cairo_stroke(cr);
  }
  void Fill(const Brush* b, bool evenOdd) {
    Source(b->color_);
    // Even-odd leaves a region enclosed twice empty; winding fills it when both outlines run the
    // same way.
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }

  // Must stay the first member: members are destroyed in reverse order, so the lock is held until
  // target is gone. It is empty when the constructor found no need for it, which DrawImage()
  // tests.
  std::unique_lock<std::recursive_mutex> lock;
  std::unique_ptr<winui::gdi::Target> target;
  cairo_t* cr = nullptr;
};

Graphics::Graphics(HDC dc) : canvas_(std::make_unique<Canvas>()) {
  canvas_->dc = dc;
  // The handle lookup needs the lock. status_ only records that the DC was not found; each drawing
  // call looks it up again.
  Guard g(winui::gdi::Lock());
  if (!winui::gdi::GetDCObj(dc)) status_ = InvalidParameter;
}

Graphics::Graphics(Image* image) : canvas_(std::make_unique<Canvas>()) {
  canvas_->image = image;
  if (!image || !image->data()) status_ = InvalidParameter;
}

Graphics::~Graphics() = default;

Status Graphics::SetSmoothingMode(SmoothingMode m) {
  if (m == SmoothingModeInvalid) return InvalidParameter;
  smoothing_ = m;
  return Ok;
}
Status Graphics::SetPixelOffsetMode(PixelOffsetMode m) {
  if (m == PixelOffsetModeInvalid) return InvalidParameter;
  pixelOffset_ = m;
  return Ok;
}
Status Graphics::SetInterpolationMode(InterpolationMode m) {
  if (m == InterpolationModeInvalid) return InvalidParameter;
  interpolation_ = m;
  return Ok;
}
Status Graphics::SetTextRenderingHint(TextRenderingHint h) {
  textHint_ = h;
  return Ok;
}
Status Graphics::TranslateTransform(REAL dx, REAL dy) {
  // Offsets add up until ResetTransform(): 5 and then 3 give 8.
  dx_ += dx, dy_ += dy;
  return Ok;
}
Status Graphics::ResetTransform() {
  dx_ = dy_ = 0;
  return Ok;
}
Status Graphics::SetClip(const Rect& r) {
  return SetClip(RectF(REAL(r.X), REAL(r.Y), REAL(r.Width), REAL(r.Height)));
}
Status Graphics::SetClip(const RectF& r) {
  // The rectangle replaces the previous one and takes effect in the next Painter, not here.
  hasClip_ = true;
  clip_ = r;
  return Ok;
}
Status Graphics::ResetClip() {
  hasClip_ = false;
  return Ok;
}

// Expands to two statements that declare p and may return, so it belongs at the top level of a
// non-const method that returns Status. p lives to the end of that method, and only then is the
// target finished and the lock released.
#define PAINT(shapes)       \
  Painter p(*this, shapes); \
  if (!p) return status_ = InvalidParameter

Status Graphics::Clear(const Color& c) {
  // Passing false without a source takes the drawing layer's lock, even when the canvas is a
  // picture.
  PAINT(false);
  p.Source(c);
  // SOURCE overwrites the pixels, alpha included, where the default operator would blend a
  // translucent colour over them. The clip still limits the area.
  cairo_set_operator(p.cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(p.cr);
  return Ok;
}

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
  if (!pen) return InvalidParameter;
  PAINT(true);
  cairo_move_to(p.cr, x1, y1);
  cairo_line_to(p.cr, x2, y2);
  p.Stroke(pen);
  return Ok;
}

Status Graphics::DrawLines(const Pen* pen, const PointF* pts, INT count) {
  if (!pen || !pts || count < 2) return InvalidParameter;
  PAINT(true);
  cairo_move_to(p.cr, pts[0].X, pts[0].Y);
  for (INT i = 1; i < count; ++i) cairo_line_to(p.cr, pts[i].X, pts[i].Y);
  p.Stroke(pen);
  return Ok;
}

Status Graphics::DrawLines(const Pen* pen, const Point* pts, INT count) {
  // Only what is read here is checked; a null pen is left to the PointF overload.
  if (!pts || count < 2) return InvalidParameter;
  std::vector<PointF> f;
  for (INT i = 0; i < count; ++i) f.emplace_back(REAL(pts[i].X), REAL(pts[i].Y));
  return DrawLines(pen, f.data(), count);
}

Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL w, REAL h) {
  if (!pen) return InvalidParameter;
  PAINT(true);
  cairo_rectangle(p.cr, x, y, w, h);
  p.Stroke(pen);
  return Ok;
}

Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL w, REAL h) {
  if (!brush) return InvalidParameter;
  PAINT(true);
  cairo_rectangle(p.cr, x, y, w, h);
  p.Fill(brush, false);
  return Ok;
}

Status Graphics::DrawEllipse(const Pen* pen, REAL x, REAL y, REAL w, REAL h) {
  // The path carries the shape and DrawPath() checks the pen, so a null pen still yields
  // InvalidParameter.
  GraphicsPath path;
  path.AddEllipse(x, y, w, h);
  return DrawPath(pen, &path);
}

Status Graphics::FillEllipse(const Brush* brush, REAL x, REAL y, REAL w, REAL h) {
  GraphicsPath path;
  path.AddEllipse(x, y, w, h);
  return FillPath(brush, &path);
}

Status Graphics::DrawArc(const Pen* pen, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
  GraphicsPath path;
  // A refused arc is reported with the status AddArc() gave, and nothing is drawn.
  Status s = path.AddArc(x, y, w, h, start, sweep);
  return s == Ok ? DrawPath(pen, &path) : s;
}

Status Graphics::DrawBezier(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3,
                            REAL x4, REAL y4) {
  GraphicsPath path;
  path.AddBezier(x1, y1, x2, y2, x3, y3, x4, y4);
  return DrawPath(pen, &path);
}

Status Graphics::DrawPolygon(const Pen* pen, const Point* pts, INT count) {
  // The points are read here and so checked here, while the pen is left to DrawPath().
  if (!pts || count < 3) return InvalidParameter;
  std::vector<PointF> f;
  for (INT i = 0; i < count; ++i) f.emplace_back(REAL(pts[i].X), REAL(pts[i].Y));
  GraphicsPath path;
  path.AddPolygon(f.data(), count);
  return DrawPath(pen, &path);
}

Status Graphics::FillPolygon(const Brush* brush, const Point* pts, INT count) {
  if (!pts || count < 3) return InvalidParameter;
  std::vector<PointF> f;
  for (INT i = 0; i < count; ++i) f.emplace_back(REAL(pts[i].X), REAL(pts[i].Y));
  GraphicsPath path;
  path.AddPolygon(f.data(), count);
  return FillPath(brush, &path);
}

namespace {
// Replays the path into Cairo as the current path. The Painter has set the transform already, so
// points go in unchanged. e.pts holds x, y pairs: one for a move or a line, and three for a curve,
// its two control points and then its end.
void AddPath(cairo_t* cr, const GraphicsPath* path) {
  cairo_new_path(cr);
  for (const GraphicsPath::Element& e : path->Elements()) {
    switch (e.op) {
      case GraphicsPath::Op::Move:
        cairo_move_to(cr, e.pts[0], e.pts[1]);
        break;
      case GraphicsPath::Op::Line:
        cairo_line_to(cr, e.pts[0], e.pts[1]);
        break;
      case GraphicsPath::Op::Curve:
        cairo_curve_to(cr, e.pts[0], e.pts[1], e.pts[2], e.pts[3], e.pts[4], e.pts[5]);
        break;
      case GraphicsPath::Op::Close:
        cairo_close_path(cr);
        break;
    }
  }
}
}  // namespace

Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path) {
  if (!pen || !path) return InvalidParameter;
  PAINT(true);
  AddPath(p.cr, path);
  p.Stroke(pen);
  return Ok;
}

Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path) {
  if (!brush || !path) return InvalidParameter;
  PAINT(true);
  AddPath(p.cr, path);
  // Only FillModeAlternate maps to even-odd; any other mode fills by winding.
  p.Fill(brush, path->GetFillMode() == FillModeAlternate);
  return Ok;
}

Status Graphics::DrawImage(Image* image, INT x, INT y) {
  if (!image) return InvalidParameter;
  // Target and source size are the same here, so the picture is drawn unscaled and unfiltered.
  return DrawImage(image, REAL(x), REAL(y), REAL(image->GetWidth()), REAL(image->GetHeight()));
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT w, INT h) {
  return DrawImage(image, REAL(x), REAL(y), REAL(w), REAL(h));
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL w, REAL h) {
  if (!image) return InvalidParameter;
  return DrawImage(image, RectF(x, y, w, h), 0, 0, REAL(image->GetWidth()),
                   REAL(image->GetHeight()), UnitPixel);
}

Status Graphics::DrawImage(Image* image, const Rect& d, INT sx, INT sy, INT sw, INT sh, Unit unit,
                           const ImageAttributes* a, void* cb, void* data) {
  return DrawImage(image, RectF(REAL(d.X), REAL(d.Y), REAL(d.Width), REAL(d.Height)), REAL(sx),
                   REAL(sy), REAL(sw), REAL(sh), unit, a, cb, data);
}

Status Graphics::DrawImage(Image* image, const RectF& d, REAL sx, REAL sy, REAL sw, REAL sh, Unit,
                           const ImageAttributes*, void*, void*) {
  // sw and sh divide the scale below, so they must be positive. A target without width or height
  // is no error but draws nothing; a scale of zero would put the Cairo context into an error
  // state.
  if (!image || !image->data() || sw <= 0 || sh <= 0) return InvalidParameter;
  if (d.Width == 0 || d.Height == 0) return Ok;
  // Images map their corners onto pixel edges: an unscaled image lands on
  // whole pixels.
  cairo_surface_t* source = image->data()->surface;
  // Only an image surface with reachable pixels can be wrapped by the view below; passing null for
  // others makes the Painter take the lock.
  const bool readable = cairo_surface_get_type(source) == CAIRO_SURFACE_TYPE_IMAGE &&
                        cairo_image_surface_get_data(source);
  Painter p(*this, false, readable ? source : nullptr);
  if (!p) return status_ = InvalidParameter;
  // Without the lock the source's pixels are read through a surface of this
  // call's own: Cairo keeps unguarded counts on a surface it draws from.
  cairo_surface_t* view = nullptr;
  // No lock means that the Painter was given a readable source other than the canvas picture, so
  // the pixel pointer here is not null.
  if (!p.lock.owns_lock())
    view = cairo_image_surface_create_for_data(
        cairo_image_surface_get_data(source), cairo_image_surface_get_format(source),
        cairo_image_surface_get_width(source), cairo_image_surface_get_height(source),
        cairo_image_surface_get_stride(source));
  // Clipping comes before the scaling, while units are still those of d.
  cairo_rectangle(p.cr, d.X, d.Y, d.Width, d.Height);
  cairo_clip(p.cr);
  cairo_translate(p.cr, d.X, d.Y);
  cairo_scale(p.cr, d.Width / sw, d.Height / sh);
  // The offset puts source pixel (sx, sy) on the corner of d. With d.X = 10, sx = 5 and a scale of
  // 2, source column 5 starts at 10 and column 6 at 12.
  cairo_set_source_surface(p.cr, view ? view : source, -sx, -sy);
  if (view) cairo_surface_destroy(view);  // the source pattern holds it
  // An unscaled picture needs no smoothing filter, and nearest keeps its pixels sharp. abs() lets
  // a mirrored picture of equal size count as unscaled too.
  bool same = std::abs(d.Width) == sw && std::abs(d.Height) == sh;
  cairo_filter_t f = interpolation_ == InterpolationModeNearestNeighbor ? CAIRO_FILTER_NEAREST
                     : (interpolation_ == InterpolationModeHighQuality ||
                        interpolation_ == InterpolationModeHighQualityBicubic ||
                        interpolation_ == InterpolationModeHighQualityBilinear)
                         ? CAIRO_FILTER_BEST
                         : CAIRO_FILTER_BILINEAR;
  cairo_pattern_set_filter(cairo_get_source(p.cr), same ? CAIRO_FILTER_NEAREST : f);
  // Repeating the edge pixels keeps a smoothing filter from blending transparency into the border.
  cairo_pattern_set_extend(cairo_get_source(p.cr), CAIRO_EXTEND_PAD);
  cairo_paint(p.cr);
  return Ok;
}

namespace {

// lines and widths run in parallel, one width per line. width is that of the widest line and
// height that of all lines together, in pixels.
struct TextBlock {
  std::vector<winui::gdi::TextLine> lines;
  std::vector<int> widths;
  int lineHeight = 0;
  int width = 0, height = 0;
};

// The lines of the text; their widths only with `widths` (text drawn from
// its left edge needs none, and measuring a line costs as much as drawing it).
TextBlock Layout(const WCHAR* text, INT length, const Font* font, const RectF& box,
                 const StringFormat* fmt, bool widths = true) {
  TextBlock b;
  // A negative length means the text ends at its null character; otherwise exactly length
  // characters are taken.
  std::wstring s = length < 0 ? std::wstring(text) : std::wstring(text, size_t(length));
  winui::gdi::Font* f = &font->data()->font;
  winui::gdi::LineRules rules;
  INT flags = fmt ? fmt->GetFormatFlags() : 0;
  rules.prefix = false;
  // A box without width, as the PointF overloads pass, sets no limit: its lines are neither
  // wrapped nor given an ellipsis.
  rules.wrap = box.Width > 0 && !(flags & StringFormatFlagsNoWrap);
  rules.breakWords = true;
  rules.ellipsis = box.Width > 0 && fmt && fmt->GetTrimming() >= StringTrimmingEllipsisCharacter;
  b.lines = winui::gdi::BreakLines(f, s, int(box.Width), rules);
  winui::gdi::TextMetricsPx m = winui::gdi::MetricsOf(f);
  b.lineHeight = m.height + m.externalLeading;
  for (const auto& l : b.lines) {
    // The zeros keep this list as long as lines, so DrawString() can index it; b.width then stays
    // 0 as well.
    b.widths.push_back(widths ? winui::gdi::TextWidth(f, l.text) : 0);
    b.width = std::max(b.width, b.widths.back());
  }
  b.height = b.lineHeight * int(b.lines.size());
  return b;
}

// Centring a size of 40 in an extent of 100 from 10 gives 10 + 30 = 40. An extent of 0 centres on
// start itself, and a size larger than the extent begins before start.
double Align(StringAlignment a, double start, double extent, double size) {
  if (a == StringAlignmentCenter) return start + (extent - size) / 2;
  if (a == StringAlignmentFar) return start + extent - size;
  return start;
}

}  // namespace

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const RectF& box,
                            const StringFormat* fmt, const Brush* brush) {
  if (!text || !font || !brush) return InvalidParameter;
  // Without a source this holds the lock even over a picture, which covers the font work in
  // Layout() and ShowLine().
  PAINT(false);
  StringAlignment h = fmt ? fmt->GetAlignment() : StringAlignmentNear;
  TextBlock b = Layout(text, length, font, box, fmt, h != StringAlignmentNear);
  StringAlignment v = fmt ? fmt->GetLineAlignment() : StringAlignmentNear;
  // A box lacking width or height does not clip, so text drawn at a point appears whole.
  if (box.Width > 0 && box.Height > 0 &&
      !(fmt && (fmt->GetFormatFlags() & StringFormatFlagsNoClip))) {
    cairo_rectangle(p.cr, box.X, box.Y, box.Width, box.Height);
    cairo_clip(p.cr);
  }
  // Only the two single-bit hints change how glyph edges are drawn; for the others the context's
  // font options stay as they are.
  if (textHint_ == TextRenderingHintSingleBitPerPixel ||
      textHint_ == TextRenderingHintSingleBitPerPixelGridFit) {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_NONE);
    cairo_set_font_options(p.cr, o);
    cairo_font_options_destroy(o);
  }
  p.Source(brush->color_);
  // The block is placed vertically as a whole and each line then horizontally by itself. Three
  // lines of 16 centred in a box 100 high start (100 - 48) / 2 = 26 below its top.
  double top = Align(v, box.Y, box.Height, b.height);
  for (size_t i = 0; i < b.lines.size(); ++i) {
    double x = Align(h, box.X, box.Width, b.widths[i]);
    winui::gdi::ShowLine(p.cr, &font->data()->font, x, top + double(i) * b.lineHeight,
                         b.lines[i].text, -1);
  }
  return Ok;
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                            const Brush* brush) {
  return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, brush);
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                            const StringFormat* fmt, const Brush* brush) {
  // The box has no extent, so centre alignment in fmt centres the text on the origin and far
  // alignment ends it there.
  return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), fmt, brush);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& box,
                               const StringFormat* fmt, RectF* bounds, INT* codepoints,
                               INT* lines) const {
  if (!text || !font || !bounds) return InvalidParameter;
  // There is no Painter here to take the lock, so it is taken directly before the font is measured
  // in Layout().
  Guard g(winui::gdi::Lock());
  TextBlock b = Layout(text, length, font, box, fmt);
  *bounds = RectF(box.X, box.Y, REAL(b.width), REAL(b.height));
  if (codepoints) *codepoints = length < 0 ? INT(wcslen(text)) : length;
  if (lines) *lines = INT(b.lines.size());
  return Ok;
}

}  // namespace Gdiplus
