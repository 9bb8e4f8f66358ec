// Input: injection in screen coordinates, routing (capture, hit testing,
// disabled windows), cooking on the owner thread (WM_NCHITTEST, WM_SETCURSOR,
// double clicks), keyboard state, the cursor shown, hover and leave tracking, the move
// loop and the dialog keys.
#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>

#include "winbase/clock.h"
#include "wm_internal.h"

namespace winui {
namespace {

// Injected events change the window manager's shared state at once, then join one queue that
// serves all UI threads. A thread draws its next entry with TakeInput, and CookInput turns that
// entry into the message its window sees. A mouse entry gets its target when it is injected, a key
// only when it is taken, so a click handled in between can still move the focus. To keep that
// order, taking a button input opens a turn that holds back other threads' keys until EndInputTurn
// closes it. The shared state is guarded by LockWm, while each thread keeps its own snapshot of
// the keys.
constexpr DWORD kDoubleClickMs = 500;
// Full width of the square around the first press. CookInput compares with half of it, so after a
// press at x = 100 a second one at 102 still counts and one at 103 does not.
constexpr int kDoubleClickCx = 4;
constexpr int kHoverCx = 4;

// The key state a thread sees follows the input messages it has retrieved, so
// a handler reads the state of its own event, not of later typing.
thread_local bool t_hasKeys = false;
// Overwritten by CookInput with the snapshot stored in each input. Until the first one arrives
// t_hasKeys is false and readers fall back to the live state.
thread_local BYTE t_keys[256];

bool KeyDown(int vk) { return WM().keys[vk & 0xFF] & 0x80; }
bool ThreadKeyDown(int vk) { return (t_hasKeys ? t_keys[vk & 0xFF] : WM().keys[vk & 0xFF]) & 0x80; }

// Reads the live key state, so the caller holds the lock. InjectMouseButton changes that state
// first, which is why a press carries its own button's flag and a release does not.
WPARAM MouseKeyFlags() {
  WPARAM f = 0;
  if (KeyDown(VK_LBUTTON)) f |= MK_LBUTTON;
  if (KeyDown(VK_RBUTTON)) f |= MK_RBUTTON;
  if (KeyDown(VK_MBUTTON)) f |= MK_MBUTTON;
  if (KeyDown(VK_SHIFT)) f |= MK_SHIFT;
  if (KeyDown(VK_CONTROL)) f |= MK_CONTROL;
  return f;
}

bool IsButtonDown(UINT m) {
  return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN;
}

// Mouse target under the lock: capture first, then the window under the point.
// Returns null when the click is swallowed (disabled window) or nothing is there.
HWND RouteMouse(POINT pt, bool* viaCapture) {
  auto& wm = WM();
  *viaCapture = false;
  // A capture whose window no longer exists is ignored, and routing falls through to the hit test.
  if (wm.capture && W(wm.capture)) {
    *viaCapture = true;
    return wm.capture;
  }
  HWND top = HitTopLevel(pt);
  if (!top) return nullptr;
  bool disabled = false;
  HWND target = DeepestChild(top, pt, &disabled);
  // A disabled window swallows the input; it is not offered to whatever lies behind.
  return disabled ? nullptr : target;
}

// The thread of this turn holds a button input it took (input.cpp's own
// record of what WM().inputTurns says for this thread).
thread_local bool t_inputTurn = false;

// Worked out afresh on every call, so a queued key follows focus changes made after it was
// injected.
HWND KeyTarget() {
  auto& wm = WM();
  return wm.focus ? wm.focus : wm.active;
}

// Wakes every thread that has input waiting for it, under the lock. The
// focus owner's thread is woken for the keys.
void WakeInputTakers() {
  auto& wm = WM();
  std::vector<std::shared_ptr<ThreadQueue>> qs;
  for (const QueuedInput& e : wm.input) {
    Window* w = W(e.toFocus ? KeyTarget() : e.raw.target);
    // A thread with several waiting entries is woken once.
    if (w && w->queue && std::find(qs.begin(), qs.end(), w->queue) == qs.end())
      qs.push_back(w->queue);
  }
  for (auto& q : qs) WakeQueue(q);
}

// Appends injected input to the queue, under the lock.
void QueueInput(const RawInput& r, bool toFocus) {
  auto& wm = WM();
  // Numbers rise by one per entry and entries are appended, so the queue stays sorted by seq.
  // InputTaken relies on that.
  wm.input.push_back(QueuedInput{r, ++wm.inputSeq, toFocus});
  WakeInputTakers();
}

// Everything routed by the mouse except plain moves: presses, releases and the wheel. These take
// part in the ordering against keys; moves do not.
bool IsButtonInput(const QueuedInput& e) { return !e.toFocus && e.raw.msg != WM_MOUSEMOVE; }

// A key may find a window: one has the focus (or is active), or input before
// it may still give the focus to one.
bool KeyMayLand() {
  auto& wm = WM();
  return W(KeyTarget()) || !wm.input.empty() || !wm.inputTurns.empty();
}

// Posts WM_MOUSELEAVE once the pointer is off the tracked window, or off its client area when only
// that is tracked. Call it under the lock, with null for `under` when the pointer has left
// everything.
void UpdateLeave(HWND under, POINT pt) {
  auto& wm = WM();
  if (!wm.leaveTrack) return;
  Window* w = W(wm.leaveTrack);
  bool inside = false;
  if (w && under == wm.leaveTrack) {
    if (wm.leaveNonClient) {
      inside = true;
    } else {
      POINT o = ClientOriginOnScreen(w);
      RECT cl{o.x, o.y, o.x + (w->client.right - w->client.left),
              o.y + (w->client.bottom - w->client.top)};
      inside = PtInRect(&cl, pt);
    }
  }
  if (inside) return;
  HWND gone = wm.leaveTrack;
  // Tracking is one-shot: the request is cleared before the message is posted, and the window must
  // call TrackMouseEvent again to hear of the next leave.
  wm.leaveTrack = nullptr;
  if (w && w->queue) {
    // The queue's mutex is taken while the window-manager lock is held. Code that needs both must
    // keep this order; GetInputState drops the queue's mutex before it takes the other.
    std::lock_guard<std::mutex> lk(w->queue->m);
    w->queue->posted.push_back(MSG{gone, WM_MOUSELEAVE, 0, 0, GetTickCount(), pt});
    w->queue->Bump();
  }
}

// Only collects what has to change. PostMouse makes the timer calls from these lists after it has
// released the lock.
void UpdateHover(HWND under, POINT pt, std::vector<HWND>* restart, std::vector<HWND>* cancel) {
  auto& wm = WM();
  if (!wm.hoverTrack) return;
  if (under != wm.hoverTrack) {
    cancel->push_back(wm.hoverTrack);
    return;
  }
  if (!PtInRect(&wm.hoverRect, pt)) {
    // The right and bottom edges are exclusive, hence the extra one: around x = 100 the rectangle
    // runs from 98 to 103, so 98 to 102 count as resting. Leaving it restarts the wait around the
    // new point.
    SetRect(&wm.hoverRect, pt.x - kHoverCx / 2, pt.y - kHoverCx / 2, pt.x + kHoverCx / 2 + 1,
            pt.y + kHoverCx / 2 + 1);
    restart->push_back(wm.hoverTrack);
  }
}

void PostMouse(UINT msg, WPARAM extra) {
  RawInput r;
  std::vector<HWND> restart, cancel;
  DWORD hoverMs;
  {
    auto lk = LockWm();
    auto& wm = WM();
    r.msg = msg;
    r.pt = wm.cursorPos;
    r.time = GetTickCount();
    // The target is settled now, while cursorPos is the position of this event. viaCapture travels
    // along so that CookInput knows to skip the hit test.
    r.target = RouteMouse(r.pt, &r.viaCapture);
    if (msg == WM_MOUSEMOVE) {
      HWND under = r.target;
      UpdateLeave(under, r.pt);
      UpdateHover(under, r.pt, &restart, &cancel);
    }
    r.wp = MouseKeyFlags() | extra;
    // Each input carries the keys as they were at this moment; by the time its thread takes it the
    // live state may have moved on.
    std::memcpy(r.keys, wm.keys, sizeof r.keys);
    hoverMs = wm.hoverTime;
    // Without a target nothing is queued, yet the cursor position and button state set by the
    // caller remain changed.
    if (W(r.target)) QueueInput(r, false);
  }
  for (HWND h : cancel) CancelHover(h);
  for (HWND h : restart) AddHoverTimer(h, hoverMs);
}

// Characters of a key press for TranslateMessage (US layout).
int CharOfKey(UINT vk) {
  bool shift = ThreadKeyDown(VK_SHIFT), ctrl = ThreadKeyDown(VK_CONTROL);
  bool caps = (t_hasKeys ? t_keys[VK_CAPITAL] : WM().keys[VK_CAPITAL]) & 1;
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter gives a control code: Ctrl+C is 67 - 65 + 1 = 3.
    if (ctrl) return static_cast<int>(vk - 'A' + 1);
    // Shift and Caps Lock cancel each other out: with both on, the letter is lower case.
    return (shift != caps) ? static_cast<int>(vk) : static_cast<int>(vk - 'A' + 'a');
  }
  if (ctrl) return -1;
  if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : static_cast<int>(vk);
  switch (vk) {
    case VK_SPACE:
      return ' ';
    case VK_RETURN:
      return '\r';
    case VK_BACK:
      return 8;
    case VK_TAB:
      return '\t';
    case VK_ESCAPE:
      return 27;
  }
  return -1;
}

}  // namespace

// Takes no lock itself, so the caller holds it. Setting the cursor already shown returns early and
// marks no screen change.
void SetCursorInternal(HCURSOR c) {
  if (WM().cursor == c) return;
  WM().cursor = c;
  MarkScreenChanged(nullptr, true);
}

// Clears the records that name the window, without sending any message; the caller holds the lock.
// Entries already queued for it stay until TakeInput finds that their window is gone.
void ForgetWindowInput(HWND h) {
  auto& wm = WM();
  if (wm.focus == h) wm.focus = nullptr;
  if (wm.active == h) wm.active = nullptr;
  if (wm.capture == h) wm.capture = nullptr;
  if (wm.leaveTrack == h) wm.leaveTrack = nullptr;
  if (wm.hoverTrack == h) wm.hoverTrack = nullptr;
  if (wm.lastClickHwnd == h) wm.lastClickHwnd = nullptr;
}

// Runs on the thread that took the input and sends messages to the window, any of which may
// destroy it; hence the repeated IsWindow checks. False means the input gives no message.
bool CookInput(const RawInput& r, MSG* out) {
  // Done before the window is checked, so the thread's key state advances even when the input
  // itself is lost.
  std::memcpy(t_keys, r.keys, sizeof t_keys);
  t_hasKeys = true;
  if (!IsWindow(r.target)) return false;
  HWND h = r.target;
  *out = MSG{h, r.msg, r.wp, r.lp, r.time, r.pt};
  if (r.msg >= WM_KEYFIRST && r.msg <= WM_KEYLAST) return true;
  if (r.msg == WM_MOUSEWHEEL) {
    // The wheel keeps screen coordinates and skips hit testing, the cursor and activation.
    out->lParam = MAKELPARAM(r.pt.x, r.pt.y);
    return true;
  }
  // Captured input counts as client input wherever the pointer is, so the window gets client
  // coordinates that may be negative or beyond its size.
  LRESULT ht = HTCLIENT;
  if (!r.viaCapture) {
    ht = SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(r.pt.x, r.pt.y));
    if (ht == HTTRANSPARENT || ht == HTNOWHERE) ht = HTNOWHERE;
    SendMessageW(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h),
                 MAKELPARAM(static_cast<WORD>(ht), r.msg));
    if (!IsWindow(h)) return false;
  }
  UINT msg = r.msg;
  if (IsButtonDown(msg)) {
    // A press activates the top-level window under it unless the window says
    // otherwise through WM_MOUSEACTIVATE (which may also eat the click).
    HWND top = GetAncestor(h, GA_ROOT);
    bool noActivate = GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE;
    if (!noActivate && GetActiveWindow() != top) {
      LRESULT ma = SendMessageW(h, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                MAKELPARAM(static_cast<WORD>(ht), msg));
      if (ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT) ActivateWindow(top, WA_CLICKACTIVE);
      // An eaten press returns before the double-click record is touched, so it cannot serve as
      // the first half of a double click.
      if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT || !IsWindow(h)) return false;
    }
    // Locked only now that the messages above have been sent, so no handler called from here runs
    // under the lock.
    auto lk = LockWm();
    auto& wm = WM();
    Window* w = W(h);
    // Window, button, time and distance must all match the previous press. The time difference is
    // unsigned, so it stays right when the tick count wraps.
    bool dbl = w && (w->cls->style & CS_DBLCLKS) && wm.lastClickHwnd == h &&
               wm.lastClickMsg == msg && r.time - wm.lastClickTime <= kDoubleClickMs &&
               std::abs(r.pt.x - wm.lastClickPt.x) <= kDoubleClickCx / 2 &&
               std::abs(r.pt.y - wm.lastClickPt.y) <= kDoubleClickCx / 2;
    if (dbl) {
      // The distance from press to double click is the same for all three buttons, so the left
      // button's serves them all.
      msg += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
      // Forgetting the press makes a third quick click a plain press again, not a second double
      // click.
      wm.lastClickHwnd = nullptr;
    } else {
      wm.lastClickHwnd = h;
      wm.lastClickMsg = msg;
      wm.lastClickTime = r.time;
      wm.lastClickPt = r.pt;
    }
  }
  if (ht == HTCLIENT) {
    POINT pt = r.pt;
    ScreenToClient(h, &pt);
    out->message = msg;
    out->lParam = MAKELPARAM(pt.x, pt.y);
  } else {
    // Non-client messages mirror the client ones at a fixed distance: WM_LBUTTONDOWN, 0x201,
    // becomes WM_NCLBUTTONDOWN, 0xA1. Their wParam holds the hit code in place of the key flags,
    // and the point stays in screen coordinates.
    out->message = msg + (WM_NCMOUSEMOVE - WM_MOUSEMOVE);
    out->wParam = static_cast<WPARAM>(ht);
    out->lParam = MAKELPARAM(r.pt.x, r.pt.y);
  }
  return true;
}

// Tests from the inside out: client area, scroll bars, caption, and whatever is left of the window
// is border. The point is in screen coordinates and may be negative on either axis.
LRESULT DefHitTest(HWND h, LPARAM lp) {
  POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  auto lk = LockWm();
  Window* w = W(h);
  if (!w) return HTNOWHERE;
  RECT wr = WindowRectOnScreen(w);
  if (!PtInRect(&wr, pt)) return HTNOWHERE;
  POINT o = ClientOriginOnScreen(w);
  RECT cl{o.x, o.y, o.x + (w->client.right - w->client.left),
          o.y + (w->client.bottom - w->client.top)};
  if (PtInRect(&cl, pt)) return HTCLIENT;
  RECT wr0 = WindowRectOnScreen(w);
  for (int bar : {SB_VERT, SB_HORZ}) {
    RECT r;
    if (!NcScrollBarRect(w, bar, &r)) continue;
    // The bar's rectangle is relative to the window's corner, so it is moved to the screen before
    // the test.
    OffsetRect(&r, wr0.left, wr0.top);
    if (PtInRect(&r, pt)) return bar == SB_VERT ? HTVSCROLL : HTHSCROLL;
  }
  // WS_CAPTION is made of two bits, so both must be set; testing for either would also match a
  // window with only a border. The caption is the 23 rows above the client area: with cl.top at
  // 130, y from 107 to 129.
  if ((w->style & WS_CAPTION) == WS_CAPTION && pt.y < cl.top && pt.y >= cl.top - 23 &&
      pt.x >= cl.left && pt.x < cl.right)
    return HTCAPTION;
  return HTBORDER;
}

LRESULT DefSetCursor(HWND h, WPARAM wp, LPARAM lp) {
  HWND parent = nullptr;
  HCURSOR clsCursor = nullptr;
  {
    auto lk = LockWm();
    Window* w = W(h);
    if (!w) return FALSE;
    // What is needed is copied out, because the lock must be gone before the parent is sent a
    // message.
    if (w->style & WS_CHILD) parent = w->parent;
    clsCursor = w->cls->cursor;
  }
  // The parent has the first word, as on the classic platform.
  if (parent && SendMessageW(parent, WM_SETCURSOR, wp, lp)) return TRUE;
  // The hit code is signed: HTERROR is -2 and would read as 65534 without the cast.
  short ht = static_cast<short>(LOWORD(lp));
  auto lk = LockWm();
  if (ht == HTCLIENT) {
    // A class without a cursor leaves the current one alone, so a window may set its own.
    if (clsCursor) SetCursorInternal(clsCursor);
  } else if (ht != HTERROR) {
    SetCursorInternal(SystemCursor(32512));
  }
  // FALSE even when a cursor was set. A parent asked on behalf of its child thus lets the child go
  // on and choose its own.
  return FALSE;
}

// The move loop of a caption drag: a nested loop with capture that follows
// the mouse until the left button is released (Escape puts the window back).
// Each step sends WM_MOVING with the proposed window rectangle in screen
// coordinates and applies the rectangle the window leaves there.
void MoveLoop(HWND h, LPARAM) {
  HWND top = GetAncestor(h, GA_ROOT);
  // The button may already be up by the time the caption press is handled; the loop would then
  // wait for a release that has passed.
  if (!top || !(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return;
  RECT start;
  GetWindowRect(top, &start);
  POINT origin;
  GetCursorPos(&origin);
  SendMessageW(top, WM_ENTERSIZEMOVE, 0, 0);
  SetCapture(top);
  for (;;) {
    // Either can happen inside a dispatched message: another window takes the capture, or this one
    // is destroyed.
    if (GetCapture() != top || !IsWindow(top)) break;
    MSG m;
    if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      std::function<bool()> idle;
      {
        auto lk = LockWm();
        // Copied under the lock and called outside it. While it returns true the loop looks for
        // messages again instead of sleeping.
        idle = WM().idleHandler;
      }
      if (idle && idle()) continue;
      WaitMessage();
      continue;
    }
    if (m.message == WM_QUIT) {
      // Posted again so that the outer message loop sees the quit too.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (m.message == WM_MOUSEMOVE && m.hwnd == top) {
      // The window hears the proposed rectangle first and may change it (a
      // window that snaps to the screen's edges does).
      RECT r = start;
      // Measured from the starting rectangle, not the last one, so changes made in WM_MOVING do
      // not add up. With the left edge at 200 and the drag begun at x = 300, a pointer at 340
      // proposes 240.
      OffsetRect(&r, m.pt.x - origin.x, m.pt.y - origin.y);
      SendMessageW(top, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
      if (!IsWindow(top)) break;
      SetWindowPos(top, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      continue;
    }
    if (m.message == WM_LBUTTONUP) break;
    if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
      SetWindowPos(top, nullptr, start.left, start.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    // Other mouse input is dropped during the drag; keys, timers and paints still go through
    // below.
    if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  // If another window took the capture, it keeps it.
  if (GetCapture() == top) ReleaseCapture();
  if (IsWindow(top)) SendMessageW(top, WM_EXITSIZEMOVE, 0, 0);
}

void InjectMouseMove(POINT pt) {
  {
    auto lk = LockWm();
    auto& wm = WM();
    if (wm.clipOn) {
      // The clip's right edge is exclusive, so the last allowed x is right - 1. The max keeps the
      // bounds in order for an empty clip, as std::clamp requires: with left and right both 10, x
      // is pinned to 10.
      pt.x = std::clamp(pt.x, wm.clip.left, std::max(wm.clip.left, wm.clip.right - 1));
      pt.y = std::clamp(pt.y, wm.clip.top, std::max(wm.clip.top, wm.clip.bottom - 1));
    }
    wm.cursorPos = pt;
  }
  PostMouse(WM_MOUSEMOVE, 0);
}

void InjectMouseLeave(POINT pt) {
  HWND hovered = nullptr;
  {
    auto lk = LockWm();
    auto& wm = WM();
    // While a window holds the capture the pointer does not count as gone.
    if (wm.capture && W(wm.capture)) return;
    wm.cursorPos = pt;
    UpdateLeave(nullptr, pt);
    hovered = wm.hoverTrack;
  }
  if (hovered) CancelHover(hovered);
}

void InjectMouseButton(MouseButton b, bool down) {
  int vk = b == MouseButton::Left ? VK_LBUTTON : b == MouseButton::Right ? VK_RBUTTON : VK_MBUTTON;
  UINT base = b == MouseButton::Left    ? WM_LBUTTONDOWN
              : b == MouseButton::Right ? WM_RBUTTONDOWN
                                        : WM_MBUTTONDOWN;
  {
    auto lk = LockWm();
    if (down)
      WM().keys[vk] |= 0x80;
    else
      WM().keys[vk] &= ~0x80;
  }
  // Each button's release message is its press message plus one. The key state was changed above,
  // before PostMouse takes its snapshot.
  PostMouse(down ? base : base + 1, 0);
}

// The signed delta goes in the high word of wParam, -120 as 0xFF88, leaving the low word for the
// button and modifier flags.
void InjectMouseWheel(int delta) {
  // The wheel scrolls what is under the pointer, as the desktop does, not
  // what has the keyboard: routed as a button is (capture, then the window
  // under the point), and passed on to the parents by the default window
  // procedure while nobody takes it.
  PostMouse(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))));
}

void InjectKey(UINT vk, bool down, LPARAM flags) {
  vk &= 0xFF;
  RawInput r;
  {
    auto lk = LockWm();
    auto& wm = WM();
    bool was = wm.keys[vk] & 0x80;
    if (down) {
      wm.keys[vk] |= 0x80;
      // The low bit is the toggle, as for Caps Lock. It flips only on the first press, not on the
      // repeats of a held key.
      if (!was) wm.keys[vk] ^= 0x01;
    } else {
      wm.keys[vk] &= ~0x80;
    }
    // Copies the down bit of a left or right modifier to the generic key and keeps the generic
    // key's own toggle bit.
    auto sync = [&](int side, int generic) {
      if (vk == static_cast<UINT>(side))
        wm.keys[generic] = (wm.keys[generic] & 1) | (wm.keys[vk] & 0x80);
    };
    sync(VK_LSHIFT, VK_SHIFT);
    sync(VK_RSHIFT, VK_SHIFT);
    sync(VK_LCONTROL, VK_CONTROL);
    sync(VK_RCONTROL, VK_CONTROL);
    sync(VK_LMENU, VK_MENU);
    sync(VK_RMENU, VK_MENU);
    bool alt = wm.keys[VK_MENU] & 0x80;
    // Alt makes a system key unless Ctrl is down too, so Ctrl+Alt combinations arrive as ordinary
    // keys.
    bool sys = (alt && !(wm.keys[VK_CONTROL] & 0x80)) || vk == VK_F10 || vk == VK_MENU;
    r.msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    r.pt = wm.cursorPos;
    r.time = GetTickCount();
    r.wp = vk;
    // Repeat count 1, with bit 29 set while Alt is down. Below, bit 30 marks a key that was
    // already down, and a release sets bits 30 and 31.
    LPARAM lp = 1 | (alt ? (1 << 29) : 0) | (flags & kKeyTextApart);
    if (down && was) lp |= 1 << 30;
    if (!down) lp |= 0xC0000000u;
    r.lp = lp;
    std::memcpy(r.keys, wm.keys, sizeof r.keys);
    if (KeyMayLand()) QueueInput(r, true);
  }
}

// Queued like a key, so it keeps its place among injected keys and goes to whoever has the focus
// when it is taken.
void InjectChar(wchar_t ch) {
  auto lk = LockWm();
  auto& wm = WM();
  RawInput r;
  r.msg = WM_CHAR;
  r.pt = wm.cursorPos;
  r.time = GetTickCount();
  r.wp = static_cast<WPARAM>(ch);
  r.lp = 1;
  std::memcpy(r.keys, wm.keys, sizeof r.keys);
  if (KeyMayLand()) QueueInput(r, true);
}

uint64_t InputMark() {
  auto lk = LockWm();
  return WM().inputSeq;
}

// True once every input up to the mark has left the queue, whether taken or dropped; its handler
// may still be running. With a mark of 7, a front entry of 8 gives true and one of 7 gives false.
bool InputTaken(uint64_t mark) {
  auto lk = LockWm();
  auto& wm = WM();
  return wm.input.empty() || wm.input.front().seq > mark;
}

// Walks the queue from the oldest entry and takes the first one for this thread that need not
// wait. Example: a key for thread B, then a move and a press for A. A may take the move, but the
// press stays until B has taken its key.
bool TakeInput(const std::shared_ptr<ThreadQueue>& self, RawInput* out) {
  auto lk = LockWm();
  auto& wm = WM();
  // Keys wait while another thread handles a button input; this thread's
  // own press is handled before it asks for more.
  bool keysWait = std::any_of(wm.inputTurns.begin(), wm.inputTurns.end(),
                              [&](const ThreadQueue* q) { return q != self.get(); });
  bool buttonsWait = false;  // behind a key that is not taken yet
  bool taken = false, dropped = false;
  for (auto it = wm.input.begin(); it != wm.input.end();) {
    HWND target = it->toFocus ? KeyTarget() : it->raw.target;
    Window* w = W(target);
    bool waits = it->toFocus ? keysWait : IsButtonInput(*it) && buttonsWait;
    // An entry that must wait is kept even without a window, since the input before it may still
    // give the focus to one.
    if (!waits && (!w || !w->queue)) {  // nobody left to take it
      it = wm.input.erase(it);
      dropped = true;
      continue;
    }
    if (!waits && w->queue == self) {
      *out = it->raw;
      // A key's window is fixed here and stored for CookInput.
      out->target = target;
      // A thread is listed once however many button inputs it takes, so one EndInputTurn closes
      // its turn.
      if (IsButtonInput(*it) && std::find(wm.inputTurns.begin(), wm.inputTurns.end(), self.get()) ==
                                    wm.inputTurns.end()) {
        wm.inputTurns.push_back(self.get());
        t_inputTurn = true;
      }
      wm.input.erase(it);
      taken = true;
      break;
    }
    // Nothing of this thread passes its own input that waits.
    if (w && w->queue == self) break;
    // A key left for another thread holds back later keys and buttons, which keeps typing and
    // clicks in order.
    if (it->toFocus) keysWait = buttonsWait = true;
    // A button left for another thread may move the focus, so later keys wait for it. Later
    // buttons do not.
    if (IsButtonInput(*it)) keysWait = true;
    ++it;
  }
  // Removing an entry may release ones that waited behind it, so their threads are woken to look
  // again.
  if (taken || dropped) WakeInputTakers();
  return taken;
}

// Must run on the thread that took the input. The thread's own flag lets it return without the
// lock when no turn is open.
void EndInputTurn() {
  if (!t_inputTurn) return;
  t_inputTurn = false;
  auto lk = LockWm();
  std::erase(WM().inputTurns, CurrentQueue().get());
  WakeInputTakers();
}

// Closes a turn on behalf of the given queue, from any thread. The caller holds the lock.
void ForgetInputTurn(const ThreadQueue* q) {
  auto& wm = WM();
  if (std::erase(wm.inputTurns, q)) WakeInputTakers();
}

// The snapshot flag and turn flag belong to the calling thread; other threads keep theirs.
void ResetInputState() {
  t_hasKeys = false;
  auto lk = LockWm();
  auto& wm = WM();
  std::memset(wm.keys, 0, sizeof wm.keys);
  wm.capture = wm.focus = wm.active = nullptr;
  wm.clipOn = false;
  wm.lastClickHwnd = nullptr;
  wm.leaveTrack = wm.hoverTrack = nullptr;
  wm.wheelScrollLines = WindowManager::kDefaultWheelScrollLines;
  wm.cursorPos = POINT{0, 0};
  wm.cursor = SystemCursor(32512);
  wm.input.clear();
  wm.inputTurns.clear();
  t_inputTurn = false;
}

}  // namespace winui

using namespace winui;

BOOL GetCursorPos(LPPOINT pt) {
  if (!pt) return FALSE;
  auto lk = LockWm();
  *pt = WM().cursorPos;
  return TRUE;
}

// Goes the same way as a real move, so the point is clipped and the window under it gets
// WM_MOUSEMOVE.
BOOL SetCursorPos(int x, int y) {
  InjectMouseMove(POINT{x, y});
  return TRUE;
}

BOOL ClipCursor(const RECT* r) {
  POINT pt;
  {
    auto lk = LockWm();
    auto& wm = WM();
    wm.clipOn = r != nullptr;
    if (r) wm.clip = *r;
    pt = wm.cursorPos;
    // A cursor already inside needs no move, and then no WM_MOUSEMOVE is queued.
    if (!r || PtInRect(r, pt)) return TRUE;
  }
  InjectMouseMove(pt);  // pulls the cursor inside
  return TRUE;
}

BOOL GetClipCursor(LPRECT r) {
  if (!r) return FALSE;
  auto lk = LockWm();
  auto& wm = WM();
  if (wm.clipOn)
    *r = wm.clip;
  else
    *r = RECT{wm.monitors[0].monitor};
  return TRUE;
}

HCURSOR SetCursor(HCURSOR c) {
  auto lk = LockWm();
  HCURSOR old = WM().cursor;
  SetCursorInternal(c);
  return old;
}

HCURSOR GetCursor() {
  auto lk = LockWm();
  return WM().cursor;
}

// Bit 15 is down and bit 0 the toggle, so a pressed key reads as negative.
SHORT GetKeyState(int vk) {
  auto lk = LockWm();
  BYTE k = t_hasKeys ? t_keys[vk & 0xFF] : WM().keys[vk & 0xFF];
  return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

BOOL GetInputState() {
  auto self = CurrentQueue();
  {
    std::lock_guard<std::mutex> lk(self->m);
    if (!self->cooked.empty()) return TRUE;
  }
  auto lk = LockWm();
  // Counts input for this thread even if TakeInput would still make it wait.
  for (const auto& in : WM().input) {
    Window* w = W(in.toFocus ? KeyTarget() : in.raw.target);
    if (w && w->queue == self) return TRUE;
  }
  return FALSE;
}

// Reads the live state, ahead of messages not yet handled. MoveLoop uses it to learn whether the
// button is still down.
SHORT GetAsyncKeyState(int vk) {
  auto lk = LockWm();
  return static_cast<SHORT>((WM().keys[vk & 0xFF] & 0x80) ? 0x8000 : 0);
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* t) {
  if (!t || t->cbSize < sizeof(TRACKMOUSEEVENT)) return FALSE;
  if (t->dwFlags & TME_QUERY) {
    auto lk = LockWm();
    auto& wm = WM();
    t->dwFlags = 0;
    if (wm.leaveTrack) {
      t->dwFlags |= TME_LEAVE;
      t->hwndTrack = wm.leaveTrack;
    }
    if (wm.hoverTrack) {
      t->dwFlags |= TME_HOVER;
      // One structure has room for one window: if leave and hover track different ones, the hover
      // window is reported.
      t->hwndTrack = wm.hoverTrack;
      t->dwHoverTime = wm.hoverTime;
    }
    return TRUE;
  }
  HWND h = t->hwndTrack;
  if (!IsWindow(h)) return FALSE;
  bool cancel = t->dwFlags & TME_CANCEL;
  // The default wait is 400 ms, and zero is raised to 1.
  DWORD hoverMs = t->dwHoverTime == HOVER_DEFAULT ? 400 : std::max<DWORD>(t->dwHoverTime, 1);
  bool startHover = false, leaveNow = false;
  POINT pt;
  {
    auto lk = LockWm();
    auto& wm = WM();
    pt = wm.cursorPos;
    bool dummy;
    HWND under = RouteMouse(pt, &dummy);
    // RouteMouse answers with the capture window, so under capture the window really below the
    // pointer is looked up again.
    if (wm.capture) {
      HWND top = HitTopLevel(pt);
      bool dis = false;
      under = top ? DeepestChild(top, pt, &dis) : nullptr;
    }
    Window* w = W(h);
    POINT o = ClientOriginOnScreen(w);
    RECT cl{o.x, o.y, o.x + (w->client.right - w->client.left),
            o.y + (w->client.bottom - w->client.top)};
    bool over = under == h && ((t->dwFlags & TME_NONCLIENT) || PtInRect(&cl, pt));
    if (t->dwFlags & TME_LEAVE) {
      if (cancel) {
        if (wm.leaveTrack == h) wm.leaveTrack = nullptr;
      } else if (!over) {
        // Nothing is tracked in this case; the leave message is posted at once, after the lock is
        // released. A hover request made from elsewhere is ignored.
        leaveNow = true;  // asked while the pointer is already elsewhere
      } else {
        // There is one leave record for the whole desktop, so a new request replaces another
        // window's.
        wm.leaveTrack = h;
        wm.leaveNonClient = t->dwFlags & TME_NONCLIENT;
      }
    }
    if (t->dwFlags & TME_HOVER) {
      if (cancel) {
        if (wm.hoverTrack == h) wm.hoverTrack = nullptr;
      } else if (over) {
        wm.hoverTrack = h;
        wm.hoverTime = hoverMs;
        SetRect(&wm.hoverRect, pt.x - kHoverCx / 2, pt.y - kHoverCx / 2, pt.x + kHoverCx / 2 + 1,
                pt.y + kHoverCx / 2 + 1);
        startHover = true;
      }
    }
  }
  if (cancel && (t->dwFlags & TME_HOVER)) CancelHover(h);
  if (startHover) AddHoverTimer(h, hoverMs);
  if (leaveNow) PostMessageW(h, WM_MOUSELEAVE, 0, 0);
  return TRUE;
}

UINT GetDoubleClickTime() { return kDoubleClickMs; }

BOOL MessageBeep(UINT) { return TRUE; }

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  UINT vk = static_cast<UINT>(msg->wParam);
  int ch = CharOfKey(vk);
  if (ch < 0) return FALSE;
  // These keys give control characters. With kKeyTextApart set, Ctrl+C still posts its 3, while a
  // plain C posts nothing here.
  bool noText = vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB || vk == VK_ESCAPE ||
                (vk >= 'A' && vk <= 'Z' && ch < ' ');
  if ((msg->lParam & kKeyTextApart) && !noText) return FALSE;
  auto q = CurrentQueue();
  std::lock_guard<std::mutex> lk(q->m);
  // The character is the next message the thread sees.
  q->posted.push_front(
      MSG{msg->hwnd,
          msg->message == WM_KEYDOWN ? static_cast<UINT>(WM_CHAR) : static_cast<UINT>(WM_SYSCHAR),
          static_cast<WPARAM>(ch), msg->lParam, msg->time, msg->pt});
  q->Bump();
  return TRUE;
}

// Looks at direct children only, in list order, and skips hidden and disabled ones.
HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
  std::vector<HWND> tabs;
  {
    auto lk = LockWm();
    Window* d = W(dlg);
    if (!d) return nullptr;
    for (HWND c : d->children) {
      Window* w = W(c);
      if (w && (w->style & WS_TABSTOP) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED))
        tabs.push_back(c);
    }
  }
  if (tabs.empty()) return nullptr;
  auto it = std::find(tabs.begin(), tabs.end(), ctl);
  // With the focus outside the tab stops, going forward starts at the first and going back at the
  // last.
  if (it == tabs.end()) return previous ? tabs.back() : tabs.front();
  size_t i = it - tabs.begin();
  // Wraps at both ends. The size is added before subtracting because the index is unsigned: of
  // three stops, back from 0 is (0 + 3 - 1) % 3 = 2.
  return previous ? tabs[(i + tabs.size() - 1) % tabs.size()] : tabs[(i + 1) % tabs.size()];
}

// TRUE means the message has been dealt with, dispatch included, so the caller must not dispatch
// it again.
BOOL IsDialogMessageW(HWND dlg, LPMSG msg) {
  if (!msg || !IsWindow(dlg) || !(msg->hwnd == dlg || IsChild(dlg, msg->hwnd))) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    LRESULT code =
        SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    // A control that wants the key gets it through the normal dispatch at the end.
    bool wants = code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE);
    switch (msg->wParam) {
      case VK_RETURN:
        if (wants) break;
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDOK)));
        return TRUE;
      case VK_ESCAPE:
        if (wants) break;
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
        return TRUE;
      case VK_TAB: {
        if (wants || (code & DLGC_WANTTAB)) break;
        HWND next = GetNextDlgTabItem(dlg, GetFocus(), (GetKeyState(VK_SHIFT) & 0x8000) != 0);
        if (next) SetFocus(next);
        // Tab is used up even when there is no control to move to.
        return TRUE;
      }
    }
  }
  if (msg->message == WM_CHAR &&
      (msg->wParam == '\r' || msg->wParam == 27 || msg->wParam == '\t')) {
    LRESULT code =
        SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    // The characters of Enter, Escape and Tab are swallowed unless the control asks for them, so
    // they do not reach one that left these keys to the dialog.
    if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE | DLGC_WANTCHARS))) return TRUE;
  }
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}
