// Scroll bars: the window's own bars in its non-client area (WS_HSCROLL,
// WS_VSCROLL) and the SCROLLBAR control share one model, one look and one
// way of following the mouse: arrows step a line, the track a page, both
// repeating while held; the thumb is dragged. The owner is told with
// WM_HSCROLL / WM_VSCROLL and moves the position itself, as it always has.
#include "scrollbars.h"

#include <algorithm>
#include <cstdint>

#include "controls/controls_internal.h"
#include "wm_internal.h"

namespace winui {

// The last position at which a full page still fits: range 0 to 99 with page 10 gives 99 - 9 = 90.
// Pages 0 and 1 both give max, and a page longer than the range gives min.
int ScrollState::Top() const { return std::max(min, max - std::max(0, int(page) - 1)); }

void ScrollState::Apply(const SCROLLINFO& si) {
  // Range, then page, then position: each is limited by the values settled before it. A maximum
  // below the minimum collapses the range to one position.
  if (si.fMask & SIF_RANGE) min = si.nMin, max = std::max(si.nMin, si.nMax);
  // The page is capped at the number of positions, 100 for 0 to 99. The count is taken in 64 bits
  // because max - min + 1 can overflow an int.
  if (si.fMask & SIF_PAGE) page = UINT(std::min<int64_t>(si.nPage, int64_t(max) - min + 1));
  if (si.fMask & SIF_POS) pos = si.nPos;
  // Done even without SIF_POS, since a new range or page can strand the old position: at 90 in 0
  // to 99, raising the page from 10 to 20 pulls it back to 80.
  pos = std::clamp(pos, min, Top());
}

// Fields whose mask bit is not set are left as the caller had them.
void ScrollState::Read(SCROLLINFO* si) const {
  if (si->fMask & SIF_RANGE) si->nMin = min, si->nMax = max;
  if (si->fMask & SIF_PAGE) si->nPage = page;
  if (si->fMask & SIF_POS) si->nPos = pos;
  if (si->fMask & SIF_TRACKPOS) si->nTrackPos = tracking ? trackPos : pos;
}

namespace {

constexpr int kMinThumb = 8;
constexpr UINT_PTR kRepeatTimer = 0xFFF1;  // the tracking loop's own
// Milliseconds: one pause before the first repeat, then about 20 steps a second.
constexpr UINT kRepeatDelay = 400, kRepeatEvery = 50;

// Along the bar: coordinates of its long axis.
int Along(const RECT& r, bool vert, bool end) {
  return vert ? (end ? r.bottom : r.top) : (end ? r.right : r.left);
}

RECT Span(const RECT& bar, bool vert, int from, int to) {
  return vert ? RECT{bar.left, from, bar.right, to} : RECT{from, bar.top, to, bar.bottom};
}

}  // namespace

// Results are in the coordinates of `bar`, so painting passes window coordinates and mouse
// tracking screen coordinates.
ScrollParts LayoutScrollBar(const RECT& bar, bool vert, const ScrollState& s) {
  int a = Along(bar, vert, false), b = Along(bar, vert, true);
  int thick = vert ? bar.right - bar.left : bar.bottom - bar.top;
  // Arrows are square until the bar is too short for two: 20 long and 17 thick gives two arrows of
  // 10 and an empty track.
  int arrow = std::min(thick, (b - a) / 2);
  ScrollParts p;
  p.first = Span(bar, vert, a, a + arrow);
  p.second = Span(bar, vert, b - arrow, b);
  int t0 = a + arrow, t1 = b - arrow, track = std::max(0, t1 - t0);
  int64_t range = int64_t(s.max) - s.min + 1;
  // The thumb takes the page's share of the track: track 200, range 0 to 99 and page 10 give 20.
  // With no page set it is as long as the bar is thick.
  int len = s.page ? int(int64_t(track) * s.page / std::max<int64_t>(1, range)) : thick;
  // The track limit is applied last, so in a track shorter than kMinThumb the thumb fills the
  // track instead of spilling over the arrows.
  len = std::min(track, std::max(len, kMinThumb));
  int64_t span = int64_t(s.Top()) - s.min;
  // During a drag the thumb follows the pointer's position, even if the owner has not moved `pos`
  // yet.
  int at = s.tracking ? s.trackPos : s.pos;
  // Position min lies at offset 0 and Top() at track - len: with 180 to travel and Top() 90,
  // position 45 gives 90. A zero span would divide by zero, so the thumb then stays at the start.
  int off = span > 0 ? int(int64_t(track - len) * (int64_t(at) - s.min) / span) : 0;
  p.thumb = Span(bar, vert, t0 + off, t0 + off + len);
  p.before = Span(bar, vert, t0, t0 + off);
  p.after = Span(bar, vert, t0 + off + len, t1);
  p.trackStart = t0;
  p.trackSpan = track - len;
  return p;
}

void PaintScrollBar(HDC dc, const RECT& bar, bool vert, const ScrollState& s, bool enabled) {
  using controls::Fill;
  using controls::Frame;
  ScrollParts p = LayoutScrollBar(bar, vert, s);
  Fill(dc, bar, RGB(232, 232, 232));
  COLORREF mark = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  for (int i = 0; i < 2; ++i) {
    const RECT& r = i ? p.second : p.first;
    Fill(dc, r, GetSysColor(COLOR_BTNFACE));
    Frame(dc, r, GetSysColor(COLOR_BTNSHADOW));
    // A small triangle pointing out of the bar.
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // Four lines, 1, 3, 5 and 7 pixels wide, build the triangle. For the first arrow d runs from
    // -1 to 2, for the second from 2 down to -1, which mirrors it.
    for (int k = 0; k < 4; ++k) {
      int d = i ? 2 - k : k - 1;  // the tip first for the first arrow
      RECT line = vert ? RECT{cx - k, cy + d, cx + k + 1, cy + d + 1}
                       : RECT{cx + d, cy - k, cx + d + 1, cy + k + 1};
      Fill(dc, line, mark);
    }
  }
  // No thumb is drawn when the bar is disabled or has nowhere to scroll.
  if (enabled && s.Top() > s.min) {
    Fill(dc, p.thumb, RGB(192, 192, 192));
    Frame(dc, p.thumb, GetSysColor(COLOR_BTNSHADOW));
  }
}

// Runs its own message loop and returns when the button goes up or the capture is lost. State and
// layout are asked of the host again at each use, because the owner may change both while it
// handles a Send.
void TrackScrollBar(HWND capture, bool vert, POINT press, ScrollBarHost& host) {
  enum Part { None, First, Second, Before, After, Thumb } part = None;
  auto partAt = [&](POINT pt) {
    ScrollParts p = LayoutScrollBar(host.BarOnScreen(), vert, host.State());
    if (PtInRect(&p.first, pt)) return First;
    if (PtInRect(&p.second, pt)) return Second;
    if (PtInRect(&p.thumb, pt)) return Thumb;
    if (PtInRect(&p.before, pt)) return Before;
    if (PtInRect(&p.after, pt)) return After;
    return None;
  };
  part = partAt(press);
  if (part == None) return;
  // Indexed by Part, so the two orders must match. The zeros stand for None, which has returned
  // already, and Thumb, which sends its own codes.
  static constexpr UINT kCode[] = {0, SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN, 0};
  // The step of the part pressed, again while the pointer stays on it (the
  // track's part moves with the thumb).
  auto step = [&](POINT pt) {
    // Paging stops once the thumb arrives under the pointer, as partAt then answers Thumb. The
    // timer keeps running, so returning to the pressed part resumes the steps.
    if (part != Thumb && partAt(pt) == part) host.Send(kCode[part], 0);
  };
  ScrollState start = host.State();
  ScrollParts startParts = LayoutScrollBar(host.BarOnScreen(), vert, start);
  // Where within the thumb it was grabbed; without this the thumb's leading edge would jump to the
  // pointer.
  int grab = (vert ? press.y : press.x) - Along(startParts.thumb, vert, false);
  auto dragTo = [&](POINT pt) {
    RECT bar = host.BarOnScreen();
    ScrollParts p = LayoutScrollBar(bar, vert, host.State());
    int at = (vert ? pt.y : pt.x) - grab - p.trackStart;
    int64_t span = int64_t(start.Top()) - start.min;
    // The inverse of the thumb offset in LayoutScrollBar: 90 pixels along a travel of 180, with
    // positions 0 to 90, gives 45. Pointers beyond the track are clamped to the ends below.
    int64_t pos = p.trackSpan > 0 ? start.min + int64_t(at) * span / p.trackSpan : start.min;
    return int(std::clamp<int64_t>(pos, start.min, start.Top()));
  };
  // Taken before the first Send, so an owner that grabs the capture while handling it ends the
  // loop at the next message.
  SetCapture(capture);
  if (part == Thumb) {
    host.SetTracking(true, start.pos);
  } else {
    host.Send(kCode[part], 0);
    SetTimer(capture, kRepeatTimer, kRepeatDelay, nullptr);
  }
  POINT last = press;
  RunTrackingLoop([&](MSG& m) {
    if (GetCapture() != capture) return TrackStep::End;
    if (m.message == WM_TIMER && m.hwnd == capture && m.wParam == kRepeatTimer) {
      // Setting the same timer id again replaces the long first delay with the short repeat
      // interval.
      SetTimer(capture, kRepeatTimer, kRepeatEvery, nullptr);
      step(last);
      return TrackStep::Drop;
    }
    // Input queued before the capture took it may still come as the
    // non-client kind, in screen coordinates.
    bool nc = m.message == WM_NCMOUSEMOVE || m.message == WM_NCLBUTTONUP;
    // Shifts WM_NCMOUSEMOVE and WM_NCLBUTTONUP onto their client counterparts, which lie the same
    // distance apart, so the code below handles one kind.
    if (nc) m.message -= WM_NCMOUSEMOVE - WM_MOUSEMOVE;
    // Other mouse input is swallowed while tracking; everything else is dispatched, so painting
    // goes on.
    if (m.message != WM_MOUSEMOVE && m.message != WM_LBUTTONUP)
      return m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST ? TrackStep::Drop
                                                                     : TrackStep::Dispatch;
    POINT pt{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    if (!nc) ClientToScreen(m.hwnd, &pt);
    last = pt;
    if (part == Thumb) {
      int pos = dragTo(pt);
      bool up = m.message == WM_LBUTTONUP;
      if (up || pos != host.State().trackPos) {
        // Stored before the Send so that an owner asking for SIF_TRACKPOS in its handler reads
        // this position in full; the message itself carries only 16 bits of it.
        host.SetTracking(true, pos);  // until the owner has heard the last position
        host.Send(up ? SB_THUMBPOSITION : SB_THUMBTRACK, pos);
      }
    }
    return m.message == WM_LBUTTONUP ? TrackStep::End : TrackStep::Drop;
  });
  KillTimer(capture, kRepeatTimer);
  if (GetCapture() == capture) ReleaseCapture();
  // Tracking ends before SB_ENDSCROLL, and the thumb settles at whatever position the owner has
  // set.
  host.SetTracking(false, host.State().pos);
  host.Send(SB_ENDSCROLL, 0);
}

// ---- the window's own bars ----

bool NcScrollBarRect(Window* w, int bar, RECT* out) {
  // Bars lie just outside the client rectangle, in window coordinates, so the client area must
  // already leave room for them. Callers hold the window-manager lock, which GetSystemMetrics
  // takes again. `out` is untouched on false.
  bool h = w->style & WS_HSCROLL, v = w->style & WS_VSCROLL;
  const RECT& c = w->client;
  if (bar == SB_VERT && v) {
    *out = RECT{c.right, c.top, c.right + GetSystemMetrics(SM_CXVSCROLL), c.bottom};
    return true;
  }
  if (bar == SB_HORZ && h) {
    *out = RECT{c.left, c.bottom, c.right, c.bottom + GetSystemMetrics(SM_CYHSCROLL)};
    return true;
  }
  return false;
}

// Copies rectangles and states under the lock and draws after releasing it.
void PaintNcScrollBars(HWND h) {
  struct Bar {
    RECT r;
    bool vert;
    ScrollState s;
  };
  std::vector<Bar> bars;
  bool enabled = true;
  {
    auto lk = LockWm();
    Window* w = W(h);
    if (!w) return;
    enabled = !(w->style & WS_DISABLED);
    for (int b : {SB_HORZ, SB_VERT}) {
      RECT r;
      if (NcScrollBarRect(w, b, &r))
        bars.push_back({r, b == SB_VERT, b == SB_VERT ? w->vbar : w->hbar});
    }
    // Two entries mean horizontal at 0 and vertical at 1, the order of the loop above; the corner
    // becomes entry 2, which the drawing loop relies on.
    if (bars.size() == 2) {  // the corner between them
      RECT corner{bars[1].r.left, bars[0].r.top, bars[1].r.right, bars[0].r.bottom};
      bars.push_back({corner, false, ScrollState{}});
    }
  }
  if (bars.empty()) return;
  HDC dc = GetWindowDC(h);
  if (!dc) return;
  for (size_t i = 0; i < bars.size(); ++i) {
    if (i == 2)
      controls::Fill(dc, bars[i].r, GetSysColor(COLOR_BTNFACE));
    else
      PaintScrollBar(dc, bars[i].r, bars[i].vert, bars[i].s, enabled);
  }
  ReleaseDC(h, dc);
}

namespace {
// Holds the handle and looks the window up in each call that reads or changes its state, since the
// owner may destroy it during a Send. BarOnScreen then gives an empty rectangle, no part is hit,
// and the repeats stop.
struct NcHost : ScrollBarHost {
  HWND h;
  bool vert;
  ScrollState& Of(Window* w) const { return vert ? w->vbar : w->hbar; }
  RECT BarOnScreen() override {
    auto lk = LockWm();
    Window* w = W(h);
    RECT r{};
    if (!w || !NcScrollBarRect(w, vert ? SB_VERT : SB_HORZ, &r)) return r;
    RECT wr = WindowRectOnScreen(w);
    OffsetRect(&r, wr.left, wr.top);
    return r;
  }
  ScrollState State() override {
    auto lk = LockWm();
    Window* w = W(h);
    return w ? Of(w) : ScrollState{};
  }
  void SetTracking(bool on, int pos) override {
    {
      auto lk = LockWm();
      Window* w = W(h);
      if (!w) return;
      Of(w).tracking = on, Of(w).trackPos = pos;
    }
    PaintNcScrollBars(h);
  }
  // Called without the lock, as the owner's handler runs inside it. The zero lParam tells the
  // owner this is the window's own bar, not a control.
  void Send(UINT code, int pos) override {
    SendMessageW(h, vert ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), 0);
  }
};
}  // namespace

void TrackNcScrollBar(HWND h, int hitTest, POINT screen) {
  NcHost host;
  host.h = h;
  host.vert = hitTest == HTVSCROLL;
  TrackScrollBar(h, host.vert, screen, host);
}

}  // namespace winui

using namespace winui;

namespace {
// Keeps the style in step with the need for the bar, as the classic
// platform does: a range that fits in a page hides the bar, unless the
// caller wants it kept (disabled).
void ShowFor(HWND h, int bar, bool need) {
  DWORD flag = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
  DWORD style = DWORD(GetWindowLongW(h, GWL_STYLE));
  // Without a change of style there is no need for the costly frame recalculation that
  // SWP_FRAMECHANGED asks for below.
  if (bool(style & flag) == need) return;
  SetWindowLongW(h, GWL_STYLE, LONG(need ? style | flag : style & ~flag));
  SetWindowPos(h, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}
bool IsWindowBar(int bar) { return bar == SB_HORZ || bar == SB_VERT; }
}  // namespace

// Returns the position after clamping, which may differ from the one asked for. The lock is
// dropped before the style changes and the painting.
int SetScrollInfo(HWND h, int bar, const SCROLLINFO* si, BOOL redraw) {
  if (!si) return 0;
  if (bar == SB_CTL)
    return int(SendMessageW(h, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(si)));
  if (!IsWindowBar(bar)) return 0;
  bool need;
  int pos;
  {
    auto lk = LockWm();
    Window* w = W(h);
    if (!w) return 0;
    ScrollState& s = bar == SB_VERT ? w->vbar : w->hbar;
    s.Apply(*si);
    // Range 0 to 9 with page 10 has Top() 0, so nothing scrolls and the bar is not needed.
    need = s.Top() > s.min;
    pos = s.pos;
  }
  // A change of position alone never shows or hides the bar.
  if (si->fMask & (SIF_RANGE | SIF_PAGE))
    ShowFor(h, bar, need || (si->fMask & SIF_DISABLENOSCROLL));
  if (redraw) PaintNcScrollBars(h);
  return pos;
}

BOOL GetScrollInfo(HWND h, int bar, SCROLLINFO* si) {
  if (!si) return FALSE;
  if (bar == SB_CTL)
    return BOOL(SendMessageW(h, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(si)));
  if (!IsWindowBar(bar)) return FALSE;
  auto lk = LockWm();
  Window* w = W(h);
  if (!w) return FALSE;
  (bar == SB_VERT ? w->vbar : w->hbar).Read(si);
  return TRUE;
}

int SetScrollPos(HWND h, int bar, int pos, BOOL redraw) {
  int old = GetScrollPos(h, bar);
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(h, bar, &si, redraw);
  return old;
}

int GetScrollPos(HWND h, int bar) {
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(h, bar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND h, int bar, int min, int max, BOOL redraw) {
  SCROLLINFO si{sizeof si, SIF_RANGE, min, max, 0, 0, 0};
  // The comma discards the returned position, which may well be 0, so that success is still TRUE.
  return IsWindow(h) && (SetScrollInfo(h, bar, &si, redraw), TRUE);
}

BOOL GetScrollRange(HWND h, int bar, int* min, int* max) {
  SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(h, bar, &si)) return FALSE;
  if (min) *min = si.nMin;
  if (max) *max = si.nMax;
  return TRUE;
}

// Leaves range and page alone, so a later SetScrollInfo with either of them decides the bar's
// visibility anew.
BOOL ShowScrollBar(HWND h, int bar, BOOL show) {
  if (!IsWindow(h)) return FALSE;
  if (bar == SB_CTL) return ShowWindow(h, show ? SW_SHOW : SW_HIDE), TRUE;
  if (bar == SB_HORZ || bar == SB_BOTH) ShowFor(h, SB_HORZ, show);
  if (bar == SB_VERT || bar == SB_BOTH) ShowFor(h, SB_VERT, show);
  return TRUE;
}

BOOL ScrollWindow(HWND h, int dx, int dy, const RECT*, const RECT*) {
  if (!IsWindow(h)) return FALSE;
  // The picture is drawn again rather than moved: every paint draws all.
  for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    RECT r;
    GetWindowRect(c, &r);
    // Screen to client coordinates of `h`, which SetWindowPos expects for a child.
    MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&r), 2);
    SetWindowPos(c, nullptr, r.left + dx, r.top + dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return InvalidateRect(h, nullptr, TRUE);
}

// ---- flat scroll bars: the window's own bars under another name ----

BOOL InitializeFlatSB(HWND h) {
  return IsWindow(h) && SetPropW(h, kFlatScrollBarsProp, reinterpret_cast<HANDLE>(1));
}
int FlatSB_SetScrollInfo(HWND h, int bar, LPSCROLLINFO si, BOOL redraw) {
  return SetScrollInfo(h, bar, si, redraw);
}
BOOL FlatSB_GetScrollInfo(HWND h, int bar, LPSCROLLINFO si) { return GetScrollInfo(h, bar, si); }
int FlatSB_SetScrollPos(HWND h, int bar, int pos, BOOL redraw) {
  return SetScrollPos(h, bar, pos, redraw);
}
int FlatSB_GetScrollPos(HWND h, int bar) { return GetScrollPos(h, bar); }
int FlatSB_SetScrollRange(HWND h, int bar, int min, int max, BOOL redraw) {
  return SetScrollRange(h, bar, min, max, redraw);
}
BOOL FlatSB_GetScrollRange(HWND h, int bar, int* min, int* max) {
  return GetScrollRange(h, bar, min, max);
}
BOOL FlatSB_ShowScrollBar(HWND h, int bar, BOOL show) { return ShowScrollBar(h, bar, show); }
BOOL FlatSB_SetScrollProp(HWND, UINT, INT_PTR, BOOL) { return TRUE; }  // the look is fixed
