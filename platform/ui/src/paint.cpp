// Where the window manager meets the drawing layer: device contexts over a
// window's part of its top-level backing store, the paint cycle, layered
// windows updated from a DC, and system colours.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "gdi/gdi_core.h"
#include "gdi/pixels_dc.h"
#include "wingdi.h"
#include "wm_internal.h"

namespace winui {
namespace {

// DCs handed out by GetDC and BeginPaint, with the pixels they draw on, so
// ReleaseDC knows them and a backing store that goes away can cut them loose.
struct WindowDC {
  HWND hwnd = nullptr;
  const void* pixels = nullptr;
  RECT area{};  // what it may draw on, in its top-level window's coordinates
};
std::mutex& DcMutex() {
  static std::mutex m;
  return m;
}
std::map<HDC, WindowDC>& WindowDCs() {
  static auto* m = new std::map<HDC, WindowDC>();
  return *m;
}

RECT Shifted(RECT r, int dx, int dy) {
  OffsetRect(&r, dx, dy);
  return r;
}

Region Clipped(const Region& a, const Region& b, int mode) { return Region::Combine(a, b, mode); }

// What of `h` (its client area, or all of it) can be seen through its
// ancestors, less clipped children and siblings, in backing-store
// coordinates. Under the window-manager lock.
Region VisibleArea(Window* w, bool client, POINT* origin) {
  Window* top = W(TopLevelOf(w->self));
  POINT topPos{top->rect.left, top->rect.top};
  RECT wr = Shifted(WindowRectOnScreen(w), -topPos.x, -topPos.y);
  RECT area = client ? Shifted(w->client, wr.left, wr.top) : wr;
  *origin = POINT{area.left, area.top};
  Region vis = Region::FromRect(area);
  if (client && (w->style & WS_CLIPCHILDREN))
    for (HWND c : w->children) {
      Window* cw = W(c);
      if (cw && (cw->style & WS_VISIBLE))
        vis = Clipped(vis, Region::FromRect(Shifted(WindowRectOnScreen(cw), -topPos.x, -topPos.y)),
                      RGN_DIFF);
    }
  for (Window* cur = w; cur; cur = cur->parent ? W(cur->parent) : nullptr) {
    RECT cr = Shifted(WindowRectOnScreen(cur), -topPos.x, -topPos.y);
    if (cur->region) {
      Region shape = *cur->region;
      shape.Offset(cr.left, cr.top);
      vis = Clipped(vis, shape, RGN_AND);
    }
    if (!cur->parent) {
      vis = Clipped(vis, Region::FromRect(cr), RGN_AND);
      break;
    }
    Window* parent = W(cur->parent);
    if (!parent) break;
    RECT pr = Shifted(WindowRectOnScreen(parent), -topPos.x, -topPos.y);
    vis = Clipped(vis, Region::FromRect(Shifted(parent->client, pr.left, pr.top)), RGN_AND);
    if (cur->style & WS_CLIPSIBLINGS)
      for (HWND s : parent->children) {
        if (s == cur->self) break;  // only the siblings above it
        Window* sw = W(s);
        if (sw && (sw->style & WS_VISIBLE))
          vis =
              Clipped(vis, Region::FromRect(Shifted(WindowRectOnScreen(sw), -topPos.x, -topPos.y)),
                      RGN_DIFF);
      }
  }
  return vis;
}

// A DC over the window's area; `limit` (client coordinates) narrows it
// further, as BeginPaint does with the update rectangle.
HDC OpenWindowDC(HWND h, bool client, const RECT* limit) {
  gdi::PixelBuffer buf;
  {
    auto lk = LockWm();
    Window* w = W(h);
    if (!w) return nullptr;
    Window* top = W(TopLevelOf(h));
    uint32_t* pixels = top ? BackingPixels(top) : nullptr;
    if (!pixels) {
      lk.unlock();
      // Nothing to draw on yet: a DC whose drawing goes nowhere.
      HDC dc = CreateCompatibleDC(nullptr);
      std::lock_guard<std::mutex> g(DcMutex());
      WindowDCs()[dc] = WindowDC{h, nullptr};
      return dc;
    }
    Region vis = VisibleArea(w, client, &buf.origin);
    if (limit)
      vis = Clipped(vis, Region::FromRect(Shifted(*limit, buf.origin.x, buf.origin.y)), RGN_AND);
    buf.clip = vis.rects;
    RECT area = vis.Box();
    buf.pixels = reinterpret_cast<uint8_t*>(pixels);
    buf.width = top->backing.width;
    buf.height = top->backing.height;
    buf.stride = top->backing.width * 4;
    // Registered before the lock goes, so a resize that follows finds it.
    HDC dc = gdi::CreateDCOverPixels(buf);
    if (!dc) return nullptr;
    std::lock_guard<std::mutex> g(DcMutex());
    WindowDCs()[dc] = WindowDC{h, buf.pixels, area};
    return dc;
  }
}

}  // namespace

void DetachWindowDCs(const void* pixels) {
  if (!pixels) return;
  std::lock_guard<std::recursive_mutex> gl(gdi::Lock());
  std::lock_guard<std::mutex> g(DcMutex());
  for (auto& [hdc, rec] : WindowDCs()) {
    if (rec.pixels != pixels) continue;
    rec.pixels = nullptr;
    // The DC stays valid for its holder but draws on a pixel of its own.
    if (gdi::DC* dc = gdi::GetDCObj(hdc)) {
      if (dc->outside) cairo_surface_destroy(dc->outside);
      dc->outside = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
      dc->outsideClip.clear();
    }
  }
}

}  // namespace winui

using namespace winui;

HDC GetDC(HWND h) {
  if (!h) {
    // The screen: measures and compatible objects only.
    HDC dc = CreateCompatibleDC(nullptr);
    std::lock_guard<std::mutex> g(DcMutex());
    WindowDCs()[dc] = WindowDC{nullptr, nullptr};
    return dc;
  }
  return OpenWindowDC(h, true, nullptr);
}

HDC GetWindowDC(HWND h) { return h ? OpenWindowDC(h, false, nullptr) : GetDC(nullptr); }

int ReleaseDC(HWND, HDC dc) {
  WindowDC rec;
  {
    std::lock_guard<std::mutex> g(DcMutex());
    auto it = WindowDCs().find(dc);
    if (it == WindowDCs().end()) return 0;
    rec = it->second;
    WindowDCs().erase(it);
  }
  // The DC's pixels are its top-level window's: device coordinates are the
  // window's own.
  RECT drawn{};
  {
    std::lock_guard<std::recursive_mutex> g(gdi::Lock());
    if (gdi::DC* d = gdi::GetDCObj(dc)) drawn = d->drawn;
  }
  DeleteDC(dc);
  // What was drawn shows from now on.
  if (rec.hwnd && rec.pixels && IntersectRect(&drawn, &drawn, &rec.area)) {
    auto lk = LockWm();
    if (Window* top = W(TopLevelOf(rec.hwnd))) {
      RECT r = Shifted(drawn, top->rect.left, top->rect.top);
      MarkScreenChanged(&r);
    }
  }
  return 1;
}

HDC BeginPaint(HWND h, PAINTSTRUCT* ps) {
  if (!ps) return nullptr;
  *ps = PAINTSTRUCT{};
  RECT update;
  bool erase;
  if (!BeginPaintBookkeeping(h, &update, &erase)) return nullptr;
  // The window's own scroll bars are drawn with its paint, as the frame's
  // part that needs it.
  if (GetWindowLongW(h, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL)) SendMessageW(h, WM_NCPAINT, 1, 0);
  HDC dc = OpenWindowDC(h, true, &update);
  if (!dc) return nullptr;
  ps->hdc = dc;
  ps->rcPaint = update;
  // fErase tells the painter the background is still to be drawn.
  ps->fErase = erase && !SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  return dc;
}

BOOL EndPaint(HWND h, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  return ReleaseDC(h, ps->hdc);
}

BOOL UpdateLayeredWindow(HWND h, HDC, POINT* dst, SIZE* size, HDC src, POINT* srcPt, COLORREF key,
                         BLENDFUNCTION* blend, DWORD flags) {
  // The memory DC's bitmap, read in place under the drawing lock.
  struct FromDC : LayeredSource {
    HDC dc;
    POINT from;
    FromDC(HDC d, POINT f) : dc(d), from(f) {}
    bool Resolve(LayeredImage* out, bool* opaque) const override {
      *out = LayeredImage{};
      *opaque = false;
      if (!dc) return true;
      gdi::PixelView v;
      if (!gdi::ViewDCPixels(dc, &v)) return false;
      *out = LayeredImage{v.pixels, v.width, v.height, v.stride, from};
      *opaque = !v.hasAlpha;
      return true;
    }
  } source(src, srcPt ? *srcPt : POINT{0, 0});
  return PushLayeredWindow(h, dst, size, source, key, blend, flags);
}

// ---- system colours ----

namespace {
COLORREF SysColor(int index) {
  switch (index) {
    case COLOR_WINDOW:
    case COLOR_HIGHLIGHTTEXT:
    case COLOR_BTNHIGHLIGHT:
      return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
    case COLOR_MENUTEXT:
    case COLOR_CAPTIONTEXT:
    case COLOR_WINDOWFRAME:
      return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT:
      return RGB(0, 120, 215);
    case COLOR_GRAYTEXT:
      return RGB(109, 109, 109);
    case COLOR_BTNSHADOW:
      return RGB(160, 160, 160);
    case COLOR_3DDKSHADOW:
      return RGB(105, 105, 105);
    case COLOR_ACTIVECAPTION:
      return RGB(153, 180, 209);
    case COLOR_MENU:
      return RGB(240, 240, 240);
    case COLOR_BACKGROUND:
      return RGB(0x40, 0x40, 0x20);
    case COLOR_INFOBK:
      return RGB(255, 255, 225);
    case COLOR_INFOTEXT:
      return RGB(0, 0, 0);
    default:
      return RGB(240, 240, 240);  // COLOR_BTNFACE and the rest of the 3D face
  }
}
}  // namespace

DWORD GetSysColor(int index) { return SysColor(index); }

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index > COLOR_MAX) return nullptr;
  static std::mutex m;
  static HBRUSH brushes[COLOR_MAX + 1] = {};
  std::lock_guard<std::mutex> g(m);
  // Made once and kept: like stock objects, nobody deletes them.
  if (!brushes[index]) brushes[index] = winui::gdi::MakeStockSolidBrush(SysColor(index));
  return brushes[index];
}

// A class brush may be a system colour index plus one, as classes give it.
HBRUSH winui::ResolveClassBrush(HBRUSH b) {
  auto v = reinterpret_cast<uintptr_t>(b);
  if (v >= 1 && v <= COLOR_MAX + 1) return GetSysColorBrush(int(v) - 1);
  return b;
}
