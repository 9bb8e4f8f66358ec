// The handle table and the GDI objects' life cycle.
#include <algorithm>
#include <cstring>

#include "gdi/gdi_core.h"
#include "gdi/pixels_dc.h"
#include "gdi_testing.h"
#include "region.h"

namespace winui::gdi {
namespace {

struct Slot {
  std::unique_ptr<Object> obj;
  uint32_t generation = 1;
};

struct Table {
  std::vector<Slot> slots;
  std::vector<uint32_t> freeList;
  size_t live = 0;  // objects that are not stock
};

// Made once and never torn down: objects may outlive every other static
// (a bitmap held by a global, stock objects, a DC a static keeps), and their
// owners may still delete them while the process exits. The objects stay
// reachable from here, so the leak checker does not count them.
Table& table() {
  static auto* t = new Table();
  return *t;
}

// Handle value: generation in the high half, slot + 1 above four kind bits,
// so a handle of the wrong kind or of a reused slot never matches. With the
// generation never 0 every handle lies above 2^32, clear of the region
// handles of the window layer (below 2^31) that DeleteObject also takes.
uintptr_t Encode(uint32_t index, uint32_t gen, Kind k) {
  return (uintptr_t(gen) << 32) | (uintptr_t(index + 1) << 4) | uintptr_t(k);
}

Slot* Decode(const void* h, uint32_t* indexOut = nullptr) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (!v) return nullptr;
  uint32_t index = uint32_t((v >> 4) & 0x0FFFFFFF);
  uint32_t gen = uint32_t(v >> 32);
  if (index == 0) return nullptr;
  index -= 1;
  Table& t = table();
  if (index >= t.slots.size()) return nullptr;
  Slot& s = t.slots[index];
  if (!s.obj || s.generation != gen || uintptr_t(s.obj->kind) != (v & 0xF)) return nullptr;
  if (indexOut) *indexOut = index;
  return &s;
}

}  // namespace

std::recursive_mutex& Lock() {
  static auto* m = new std::recursive_mutex();  // usable by any static's destructor
  return *m;
}

void* AddObject(std::unique_ptr<Object> obj) {
  if (!obj) return nullptr;
  Table& t = table();
  uint32_t index;
  if (!t.freeList.empty()) {
    index = t.freeList.back();
    t.freeList.pop_back();
  } else {
    if (t.slots.size() >= 0x0FFFFFF0) return nullptr;
    index = uint32_t(t.slots.size());
    t.slots.emplace_back();
  }
  Slot& s = t.slots[index];
  Kind k = obj->kind;
  if (!obj->stock) ++t.live;
  s.obj = std::move(obj);
  return reinterpret_cast<void*>(Encode(index, s.generation, k));
}

Object* FindAny(const void* handle) {
  Slot* s = Decode(handle);
  return s ? s->obj.get() : nullptr;
}

Object* Find(const void* handle, Kind kind) {
  Object* o = FindAny(handle);
  return (o && o->kind == kind) ? o : nullptr;
}

void RemoveObject(const void* handle) {
  uint32_t index;
  Slot* s = Decode(handle, &index);
  if (!s) return;
  Table& t = table();
  if (!s->obj->stock) --t.live;
  std::unique_ptr<Object> dying = std::move(s->obj);
  ++s->generation;
  if (s->generation == 0) s->generation = 1;
  t.freeList.push_back(index);
  dying.reset();  // after the slot is consistent: destructors may call back in
}

size_t LiveObjectCount() { return table().live; }

bool IsSelectedAnywhere(const void* h) {
  auto holds = [h](const DCState& st) {
    return st.pen == h || st.brush == h || st.font == h || st.bitmap == h;
  };
  for (const Slot& s : table().slots) {
    if (!s.obj || s.obj->kind != Kind::DC) continue;
    const DC* dc = static_cast<const DC*>(s.obj.get());
    if (holds(dc->st)) return true;
    for (const DCState& st : dc->saved)
      if (holds(st)) return true;
  }
  return false;
}

// ---- bitmaps ----

Bitmap::~Bitmap() {
  if (surface) cairo_surface_destroy(surface);
}

std::unique_ptr<Bitmap> MakeBitmap(int w, int h, int bpp, bool dib, bool topDown) {
  // Sizes come from callers and files: a bitmap beyond 128 M pixels fails
  // like an allocation failure instead of taking the process down.
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767 || int64_t(w) * h > (int64_t(1) << 27))
    return nullptr;
  auto b = std::make_unique<Bitmap>();
  b->width = w;
  b->height = h;
  b->bpp = bpp;
  b->topDown = topDown;
  if (dib && bpp == 32) {
    b->hasAlpha = true;
    b->dibStride = w * 4;
    b->storage.assign(size_t(b->dibStride) * h, 0);
    b->dibBits = b->storage.data();
    // A bottom-up DIB is the same surface read with a negative stride.
    uint8_t* first = topDown ? b->dibBits : b->dibBits + size_t(b->dibStride) * (h - 1);
    b->surface = cairo_image_surface_create_for_data(first, CAIRO_FORMAT_ARGB32, w, h,
                                                     topDown ? b->dibStride : -b->dibStride);
  } else if (dib && bpp == 24) {
    b->dibStride = ((w * 3) + 3) & ~3;
    b->storage.assign(size_t(b->dibStride) * h, 0);
    b->dibBits = b->storage.data();
    b->shadowed = true;
    b->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  } else {
    b->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    b->bpp = bpp == 1 ? 1 : 32;
  }
  if (cairo_surface_status(b->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  if (!dib) {
    // Fresh compatible bitmaps start black, as GDI's do.
    cairo_surface_flush(b->surface);
    uint8_t* d = cairo_image_surface_get_data(b->surface);
    int stride = cairo_image_surface_get_stride(b->surface);
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(d + ptrdiff_t(stride) * y);
      std::fill(row, row + w, 0xFF000000u);
    }
    cairo_surface_mark_dirty(b->surface);
  }
  return b;
}

namespace {
// Rows and columns of `area` inside a w x h bitmap; false when none.
bool Span(const RECT* area, int w, int h, RECT* out) {
  RECT all{0, 0, w, h};
  if (!area) {
    *out = all;
    return true;
  }
  return IntersectRect(out, area, &all) != FALSE;
}
}  // namespace

void Bitmap::PullFromBits(const RECT* area) {
  RECT r;
  if (!shadowed || !Span(area, width, height, &r)) return;
  cairo_surface_flush(surface);
  uint8_t* d = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = r.top; y < r.bottom; ++y) {
    const uint8_t* src = dibBits + size_t(dibStride) * (topDown ? y : height - 1 - y) + r.left * 3;
    auto* dst = reinterpret_cast<uint32_t*>(d + ptrdiff_t(stride) * y);
    for (int x = r.left; x < r.right; ++x, src += 3)
      dst[x] = 0xFF000000u | (uint32_t(src[2]) << 16) | (uint32_t(src[1]) << 8) | src[0];
  }
  cairo_surface_mark_dirty(surface);
}

void Bitmap::PushToBits(const RECT* area) {
  RECT r;
  if (!shadowed || !Span(area, width, height, &r)) return;
  cairo_surface_flush(surface);
  const uint8_t* d = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = r.top; y < r.bottom; ++y) {
    uint8_t* dst = dibBits + size_t(dibStride) * (topDown ? y : height - 1 - y) + r.left * 3;
    auto* src = reinterpret_cast<const uint32_t*>(d + ptrdiff_t(stride) * y);
    for (int x = r.left; x < r.right; ++x, dst += 3) {
      dst[0] = uint8_t(src[x]);
      dst[1] = uint8_t(src[x] >> 8);
      dst[2] = uint8_t(src[x] >> 16);
    }
  }
}

// ---- stock objects ----
namespace {

struct Stock {
  HGDIOBJ objs[20] = {};
  HBITMAP defaultBitmap = nullptr;
};

HGDIOBJ MakeStockPen(int style, COLORREF c, bool dcPen = false) {
  auto p = std::make_unique<Pen>();
  p->stock = true;
  p->style = style;
  p->color = c;
  p->dcPen = dcPen;
  return AddObject(std::move(p));
}

HGDIOBJ MakeStockBrush(int style, COLORREF c, bool dcBrush = false) {
  auto b = std::make_unique<Brush>();
  b->stock = true;
  b->style = style;
  b->color = c;
  b->dcBrush = dcBrush;
  return AddObject(std::move(b));
}

HGDIOBJ MakeStockFont(const wchar_t* face, int height, bool fixed) {
  auto f = std::make_unique<Font>();
  f->stock = true;
  f->lf.lfHeight = height;
  f->lf.lfWeight = FW_NORMAL;
  f->lf.lfCharSet = DEFAULT_CHARSET;
  f->lf.lfPitchAndFamily = fixed ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS);
  wcsncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
  return AddObject(std::move(f));
}

Stock& stock() {
  static Stock* s = [] {
    auto* st = new Stock;
    st->objs[WHITE_BRUSH] = MakeStockBrush(BS_SOLID, RGB(255, 255, 255));
    st->objs[LTGRAY_BRUSH] = MakeStockBrush(BS_SOLID, RGB(192, 192, 192));
    st->objs[GRAY_BRUSH] = MakeStockBrush(BS_SOLID, RGB(128, 128, 128));
    st->objs[DKGRAY_BRUSH] = MakeStockBrush(BS_SOLID, RGB(64, 64, 64));
    st->objs[BLACK_BRUSH] = MakeStockBrush(BS_SOLID, RGB(0, 0, 0));
    st->objs[NULL_BRUSH] = MakeStockBrush(BS_NULL, 0);
    st->objs[WHITE_PEN] = MakeStockPen(PS_SOLID, RGB(255, 255, 255));
    st->objs[BLACK_PEN] = MakeStockPen(PS_SOLID, RGB(0, 0, 0));
    st->objs[NULL_PEN] = MakeStockPen(PS_NULL, 0);
    st->objs[OEM_FIXED_FONT] = MakeStockFont(L"Fixedsys", 16, true);
    st->objs[ANSI_FIXED_FONT] = MakeStockFont(L"Fixedsys", 16, true);
    st->objs[ANSI_VAR_FONT] = MakeStockFont(L"MS Shell Dlg", -12, false);
    st->objs[SYSTEM_FONT] = MakeStockFont(L"System", 16, false);
    st->objs[DEVICE_DEFAULT_FONT] = MakeStockFont(L"System", 16, false);
    st->objs[SYSTEM_FIXED_FONT] = MakeStockFont(L"Fixedsys", 16, true);
    st->objs[DEFAULT_GUI_FONT] = MakeStockFont(L"MS Shell Dlg", -12, false);
    st->objs[DC_BRUSH] = MakeStockBrush(BS_SOLID, RGB(255, 255, 255), true);
    st->objs[DC_PEN] = MakeStockPen(PS_SOLID, 0, true);
    auto b = MakeBitmap(1, 1, 1, false, true);
    b->stock = true;
    st->defaultBitmap = static_cast<HBITMAP>(AddObject(std::move(b)));
    return st;
  }();
  return *s;
}

}  // namespace

HGDIOBJ StockObject(int which) {
  if (which < 0 || which >= 20) return nullptr;
  return stock().objs[which];
}

void InitState(DCState& st) {
  st = DCState{};
  st.pen = static_cast<HPEN>(StockObject(BLACK_PEN));
  st.brush = static_cast<HBRUSH>(StockObject(WHITE_BRUSH));
  st.font = static_cast<HFONT>(StockObject(SYSTEM_FONT));
  st.bitmap = stock().defaultBitmap;
}

DC::~DC() {
  if (outside) cairo_surface_destroy(outside);
  if (Bitmap* b = GetBitmapObj(st.bitmap)) b->selectedIn = nullptr;
}

HDC CreateDCOverPixels(const PixelBuffer& buf) {
  if (!buf.pixels || buf.width <= 0 || buf.height <= 0 || buf.stride < buf.width * 4 ||
      buf.stride % 4 != 0)
    return nullptr;
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto dc = std::make_unique<DC>();
  InitState(dc->st);
  dc->st.bitmap = nullptr;
  dc->outside = cairo_image_surface_create_for_data(buf.pixels, CAIRO_FORMAT_ARGB32, buf.width,
                                                    buf.height, buf.stride);
  if (cairo_surface_status(dc->outside) != CAIRO_STATUS_SUCCESS) return nullptr;
  RECT all{0, 0, buf.width, buf.height};
  for (const RECT& r : buf.clip) {
    RECT c;
    if (IntersectRect(&c, &r, &all)) dc->outsideClip.push_back(c);
  }
  dc->outsideOrigin = buf.origin;
  return static_cast<HDC>(AddObject(std::move(dc)));
}

bool ViewDCPixels(HDC h, PixelView* out) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc || !out) return false;
  cairo_surface_t* s = dc->outside;
  if (!s) {
    Bitmap* b = GetBitmapObj(dc->st.bitmap);
    if (!b || b->stock) return false;
    b->PullFromBits();
    s = b->surface;
  }
  cairo_surface_flush(s);
  out->pixels = cairo_image_surface_get_data(s);
  out->width = cairo_image_surface_get_width(s);
  out->height = cairo_image_surface_get_height(s);
  out->stride = cairo_image_surface_get_stride(s);
  out->hasAlpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
  return true;
}

HBRUSH MakeStockSolidBrush(COLORREF c) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return static_cast<HBRUSH>(MakeStockBrush(BS_SOLID, c));
}

size_t ObjectCount() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  stock();
  return LiveObjectCount() + RegionCount();
}

}  // namespace winui::gdi

using namespace winui::gdi;

// ---- public object calls ----

HGDIOBJ GetStockObject(int which) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return StockObject(which);
}

DWORD GetObjectType(HGDIOBJ h) {
  if (winui::IsRegionHandle(static_cast<HRGN>(h))) return OBJ_REGION;
  std::lock_guard<std::recursive_mutex> g(Lock());
  Object* o = FindAny(h);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Pen:
      return OBJ_PEN;
    case Kind::Brush:
      return OBJ_BRUSH;
    case Kind::Font:
      return OBJ_FONT;
    case Kind::Bitmap:
      return OBJ_BITMAP;
    case Kind::DC:
      return static_cast<DC*>(o)->outside ? OBJ_DC : OBJ_MEMDC;
    case Kind::Icon:
      return 0;
  }
  return 0;
}

BOOL DeleteObject(HGDIOBJ h) {
  // Regions live in the window layer's table; their handles never match a
  // handle of this table (see Encode), so the two share DeleteObject.
  if (winui::DeleteRegion(static_cast<HRGN>(h))) return TRUE;
  std::lock_guard<std::recursive_mutex> g(Lock());
  Object* o = FindAny(h);
  if (!o || o->kind == Kind::DC || o->kind == Kind::Icon) return FALSE;
  if (o->stock) return TRUE;
  // An object still selected into a DC (or kept in a saved state) stays
  // alive: deleting it would leave the DC drawing with freed memory.
  if (IsSelectedAnywhere(h)) return FALSE;
  RemoveObject(h);
  return TRUE;
}
