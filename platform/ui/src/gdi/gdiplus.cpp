// The GDI+ subset over Cairo: shapes, paths, images with straight-alpha
// locking, and text through the GDI text layer.
#include "gdiplus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include "gdi/gdi_core.h"
#include "winbase/codepage.h"
#include "winbase/paths.h"

namespace Gdiplus {

using Guard = std::lock_guard<std::recursive_mutex>;

// ---- start-up ----
namespace {
std::set<ULONG_PTR>& Tokens() {
  static std::set<ULONG_PTR> t;
  return t;
}
}  // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput*) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion < 1 || input->GdiplusVersion > 3) return UnsupportedGdiplusVersion;
  Guard g(winui::gdi::Lock());
  static ULONG_PTR next = 0x6D70;
  *token = ++next;
  Tokens().insert(*token);
  return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
  Guard g(winui::gdi::Lock());
  Tokens().erase(token);
}

// ---- pixels ----
struct ImageData {
  cairo_surface_t* surface = nullptr;  // ARGB32 premultiplied
  PixelFormat format = PixelFormat32bppARGB;
  ~ImageData() {
    if (surface) cairo_surface_destroy(surface);
  }
};

namespace {

inline uint8_t Premul(uint8_t c, uint8_t a) { return uint8_t((c * a + 127) / 255); }
inline uint8_t Unpremul(uint8_t c, uint8_t a) {
  return a ? uint8_t(std::min(255, (c * 255 + a / 2) / a)) : 0;
}

std::unique_ptr<ImageData> NewData(int w, int h, PixelFormat fmt) {
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return nullptr;
  auto d = std::make_unique<ImageData>();
  d->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  d->format = fmt;
  if (cairo_surface_status(d->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  if (fmt == PixelFormat24bppRGB || fmt == PixelFormat32bppRGB) {
    // Opaque formats start black.
    cairo_t* cr = cairo_create(d->surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  return d;
}

uint32_t* Row(cairo_surface_t* s, int y) {
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                     ptrdiff_t(cairo_image_surface_get_stride(s)) * y);
}

// Straight BGRA (top-down, 4 bytes a pixel) into a premultiplied surface.
std::unique_ptr<ImageData> FromStraight(const uint8_t* bgra, int w, int h, int stride, bool alpha) {
  auto d = NewData(w, h, alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB);
  if (!d) return nullptr;
  cairo_surface_flush(d->surface);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = bgra + ptrdiff_t(stride) * y;
    uint32_t* row = Row(d->surface, y);
    for (int x = 0; x < w; ++x, s += 4) {
      uint8_t a = alpha ? s[3] : 255;
      row[x] = (uint32_t(a) << 24) | (uint32_t(Premul(s[2], a)) << 16) |
               (uint32_t(Premul(s[1], a)) << 8) | Premul(s[0], a);
    }
  }
  cairo_surface_mark_dirty(d->surface);
  return d;
}

std::unique_ptr<ImageData> Decode(const winui::gdi::DecodedImage& img) {
  return FromStraight(img.bgra.data(), img.width, img.height, img.width * 4, img.hasAlpha);
}

Status LoadInto(const WCHAR* file, std::unique_ptr<ImageData>& out) {
  if (!file) return InvalidParameter;
  std::string path = winbase::WideToUtf8(file);
  FILE* f = winbase::OpenFile(path, "rb");
  if (!f) return FileNotFound;
  fclose(f);
  winui::gdi::DecodedImage img;
  if (!winui::gdi::DecodeFile(path, img)) return UnknownImageFormat;
  out = Decode(img);
  return out ? Ok : OutOfMemory;
}

}  // namespace

// ---- images ----

Image::Image() = default;
Image::~Image() = default;

Image::Image(const WCHAR* file, BOOL) { status_ = LoadInto(file, data_); }

Image* Image::FromFile(const WCHAR* file, BOOL icm) { return new Image(file, icm); }

Image* Image::FromMemory(const void* bytes, size_t size) { return Bitmap::FromMemory(bytes, size); }

UINT Image::GetWidth() const {
  return data_ ? UINT(cairo_image_surface_get_width(data_->surface)) : 0;
}
UINT Image::GetHeight() const {
  return data_ ? UINT(cairo_image_surface_get_height(data_->surface)) : 0;
}
PixelFormat Image::GetPixelFormat() const { return data_ ? data_->format : 0; }

Image* Image::GetThumbnailImage(UINT w, UINT h, void*, void*) {
  if (!data_ || w == 0 || h == 0) {
    status_ = InvalidParameter;
    return nullptr;
  }
  auto* thumb = new Bitmap(INT(w), INT(h), data_->format);
  if (thumb->GetLastStatus() != Ok) {
    delete thumb;
    return nullptr;
  }
  winui::gdi::ScaleInto(thumb->data()->surface, data_->surface);
  return thumb;
}

Image* Image::Clone() const {
  if (!data_) return nullptr;
  auto* copy = new Bitmap(INT(GetWidth()), INT(GetHeight()), data_->format);
  cairo_t* cr = cairo_create(copy->data()->surface);
  cairo_set_source_surface(cr, data_->surface, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return copy;
}

struct Bitmap::Lock {
  Rect rect;
  UINT flags = 0;
  PixelFormat format = 0;
  std::vector<uint8_t> buffer;
};

Bitmap::Bitmap() = default;
Bitmap::~Bitmap() = default;

Bitmap::Bitmap(INT w, INT h, PixelFormat fmt) {
  data_ = NewData(w, h, fmt);
  if (!data_) status_ = InvalidParameter;
}

Bitmap::Bitmap(INT w, INT h, INT stride, PixelFormat fmt, BYTE* scan0) {
  if (!scan0) {
    data_ = NewData(w, h, fmt);
    if (!data_) status_ = InvalidParameter;
    return;
  }
  if (w <= 0 || h <= 0 || (fmt != PixelFormat24bppRGB && std::abs(stride) < w * 4) ||
      (fmt == PixelFormat24bppRGB && std::abs(stride) < w * 3)) {
    status_ = InvalidParameter;
    return;
  }
  std::vector<uint8_t> bgra(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const BYTE* s = scan0 + ptrdiff_t(stride) * y;
    uint8_t* d = bgra.data() + size_t(w) * 4 * y;
    for (int x = 0; x < w; ++x, d += 4) {
      if (fmt == PixelFormat24bppRGB) {
        d[0] = s[x * 3], d[1] = s[x * 3 + 1], d[2] = s[x * 3 + 2], d[3] = 255;
      } else {
        std::memcpy(d, s + x * 4, 4);
        if (fmt == PixelFormat32bppRGB) d[3] = 255;
        if (fmt == PixelFormat32bppPARGB)
          for (int c = 0; c < 3; ++c) d[c] = Unpremul(d[c], d[3]);
      }
    }
  }
  data_ = FromStraight(bgra.data(), w, h, w * 4, true);
  if (data_) data_->format = fmt;
  if (!data_) status_ = OutOfMemory;
}

Bitmap::Bitmap(const WCHAR* file, BOOL) { status_ = LoadInto(file, data_); }

Bitmap* Bitmap::FromFile(const WCHAR* file, BOOL icm) { return new Bitmap(file, icm); }

Bitmap* Bitmap::FromMemory(const void* bytes, size_t size) {
  auto* b = new Bitmap();
  winui::gdi::DecodedImage img;
  if (!winui::gdi::DecodeMemory(static_cast<const uint8_t*>(bytes), size, img))
    b->status_ = UnknownImageFormat;
  else if (!(b->data_ = Decode(img)))
    b->status_ = OutOfMemory;
  return b;
}

Bitmap::Bitmap(HBITMAP h, HPALETTE) {
  Guard g(winui::gdi::Lock());
  winui::gdi::Bitmap* src = winui::gdi::GetBitmapObj(h);
  if (!src) {
    status_ = InvalidParameter;
    return;
  }
  src->PullFromBits();
  data_ = NewData(src->width, src->height, PixelFormat32bppRGB);
  if (!data_) {
    status_ = OutOfMemory;
    return;
  }
  // The GDI bitmap's alpha is not taken: the picture comes out opaque.
  cairo_surface_flush(src->surface);
  cairo_surface_flush(data_->surface);
  for (int y = 0; y < src->height; ++y) {
    uint32_t* s = Row(src->surface, y);
    uint32_t* d = Row(data_->surface, y);
    for (int x = 0; x < src->width; ++x) d[x] = s[x] | 0xFF000000u;
  }
  cairo_surface_mark_dirty(data_->surface);
}

Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat fmt, BitmapData* out) {
  if (!data_ || !out) return InvalidParameter;
  if (lock_) return WrongState;
  if (fmt != PixelFormat32bppARGB && fmt != PixelFormat32bppPARGB && fmt != PixelFormat32bppRGB &&
      fmt != PixelFormat24bppRGB)
    return InvalidParameter;
  Rect r = rect ? *rect : Rect(0, 0, INT(GetWidth()), INT(GetHeight()));
  if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.GetRight() > INT(GetWidth()) ||
      r.GetBottom() > INT(GetHeight()))
    return InvalidParameter;
  auto lk = std::make_unique<Lock>();
  lk->rect = r;
  lk->flags = flags;
  lk->format = fmt;
  int bpp = fmt == PixelFormat24bppRGB ? 3 : 4;
  int stride = (r.Width * bpp + 3) & ~3;
  lk->buffer.assign(size_t(stride) * r.Height, 0);
  cairo_surface_flush(data_->surface);
  for (int y = 0; y < r.Height; ++y) {
    const uint32_t* s = Row(data_->surface, r.Y + y) + r.X;
    uint8_t* d = lk->buffer.data() + size_t(stride) * y;
    for (int x = 0; x < r.Width; ++x, d += bpp) {
      uint32_t p = s[x];
      uint8_t a = uint8_t(p >> 24), cr = uint8_t(p >> 16), cg = uint8_t(p >> 8), cb = uint8_t(p);
      if (fmt != PixelFormat32bppPARGB)
        cr = Unpremul(cr, a), cg = Unpremul(cg, a), cb = Unpremul(cb, a);
      d[0] = cb, d[1] = cg, d[2] = cr;
      if (bpp == 4) d[3] = fmt == PixelFormat32bppRGB ? 255 : a;
    }
  }
  out->Width = UINT(r.Width);
  out->Height = UINT(r.Height);
  out->Stride = stride;
  out->PixelFormat = fmt;
  out->Scan0 = lk->buffer.data();
  out->Reserved = 0;
  lock_ = std::move(lk);
  return Ok;
}

Status Bitmap::UnlockBits(BitmapData* bd) {
  if (!lock_ || !bd || bd->Scan0 != lock_->buffer.data()) return WrongState;
  if (lock_->flags & ImageLockModeWrite) {
    const Rect& r = lock_->rect;
    PixelFormat fmt = lock_->format;
    int bpp = fmt == PixelFormat24bppRGB ? 3 : 4;
    cairo_surface_flush(data_->surface);
    for (int y = 0; y < r.Height; ++y) {
      const uint8_t* s = lock_->buffer.data() + ptrdiff_t(bd->Stride) * y;
      uint32_t* d = Row(data_->surface, r.Y + y) + r.X;
      for (int x = 0; x < r.Width; ++x, s += bpp) {
        uint8_t a = (bpp == 4 && fmt != PixelFormat32bppRGB) ? s[3] : 255;
        uint8_t cb = s[0], cg = s[1], cr = s[2];
        if (fmt != PixelFormat32bppPARGB)
          cb = Premul(cb, a), cg = Premul(cg, a), cr = Premul(cr, a);
        d[x] = (uint32_t(a) << 24) | (uint32_t(cr) << 16) | (uint32_t(cg) << 8) | cb;
      }
    }
    cairo_surface_mark_dirty(data_->surface);
  }
  lock_.reset();
  return Ok;
}

Status Bitmap::GetPixel(INT x, INT y, Color* c) const {
  if (!data_ || !c || x < 0 || y < 0 || x >= INT(GetWidth()) || y >= INT(GetHeight()))
    return InvalidParameter;
  cairo_surface_flush(data_->surface);
  uint32_t p = Row(data_->surface, y)[x];
  uint8_t a = uint8_t(p >> 24);
  *c = Color(a, Unpremul(uint8_t(p >> 16), a), Unpremul(uint8_t(p >> 8), a),
             Unpremul(uint8_t(p), a));
  return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& c) {
  if (!data_ || x < 0 || y < 0 || x >= INT(GetWidth()) || y >= INT(GetHeight()))
    return InvalidParameter;
  cairo_surface_flush(data_->surface);
  uint8_t a = c.GetA();
  Row(data_->surface, y)[x] = (uint32_t(a) << 24) | (uint32_t(Premul(c.GetR(), a)) << 16) |
                              (uint32_t(Premul(c.GetG(), a)) << 8) | Premul(c.GetB(), a);
  cairo_surface_mark_dirty(data_->surface);
  return Ok;
}

Status Bitmap::GetHBITMAP(const Color& bg, HBITMAP* out) {
  if (!data_ || !out) return InvalidParameter;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = INT(GetWidth());
  bi.bmiHeader.biHeight = -INT(GetHeight());
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP h = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!h) return OutOfMemory;
  Guard g(winui::gdi::Lock());
  winui::gdi::Bitmap* b = winui::gdi::GetBitmapObj(h);
  cairo_t* cr = cairo_create(b->surface);
  cairo_set_source_rgba(cr, bg.GetR() / 255.0, bg.GetG() / 255.0, bg.GetB() / 255.0,
                        bg.GetA() / 255.0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, data_->surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(b->surface);
  *out = h;
  return Ok;
}

// ---- paths ----

void GraphicsPath::ConnectTo(REAL x, REAL y) {
  if (!figureOpen_) {
    elements_.push_back({Op::Move, {x, y}});
    figureOpen_ = true;
    return;
  }
  const Element& last = elements_.back();
  REAL lx = last.op == Op::Curve ? last.pts[4] : last.pts[0];
  REAL ly = last.op == Op::Curve ? last.pts[5] : last.pts[1];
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
    double t = std::atan2(rx * std::sin(a), ry * std::cos(a));
    // Keep whole turns so sweeps over 180 degrees stay in one direction. The
    // parameter lies in the angle's quadrant, so the nearest whole turn is the
    // one (also at 180 degrees, where atan2 may give either end of its range).
    return t + std::round((a - t) / (2 * M_PI)) * 2 * M_PI;
  };
  double t0 = param(start), t1 = param(double(start) + sweep);
  if (sweep >= 360 || sweep <= -360) t1 = t0 + (sweep > 0 ? 2 : -2) * M_PI;
  if (sweep > 0 && t1 < t0) t1 += 2 * M_PI;
  if (sweep < 0 && t1 > t0) t1 -= 2 * M_PI;
  ConnectTo(REAL(cx + rx * std::cos(t0)), REAL(cy + ry * std::sin(t0)));
  int n = std::max(1, int(std::ceil(std::abs(t1 - t0) / (M_PI / 2) - 1e-9)));
  double step = (t1 - t0) / n;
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
      REAL x = e.pts[i * 2], y = e.pts[i * 2 + 1];
      if (!any) l = r = x, t = btm = y, any = true;
      l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), btm = std::max(btm, y);
    }
  }
  *b = RectF(l, t, r - l, btm - t);
  return Ok;
}

// ---- fonts ----

struct FontData {
  winui::gdi::Font font;
};

FontFamily::FontFamily(const WCHAR* name, void*) {
  if (name) name_ = name;
}

Status FontFamily::GetFamilyName(WCHAR* name, WORD) const {
  if (!name) return InvalidParameter;
  size_t n = std::min(name_.size(), size_t(LF_FACESIZE - 1));
  wmemcpy(name, name_.data(), n);
  name[n] = 0;
  return Ok;
}

const FontFamily* FontFamily::GenericSansSerif() {
  static FontFamily f(L"MS Shell Dlg");
  return &f;
}

namespace {
double PixelsPer(Unit u) {
  switch (u) {
    case UnitPoint:
      return 96.0 / 72.0;
    case UnitInch:
      return 96.0;
    case UnitMillimeter:
      return 96.0 / 25.4;
    case UnitDocument:
      return 96.0 / 300.0;
    default:
      return 1.0;
  }
}
}  // namespace

void Font::Build(const std::wstring& family) {
  data_ = std::make_unique<FontData>();
  LOGFONTW& lf = data_->font.lf;
  lf.lfHeight = -std::max(1L, std::lround(size_ * PixelsPer(unit_)));
  lf.lfWeight = (style_ & FontStyleBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (style_ & FontStyleItalic) ? 1 : 0;
  lf.lfUnderline = (style_ & FontStyleUnderline) ? 1 : 0;
  lf.lfStrikeOut = (style_ & FontStyleStrikeout) ? 1 : 0;
  lf.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(lf.lfFaceName, family.c_str(), LF_FACESIZE - 1);
}

Font::Font(const WCHAR* family, REAL emSize, INT style, Unit unit, void*)
    : size_(emSize), style_(style), unit_(unit) {
  Build(family ? family : L"");
}

Font::Font(const FontFamily* family, REAL emSize, INT style, Unit unit)
    : size_(emSize), style_(style), unit_(unit) {
  Build(family ? family->Name() : L"");
}

Font::Font(HDC, HFONT h) : unit_(UnitPixel) {
  LOGFONTW lf{};
  GetObjectW(h, sizeof lf, &lf);
  data_ = std::make_unique<FontData>();
  data_->font.lf = lf;
  size_ = REAL(std::abs(lf.lfHeight));
  style_ = (lf.lfWeight >= FW_BOLD ? FontStyleBold : 0) | (lf.lfItalic ? FontStyleItalic : 0);
}

Font::Font(HDC, const LOGFONTW* lf) : unit_(UnitPixel) {
  data_ = std::make_unique<FontData>();
  if (lf) data_->font.lf = *lf;
  size_ = REAL(std::abs(data_->font.lf.lfHeight));
}

Font::~Font() = default;

REAL Font::GetHeight(REAL) const {
  Guard g(winui::gdi::Lock());
  winui::gdi::TextMetricsPx m = winui::gdi::MetricsOf(&data_->font);
  return REAL(m.height + m.externalLeading);
}

Status Font::GetLogFontW(const Graphics*, LOGFONTW* lf) const {
  if (!lf) return InvalidParameter;
  *lf = data_->font.lf;
  return Ok;
}

const StringFormat* StringFormat::GenericDefault() {
  static StringFormat f;
  return &f;
}

const StringFormat* StringFormat::GenericTypographic() {
  static StringFormat f(StringFormatFlagsNoClip);
  return &f;
}

// ---- drawing ----

struct Canvas {
  HDC dc = nullptr;
  Image* image = nullptr;
};

// One drawing call: the Cairo context over the canvas with the Graphics'
// clip, origin, smoothing and pixel offset applied.
struct Painter {
  Painter(const Graphics& g, bool shapes) {
    lock = std::unique_lock<std::recursive_mutex>(winui::gdi::Lock());
    const Canvas& c = *g.canvas_;
    double ox = 0, oy = 0;
    if (c.dc) {
      winui::gdi::DC* dc = winui::gdi::GetDCObj(c.dc);
      if (!dc) return;
      target = std::make_unique<winui::gdi::Target>(dc, true);
      if (!target->ok()) return;
      cr = cairo_create(target->surface());
      winui::gdi::ApplyClip(cr, *target);
      POINT o = winui::gdi::ToDevice(dc, 0, 0);
      ox = o.x, oy = o.y;
    } else if (c.image && c.image->data()) {
      cr = cairo_create(c.image->data()->surface);
    } else {
      return;
    }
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
    if (shapes && !half) cairo_translate(cr, 0.5, 0.5);
  }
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
    if (cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE) w = std::max(1.0, w);
    cairo_set_line_width(cr, std::max(w, 0.5));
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
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }

  std::unique_lock<std::recursive_mutex> lock;
  std::unique_ptr<winui::gdi::Target> target;
  cairo_t* cr = nullptr;
};

Graphics::Graphics(HDC dc) : canvas_(std::make_unique<Canvas>()) {
  canvas_->dc = dc;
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
  hasClip_ = true;
  clip_ = r;
  return Ok;
}
Status Graphics::ResetClip() {
  hasClip_ = false;
  return Ok;
}

#define PAINT(shapes)       \
  Painter p(*this, shapes); \
  if (!p) return status_ = InvalidParameter

Status Graphics::Clear(const Color& c) {
  PAINT(false);
  p.Source(c);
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
  p.Fill(brush, path->GetFillMode() == FillModeAlternate);
  return Ok;
}

Status Graphics::DrawImage(Image* image, INT x, INT y) {
  if (!image) return InvalidParameter;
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
  if (!image || !image->data() || sw <= 0 || sh <= 0) return InvalidParameter;
  if (d.Width == 0 || d.Height == 0) return Ok;
  // Images map their corners onto pixel edges: an unscaled image lands on
  // whole pixels.
  PAINT(false);
  cairo_rectangle(p.cr, d.X, d.Y, d.Width, d.Height);
  cairo_clip(p.cr);
  cairo_translate(p.cr, d.X, d.Y);
  cairo_scale(p.cr, d.Width / sw, d.Height / sh);
  cairo_set_source_surface(p.cr, image->data()->surface, -sx, -sy);
  bool same = std::abs(d.Width) == sw && std::abs(d.Height) == sh;
  cairo_filter_t f = interpolation_ == InterpolationModeNearestNeighbor ? CAIRO_FILTER_NEAREST
                     : (interpolation_ == InterpolationModeHighQuality ||
                        interpolation_ == InterpolationModeHighQualityBicubic ||
                        interpolation_ == InterpolationModeHighQualityBilinear)
                         ? CAIRO_FILTER_BEST
                         : CAIRO_FILTER_BILINEAR;
  cairo_pattern_set_filter(cairo_get_source(p.cr), same ? CAIRO_FILTER_NEAREST : f);
  cairo_pattern_set_extend(cairo_get_source(p.cr), CAIRO_EXTEND_PAD);
  cairo_paint(p.cr);
  return Ok;
}

namespace {

struct TextBlock {
  std::vector<winui::gdi::TextLine> lines;
  std::vector<int> widths;
  int lineHeight = 0;
  int width = 0, height = 0;
};

TextBlock Layout(const WCHAR* text, INT length, const Font* font, const RectF& box,
                 const StringFormat* fmt) {
  TextBlock b;
  std::wstring s = length < 0 ? std::wstring(text) : std::wstring(text, size_t(length));
  winui::gdi::Font* f = &font->data()->font;
  winui::gdi::LineRules rules;
  INT flags = fmt ? fmt->GetFormatFlags() : 0;
  rules.prefix = false;
  rules.wrap = box.Width > 0 && !(flags & StringFormatFlagsNoWrap);
  rules.breakWords = true;
  rules.ellipsis = box.Width > 0 && fmt && fmt->GetTrimming() >= StringTrimmingEllipsisCharacter;
  b.lines = winui::gdi::BreakLines(f, s, int(box.Width), rules);
  winui::gdi::TextMetricsPx m = winui::gdi::MetricsOf(f);
  b.lineHeight = m.height + m.externalLeading;
  for (const auto& l : b.lines) {
    b.widths.push_back(winui::gdi::TextWidth(f, l.text));
    b.width = std::max(b.width, b.widths.back());
  }
  b.height = b.lineHeight * int(b.lines.size());
  return b;
}

double Align(StringAlignment a, double start, double extent, double size) {
  if (a == StringAlignmentCenter) return start + (extent - size) / 2;
  if (a == StringAlignmentFar) return start + extent - size;
  return start;
}

}  // namespace

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const RectF& box,
                            const StringFormat* fmt, const Brush* brush) {
  if (!text || !font || !brush) return InvalidParameter;
  PAINT(false);
  TextBlock b = Layout(text, length, font, box, fmt);
  StringAlignment h = fmt ? fmt->GetAlignment() : StringAlignmentNear;
  StringAlignment v = fmt ? fmt->GetLineAlignment() : StringAlignmentNear;
  if (box.Width > 0 && box.Height > 0 &&
      !(fmt && (fmt->GetFormatFlags() & StringFormatFlagsNoClip))) {
    cairo_rectangle(p.cr, box.X, box.Y, box.Width, box.Height);
    cairo_clip(p.cr);
  }
  if (textHint_ == TextRenderingHintSingleBitPerPixel ||
      textHint_ == TextRenderingHintSingleBitPerPixelGridFit) {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_NONE);
    cairo_set_font_options(p.cr, o);
    cairo_font_options_destroy(o);
  }
  p.Source(brush->color_);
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
  return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), fmt, brush);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& box,
                               const StringFormat* fmt, RectF* bounds, INT* codepoints,
                               INT* lines) const {
  if (!text || !font || !bounds) return InvalidParameter;
  Guard g(winui::gdi::Lock());
  TextBlock b = Layout(text, length, font, box, fmt);
  *bounds = RectF(box.X, box.Y, REAL(b.width), REAL(b.height));
  if (codepoints) *codepoints = length < 0 ? INT(wcslen(text)) : length;
  if (lines) *lines = INT(b.lines.size());
  return Ok;
}

}  // namespace Gdiplus
