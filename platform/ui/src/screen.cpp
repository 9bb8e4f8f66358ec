// The virtual screen: monitors and metrics, window backing stores, layered
// windows, hit testing against what is shown, and the composition of every
// visible top-level window into one screen image.
#include <algorithm>
#include <cstring>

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

// Premultiplied source over destination.
inline uint32_t Over(uint32_t s, uint32_t d) {
  uint32_t sa = s >> 24;
  if (sa == 255) return s;
  if (sa == 0 && (s & 0xFFFFFF) == 0) return d;
  uint32_t ia = 255 - sa;
  uint32_t rb = (d & 0x00FF00FF) * ia + 0x00800080;
  rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
  uint32_t ag = ((d >> 8) & 0x00FF00FF) * ia + 0x00800080;
  ag = (ag + ((ag >> 8) & 0x00FF00FF)) & 0xFF00FF00;
  return s + (rb | ag);
}

inline uint32_t KeyOf(COLORREF c) {
  return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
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

// The rectangle of the window shown on screen, with its region's spans of row y.
bool RowSpans(const Window* w, int y, std::vector<std::pair<int, int>>* spans) {
  int width = w->rect.right - w->rect.left;
  if (!w->region) {
    spans->assign(1, {0, width});
    return true;
  }
  w->region->RowSpans(y, spans);
  for (auto& s : *spans) {
    s.first = std::max(s.first, 0);
    s.second = std::min(s.second, width);
  }
  return !spans->empty();
}

bool Shown(const Window* w) { return (w->style & WS_VISIBLE) && !(w->style & WS_MINIMIZE); }

}  // namespace

bool LayeredPixelHit(Window* w, POINT pt) {
  int x = pt.x - w->rect.left, y = pt.y - w->rect.top;
  if (w->region && !w->region->Contains(x, y)) return false;
  Mode m = ModeOf(w);
  if (m == Mode::Opaque) return true;
  if (m == Mode::Hidden) return false;
  if (x < 0 || y < 0 || x >= w->backing.width || y >= w->backing.height) return false;
  uint32_t px = w->backing.pixels[static_cast<size_t>(y) * w->backing.width + x];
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
  out->pixels = reinterpret_cast<uint8_t*>(top->backing.pixels.data());
  return true;
}

BOOL UpdateLayeredWindowImage(HWND hwnd, const POINT* dst, const SIZE* size,
                              const LayeredImage& img, COLORREF key, const BLENDFUNCTION* blend,
                              DWORD flags) {
  RECT wr;
  {
    auto lk = LockWm();
    Window* w = W(hwnd);
    if (!w || w->parent || !(w->exStyle & WS_EX_LAYERED)) return FALSE;
    wr = w->rect;
  }
  int cx = size ? size->cx : wr.right - wr.left, cy = size ? size->cy : wr.bottom - wr.top;
  if (cx < 0 || cy < 0 || cx > kMaxBackingSide || cy > kMaxBackingSide) return FALSE;
  if (img.pixels && (img.src.x < 0 || img.src.y < 0 || img.src.x + cx > img.width ||
                     img.src.y + cy > img.height || img.stride < img.width * 4))
    return FALSE;
  int x = dst ? dst->x : wr.left, y = dst ? dst->y : wr.top;
  if (x != wr.left || y != wr.top || cx != wr.right - wr.left || cy != wr.bottom - wr.top)
    SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  auto lk = LockWm();
  Window* w = W(hwnd);
  if (!w) return FALSE;
  ResizeBacking(w, cx, cy);
  if (img.pixels) {
    for (int r = 0; r < cy; ++r)
      std::memcpy(w->backing.pixels.data() + static_cast<size_t>(r) * cx,
                  img.pixels + static_cast<size_t>(img.src.y + r) * img.stride + img.src.x * 4,
                  static_cast<size_t>(cx) * 4);
  }
  w->ulw = true;
  w->ulwFlags = flags;
  w->ulwKey = key;
  w->ulwAlpha = blend ? blend->SourceConstantAlpha : 255;
  w->ulwPerPixel = (flags & ULW_ALPHA) && blend && (blend->AlphaFormat & AC_SRC_ALPHA);
  if (flags & ULW_OPAQUE) w->ulwPerPixel = false;
  MarkScreenChanged(&w->rect);
  return TRUE;
}

void ComposeScreen(ScreenImage* out) {
  auto lk = LockWm();
  auto& wm = WM();
  RECT screen{0, 0, 0, 0};
  for (auto& m : wm.monitors) UnionRect(&screen, &screen, &m.monitor);
  int sw = screen.right - screen.left, sh = screen.bottom - screen.top;
  out->width = sw;
  out->height = sh;
  out->pixels.assign(static_cast<size_t>(sw) * sh, kDesktopColor);
  std::vector<std::pair<int, int>> spans;
  for (auto it = wm.topLevels.rbegin(); it != wm.topLevels.rend(); ++it) {
    Window* w = W(*it);
    if (!w || !Shown(w)) continue;
    Mode mode = ModeOf(w);
    if (mode == Mode::Hidden) continue;
    uint32_t alpha, key;
    bool useKey;
    ConstAndKey(w, &alpha, &useKey, &key);
    const Backing& b = w->backing;
    int ox = w->rect.left - screen.left, oy = w->rect.top - screen.top;
    int y0 = std::max(0, -oy), y1 = std::min(b.height, sh - oy);
    for (int y = y0; y < y1; ++y) {
      if (!RowSpans(w, y, &spans)) continue;
      const uint32_t* src = b.pixels.data() + static_cast<size_t>(y) * b.width;
      uint32_t* dstRow = out->pixels.data() + static_cast<size_t>(y + oy) * sw;
      for (auto [sx0, sx1] : spans) {
        sx0 = std::max({sx0, -ox, 0});
        sx1 = std::min({sx1, sw - ox, b.width});
        if (mode == Mode::Opaque) {
          for (int x = sx0; x < sx1; ++x) dstRow[x + ox] = src[x] | 0xFF000000u;
        } else if (mode == Mode::PerPixel) {
          for (int x = sx0; x < sx1; ++x) {
            uint32_t s = src[x];
            if (useKey && (s & 0xFFFFFF) == key) continue;
            dstRow[x + ox] = Over(Scale(s, alpha), dstRow[x + ox]);
          }
        } else {
          for (int x = sx0; x < sx1; ++x) {
            uint32_t s = src[x] | 0xFF000000u;
            if (useKey && (s & 0xFFFFFF) == key) continue;
            dstRow[x + ox] = Over(Scale(s, alpha), dstRow[x + ox]);
          }
        }
      }
    }
  }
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

BOOL SystemParametersInfoW(UINT action, UINT, LPVOID data, UINT) {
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
