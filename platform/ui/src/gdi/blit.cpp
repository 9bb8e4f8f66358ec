// Copies between DCs: BitBlt and StretchBlt with raster operations,
// TransparentBlt, AlphaBlend and PlgBlt.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "gdi/gdi_core.h"

using namespace winui::gdi;
using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

// A source surface that is safe to read while drawing on `dst`: the source
// itself, or a copy when both are the same surface (overlapping copies), or
// an opaque view when its alpha must be ignored.
class Source {
 public:
  Source(const Target& src, const Target& dst, bool ignoreAlpha) {
    cairo_surface_t* s = src.surface();
    if (s == dst.surface()) {
      surface_ = cairo_image_surface_create(src.alpha() ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                            src.width(), src.height());
      cairo_t* cr = cairo_create(surface_);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, s, 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
      s = surface_;
    }
    if (ignoreAlpha && cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32) {
      cairo_surface_flush(s);
      cairo_surface_t* view = cairo_image_surface_create_for_data(
          cairo_image_surface_get_data(s), CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(s),
          cairo_image_surface_get_height(s), cairo_image_surface_get_stride(s));
      // The view borrows the pixels; keep their owner alive as long as it.
      if (surface_) cairo_surface_set_user_data(view, &key_, surface_, Release);
      surface_ = view;
      s = view;
    }
    view_ = s;
  }
  ~Source() {
    if (surface_) cairo_surface_destroy(surface_);
  }
  cairo_surface_t* get() const { return view_; }

 private:
  static void Release(void* p) { cairo_surface_destroy(static_cast<cairo_surface_t*>(p)); }
  static inline cairo_user_data_key_t key_;
  cairo_surface_t* surface_ = nullptr;  // owned
  cairo_surface_t* view_ = nullptr;
};

cairo_filter_t FilterFor(int stretchMode, bool scaled) {
  if (!scaled) return CAIRO_FILTER_NEAREST;
  return stretchMode == HALFTONE ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST;
}

// Paints the source, mapped by `m` (device of dst -> device of src), into the
// destination's clip intersected with `area`.
void PaintMapped(const Target& dst, cairo_surface_t* src, const cairo_matrix_t& m,
                 cairo_filter_t filter, cairo_operator_t op, double alpha,
                 const std::function<void(cairo_t*)>& area) {
  cairo_t* cr = cairo_create(dst.surface());
  ApplyClip(cr, dst);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(src);
  cairo_pattern_set_matrix(pat, &m);
  cairo_pattern_set_filter(pat, filter);
  cairo_pattern_set_extend(pat,
                           filter == CAIRO_FILTER_NEAREST ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
  cairo_set_source(cr, pat);
  cairo_set_operator(cr, op);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_new_path(cr);
  area(cr);
  cairo_clip(cr);
  if (alpha >= 1.0)
    cairo_paint(cr);
  else
    cairo_paint_with_alpha(cr, alpha);
  cairo_pattern_destroy(pat);
  cairo_destroy(cr);
}

// Scales the source into a fresh surface the size of the destination box so
// a per-pixel operation can read it.
cairo_surface_t* ScaledCopy(cairo_surface_t* src, const cairo_matrix_t& m, RECT box,
                            cairo_filter_t filter, bool alpha) {
  cairo_surface_t* tmp = cairo_image_surface_create(
      alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, box.right - box.left, box.bottom - box.top);
  cairo_t* cr = cairo_create(tmp);
  cairo_translate(cr, -box.left, -box.top);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(src);
  cairo_pattern_set_matrix(pat, &m);
  cairo_pattern_set_filter(pat, filter);
  cairo_set_source(cr, pat);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_pattern_destroy(pat);
  cairo_destroy(cr);
  cairo_surface_flush(tmp);
  return tmp;
}

// Result of a ternary raster operation over pattern, source and destination
// bits: the operation's index byte is the truth table.
inline uint32_t Rop3(uint8_t index, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (!(index & (1u << bit))) continue;
    uint32_t pp = (bit & 4) ? p : ~p, ss = (bit & 2) ? s : ~s, dd = (bit & 1) ? d : ~d;
    r |= pp & ss & dd;
  }
  return r;
}

struct Mapping {
  RECT box;  // destination device rectangle (normalised)
  cairo_matrix_t m;
  bool scaled;
};

bool MapRects(DC* dd, DC* sd, int x, int y, int w, int h, int xs, int ys, int ws, int hs,
              Mapping& out) {
  if (w == 0 || h == 0 || ws == 0 || hs == 0) return false;
  POINT d = ToDevice(dd, x, y);
  POINT s = ToDevice(sd, xs, ys);
  double sx = double(ws) / w, sy = double(hs) / h;
  cairo_matrix_init(&out.m, sx, 0, 0, sy, s.x - sx * d.x, s.y - sy * d.y);
  out.box = RECT{d.x, d.y, d.x + w, d.y + h};
  if (w < 0) std::swap(out.box.left, out.box.right);
  if (h < 0) std::swap(out.box.top, out.box.bottom);
  out.scaled = std::abs(w) != std::abs(ws) || std::abs(h) != std::abs(hs);
  return true;
}

// The common start of a copy between two DCs: both DCs, the mapping and the
// two targets. Returns -1 on failure, 0 when there is nothing to copy.
enum class Prep { Fail, Nothing, Go };
struct Pair {
  DC* dd = nullptr;
  DC* sd = nullptr;
  Mapping mp;
  std::optional<Target> dst, src;
};
Prep Prepare(HDC hd, int x, int y, int w, int h, HDC hs, int xs, int ys, int ws, int hsrc,
             Pair& p) {
  p.dd = GetDCObj(hd);
  p.sd = GetDCObj(hs);
  if (!p.dd || !p.sd) return Prep::Fail;
  if (!MapRects(p.dd, p.sd, x, y, w, h, xs, ys, ws, hsrc, p.mp)) return Prep::Nothing;
  // Only the two rectangles need to be current (with a pixel of margin for
  // smooth scaling).
  POINT so = ToDevice(p.sd, xs, ys);
  RECT srcArea{std::min(so.x, so.x + ws) - 1, std::min(so.y, so.y + hsrc) - 1,
               std::max(so.x, so.x + ws) + 1, std::max(so.y, so.y + hsrc) + 1};
  p.dst.emplace(p.dd, true, &p.mp.box);
  p.src.emplace(p.sd, false, &srcArea);
  if (!p.dst->ok() || !p.src->ok()) return Prep::Fail;
  return Prep::Go;
}

// Calls f(destination pixel, scaled source pixel) for every pixel of `box`
// inside the destination's clip.
template <class F>
void ForEachScaled(Target& dst, const RECT& box, cairo_surface_t* tmp, F f) {
  const uint8_t* td = cairo_image_surface_get_data(tmp);
  int ts = cairo_image_surface_get_stride(tmp);
  for (const RECT& r : IntersectList(dst.clip(), box))
    for (int yy = r.top; yy < r.bottom; ++yy) {
      auto* drow = reinterpret_cast<uint32_t*>(dst.data() + ptrdiff_t(dst.stride()) * yy);
      auto* srow = reinterpret_cast<const uint32_t*>(td + ptrdiff_t(ts) * (yy - box.top));
      for (int xx = r.left; xx < r.right; ++xx) f(drow[xx], srow[xx - box.left]);
    }
  dst.Done();
}

void RectPath(cairo_t* cr, const RECT& r) {
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

BOOL Blit(HDC hd, int x, int y, int w, int h, HDC hs, int xs, int ys, int ws, int hsrc, DWORD rop) {
  rop &= ~(CAPTUREBLT | NOMIRRORBITMAP);
  uint8_t index = uint8_t(rop >> 16);
  bool needsSource = ((index >> 2) & 0x33) != (index & 0x33);
  bool needsPattern = ((index >> 4) & 0x0F) != (index & 0x0F);
  Guard g(Lock());
  DC* dd = GetDCObj(hd);
  if (!dd) return FALSE;
  if (!needsSource) {
    // Pattern and destination only: PatBlt does it.
    return PatBlt(hd, x, y, w, h, rop);
  }
  Pair p;
  Prep prep = Prepare(hd, x, y, w, h, hs, xs, ys, ws, hsrc, p);
  if (prep != Prep::Go) return prep == Prep::Nothing;
  Target& dst = *p.dst;
  Source source(*p.src, dst, false);
  cairo_filter_t filter = FilterFor(dd->st.stretchMode, p.mp.scaled);
  if (rop == SRCCOPY) {
    PaintMapped(dst, source.get(), p.mp.m, filter, CAIRO_OPERATOR_SOURCE, 1.0,
                [&](cairo_t* cr) { RectPath(cr, p.mp.box); });
    return TRUE;
  }
  RECT cb = dst.ClipBox(), box;
  if (!IntersectRect(&box, &p.mp.box, &cb)) return TRUE;
  cairo_surface_t* tmp = ScaledCopy(source.get(), p.mp.m, box, filter, dst.alpha());
  uint32_t pattern = 0xFF000000u;
  if (needsPattern) {
    Brush* b = As<Brush>(dd->st.brush, Kind::Brush);
    if (b && b->style != BS_NULL) pattern = ToPixel(b->dcBrush ? dd->st.dcBrushColor : b->color);
  }
  bool alpha = dst.alpha();
  ForEachScaled(dst, box, tmp, [&](uint32_t& d, uint32_t s) {
    uint32_t v = Rop3(index, pattern, alpha ? s : (s | 0xFF000000u), d);
    d = alpha ? v : (v | 0xFF000000u);
  });
  cairo_surface_destroy(tmp);
  return TRUE;
}

}  // namespace

BOOL BitBlt(HDC hd, int x, int y, int w, int h, HDC hs, int xs, int ys, DWORD rop) {
  return Blit(hd, x, y, w, h, hs, xs, ys, w, h, rop);
}

BOOL StretchBlt(HDC hd, int x, int y, int w, int h, HDC hs, int xs, int ys, int ws, int hsrc,
                DWORD rop) {
  return Blit(hd, x, y, w, h, hs, xs, ys, ws, hsrc, rop);
}

BOOL TransparentBlt(HDC hd, int x, int y, int w, int h, HDC hs, int xs, int ys, int ws, int hsrc,
                    UINT key) {
  if (w <= 0 || h <= 0 || ws <= 0 || hsrc <= 0) return FALSE;
  Guard g(Lock());
  Pair p;
  Prep prep = Prepare(hd, x, y, w, h, hs, xs, ys, ws, hsrc, p);
  if (prep != Prep::Go) return prep == Prep::Nothing;
  Target& dst = *p.dst;
  RECT cb = dst.ClipBox(), box;
  if (!IntersectRect(&box, &p.mp.box, &cb)) return TRUE;
  Source source(*p.src, dst, false);
  // Nearest sampling keeps the key colour exact at the edges.
  cairo_surface_t* tmp = ScaledCopy(source.get(), p.mp.m, box, CAIRO_FILTER_NEAREST, true);
  uint32_t keyPx = ToPixel(key) & 0x00FFFFFFu;
  bool srcAlpha = p.src->alpha();
  ForEachScaled(dst, box, tmp, [&](uint32_t& d, uint32_t s) {
    if ((s & 0x00FFFFFFu) != keyPx) d = srcAlpha ? s : (s | 0xFF000000u);
  });
  cairo_surface_destroy(tmp);
  return TRUE;
}

BOOL AlphaBlend(HDC hd, int x, int y, int w, int h, HDC hs, int xs, int ys, int ws, int hsrc,
                BLENDFUNCTION bf) {
  if (bf.BlendOp != AC_SRC_OVER || w < 0 || h < 0 || ws < 0 || hsrc < 0) return FALSE;
  Guard g(Lock());
  Pair p;
  Prep prep = Prepare(hd, x, y, w, h, hs, xs, ys, ws, hsrc, p);
  if (prep != Prep::Go) return prep == Prep::Nothing;
  // The source rectangle must lie inside the source surface.
  POINT so = ToDevice(p.sd, xs, ys);
  if (so.x < 0 || so.y < 0 || so.x + ws > p.src->width() || so.y + hsrc > p.src->height())
    return FALSE;
  Source source(*p.src, *p.dst, !(bf.AlphaFormat & AC_SRC_ALPHA));
  PaintMapped(*p.dst, source.get(), p.mp.m, FilterFor(p.dd->st.stretchMode, p.mp.scaled),
              CAIRO_OPERATOR_OVER, bf.SourceConstantAlpha / 255.0,
              [&](cairo_t* cr) { RectPath(cr, p.mp.box); });
  return TRUE;
}

BOOL PlgBlt(HDC hd, const POINT* pts, HDC hs, int xs, int ys, int w, int h, HBITMAP mask, int,
            int) {
  if (!pts || mask || w <= 0 || h <= 0) return FALSE;
  Guard g(Lock());
  DC* dd = GetDCObj(hd);
  DC* sd = GetDCObj(hs);
  if (!dd || !sd) return FALSE;
  POINT p0 = ToDevice(dd, pts[0].x, pts[0].y), p1 = ToDevice(dd, pts[1].x, pts[1].y),
        p2 = ToDevice(dd, pts[2].x, pts[2].y);
  POINT s = ToDevice(sd, xs, ys);
  // Source -> destination: p0 + u * (p1 - p0) / w + v * (p2 - p0) / h.
  cairo_matrix_t fwd;
  cairo_matrix_init(&fwd, double(p1.x - p0.x) / w, double(p1.y - p0.y) / w, double(p2.x - p0.x) / h,
                    double(p2.y - p0.y) / h, p0.x, p0.y);
  cairo_matrix_t shift;
  cairo_matrix_init_translate(&shift, -s.x, -s.y);
  cairo_matrix_t m;
  cairo_matrix_multiply(&m, &shift, &fwd);  // source device -> destination device
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return FALSE;
  Target dst(dd, true);
  Target src(sd, false);
  if (!dst.ok() || !src.ok()) return FALSE;
  Source source(src, dst, false);
  POINT p3{p1.x + p2.x - p0.x, p1.y + p2.y - p0.y};
  PaintMapped(dst, source.get(), m, CAIRO_FILTER_NEAREST, CAIRO_OPERATOR_SOURCE, 1.0,
              [&](cairo_t* cr) {
                cairo_move_to(cr, p0.x, p0.y);
                cairo_line_to(cr, p1.x, p1.y);
                cairo_line_to(cr, p3.x, p3.y);
                cairo_line_to(cr, p2.x, p2.y);
                cairo_close_path(cr);
              });
  return TRUE;
}

int StretchDIBits(HDC hd, int x, int y, int w, int h, int xs, int ys, int ws, int hs,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (!bits || !info) return 0;
  Guard g(Lock());
  if (!GetDCObj(hd)) return 0;
  void* mem = nullptr;
  HBITMAP bmp = CreateDIBSection(hd, info, usage, &mem, nullptr, 0);
  if (!bmp) return 0;
  const BITMAPINFOHEADER& bh = info->bmiHeader;
  int rows = bh.biHeight < 0 ? -bh.biHeight : bh.biHeight;
  std::memcpy(mem, bits, size_t(((bh.biWidth * bh.biBitCount + 31) / 32) * 4) * rows);
  HDC mdc = CreateCompatibleDC(hd);
  HGDIOBJ old = SelectObject(mdc, bmp);
  // DIB source coordinates count from the bottom for bottom-up bitmaps.
  int sy = bh.biHeight > 0 ? rows - ys - hs : ys;
  BOOL ok = StretchBlt(hd, x, y, w, h, mdc, xs, sy, ws, hs, rop);
  SelectObject(mdc, old);
  DeleteDC(mdc);
  DeleteObject(bmp);
  return ok ? rows : 0;
}
