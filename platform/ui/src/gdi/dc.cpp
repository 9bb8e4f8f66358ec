// Device contexts: creation, selection, state, coordinates and clipping.
#include <algorithm>
#include <cstring>

#include "gdi/gdi_core.h"
#include "gdi_testing.h"
#include "region.h"
#include "winuser.h"

namespace winui::gdi {

// ---- rectangle lists ----

RectList IntersectList(const RectList& list, const RECT& r) {
  RectList out;
  for (const RECT& a : list) {
    RECT c;
    // Empty overlaps are dropped, so an empty list means that nothing is visible. ClipKind and
    // RectVisible rely on that.
    if (IntersectRect(&c, &a, &r)) out.push_back(c);
  }
  return out;
}

// Cuts r out of each rectangle, leaving pieces that do not overlap. Taking {3,3,6,6} from
// {0,0,10,10} gives {0,0,10,3} above, {0,6,10,10} below, {0,3,3,6} left and {6,3,10,6} right; the
// side pieces span only the height of the hole.
RectList SubtractFromList(const RectList& list, const RECT& r) {
  RectList out;
  for (const RECT& a : list) {
    RECT c;
    if (!IntersectRect(&c, &a, &r)) {
      out.push_back(a);
      continue;
    }
    // Up to four pieces: above, below, left and right of the hole.
    if (a.top < c.top) out.push_back(RECT{a.left, a.top, a.right, c.top});
    if (c.bottom < a.bottom) out.push_back(RECT{a.left, c.bottom, a.right, a.bottom});
    if (a.left < c.left) out.push_back(RECT{a.left, c.top, c.left, c.bottom});
    if (c.right < a.right) out.push_back(RECT{c.right, c.top, a.right, c.bottom});
  }
  return out;
}

RECT BoundsOf(const RectList& list) {
  RECT b{0, 0, 0, 0};
  // UnionRect ignores an empty rectangle, so the zero start value does not pull the bounds towards
  // the origin.
  for (const RECT& r : list) UnionRect(&b, &b, &r);
  return b;
}

// Mode 13 gives table 12, so the two pen terms combine to plain pen. Mode 7 gives table 6, pen &
// ~dst with ~pen & dst, which is XOR.
uint32_t ApplyRop2(int rop2, uint32_t pen, uint32_t dst) {
  // The mode's number minus one is a truth table over (pen bit, dest bit).
  uint32_t table = uint32_t(rop2 - 1) & 0xF;
  uint32_t r = 0;
  if (table & 1) r |= ~pen & ~dst;
  if (table & 2) r |= ~pen & dst;
  if (table & 4) r |= pen & ~dst;
  if (table & 8) r |= pen & dst;
  // The inverted terms also disturb the top byte, so it is set to opaque whatever the mode.
  return (r & 0x00FFFFFFu) | 0xFF000000u;
}

// ---- coordinates ----

namespace {
// Device coordinates saturate rather than wrap: far-off shapes stay far off.
LONG Saturate(int64_t v) {
  constexpr int64_t kLimit = int64_t(1) << 30;
  // An x of 2000000000 with zero origins comes out as 1073741824. The callers widen to 64 bits
  // before adding the origins, so the sum itself cannot wrap.
  return LONG(std::clamp(v, -kLimit, kLimit));
}
}  // namespace

// Maps logical coordinates to pixels of the surface drawn on. With window origin 3, viewport
// origin 20 and outside origin 100, x = 10 becomes 10 - 3 + 20 + 100 = 127.
POINT ToDevice(const DC* dc, int x, int y) {
  return POINT{
      Saturate(int64_t(x) - dc->st.windowOrg.x + dc->st.viewportOrg.x + dc->outsideOrigin.x),
      Saturate(int64_t(y) - dc->st.windowOrg.y + dc->st.viewportOrg.y + dc->outsideOrigin.y)};
}

// Only the corners are mapped; a rectangle given with reversed edges stays reversed.
RECT ToDevice(const DC* dc, const RECT& r) {
  POINT a = ToDevice(dc, r.left, r.top);
  POINT b = ToDevice(dc, r.right, r.bottom);
  return RECT{a.x, a.y, b.x, b.y};
}

// ---- targets ----

Target::Target(DC* dc, bool write, const RECT* area) : dc_(dc), write_(write) {
  // Both early returns leave before surface_ is assigned; the destructor and Done test it for that
  // reason.
  if (!dc) return;
  if (area) whole_ = false, area_ = *area;
  // A DC with an outside surface draws straight on that; others draw on the selected bitmap, which
  // may also have DIB bits to keep in step.
  if (dc->outside) {
    surface_ = dc->outside;
  } else {
    bmp_ = GetBitmapObj(dc->st.bitmap);
    if (!bmp_) return;
    // The program can write to a DIB section's bits directly, so they are brought into the surface
    // before it is used. An area limits the copying to that part.
    bmp_->PullFromBits(whole_ ? nullptr : &area_);
    surface_ = bmp_->surface;
  }
  // Cairo requires a flush before its pixel memory is touched directly.
  cairo_surface_flush(surface_);
  data_ = cairo_image_surface_get_data(surface_);
  stride_ = cairo_image_surface_get_stride(surface_);
  width_ = cairo_image_surface_get_width(surface_);
  height_ = cairo_image_surface_get_height(surface_);
  alpha_ = cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_ARGB32;
  RECT all{0, 0, width_, height_};
  if (dc->outside)
    clip_ = IntersectList(dc->outsideClip, all);
  else
    clip_.push_back(all);
  if (dc->st.clip) {
    RectList narrowed;
    // Both clips are rectangle lists, so each pair is intersected. The DC's own clip can narrow
    // the outside clip but never widen it.
    for (const RECT& r : *dc->st.clip) {
      RectList part = IntersectList(clip_, r);
      narrowed.insert(narrowed.end(), part.begin(), part.end());
    }
    clip_ = std::move(narrowed);
  }
  // Collects what may have been changed on an outside surface. It records the bounds of the clip,
  // cut to the area if one was given, before any pixel is written, so it can cover more than is
  // really drawn.
  if (write_ && dc->outside) {
    RECT box = ClipBox();
    // Without any overlap the box becomes empty, and the union below then leaves dc->drawn as it
    // was.
    if (!whole_ && !IntersectRect(&box, &box, &area_)) box = RECT{};
    UnionRect(&dc->drawn, &dc->drawn, &box);
  }
}

// Writing ends here: cairo learns of the direct changes, then the bitmap's bits are updated. A
// writing Target must therefore be destroyed before the program reads the DIB bits.
Target::~Target() {
  if (!surface_) return;
  if (write_) {
    cairo_surface_mark_dirty(surface_);
    if (bmp_) bmp_->PushToBits(whole_ ? nullptr : &area_);
  }
}

// Only tells cairo that the pixels changed; copying to the DIB bits waits for the destructor.
void Target::Done() {
  if (surface_) cairo_surface_mark_dirty(surface_);
}

RECT Target::ClipBox() const { return BoundsOf(clip_); }

// Puts the rectangles in one path so that the clip is their union; clipping them one at a time
// would intersect them. With an empty list the path is empty and cairo then draws nothing.
void ApplyClip(cairo_t* cr, const Target& t) {
  cairo_new_path(cr);
  for (const RECT& r : t.clip())
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_clip(cr);
}

}  // namespace winui::gdi

using namespace winui::gdi;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Looks up the DC and runs f under the drawing lock, or returns fail for a bad handle. The type of
// fail is what f returns, so the two must agree; hence casts such as int(ERROR) at the callers.
// The lock is recursive, so f may call functions that take it again.
template <class F>
auto WithDC(HDC h, decltype(std::declval<F>()(nullptr)) fail, F f) {
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc) return fail;
  return f(dc);
}

}  // namespace

HDC CreateCompatibleDC(HDC h) {
  Guard g(Lock());
  // A null handle is accepted, but one that is not a DC is refused. The new DC starts from
  // InitState's defaults and copies nothing from h.
  if (h && !GetDCObj(h)) return nullptr;
  auto dc = std::make_unique<DC>();
  InitState(dc->st);
  return static_cast<HDC>(AddObject(std::move(dc)));
}

BOOL DeleteDC(HDC h) {
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  // The lookup comes first so that RemoveObject is reached only for a handle that names a DC.
  if (!dc) return FALSE;
  RemoveObject(h);
  return TRUE;
}

HGDIOBJ SelectObject(HDC h, HGDIOBJ obj) {
  // Selecting a region sets the clip to it and answers its complexity.
  if (winui::IsRegionHandle(static_cast<HRGN>(obj))) {
    int kind = SelectClipRgn(h, static_cast<HRGN>(obj));
    // The region kind travels in the handle return value, so callers must not treat it as an
    // object to select back.
    return kind == ERROR ? HGDI_ERROR : reinterpret_cast<HGDIOBJ>(intptr_t(kind));
  }
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  Object* o = FindAny(obj);
  if (!dc || !o) return nullptr;
  HGDIOBJ old = nullptr;
  switch (o->kind) {
    case Kind::Pen:
      old = dc->st.pen;
      dc->st.pen = static_cast<HPEN>(obj);
      break;
    case Kind::Brush:
      old = dc->st.brush;
      dc->st.brush = static_cast<HBRUSH>(obj);
      break;
    case Kind::Font:
      old = dc->st.font;
      dc->st.font = static_cast<HFONT>(obj);
      break;
    case Kind::Bitmap: {
      if (dc->outside) return nullptr;  // a window DC has no bitmap to swap
      auto* b = static_cast<Bitmap*>(o);
      // selectedIn records the one DC that holds a bitmap. Stock bitmaps are exempt and can sit in
      // many DCs at once.
      if (b->selectedIn && b->selectedIn != dc && !b->stock) return nullptr;  // one DC at a time
      old = dc->st.bitmap;
      // The old bitmap is released before the new one is marked. When the same bitmap is selected
      // again, the reverse order would leave it marked as free while still in use.
      if (Bitmap* ob = GetBitmapObj(old)) ob->selectedIn = nullptr;
      dc->st.bitmap = static_cast<HBITMAP>(obj);
      if (!b->stock) b->selectedIn = dc;
      // Selecting a bitmap resets the clip to the whole bitmap.
      dc->st.clip.reset();
      break;
    }
    default:
      return nullptr;
  }
  return old;
}

HGDIOBJ GetCurrentObject(HDC h, UINT type) {
  return WithDC(h, HGDIOBJ(nullptr), [type](DC* dc) -> HGDIOBJ {
    switch (type) {
      case OBJ_PEN:
        return dc->st.pen;
      case OBJ_BRUSH:
        return dc->st.brush;
      case OBJ_FONT:
        return dc->st.font;
      case OBJ_BITMAP:
        return dc->st.bitmap;
    }
    return nullptr;
  });
}

int SaveDC(HDC h) {
  return WithDC(h, 0, [](DC* dc) {
    // Copies the whole state, including the clip, but only the handles of the selected objects.
    // The returned level counts from 1.
    dc->saved.push_back(dc->st);
    return int(dc->saved.size());
  });
}

BOOL RestoreDC(HDC h, int saved) {
  return WithDC(h, BOOL(FALSE), [saved](DC* dc) -> BOOL {
    int n = int(dc->saved.size());
    // With three saved states, -1 gives index 2 and 1 gives index 0. Passing 0 gives -1, which the
    // range check refuses.
    int index = saved < 0 ? n + saved : saved - 1;  // -1 is the latest
    if (index < 0 || index >= n) return FALSE;
    DCState st = dc->saved[index];
    // Drops the restored level and those saved after it, which is why the state was copied out
    // first.
    dc->saved.resize(index);
    // Objects deleted meanwhile cannot come back; keep the current ones then.
    if (!FindAny(st.pen)) st.pen = dc->st.pen;
    if (!FindAny(st.brush)) st.brush = dc->st.brush;
    if (!FindAny(st.font)) st.font = dc->st.font;
    // The bitmap needs more care than the other objects because its selectedIn mark must move
    // along with it.
    if (st.bitmap != dc->st.bitmap) {
      Bitmap* nb = GetBitmapObj(st.bitmap);
      // If the saved bitmap is gone or another DC has taken it meanwhile, the current one stays
      // selected.
      if (!nb || (nb->selectedIn && nb->selectedIn != dc)) {
        st.bitmap = dc->st.bitmap;
      } else {
        if (Bitmap* ob = GetBitmapObj(dc->st.bitmap)) ob->selectedIn = nullptr;
        if (!nb->stock) nb->selectedIn = dc;
      }
    }
    // Comes last because the checks above still read the current state from dc->st.
    dc->st = std::move(st);
    return TRUE;
  });
}

int GetDeviceCaps(HDC h, int index) {
  // The desktop's size whatever the DC draws on (a screen DC's own surface is
  // only a stand-in). Read before the drawing lock: the window manager's lock
  // is always taken first.
  int desktop = 0;
  if (index == DESKTOPHORZRES) desktop = GetSystemMetrics(SM_CXSCREEN);
  if (index == DESKTOPVERTRES) desktop = GetSystemMetrics(SM_CYSCREEN);
  return WithDC(h, 0, [index, desktop](DC* dc) {
    // Opened without writing and with kNoPixels as its area, because only the surface's size is
    // wanted. Other queries below do the same.
    Target t(dc, false, &kNoPixels);
    switch (index) {
      case HORZRES:
        return t.width();
      case VERTRES:
        return t.height();
      case DESKTOPHORZRES:
      case DESKTOPVERTRES:
        return desktop;
      case BITSPIXEL:
        return 32;
      case PLANES:
        return 1;
      case LOGPIXELSX:
      case LOGPIXELSY:
        return 96;
    }
    return 0;
  });
}

// Defines a setter that returns the previous value and a getter for one DCState field. The setter
// stores the value without checking it; a bad handle gives `fail` from both.
#define DC_FIELD(Setter, Getter, Type, field, fail)                          \
  Type Setter(HDC h, Type v) {                                               \
    return WithDC(h, Type(fail), [v](DC* dc) {                               \
      Type old = dc->st.field;                                               \
      dc->st.field = v;                                                      \
      return old;                                                            \
    });                                                                      \
  }                                                                          \
  Type Getter(HDC h) {                                                       \
    return WithDC(h, Type(fail), [](DC* dc) { return Type(dc->st.field); }); \
  }

// Colours fail with CLR_INVALID and modes with 0. Text alignment fails with all bits set because 0
// is a valid alignment.
DC_FIELD(SetTextColor, GetTextColor, COLORREF, textColor, CLR_INVALID)
DC_FIELD(SetBkColor, GetBkColor, COLORREF, bkColor, CLR_INVALID)
DC_FIELD(SetBkMode, GetBkMode, int, bkMode, 0)
DC_FIELD(SetROP2, GetROP2, int, rop2, 0)
DC_FIELD(SetStretchBltMode, GetStretchBltMode, int, stretchMode, 0)
DC_FIELD(SetPolyFillMode, GetPolyFillMode, int, polyFillMode, 0)
DC_FIELD(SetTextAlign, GetTextAlign, UINT, textAlign, 0xFFFFFFFFu)
#undef DC_FIELD

int SetArcDirection(HDC h, int dir) {
  // Checked before the DC is looked up, so a bad direction changes nothing and returns 0, the same
  // result as a bad handle.
  if (dir != AD_CLOCKWISE && dir != AD_COUNTERCLOCKWISE) return 0;
  return WithDC(h, 0, [dir](DC* dc) {
    int old = dc->st.arcDirection;
    dc->st.arcDirection = dir;
    return old;
  });
}

COLORREF SetDCBrushColor(HDC h, COLORREF c) {
  return WithDC(h, COLORREF(CLR_INVALID), [c](DC* dc) {
    COLORREF old = dc->st.dcBrushColor;
    dc->st.dcBrushColor = c;
    return old;
  });
}

COLORREF SetDCPenColor(HDC h, COLORREF c) {
  return WithDC(h, COLORREF(CLR_INVALID), [c](DC* dc) {
    COLORREF old = dc->st.dcPenColor;
    dc->st.dcPenColor = c;
    return old;
  });
}

namespace {
// Shared by the origin setters; `field` picks the POINT inside DCState. With `offset` set, x and y
// are added to it instead of replacing it.
BOOL SetPointField(HDC h, POINT DCState::*field, int x, int y, LPPOINT old, bool offset) {
  return WithDC(h, BOOL(FALSE), [=](DC* dc) -> BOOL {
    POINT& p = dc->st.*field;
    // Stored before the change, so the caller gets the value needed to put the origin back.
    if (old) *old = p;
    if (offset)
      p.x += x, p.y += y;
    else
      p = POINT{x, y};
    return TRUE;
  });
}
BOOL GetPointField(HDC h, POINT DCState::*field, LPPOINT out) {
  return WithDC(h, BOOL(FALSE), [=](DC* dc) -> BOOL {
    // Unlike the setters, where the old value is optional, a missing output pointer is a failure
    // here.
    if (!out) return FALSE;
    *out = dc->st.*field;
    return TRUE;
  });
}
}  // namespace

BOOL SetBrushOrgEx(HDC h, int x, int y, LPPOINT old) {
  return SetPointField(h, &DCState::brushOrg, x, y, old, false);
}
BOOL SetViewportOrgEx(HDC h, int x, int y, LPPOINT old) {
  return SetPointField(h, &DCState::viewportOrg, x, y, old, false);
}
BOOL OffsetViewportOrgEx(HDC h, int dx, int dy, LPPOINT old) {
  return SetPointField(h, &DCState::viewportOrg, dx, dy, old, true);
}
BOOL GetViewportOrgEx(HDC h, LPPOINT out) { return GetPointField(h, &DCState::viewportOrg, out); }
BOOL SetWindowOrgEx(HDC h, int x, int y, LPPOINT old) {
  return SetPointField(h, &DCState::windowOrg, x, y, old, false);
}
BOOL GetWindowOrgEx(HDC h, LPPOINT out) { return GetPointField(h, &DCState::windowOrg, out); }
BOOL GetCurrentPositionEx(HDC h, LPPOINT out) { return GetPointField(h, &DCState::pos, out); }

BOOL LPtoDP(HDC h, LPPOINT pts, int count) {
  return WithDC(h, BOOL(FALSE), [=](DC* dc) -> BOOL {
    if (!pts || count < 0) return FALSE;
    for (int i = 0; i < count; ++i) {
      pts[i] = ToDevice(dc, pts[i].x, pts[i].y);
      // Takes the outside origin off again, so callers get coordinates relative to their DC and
      // not to the surface behind it. In the example at ToDevice, 127 becomes 27.
      pts[i].x -= dc->outsideOrigin.x;
      pts[i].y -= dc->outsideOrigin.y;
    }
    return TRUE;
  });
}

BOOL DPtoLP(HDC h, LPPOINT pts, int count) {
  return WithDC(h, BOOL(FALSE), [=](DC* dc) -> BOOL {
    if (!pts || count < 0) return FALSE;
    for (int i = 0; i < count; ++i) {
      // The reverse of LPtoDP: 27 + 3 - 20 gives 10 again. The outside origin has no part here
      // because LPtoDP already removed it.
      pts[i].x += dc->st.windowOrg.x - dc->st.viewportOrg.x;
      pts[i].y += dc->st.windowOrg.y - dc->st.viewportOrg.y;
    }
    return TRUE;
  });
}

// ---- clipping ----

namespace {
int ClipKind(DC* dc) {
  // Counts the clip a Target would really use, outside clip included, so the answer can differ
  // from what dc->st.clip alone suggests.
  Target t(dc, false, &kNoPixels);
  const RectList& c = t.clip();
  if (c.empty()) return NULLREGION;
  return c.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

RectList CurrentClip(DC* dc) {
  // The stored clip is already in device coordinates, so callers convert their rectangle with
  // ToDevice before combining the two.
  if (dc->st.clip) return *dc->st.clip;
  Target t(dc, false, &kNoPixels);
  // Unclipped: the whole surface in device coordinates.
  return RectList{RECT{0, 0, t.width(), t.height()}};
}
}  // namespace

int IntersectClipRect(HDC h, int l, int t, int r, int b) {
  return WithDC(h, int(ERROR), [=](DC* dc) {
    RECT d = ToDevice(dc, RECT{l, t, r, b});
    // From here on the DC has an explicit clip, even if it had none before. Selecting a bitmap
    // resets it, and RestoreDC brings back the saved one.
    dc->st.clip = IntersectList(CurrentClip(dc), d);
    return ClipKind(dc);
  });
}

int ExcludeClipRect(HDC h, int l, int t, int r, int b) {
  return WithDC(h, int(ERROR), [=](DC* dc) {
    RECT d = ToDevice(dc, RECT{l, t, r, b});
    // On an unclipped 100 by 100 surface with zero origins, excluding {0,0,50,100} leaves one
    // rectangle, SIMPLEREGION. Excluding {40,40,60,60} leaves four, COMPLEXREGION.
    dc->st.clip = SubtractFromList(CurrentClip(dc), d);
    return ClipKind(dc);
  });
}

int GetClipBox(HDC h, LPRECT out) {
  return WithDC(h, int(ERROR), [=](DC* dc) {
    if (!out) return int(ERROR);
    Target t(dc, false, &kNoPixels);
    RECT b = t.ClipBox();
    // The device position of logical (0,0) is the total shift between the two systems, so
    // subtracting it turns the box back into logical coordinates. With window origin 3 and
    // viewport origin 20 the shift is 17.
    POINT o = ToDevice(dc, 0, 0);
    OffsetRect(&b, -o.x, -o.y);
    *out = b;
    return t.clip().empty() ? int(NULLREGION)
                            : (t.clip().size() == 1 ? int(SIMPLEREGION) : int(COMPLEXREGION));
  });
}

BOOL RectVisible(HDC h, const RECT* r) {
  return WithDC(h, BOOL(FALSE), [=](DC* dc) -> BOOL {
    if (!r) return FALSE;
    Target t(dc, false, &kNoPixels);
    RECT d = ToDevice(dc, *r);
    // Any overlap counts; the rectangle need not be wholly inside the clip.
    return IntersectList(t.clip(), d).empty() ? FALSE : TRUE;
  });
}

BOOL PtVisible(HDC h, int x, int y) {
  return WithDC(h, BOOL(FALSE), [=](DC* dc) -> BOOL {
    Target t(dc, false, &kNoPixels);
    POINT p = ToDevice(dc, x, y);
    // PtInRect leaves out the right and bottom edges, so x = 10 is not visible in {0,0,10,10}.
    for (const RECT& c : t.clip())
      if (PtInRect(&c, p)) return TRUE;
    return FALSE;
  });
}

// ---- pens and brushes ----

HPEN CreatePen(int style, int width, COLORREF color) {
  Guard g(Lock());
  auto p = std::make_unique<Pen>();
  // Flags outside the style mask are discarded, and a remaining style above PS_INSIDEFRAME is
  // refused.
  p->style = style & PS_STYLE_MASK;
  if (p->style > PS_INSIDEFRAME) return nullptr;
  // Keeps the width between 1 and 4096; zero and negative widths become 1.
  p->width = std::max(1, std::min(width, 4096));
  // Styled pens are one pixel wide, as cosmetic pens are.
  if (p->style >= PS_DASH && p->style <= PS_DASHDOTDOT) p->width = 1;
  // Keeps only red, green and blue, so marker bits in a COLORREF's top byte do not reach the
  // drawing code.
  p->color = color & 0x00FFFFFFu;
  return static_cast<HPEN>(AddObject(std::move(p)));
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
  if (!lp) return nullptr;
  // Only the x member of lopnWidth holds a width; y is ignored.
  return CreatePen(int(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  Guard g(Lock());
  auto b = std::make_unique<Brush>();
  b->color = color & 0x00FFFFFFu;
  return static_cast<HBRUSH>(AddObject(std::move(b)));
}

HBRUSH CreatePatternBrush(HBITMAP pattern) {
  Guard g(Lock());
  Bitmap* src = GetBitmapObj(pattern);
  if (!src) return nullptr;
  // Brings in pixels the program may have written straight to a DIB section; the copy below reads
  // the surface.
  src->PullFromBits();
  cairo_surface_flush(src->surface);
  auto b = std::make_unique<Brush>();
  b->style = BS_PATTERN;
  b->patW = src->width;
  b->patH = src->height;
  // The brush keeps its own copy of the pixels, so later changes to the bitmap, or its deletion,
  // do not affect it. Rows are copied singly because the surface's stride may exceed width * 4.
  b->pattern.resize(size_t(b->patW) * b->patH);
  const uint8_t* d = cairo_image_surface_get_data(src->surface);
  int stride = cairo_image_surface_get_stride(src->surface);
  for (int y = 0; y < b->patH; ++y)
    std::memcpy(&b->pattern[size_t(y) * b->patW], d + ptrdiff_t(stride) * y, size_t(b->patW) * 4);
  return static_cast<HBRUSH>(AddObject(std::move(b)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  // The null brush is the shared stock object, not a new one. For BS_PATTERN, lbHatch carries the
  // bitmap handle; any other style ends up as a solid brush.
  if (lb->lbStyle == BS_NULL) return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  if (lb->lbStyle == BS_PATTERN) return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
  return CreateSolidBrush(lb->lbColor);
}

// ---- GetObject ----

int GetObjectW(HGDIOBJ h, int size, void* out) {
  Guard g(Lock());
  Object* o = FindAny(h);
  if (!o) return 0;
  // A null buffer asks for the size needed, and one that is too small gets 0 with nothing written.
  // A larger buffer has only its first n bytes filled.
  auto put = [&](const void* src, int n) {
    if (!out) return n;
    if (size < n) return 0;
    std::memcpy(out, src, size_t(n));
    return n;
  };
  switch (o->kind) {
    case Kind::Pen: {
      auto* p = static_cast<Pen*>(o);
      LOGPEN lp{UINT(p->style), POINT{p->width, 0}, p->color};
      return put(&lp, sizeof lp);
    }
    case Kind::Brush: {
      auto* b = static_cast<Brush*>(o);
      LOGBRUSH lb{UINT(b->style), b->color, 0};
      return put(&lb, sizeof lb);
    }
    case Kind::Font:
      return put(&static_cast<Font*>(o)->lf, sizeof(LOGFONTW));
    case Kind::Bitmap: {
      auto* b = static_cast<Bitmap*>(o);
      DIBSECTION ds{};
      ds.dsBm.bmWidth = b->width;
      ds.dsBm.bmHeight = b->height;
      ds.dsBm.bmPlanes = 1;
      ds.dsBm.bmBitsPixel = WORD(b->bpp);
      // Without DIB bits the row size is rounded up to two bytes: 5 pixels at 1 bit give (5 + 15)
      // / 16 * 2 = 2.
      ds.dsBm.bmWidthBytes = b->dibBits ? b->dibStride : ((b->width * b->bpp + 15) / 16) * 2;
      ds.dsBm.bmBits = b->dibBits;
      // The full DIBSECTION is returned only when the buffer has room for it. A smaller buffer, or
      // a null one, is answered with the plain BITMAP that begins the structure.
      if (b->dibBits && out && size >= int(sizeof(DIBSECTION))) {
        ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        ds.dsBmih.biWidth = b->width;
        ds.dsBmih.biHeight = b->topDown ? -b->height : b->height;
        ds.dsBmih.biPlanes = 1;
        ds.dsBmih.biBitCount = WORD(b->bpp);
        ds.dsBmih.biSizeImage = DWORD(b->dibStride * b->height);
        return put(&ds, sizeof ds);
      }
      return put(&ds.dsBm, sizeof(BITMAP));
    }
    default:
      return 0;
  }
}

// ---- bitmaps ----

HBITMAP CreateCompatibleBitmap(HDC h, int width, int height) {
  Guard g(Lock());
  // The DC is only checked for being valid; the bitmap has 32 bits per pixel whatever the DC draws
  // on.
  if (!GetDCObj(h)) return nullptr;
  auto b = MakeBitmap(width, height, 32, false, true);
  return b ? static_cast<HBITMAP>(AddObject(std::move(b))) : nullptr;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
  Guard g(Lock());
  if (planes != 1 || (bpp != 1 && bpp != 32)) return nullptr;
  auto b = MakeBitmap(width, height, int(bpp), false, true);
  if (!b) return nullptr;
  if (bits && bpp == 32) {
    uint8_t* d = cairo_image_surface_get_data(b->surface);
    int stride = cairo_image_surface_get_stride(b->surface);
    // The source rows are tightly packed at width * 4 bytes, while the surface has its own stride,
    // so one copy of the whole block would not do.
    for (int y = 0; y < height; ++y)
      std::memcpy(d + ptrdiff_t(stride) * y,
                  static_cast<const uint8_t*>(bits) + size_t(width) * 4 * y, size_t(width) * 4);
    cairo_surface_mark_dirty(b->surface);
  }
  return static_cast<HBITMAP>(AddObject(std::move(b)));
}

namespace {
int g_failDibSections = 0;  // under the drawing lock
}  // namespace

void winui::gdi::FailDibSections(int count) {
  Guard g(Lock());
  // A negative count is treated as 0, which turns the forced failures off.
  g_failDibSections = count > 0 ? count : 0;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD) {
  Guard g(Lock());
  // Cleared before any check, so the caller sees a null pointer after every failure below.
  if (bits) *bits = nullptr;
  // Each forced failure uses up one count, and calls work normally again once it reaches zero.
  if (g_failDibSections > 0) {
    --g_failDibSections;
    return nullptr;
  }
  if (!info || usage != DIB_RGB_COLORS || section) return nullptr;
  const BITMAPINFOHEADER& bh = info->bmiHeader;
  // Only a header that is too small is refused; longer header versions begin with the same fields.
  if (bh.biSize < sizeof(BITMAPINFOHEADER) || bh.biPlanes != 1 || bh.biCompression != BI_RGB)
    return nullptr;
  if (bh.biBitCount != 24 && bh.biBitCount != 32) return nullptr;
  // This value has no positive counterpart in 32 bits, so the negation below would overflow.
  if (bh.biHeight == INT32_MIN) return nullptr;
  bool topDown = bh.biHeight < 0;
  auto b =
      MakeBitmap(bh.biWidth, topDown ? -bh.biHeight : bh.biHeight, bh.biBitCount, true, topDown);
  if (!b) return nullptr;
  // Points into the bitmap's own memory, so it must not be used after the bitmap is deleted.
  if (bits) *bits = b->dibBits;
  return static_cast<HBITMAP>(AddObject(std::move(b)));
}

// There is nothing to do here: a writing Target updates the DIB bits when it is destroyed.
BOOL GdiFlush() { return TRUE; }

LONG GetBitmapBits(HBITMAP h, LONG bytes, void* out) {
  Guard g(Lock());
  Bitmap* b = GetBitmapObj(h);
  if (!b || !out || bytes <= 0) return 0;
  b->PullFromBits();
  cairo_surface_flush(b->surface);
  const uint8_t* d = cairo_image_surface_get_data(b->surface);
  int stride = cairo_image_surface_get_stride(b->surface);
  // Rows go out top first at four bytes per pixel, whatever b->bpp says. Width 10 gives 40-byte
  // rows, so a request for 100 bytes copies 40, 40 and 20 and returns 100.
  LONG row = b->width * 4, done = 0;
  for (int y = 0; y < b->height && done < bytes; ++y) {
    LONG n = std::min(row, bytes - done);
    std::memcpy(static_cast<uint8_t*>(out) + done, d + ptrdiff_t(stride) * y, size_t(n));
    done += n;
  }
  return done;
}

namespace {
// Copies rows between a bitmap and a 24/32-bpp DIB layout.
int TransferDIBits(Bitmap* b, UINT start, UINT lines, uint8_t* bits, const BITMAPINFOHEADER& bh,
                   bool toBitmap) {
  if (bh.biBitCount != 24 && bh.biBitCount != 32) return 0;
  // The widths must match exactly, as nothing is scaled or cropped.
  if (bh.biWidth != b->width || bh.biCompression != BI_RGB) return 0;
  int height = bh.biHeight < 0 ? -bh.biHeight : bh.biHeight;
  bool topDown = bh.biHeight < 0;
  int bpp = bh.biBitCount / 8;
  int stride = ((b->width * bh.biBitCount + 31) / 32) * 4;
  // Needed even when writing to the bitmap: a call may replace only some rows, and the PushToBits
  // at the end would otherwise overwrite newer DIB bits in the others.
  b->PullFromBits();
  cairo_surface_flush(b->surface);
  uint8_t* d = cairo_image_surface_get_data(b->surface);
  int sstride = cairo_image_surface_get_stride(b->surface);
  int done = 0;
  for (UINT i = 0; i < lines; ++i) {
    // Row i of the buffer is scan line start + i; scan lines count from the
    // bottom of a bottom-up DIB and from the top of a top-down one.
    int scan = int(start + i);
    // Stops at the shorter of the two heights. With both 10, start 8 and five lines, rows 8 and 9
    // are copied and the result is 2.
    if (scan >= height || scan >= b->height) break;
    int bmpRow = topDown ? scan : b->height - 1 - scan;
    // Indexed by i and not by scan, because the buffer begins with line `start`.
    uint8_t* row = bits + ptrdiff_t(stride) * i;
    auto* px = reinterpret_cast<uint32_t*>(d + ptrdiff_t(sstride) * bmpRow);
    for (int x = 0; x < b->width; ++x) {
      uint8_t* p = row + x * bpp;
      // A 24-bit source has no alpha byte, so its pixels become opaque; a 32-bit one has its
      // fourth byte taken over as it is.
      if (toBitmap)
        px[x] = (bpp == 4 ? (uint32_t(p[3]) << 24) : 0xFF000000u) | (uint32_t(p[2]) << 16) |
                (uint32_t(p[1]) << 8) | p[0];
      else {
        p[0] = uint8_t(px[x]), p[1] = uint8_t(px[x] >> 8), p[2] = uint8_t(px[x] >> 16);
        if (bpp == 4) p[3] = uint8_t(px[x] >> 24);
      }
    }
    ++done;
  }
  if (toBitmap) {
    cairo_surface_mark_dirty(b->surface);
    // Follows the dirty mark and brings a DIB section's own bits in line with the changed surface.
    b->PushToBits();
  }
  return done;
}
}  // namespace

int GetDIBits(HDC, HBITMAP h, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT) {
  Guard g(Lock());
  Bitmap* b = GetBitmapObj(h);
  if (!b || !info) return 0;
  BITMAPINFOHEADER& bh = info->bmiHeader;
  // Callers can ask with null bits first, size their buffer from biSizeImage, then call again with
  // the same header. The positive height filled in here makes that second call bottom-up.
  if (!bits) {
    // Asked for the format only.
    bh.biWidth = b->width;
    bh.biHeight = b->height;
    bh.biPlanes = 1;
    // TransferDIBits handles just 24 and 32 bits, so other depths are reported as 32.
    bh.biBitCount = WORD(b->bpp == 24 ? 24 : 32);
    bh.biCompression = BI_RGB;
    bh.biSizeImage = DWORD(((b->width * bh.biBitCount + 31) / 32) * 4 * b->height);
    return b->height;
  }
  return TransferDIBits(b, start, lines, static_cast<uint8_t*>(bits), bh, false);
}

int SetDIBits(HDC, HBITMAP h, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
              UINT) {
  Guard g(Lock());
  Bitmap* b = GetBitmapObj(h);
  if (!b || !info || !bits) return 0;
  // The const can be cast away because TransferDIBits only reads the buffer when toBitmap is true.
  return TransferDIBits(b, start, lines, static_cast<uint8_t*>(const_cast<void*>(bits)),
                        info->bmiHeader, true);
}
