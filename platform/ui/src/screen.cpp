// The virtual screen: monitors and metrics, window backing stores, layered
// windows, hit testing against what is shown, and the composition of every
// visible top-level window into one screen image, redone only where the
// screen changed since the image was composed.
#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gdi/gdi_core.h"
#include "gdi/pixels_dc.h"
#include "wm_internal.h"

namespace winui {
namespace {

// x * a / 255 rounded, for 8-bit values.
inline uint32_t Mul255(uint32_t x, uint32_t a) {
  uint32_t t = x * a + 128;
  return (t + (t >> 8)) >> 8;
}

inline uint32_t Scale(uint32_t px, uint32_t a) {
  if (a == 255) return px;
  return (Mul255(px >> 24, a) << 24) | (Mul255((px >> 16) & 0xFF, a) << 16) |
         (Mul255((px >> 8) & 0xFF, a) << 8) | Mul255(px & 0xFF, a);
}

// Premultiplied source over destination; a channel that would pass 255 (a
// source that is not properly premultiplied) stays at 255.
inline uint32_t Over(uint32_t s, uint32_t d) {
  uint32_t ia = 255 - (s >> 24), out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t c = ((s >> shift) & 0xFF) + Mul255((d >> shift) & 0xFF, ia);
    out |= std::min<uint32_t>(c, 255) << shift;
  }
  return out;
}

inline uint32_t KeyOf(COLORREF c) {
  return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// How a run of window pixels lands on the screen.
struct Blend {
  uint32_t alpha = 255;  // constant alpha on top of the pixels' own
  bool useKey = false;
  uint32_t key = 0;          // 0x00RRGGBB: pixels of this colour are not shown
  bool forceOpaque = false;  // the pixels' alpha byte means nothing
};

inline uint32_t BlendOne(uint32_t s, uint32_t d, const Blend& b) {
  if (b.forceOpaque) s |= 0xFF000000u;
  if (b.useKey && (s & 0xFFFFFF) == b.key) return d;
  return Over(Scale(s, b.alpha), d);
}

// Wider vectors where the processor has them (chosen once, at load). Not
// under ThreadSanitizer: the chooser runs while the program is relocated,
// before the sanitizer's run-time is up, and its instrumented entry crashes.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define WINUI_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define WINUI_WIDE_VECTORS
#endif

WINUI_WIDE_VECTORS void CopyOpaque(uint32_t* dst, const uint32_t* src, int n) {
  for (int x = 0; x < n; ++x) dst[x] = src[x] | 0xFF000000u;
}

#if defined(__SSE2__)
// x * a / 255 rounded in each 16-bit lane (x, a <= 255), as Mul255.
inline __m128i Mul255x8(__m128i x, __m128i a) {
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, a), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Each pixel's 8-bit value `v32` (one per 32-bit lane) in the four 16-bit
// lanes of that pixel, for the low two pixels and the high two.
inline void Spread(__m128i v32, __m128i* lo, __m128i* hi) {
  __m128i v16 = _mm_or_si128(v32, _mm_slli_epi32(v32, 16));
  *lo = _mm_unpacklo_epi32(v16, v16);
  *hi = _mm_unpackhi_epi32(v16, v16);
}

// Four pixels at once: exactly what BlendOne gives each of them.
inline __m128i Blend4(__m128i s, __m128i d, const Blend& b) {
  const __m128i zero = _mm_setzero_si128();
  if (b.forceOpaque) s = _mm_or_si128(s, _mm_set1_epi32(int(0xFF000000u)));
  __m128i keep = zero;
  if (b.useKey)
    keep = _mm_cmpeq_epi32(_mm_and_si128(s, _mm_set1_epi32(0xFFFFFF)), _mm_set1_epi32(int(b.key)));
  __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
  if (b.alpha != 255) {
    __m128i a = _mm_set1_epi16(short(b.alpha));
    slo = Mul255x8(slo, a);
    shi = Mul255x8(shi, a);
    s = _mm_packus_epi16(slo, shi);
  }
  __m128i ia32 = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24));
  __m128i ialo, iahi;
  Spread(ia32, &ialo, &iahi);
  __m128i dlo = Mul255x8(_mm_unpacklo_epi8(d, zero), ialo);
  __m128i dhi = Mul255x8(_mm_unpackhi_epi8(d, zero), iahi);
  __m128i out = _mm_adds_epu8(s, _mm_packus_epi16(dlo, dhi));
  return _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, out));
}
#endif

WINUI_WIDE_VECTORS void BlendRun(uint32_t* dst, const uint32_t* src, int n, const Blend& b) {
  int x = 0;
#if defined(__SSE2__)
  for (; x + 4 <= n; x += 4) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), Blend4(s, d, b));
  }
#endif
  for (; x < n; ++x) dst[x] = BlendOne(src[x], dst[x], b);
}

enum class Mode { Opaque, PerPixel, Attributes, Hidden };

Mode ModeOf(const Window* w) {
  if (!(w->exStyle & WS_EX_LAYERED)) return Mode::Opaque;
  if (w->ulw) return w->ulwPerPixel ? Mode::PerPixel : Mode::Attributes;
  if (w->lwaFlags) return Mode::Attributes;
  return Mode::Hidden;  // a layered window shows nothing until it is given content
}

void ConstAndKey(const Window* w, uint32_t* alpha, bool* useKey, uint32_t* key) {
  if (w->ulw) {
    *alpha = w->ulwAlpha;
    *useKey = w->ulwFlags & ULW_COLORKEY;
    *key = KeyOf(w->ulwKey);
  } else {
    *alpha = (w->lwaFlags & LWA_ALPHA) ? w->lwaAlpha : 255;
    *useKey = w->lwaFlags & LWA_COLORKEY;
    *key = KeyOf(w->lwaKey);
  }
}

bool Shown(const Window* w) { return (w->style & WS_VISIBLE) && !(w->style & WS_MINIMIZE); }

RECT VirtualScreen() {
  RECT screen{0, 0, 0, 0};
  for (auto& m : WM().monitors) UnionRect(&screen, &screen, &m.monitor);
  return screen;
}

// ---- what changed on the screen ----

// Every change reported, with a serial: an image composed as of serial N is
// brought up to date by recomposing what came after N. The newest reports are
// kept; an image older than them is composed whole.
struct DamageLog {
  std::mutex m;
  uint64_t serial = 0;     // of the newest report
  uint64_t forgotten = 0;  // the newest serial no longer kept
  std::deque<std::pair<uint64_t, RECT>> reports;
};
constexpr size_t kReportsKept = 256;
// Past this many rectangles an update recomposes their bounding box.
constexpr size_t kRectsMerged = 32;
constexpr RECT kEverywhere{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2};

DamageLog& Damage() {
  // Never destroyed: painting threads may still report while the process exits.
  static auto* d = new DamageLog();
  return *d;
}

// What a top-level window shows, as far as composition cares, apart from its
// pixels (whose changes are reported): a window's change in any of these
// changes the screen under its old and its new rectangle.
struct Look {
  HWND hwnd = nullptr;
  RECT rect{};
  Mode mode = Mode::Opaque;
  Blend blend;
  int backingWidth = 0, backingHeight = 0;
  const void* backing = nullptr;
  uint64_t shape = 0;  // hash of the region's rectangles; 0 for none

  bool SameAs(const Look& o) const {
    return EqualRect(&rect, &o.rect) && mode == o.mode && blend.alpha == o.blend.alpha &&
           blend.useKey == o.blend.useKey && blend.key == o.blend.key &&
           backingWidth == o.backingWidth && backingHeight == o.backingHeight &&
           backing == o.backing && shape == o.shape;
  }
};

uint64_t ShapeHash(const Region* r) {
  if (!r) return 0;
  uint64_t h = 1469598103934665603ull;
  for (const RECT& rc : r->rects)
    for (LONG v : {rc.left, rc.top, rc.right, rc.bottom}) h = (h ^ uint32_t(v)) * 1099511628211ull;
  return h | 1;
}

Blend BlendOf(const Window* w, Mode mode) {
  Blend b;
  if (w->ulw) {
    b.alpha = w->ulwAlpha;
    b.useKey = w->ulwFlags & ULW_COLORKEY;
    b.key = KeyOf(w->ulwKey);
  } else {
    b.alpha = (w->lwaFlags & LWA_ALPHA) ? w->lwaAlpha : 255;
    b.useKey = w->lwaFlags & LWA_COLORKEY;
    b.key = KeyOf(w->lwaKey);
  }
  b.forceOpaque = mode != Mode::PerPixel;
  return b;
}

// The shown top-level windows, top first. Under the window-manager lock.
std::vector<Look> ShownLooks() {
  std::vector<Look> looks;
  for (HWND t : WM().topLevels) {
    Window* w = W(t);
    if (!w || !Shown(w)) continue;
    Mode mode = ModeOf(w);
    if (mode == Mode::Hidden) continue;
    Look l;
    l.hwnd = t;
    l.rect = w->rect;
    l.mode = mode;
    l.blend = BlendOf(w, mode);
    l.backingWidth = w->backing.width;
    l.backingHeight = w->backing.height;
    l.backing = BackingPixels(w);
    l.shape = ShapeHash(w->region.get());
    looks.push_back(l);
  }
  return looks;
}

// The screen as the last composition found it (under the window-manager lock).
std::vector<Look>& LastLooks() {
  static auto* v = new std::vector<Look>();
  return *v;
}

const Look* FindLook(const std::vector<Look>& v, HWND h) {
  for (const Look& l : v)
    if (l.hwnd == h) return &l;
  return nullptr;
}

// Reports what differs between two states of the shown windows: a window
// that came, went or changed, under each rectangle it had; windows whose
// stacking changed against each other, under theirs.
void ReportLookChanges(const std::vector<Look>& before, const std::vector<Look>& now) {
  for (const Look& l : now) {
    const Look* old = FindLook(before, l.hwnd);
    if (!old || !old->SameAs(l)) MarkScreenChanged(&l.rect);
    if (old && !old->SameAs(l)) MarkScreenChanged(&old->rect);
  }
  for (const Look& l : before)
    if (!FindLook(now, l.hwnd)) MarkScreenChanged(&l.rect);
  // The windows shown both times, in each order: every window outside the
  // span where the orders differ keeps its place against all the others.
  std::vector<const Look*> a, b;
  for (const Look& l : before)
    if (FindLook(now, l.hwnd)) a.push_back(&l);
  for (const Look& l : now)
    if (FindLook(before, l.hwnd)) b.push_back(&l);
  size_t first = 0, last = a.size();
  while (first < last && a[first]->hwnd == b[first]->hwnd) ++first;
  while (last > first && a[last - 1]->hwnd == b[last - 1]->hwnd) --last;
  for (size_t i = first; i < last; ++i) {
    MarkScreenChanged(&a[i]->rect);
    MarkScreenChanged(&b[i]->rect);
  }
}

// The area to recompose in an image composed as of `since` (screen
// coordinates, within `screen`), and the serial it is then composed as of;
// false when it must be composed whole.
bool ChangedSince(uint64_t since, const RECT& screen, Region* area, uint64_t* serial) {
  std::vector<RECT> rects;
  {
    auto& d = Damage();
    std::lock_guard<std::mutex> lk(d.m);
    *serial = d.serial;
    if (since < d.forgotten || since > d.serial) return false;
    for (auto it = d.reports.rbegin(); it != d.reports.rend() && it->first > since; ++it) {
      RECT r;
      if (IntersectRect(&r, &it->second, &screen)) rects.push_back(r);
    }
  }
  *area = Region{};
  if (rects.size() > kRectsMerged) {
    RECT box{};
    for (const RECT& r : rects) UnionRect(&box, &box, &r);
    *area = Region::FromRect(box);
    return true;
  }
  for (const RECT& r : rects) {
    bool inside = false;
    for (const RECT& have : area->rects) {
      RECT both;
      if (IntersectRect(&both, &have, &r) && EqualRect(&both, &r)) inside = true;
    }
    if (!inside) *area = Region::Combine(*area, Region::FromRect(r), RGN_OR);
  }
  return true;
}

// Recomposes `area` (image coordinates) of `out`, whose top-left is the
// screen point `origin`, from the shown windows bottom to top. Each window
// draws only what no opaque window above it covers; the desktop shows where
// none is opaque. Under both locks.
void ComposeArea(ScreenImage* out, POINT origin, const Region& area) {
  struct Part {
    const Window* w;
    Blend blend;
    bool opaque;
    POINT at;  // the window's top-left in the image
    Region shown;
  };
  std::vector<Part> parts;
  Region covered;
  RECT box = area.Box();
  for (HWND t : WM().topLevels) {
    Window* w = W(t);
    if (!w || !Shown(w)) continue;
    Mode mode = ModeOf(w);
    if (mode == Mode::Hidden) continue;
    POINT at{w->rect.left - origin.x, w->rect.top - origin.y};
    if (!BackingPixels(w)) continue;
    const Backing& b = w->backing;
    RECT own{0, 0, std::min<int>(w->rect.right - w->rect.left, b.width), b.height};
    RECT onImage = own;
    OffsetRect(&onImage, at.x, at.y);
    RECT touched;
    if (!IntersectRect(&touched, &onImage, &box)) continue;
    Region shape = Region::FromRect(own);
    if (w->region) shape = Region::Combine(shape, *w->region, RGN_AND);
    shape.Offset(at.x, at.y);
    shape = Region::Combine(shape, area, RGN_AND);
    if (shape.rects.empty()) continue;
    Part p{w, BlendOf(w, mode), false, at, Region::Combine(shape, covered, RGN_DIFF)};
    p.opaque = mode == Mode::Opaque ||
               (mode == Mode::Attributes && p.blend.alpha == 255 && !p.blend.useKey);
    if (p.opaque) covered = Region::Combine(covered, shape, RGN_OR);
    if (!p.shown.rects.empty()) parts.push_back(std::move(p));
  }
  const int sw = out->width;
  for (const RECT& r : Region::Combine(area, covered, RGN_DIFF).rects)
    for (int y = r.top; y < r.bottom; ++y)
      std::fill_n(out->pixels.data() + size_t(y) * sw + r.left, r.right - r.left, kDesktopColor);
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    const Backing& b = it->w->backing;
    for (const RECT& r : it->shown.rects)
      for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* dst = out->pixels.data() + size_t(y) * sw + r.left;
        const uint32_t* src =
            b.pixels.data() + size_t(y - it->at.y) * b.width + (r.left - it->at.x);
        if (it->opaque)
          CopyOpaque(dst, src, r.right - r.left);
        else
          BlendRun(dst, src, r.right - r.left, it->blend);
      }
  }
}

}  // namespace

bool LayeredPixelHit(Window* w, POINT pt) {
  int x = pt.x - w->rect.left, y = pt.y - w->rect.top;
  if (w->region && !w->region->Contains(x, y)) return false;
  Mode m = ModeOf(w);
  if (m == Mode::Opaque) return true;
  if (m == Mode::Hidden) return false;
  if (x < 0 || y < 0 || x >= w->backing.width || y >= w->backing.height) return false;
  uint32_t px = BackingPixels(w)[static_cast<size_t>(y) * w->backing.width + x];
  uint32_t alpha, key;
  bool useKey;
  ConstAndKey(w, &alpha, &useKey, &key);
  if (useKey && (px & 0xFFFFFF) == key) return false;
  if (m == Mode::PerPixel) return (px >> 24) != 0;
  return true;
}

HWND HitTopLevel(POINT pt) {
  for (HWND t : WM().topLevels) {
    Window* w = W(t);
    if (!w || !Shown(w) || !PtInRect(&w->rect, pt)) continue;
    // Click-through: a transparent layered window passes everything on.
    if ((w->exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT))
      continue;
    if (!LayeredPixelHit(w, pt)) continue;
    return t;
  }
  return nullptr;
}

HWND DeepestChild(HWND top, POINT pt, bool* disabled) {
  Window* w = W(top);
  *disabled = w && (w->style & WS_DISABLED);
  while (w) {
    POINT o = ClientOriginOnScreen(w);
    POINT local{pt.x - o.x, pt.y - o.y};
    Window* next = nullptr;
    for (HWND c : w->children) {
      Window* cw = W(c);
      if (!cw || !(cw->style & WS_VISIBLE) || !PtInRect(&cw->rect, local)) continue;
      if (cw->region && !cw->region->Contains(local.x - cw->rect.left, local.y - cw->rect.top))
        continue;
      next = cw;
      break;
    }
    if (!next) break;
    if (next->style & WS_DISABLED)
      *disabled = true;  // a disabled child takes the click and drops it
    w = next;
  }
  return w ? w->self : nullptr;
}

void RecordScreenDamage(const RECT* screen) {
  RECT r = screen ? *screen : kEverywhere;
  if (IsRectEmpty(&r)) return;
  auto& d = Damage();
  std::lock_guard<std::mutex> lk(d.m);
  d.reports.emplace_back(++d.serial, r);
  if (d.reports.size() > kReportsKept) {
    d.forgotten = d.reports.front().first;
    d.reports.pop_front();
  }
}

bool GetBackingStore(HWND hwnd, PixelBuffer* out, POINT* origin) {
  auto lk = LockWm();
  Window* w = W(hwnd);
  if (!w || !out) return false;
  Window* top = W(TopLevelOf(hwnd));
  if (!top) return false;
  RECT wr = WindowRectOnScreen(w);
  if (origin) *origin = POINT{wr.left - top->rect.left, wr.top - top->rect.top};
  out->width = top->backing.width;
  out->height = top->backing.height;
  out->stride = top->backing.width * 4;
  out->pixels = reinterpret_cast<uint8_t*>(BackingPixels(top));
  return true;
}

namespace {

// Copies rows of `cx` pixels into `dst` (stride `cx`) and returns the
// bounding box of the pixels that differ from what was there.
RECT CopyChanged(uint32_t* dst, const uint8_t* src, int srcStride, int cx, int cy, bool opaque) {
  RECT changed{};
  std::vector<uint32_t> row(opaque ? size_t(cx) : 0);
  for (int y = 0; y < cy; ++y) {
    const uint32_t* from = reinterpret_cast<const uint32_t*>(src + ptrdiff_t(y) * srcStride);
    if (opaque) {
      CopyOpaque(row.data(), from, cx);
      from = row.data();
    }
    uint32_t* to = dst + size_t(y) * cx;
    if (std::memcmp(to, from, size_t(cx) * 4) == 0) continue;
    int l = 0, r = cx;
    while (to[l] == from[l]) ++l;
    while (to[r - 1] == from[r - 1]) --r;
    std::memcpy(to + l, from + l, size_t(r - l) * 4);
    RECT span{l, y, r, y + 1};
    UnionRect(&changed, &changed, &span);
  }
  return changed;
}

}  // namespace

BOOL PushLayeredWindow(HWND hwnd, const POINT* dst, const SIZE* size, const LayeredSource& source,
                       COLORREF key, const BLENDFUNCTION* blend, DWORD flags) {
  RECT wr;
  {
    auto lk = LockWm();
    Window* w = W(hwnd);
    if (!w || w->parent || !(w->exStyle & WS_EX_LAYERED)) return FALSE;
    wr = w->rect;
  }
  int cx = size ? size->cx : wr.right - wr.left, cy = size ? size->cy : wr.bottom - wr.top;
  if (cx < 0 || cy < 0 || cx > kMaxBackingSide || cy > kMaxBackingSide) return FALSE;
  LayeredImage img;
  bool opaque = false;
  // Checked before the window moves, and again once the locks are taken.
  auto resolve = [&] {
    if (!source.Resolve(&img, &opaque)) return false;
    return !img.pixels || (img.src.x >= 0 && img.src.y >= 0 && img.src.x + cx <= img.width &&
                           img.src.y + cy <= img.height && std::abs(img.stride) >= img.width * 4);
  };
  {
    std::lock_guard<std::recursive_mutex> drawing(gdi::Lock());
    if (!resolve()) return FALSE;
  }
  int x = dst ? dst->x : wr.left, y = dst ? dst->y : wr.top;
  if (x != wr.left || y != wr.top || cx != wr.right - wr.left || cy != wr.bottom - wr.top)
    SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  auto lk = LockWm();
  std::lock_guard<std::recursive_mutex> drawing(gdi::Lock());
  Window* w = W(hwnd);
  if (!w || !resolve()) return FALSE;
  BYTE alpha = blend ? blend->SourceConstantAlpha : 255;
  bool perPixel =
      (flags & ULW_ALPHA) && blend && (blend->AlphaFormat & AC_SRC_ALPHA) && !(flags & ULW_OPAQUE);
  // The same look as before: only the pixels that differ change the screen.
  bool sameLook = w->ulw && w->ulwFlags == flags && w->ulwKey == key && w->ulwAlpha == alpha &&
                  w->ulwPerPixel == perPixel && w->backing.width == cx && w->backing.height == cy;
  ResizeBacking(w, cx, cy);
  RECT changed{0, 0, cx, cy};
  if (img.pixels) {
    RECT diff = CopyChanged(BackingPixels(w),
                            img.pixels + ptrdiff_t(img.src.y) * img.stride + img.src.x * 4,
                            img.stride, cx, cy, opaque);
    if (sameLook) changed = diff;
  } else if (sameLook) {
    changed = RECT{};
  }
  w->ulw = true;
  w->ulwFlags = flags;
  w->ulwKey = key;
  w->ulwAlpha = alpha;
  w->ulwPerPixel = perPixel;
  if (!IsRectEmpty(&changed)) {
    OffsetRect(&changed, w->rect.left, w->rect.top);
    MarkScreenChanged(&changed);
  }
  return TRUE;
}

BOOL UpdateLayeredWindowImage(HWND hwnd, const POINT* dst, const SIZE* size,
                              const LayeredImage& img, COLORREF key, const BLENDFUNCTION* blend,
                              DWORD flags) {
  struct Given : LayeredSource {
    const LayeredImage& img;
    explicit Given(const LayeredImage& i) : img(i) {}
    bool Resolve(LayeredImage* out, bool* opaque) const override {
      if (img.pixels && img.stride < img.width * 4) return false;
      *out = img;
      *opaque = false;
      return true;
    }
  } given(img);
  return PushLayeredWindow(hwnd, dst, size, given, key, blend, flags);
}

void ComposeScreen(ScreenImage* out) {
  if (!out) return;
  // Both locks, in their one order: the windows stay where they are and
  // nothing paints into them while they are read.
  auto lk = LockWm();
  std::lock_guard<std::recursive_mutex> drawing(gdi::Lock());
  std::vector<Look> looks = ShownLooks();
  ReportLookChanges(LastLooks(), looks);
  LastLooks() = std::move(looks);
  RECT screen = VirtualScreen();
  int sw = screen.right - screen.left, sh = screen.bottom - screen.top;
  size_t count = size_t(sw) * sh;
  Region area;
  uint64_t serial = 0;
  bool known = ChangedSince(out->composed.serial, screen, &area, &serial);
  if (!known || !out->composed.pixels || out->composed.pixels != out->pixels.data() ||
      out->width != sw || out->height != sh || out->pixels.size() != count) {
    out->width = sw;
    out->height = sh;
    out->pixels.resize(count);
    area = Region::FromRect(screen);
  }
  area.Offset(-screen.left, -screen.top);
  if (!area.rects.empty()) ComposeArea(out, POINT{screen.left, screen.top}, area);
  out->composed.serial = serial;
  out->composed.pixels = out->pixels.data();
}

void ConfigureMonitors(const std::vector<MonitorConfig>& monitors) {
  if (monitors.empty()) return;
  auto lk = LockWm();
  auto& wm = WM();
  wm.monitors.clear();
  for (auto& m : monitors) wm.monitors.push_back(Monitor{m.monitor, m.work});
  if (Window* d = W(wm.desktop)) {
    d->rect = wm.monitors[0].monitor;
    d->client = RECT{0, 0, d->rect.right - d->rect.left, d->rect.bottom - d->rect.top};
  }
  MarkScreenChanged(nullptr);
}

}  // namespace winui

using namespace winui;

namespace {

HMONITOR MonitorHandle(size_t i) {
  return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x4D00 + i));
}

long DistanceTo(const RECT& r, POINT pt) {
  long dx = pt.x < r.left ? r.left - pt.x : pt.x >= r.right ? pt.x - r.right + 1 : 0;
  long dy = pt.y < r.top ? r.top - pt.y : pt.y >= r.bottom ? pt.y - r.bottom + 1 : 0;
  return dx * dx + dy * dy;
}

}  // namespace

int GetSystemMetrics(int index) {
  auto lk = LockWm();
  auto& wm = WM();
  const RECT& p = wm.monitors[0].monitor;
  RECT all{0, 0, 0, 0};
  for (auto& m : wm.monitors) UnionRect(&all, &all, &m.monitor);
  switch (index) {
    case SM_CXSCREEN:
      return p.right - p.left;
    case SM_CYSCREEN:
      return p.bottom - p.top;
    case SM_CXVIRTUALSCREEN:
      return all.right - all.left;
    case SM_CYVIRTUALSCREEN:
      return all.bottom - all.top;
    case SM_CXFULLSCREEN:
    case SM_CXMAXIMIZED:
      return wm.monitors[0].work.right - wm.monitors[0].work.left;
    case SM_CYFULLSCREEN:
    case SM_CYMAXIMIZED:
      return wm.monitors[0].work.bottom - wm.monitors[0].work.top;
    case SM_CMONITORS:
      return static_cast<int>(wm.monitors.size());
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 17;
    case SM_CYCAPTION:
      return 23;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CYMENU:
      return 20;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
  }
  return 0;
}

BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID data, UINT) {
  if (action == SPI_GETNONCLIENTMETRICS) {
    auto* m = static_cast<NONCLIENTMETRICSW*>(data);
    if (!m || m->cbSize != sizeof(NONCLIENTMETRICSW)) return FALSE;
    LOGFONTW font{};
    if (!GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font)) return FALSE;
    m->iBorderWidth = GetSystemMetrics(SM_CXBORDER);
    m->iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
    m->iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
    m->iCaptionWidth = m->iCaptionHeight = GetSystemMetrics(SM_CYCAPTION);
    m->iSmCaptionWidth = m->iSmCaptionHeight = GetSystemMetrics(SM_CYCAPTION);
    m->iMenuWidth = m->iMenuHeight = GetSystemMetrics(SM_CYMENU);
    m->iPaddedBorderWidth = 0;
    m->lfCaptionFont = m->lfSmCaptionFont = m->lfMenuFont = m->lfStatusFont = m->lfMessageFont =
        font;
    return TRUE;
  }
  auto lk = LockWm();
  switch (action) {
    case SPI_GETWORKAREA:
      if (!data) return FALSE;
      *static_cast<RECT*>(data) = WM().monitors[0].work;
      return TRUE;
    case SPI_GETMOUSEHOVERTIME:
      if (!data) return FALSE;
      *static_cast<UINT*>(data) = 400;
      return TRUE;
    case SPI_GETWHEELSCROLLLINES:
      if (!data) return FALSE;
      *static_cast<UINT*>(data) = WM().wheelScrollLines;
      return TRUE;
    case SPI_SETWHEELSCROLLLINES:
      WM().wheelScrollLines = param;
      return TRUE;
  }
  return FALSE;
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  auto lk = LockWm();
  auto& ms = WM().monitors;
  for (size_t i = 0; i < ms.size(); ++i)
    if (PtInRect(&ms[i].monitor, pt)) return MonitorHandle(i);
  if (flags == MONITOR_DEFAULTTONULL) return nullptr;
  if (flags == MONITOR_DEFAULTTOPRIMARY) return MonitorHandle(0);
  size_t best = 0;
  for (size_t i = 1; i < ms.size(); ++i)
    if (DistanceTo(ms[i].monitor, pt) < DistanceTo(ms[best].monitor, pt)) best = i;
  return MonitorHandle(best);
}

HMONITOR MonitorFromRect(const RECT* r, DWORD flags) {
  if (!r) return nullptr;
  {
    auto lk = LockWm();
    auto& ms = WM().monitors;
    long bestArea = 0;
    size_t best = SIZE_MAX;
    for (size_t i = 0; i < ms.size(); ++i) {
      RECT x;
      if (IntersectRect(&x, &ms[i].monitor, r)) {
        long area = static_cast<long>(x.right - x.left) * (x.bottom - x.top);
        if (area > bestArea) {
          bestArea = area;
          best = i;
        }
      }
    }
    if (best != SIZE_MAX) return MonitorHandle(best);
  }
  return MonitorFromPoint(POINT{(r->left + r->right) / 2, (r->top + r->bottom) / 2}, flags);
}

HMONITOR MonitorFromWindow(HWND h, DWORD flags) {
  RECT r;
  if (!GetWindowRect(h, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorHandle(0);
  return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfoW(HMONITOR mon, MONITORINFO* info) {
  if (!info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
  size_t i = reinterpret_cast<uintptr_t>(mon) - 0x4D00;
  auto lk = LockWm();
  auto& ms = WM().monitors;
  if (i >= ms.size()) return FALSE;
  info->rcMonitor = ms[i].monitor;
  info->rcWork = ms[i].work;
  info->dwFlags = i == 0 ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

BOOL SetLayeredWindowAttributes(HWND h, COLORREF key, BYTE alpha, DWORD flags) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w || !(w->exStyle & WS_EX_LAYERED)) return FALSE;
  w->ulw = false;  // back to the window's own painted content
  w->lwaFlags = flags & (LWA_ALPHA | LWA_COLORKEY);
  if (!w->lwaFlags) w->lwaFlags = 0x80;  // attributes set, none active: shown as is
  w->lwaAlpha = alpha;
  w->lwaKey = key;
  if (!w->parent) MarkScreenChanged(&w->rect);
  return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND h, COLORREF* key, BYTE* alpha, DWORD* flags) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w || !(w->exStyle & WS_EX_LAYERED) || w->ulw || !w->lwaFlags) return FALSE;
  if (key) *key = w->lwaKey;
  if (alpha) *alpha = w->lwaAlpha;
  if (flags) *flags = w->lwaFlags & (LWA_ALPHA | LWA_COLORKEY);
  return TRUE;
}

HWND WindowFromPoint(POINT pt) {
  auto lk = LockWm();
  HWND top = HitTopLevel(pt);
  bool disabled = false;
  return top ? DeepestChild(top, pt, &disabled) : nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) {
  auto lk = LockWm();
  Window* p = W(parent);
  if (!p) return nullptr;
  RECT cl{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
  if (!PtInRect(&cl, pt)) return nullptr;
  for (HWND c : p->children)
    if (Window* w = W(c); w && PtInRect(&w->rect, pt)) return c;
  return parent;
}
