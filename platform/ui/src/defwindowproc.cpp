// Default processing of window messages: the frame, the system commands, the
// text, painting and erasing a window gets when its procedure passes them on.
#include <algorithm>
#include <cwchar>

#include "wingdi.h"
#include "wm_internal.h"

using namespace winui;

namespace {
// The greatest size a window takes unless it names one.
constexpr LONG kNoLimit = 1 << 30;
}  // namespace

// Window state is read or changed in short locked scopes, and messages are sent only after the
// lock is released, since a send runs other window procedures and may wait for another thread. A
// window pointer is therefore not kept across a send; it is looked up again. Messages without a
// case return 0.
LRESULT DefWindowProcW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      // The name can be a small integer in place of a pointer, which must not be read as text.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
        auto lk = LockWm();
        if (Window* w = W(h)) w->text = cs->lpszName;
      }
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      // Both forms of the message start with the proposed window rectangle, which is turned into
      // the client rectangle in place.
      RECT* rc =
          wp ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : reinterpret_cast<RECT*>(lp);
      if (!rc) return 0;
      RECT in;
      {
        auto lk = LockWm();
        Window* w = W(h);
        if (!w) return 0;
        in = FrameInsets(w->style, w->exStyle);
      }
      rc->left += in.left;
      rc->top += in.top;
      // Clamping gives an empty client area instead of an inverted one: width 10 with insets of 8
      // on both sides yields left 8 and right 8, not 2.
      rc->right = std::max(rc->left, rc->right - in.right);
      rc->bottom = std::max(rc->top, rc->bottom - in.bottom);
      // The window's own scroll bars take their strips off the client area.
      DWORD style = DWORD(GetWindowLongW(h, GWL_STYLE));
      if (style & WS_VSCROLL)
        rc->right = std::max(rc->left, rc->right - GetSystemMetrics(SM_CXVSCROLL));
      if (style & WS_HSCROLL)
        rc->bottom = std::max(rc->top, rc->bottom - GetSystemMetrics(SM_CYHSCROLL));
      return 0;
    }
    case WM_NCPAINT:
      PaintNcScrollBars(h);
      return 0;
    case WM_NCHITTEST:
      return DefHitTest(h, lp);
    case WM_SETCURSOR:
      return DefSetCursor(h, wp, lp);
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:  // a quick second press on a bar is a press
      // Only a single press on the caption starts a move. The command goes through the window's
      // own procedure, which can therefore refuse it.
      if (wp == HTCAPTION && msg == WM_NCLBUTTONDOWN)
        SendMessageW(h, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lp);
      if (wp == HTVSCROLL || wp == HTHSCROLL)
        TrackNcScrollBar(h, int(wp), POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits can carry a hit-test code and are dropped: SC_MOVE with HTCAPTION is
      // 0xF012 and matches as 0xF010.
      switch (wp & 0xFFF0) {
        case SC_MOVE:
          MoveLoop(h, lp);
          return 0;
        case SC_CLOSE:
          // This only asks. A procedure that handles WM_CLOSE can keep the window; the default
          // case below destroys it.
          SendMessageW(h, WM_CLOSE, 0, 0);
          return 0;
        case SC_MINIMIZE:
          ShowWindow(h, SW_MINIMIZE);
          return 0;
        case SC_MAXIMIZE:
          ShowWindow(h, SW_MAXIMIZE);
          return 0;
        case SC_RESTORE:
          ShowWindow(h, SW_RESTORE);
          return 0;
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Bit 29 says Alt was down. The key may arrive at a child with the focus, so the close goes
      // to its root window.
      if (wp == VK_F4 && (lp & (1 << 29))) {
        HWND top = GetAncestor(h, GA_ROOT);
        SendMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_ACTIVATE:
      // Activated, the window takes the keyboard back where it had it when
      // it gave up the activation (a popup that held it has gone), else
      // takes it itself.
      if (LOWORD(wp) != WA_INACTIVE) {
        HWND f = GetFocus();
        // Focus already on the window or inside it is left alone.
        if (!f || !(f == h || IsChild(h, f))) {
          HWND back = winui::FocusToGiveBack(h);
          SetFocus(back ? back : h);
        }
      }
      return 0;
    // An unhandled wheel turn climbs one parent at a time, as each parent passing it on lands here
    // again. It ends with 0 at a window that is not a child.
    case WM_MOUSEWHEEL: {
      HWND p = nullptr;
      {
        auto lk = LockWm();
        Window* w = W(h);
        if (w && (w->style & WS_CHILD)) p = w->parent;
      }
      return p ? SendMessageW(p, msg, wp, lp) : 0;
    }
    case WM_WINDOWPOSCHANGING: {
      // A frame the user sizes (one with a sizing border, or an overlapped
      // one) keeps within the sizes it says it can take.
      auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
      if (!pos || (pos->flags & SWP_NOSIZE)) return 0;
      DWORD style = DWORD(GetWindowLongW(h, GWL_STYLE));
      // Without a sizing border, popups and children take whatever size they are given.
      if (!(style & WS_THICKFRAME) && (style & (WS_POPUP | WS_CHILD))) return 0;
      MINMAXINFO mm{};
      // The limits are filled in before asking, so a window that ignores the question has a
      // minimum of zero and practically no maximum.
      mm.ptMaxTrackSize = POINT{kNoLimit, kNoLimit};
      SendMessageW(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
      SIZE least{std::max<LONG>(0, mm.ptMinTrackSize.x), std::max<LONG>(0, mm.ptMinTrackSize.y)};
      {
        auto lk = LockWm();
        // The handler just called may have destroyed the window, hence the fresh lookup.
        if (Window* w = W(h)) w->minTrack = least;
      }
      // The upper bound is raised to the lower one because std::clamp needs them in order. A
      // minimum of 200 with a maximum of 100 gives 200.
      pos->cx = std::clamp<LONG>(pos->cx, least.cx, std::max(least.cx, mm.ptMaxTrackSize.x));
      pos->cy = std::clamp<LONG>(pos->cy, least.cy, std::max(least.cy, mm.ptMaxTrackSize.y));
      return 0;
    }
    // WM_MOVE and WM_SIZE come from here, so a procedure that keeps this message to itself does
    // not get them by this route.
    case WM_WINDOWPOSCHANGED: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
      if (!pos) return 0;
      RECT rc;
      POINT org;
      {
        auto lk = LockWm();
        Window* w = W(h);
        if (!w) return 0;
        rc = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
        // The client rectangle is relative to the window's corner: a window at 100 with its client
        // area at 8 reports 108.
        org = POINT{w->rect.left + w->client.left, w->rect.top + w->client.top};
      }
      if (!(pos->flags & SWP_NOMOVE)) Deliver(h, WM_MOVE, 0, MAKELPARAM(org.x, org.y));
      if (!(pos->flags & SWP_NOSIZE)) {
        // Minimized is tested first and wins if the window also counts as maximized.
        WPARAM kind = IsIconic(h) ? SIZE_MINIMIZED : IsZoomed(h) ? SIZE_MAXIMIZED : SIZE_RESTORED;
        Deliver(h, WM_SIZE, kind, MAKELPARAM(rc.right, rc.bottom));
      }
      return 0;
    }
    case WM_SETICON: {
      auto lk = LockWm();
      Window* w = W(h);
      if (!w) return 0;
      // Any value but ICON_BIG sets the small icon. The replaced icon is handed back to the
      // sender, not destroyed.
      HICON& slot = wp == ICON_BIG ? w->iconBig : w->iconSmall;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lp);
      if (!w->parent) MarkScreenChanged(nullptr, true);  // a desktop shows it beside the title
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
      auto lk = LockWm();
      Window* w = W(h);
      if (!w) return 0;
      if (wp == ICON_BIG) return reinterpret_cast<LRESULT>(w->iconBig);
      if (wp == ICON_SMALL) return reinterpret_cast<LRESULT>(w->iconSmall);
      // ICON_SMALL2: the small icon, else the big one to be shown small.
      return reinterpret_cast<LRESULT>(w->iconSmall ? w->iconSmall : w->iconBig);
    }
    case WM_SETTEXT: {
      auto lk = LockWm();
      Window* w = W(h);
      if (!w) return FALSE;
      w->text = lp ? reinterpret_cast<LPCWSTR>(lp) : L"";
      if (!w->parent) MarkScreenChanged(nullptr, true);  // a desktop's title follows it
      return TRUE;
    }
    case WM_GETTEXT: {
      auto lk = LockWm();
      Window* w = W(h);
      auto* buf = reinterpret_cast<LPWSTR>(lp);
      // The count includes the terminator. Zero must be refused before the subtraction, which
      // would wrap to a huge length.
      if (!w || !buf || wp == 0) return 0;
      // Five characters into a buffer of 4 copies three plus the terminator and returns 3.
      size_t n = std::min<size_t>(wp - 1, w->text.size());
      std::wmemcpy(buf, w->text.data(), n);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      auto lk = LockWm();
      Window* w = W(h);
      // The terminator is not counted, so a buffer for WM_GETTEXT needs one more.
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Nothing is drawn, but the pair marks the window as painted; without it WM_PAINT would keep
      // coming.
      if (BeginPaint(h, &ps)) EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = nullptr;
      {
        auto lk = LockWm();
        Window* w = W(h);
        if (w && w->cls) brush = ResolveClassBrush(w->cls->brush);
      }
      HDC dc = reinterpret_cast<HDC>(wp);
      RECT box;
      // Returning 0 tells the sender that the background was not erased. The clip box limits the
      // fill to what can show.
      if (!brush || !dc || GetClipBox(dc, &box) == ERROR) return 0;
      FillRect(dc, &box, brush);
      return 1;
    }
    case WM_MOUSEACTIVATE: {
      HWND p = nullptr;
      {
        auto lk = LockWm();
        Window* w = W(h);
        if (w && (w->style & WS_CHILD)) p = w->parent;
      }
      // The parent is asked first and a nonzero answer stands, so it can keep a click in its child
      // from activating the window. Zero or no parent means activate.
      LRESULT r = p ? SendMessageW(p, msg, wp, lp) : 0;
      return r ? r : MA_ACTIVATE;
    }
  }
  return 0;
}
