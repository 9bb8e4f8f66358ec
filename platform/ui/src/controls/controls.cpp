// The standard controls: static, button, edit, list box, combo box, scroll
// bar, progress bar and slider, each drawing itself plainly. Their state hangs
// off the window's extra bytes and dies with it.
#include <algorithm>
#include <cwctype>
#include <utility>

#include "controls/controls_internal.h"
#include "scrollbars.h"
#include "wingdi.h"

namespace winui::controls {

// Runs the window procedures for labels, buttons, progress bars, sliders and scroll bars, with the
// drawing and messaging helpers they share. Each procedure fetches its state through State,
// handles the messages it knows and passes the rest to Common, which keeps the font and ends in
// DefWindowProcW. Input changes the state and invalidates the window; WM_PAINT later draws from
// that state. A check mark or slider position is stored before the parent is told, so a handler
// that asks the control gets the new value. Register supplies the class entries, and GroupOf finds
// the radio buttons that exclude one another.
HWND Parent(HWND h) { return GetParent(h); }

// SendMessageW is synchronous: the parent's handler has run by the time this returns, and it may
// have changed the control. A window without a parent tells nobody.
void Notify(HWND h, UINT code) {
  HWND p = GetParent(h);
  if (p)
    SendMessageW(p, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code), reinterpret_cast<LPARAM>(h));
}

// The default colours go into dc before the parent is asked, so whatever its handler sets there
// wins. The brush returned belongs to the parent or to the system in either case, so callers must
// not delete it.
HBRUSH CtlColor(HWND h, HDC dc, UINT msg, int sysBack) {
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(sysBack));
  HWND p = GetParent(h);
  LRESULT b =
      p ? SendMessageW(p, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)) : 0;
  return b ? reinterpret_cast<HBRUSH>(b) : GetSysColorBrush(sysBack);
}

HFONT FontOr(HFONT f) { return f ? f : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

void Frame(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FrameRect(dc, &r, b);
  DeleteObject(b);
}

void Fill(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// ---------------------------------------------------------------- static

namespace {

struct StaticState : Base {
  HBITMAP bitmap = nullptr;
};

LRESULT StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // Windows sends some messages, such as WM_GETMINMAXINFO, before WM_NCCREATE has made the state,
  // and State returns null again once WM_NCDESTROY has freed it. Both cases must leave here before
  // st is used.
  auto* st = State<StaticState>(h, msg);
  if (!st) return DefWindowProcW(h, msg, wp, lp);
  DWORD style = DWORD(GetWindowLongW(h, GWL_STYLE));
  switch (msg) {
    case WM_NCHITTEST:
      // Only a notifying static takes the mouse; others let it through.
      return (style & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONDOWN:
      if (style & SS_NOTIFY) Notify(h, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (style & SS_NOTIFY) Notify(h, STN_DBLCLK);
      return 0;
    case STM_SETIMAGE: {
      if (wp != IMAGE_BITMAP) return 0;
      // The control only borrows the bitmap: the previous handle goes back to the sender, and
      // nothing here deletes either one when the state dies.
      HBITMAP old = st->bitmap;
      st->bitmap = reinterpret_cast<HBITMAP>(lp);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
      return wp == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(st->bitmap) : 0;
    case WM_SETTEXT: {
      // The default procedure stores the text first, since painting reads it back through TextOf.
      LRESULT r = DefWindowProcW(h, msg, wp, lp);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT rc;
      GetClientRect(h, &rc);
      HBRUSH back = CtlColor(h, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
      FillRect(dc, &rc, back);
      if ((style & SS_TYPEMASK) == SS_BITMAP) {
        BITMAP bm{};
        if (st->bitmap && GetObjectW(st->bitmap, sizeof bm, &bm)) {
          HDC mem = CreateCompatibleDC(dc);
          HGDIOBJ old = SelectObject(mem, st->bitmap);
          // Centring splits the spare room evenly: a bitmap 40 wide in a client area 100 wide
          // starts at x = 30. A bitmap larger than the area gets a negative start and is cropped
          // on both sides.
          int x = (style & SS_CENTERIMAGE) ? (rc.right - bm.bmWidth) / 2 : 0;
          int y = (style & SS_CENTERIMAGE) ? (rc.bottom - bm.bmHeight) / 2 : 0;
          BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
          // The bitmap has to leave the memory DC before that is deleted, because a bitmap can be
          // selected into only one DC at a time and its owner may want it elsewhere.
          SelectObject(mem, old);
          DeleteDC(mem);
        }
      } else {
        std::wstring text = TextOf(h);
        HGDIOBJ old = SelectObject(dc, FontOr(st->font));
        SetBkMode(dc, TRANSPARENT);
        UINT align = (style & SS_TYPEMASK) == SS_CENTER  ? DT_CENTER
                     : (style & SS_TYPEMASK) == SS_RIGHT ? DT_RIGHT
                                                         : DT_LEFT;
        // DT_VCENTER takes effect only together with DT_SINGLELINE, so a vertically centred text
        // gives up word wrapping.
        UINT fmt = align | ((style & SS_CENTERIMAGE) ? DT_SINGLELINE | DT_VCENTER : DT_WORDBREAK);
        if ((style & SS_TYPEMASK) == SS_LEFTNOWORDWRAP)
          fmt = DT_LEFT | DT_SINGLELINE | ((style & SS_CENTERIMAGE) ? DT_VCENTER : 0);
        if (style & SS_ENDELLIPSIS) fmt |= DT_END_ELLIPSIS;
        if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        DrawTextW(dc, text.c_str(), int(text.size()), &rc, fmt);
        SelectObject(dc, old);
      }
      EndPaint(h, &ps);
      return 0;
    }
  }
  return Common(h, st, msg, wp, lp);
}

// ---------------------------------------------------------------- button

struct ButtonState : Base {
  int check = BST_UNCHECKED;
  // Whether the button looks pressed. During a mouse press it follows the pointer, going false
  // when the pointer leaves the client area.
  bool pushed = false;
  // True from the mouse press until the release or the loss of capture, wherever the pointer is
  // meanwhile.
  bool tracking = false;
};

UINT ButtonType(HWND h) { return UINT(GetWindowLongW(h, GWL_STYLE)) & BS_TYPEMASK; }
bool IsRadio(UINT t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }
bool IsCheck(UINT t) { return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX; }

// Clears the other automatic radio buttons of h's group.
void UncheckGroup(HWND h) {
  // GroupOf includes h itself, hence the test that spares it. Radio buttons of the non-automatic
  // kind are left to the parent.
  for (HWND c : winui::controls::GroupOf(h))
    if (c != h && ButtonType(c) == BS_AUTORADIOBUTTON)
      SendMessageW(c, BM_SETCHECK, BST_UNCHECKED, 0);
}

// The check state changes before BN_CLICKED goes out, so the parent reads the new state with
// BM_GETCHECK. Only the automatic types change themselves; for the others the notice is all that
// happens. An automatic check box in any state but unchecked becomes unchecked.
void Click(HWND h, ButtonState* st) {
  UINT t = ButtonType(h);
  if (t == BS_AUTOCHECKBOX)
    SendMessageW(h, BM_SETCHECK, st->check ? BST_UNCHECKED : BST_CHECKED, 0);
  if (t == BS_AUTORADIOBUTTON) {
    SendMessageW(h, BM_SETCHECK, BST_CHECKED, 0);
    UncheckGroup(h);
  }
  Notify(h, BN_CLICKED);
}

void PaintButton(HWND h, ButtonState* st, HDC dc) {
  RECT rc;
  GetClientRect(h, &rc);
  UINT t = ButtonType(h);
  bool enabled = IsWindowEnabled(h);
  // An owner-drawn button leaves its whole surface to the parent, which paints into the same dc
  // before SendMessageW returns. No background, font or text is prepared for it.
  if (t == BS_OWNERDRAW) {
    DRAWITEMSTRUCT di{ODT_BUTTON,
                      UINT(GetDlgCtrlID(h)),
                      0,
                      ODA_DRAWENTIRE,
                      UINT((st->pushed ? ODS_SELECTED : 0) | (enabled ? 0 : ODS_DISABLED) |
                           (GetFocus() == h ? ODS_FOCUS : 0)),
                      h,
                      dc,
                      rc,
                      0};
    SendMessageW(GetParent(h), WM_DRAWITEM, WPARAM(di.CtlID), reinterpret_cast<LPARAM>(&di));
    return;
  }
  HBRUSH back = CtlColor(h, dc, WM_CTLCOLORBTN, COLOR_BTNFACE);
  FillRect(dc, &rc, back);
  HGDIOBJ oldFont = SelectObject(dc, FontOr(st->font));
  SetBkMode(dc, TRANSPARENT);
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  std::wstring text = TextOf(h);
  if (IsCheck(t) || IsRadio(t)) {
    // The box is 13 pixels square and centred in the height: in a client area 21 high it spans y 4
    // to 17, and the mark, inset by 3, spans 7 to 14.
    int box = 13, y = (rc.bottom - box) / 2;
    RECT b{0, y, box, y + box};
    Fill(dc, b, RGB(255, 255, 255));
    Frame(dc, b, GetSysColor(COLOR_BTNSHADOW));
    if (st->check == BST_CHECKED) {
      RECT mark{3, y + 3, box - 3, y + box - 3};
      Fill(dc, mark, GetSysColor(COLOR_WINDOWTEXT));
    }
    RECT tr{box + 4, 0, rc.right, rc.bottom};
    DrawTextW(dc, text.c_str(), int(text.size()), &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  } else if (t == BS_GROUPBOX) {
    // The frame starts 6 pixels down so that its top edge runs level with the caption, which
    // occupies the first 14.
    RECT f{0, 6, rc.right, rc.bottom};
    Frame(dc, f, GetSysColor(COLOR_BTNSHADOW));
    RECT tr{8, 0, rc.right, 14};
    DrawTextW(dc, text.c_str(), int(text.size()), &tr, DT_LEFT | DT_SINGLELINE);
  } else {
    Frame(dc, rc, st->pushed ? GetSysColor(COLOR_3DDKSHADOW) : GetSysColor(COLOR_BTNSHADOW));
    if (t == BS_DEFPUSHBUTTON) {
      RECT in = rc;
      InflateRect(&in, -1, -1);
      Frame(dc, in, GetSysColor(COLOR_HIGHLIGHT));
    }
    RECT tr = rc;
    // The caption moves one pixel right and down while pressed; the frame stays in place.
    if (st->pushed) OffsetRect(&tr, 1, 1);
    DrawTextW(dc, text.c_str(), int(text.size()), &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  SelectObject(dc, oldFont);
}

LRESULT ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = State<ButtonState>(h, msg);
  if (!st) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case WM_GETDLGCODE: {
      UINT t = ButtonType(h);
      if (IsRadio(t)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (t == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      return DLGC_BUTTON | (t == BS_PUSHBUTTON ? DLGC_UNDEFPUSHBUTTON : 0);
    }
    case BM_GETCHECK:
      return st->check;
    case BM_SETCHECK:
      // Repaints only on a real change. The rest of the group is not touched here: only Click
      // unchecks it, so a program that sets a radio button by message must clear the others
      // itself.
      if (st->check != int(wp)) {
        st->check = int(wp);
        InvalidateRect(h, nullptr, FALSE);
      }
      return 0;
    case BM_GETSTATE:
      // The check state fills the low two bits and the flags lie above it: checked, pushed and
      // focused give 1 + 4 + 8 = 13.
      return st->check | (st->pushed ? BST_PUSHED : 0) | (GetFocus() == h ? BST_FOCUS : 0);
    case BM_SETSTATE:
      if (st->pushed != (wp != 0)) {
        st->pushed = wp != 0;
        InvalidateRect(h, nullptr, FALSE);
      }
      return 0;
    case BM_CLICK:
      if (IsWindowEnabled(h)) Click(h, st);
      return 0;
    case WM_LBUTTONDOWN:
    // The class has CS_DBLCLKS, so the second press of a quick pair arrives as a double click.
    // Treating it as a plain press makes both count.
    case WM_LBUTTONDBLCLK:
      st->tracking = true;
      SetCapture(h);
      if (ButtonType(h) != BS_GROUPBOX) SetFocus(h);
      SendMessageW(h, BM_SETSTATE, TRUE, 0);
      return 0;
    case WM_MOUSEMOVE:
      if (st->tracking) {
        RECT rc;
        GetClientRect(h, &rc);
        // With the mouse captured, moves outside the window arrive too, with coordinates that may
        // be negative; the GET_X_LPARAM and GET_Y_LPARAM macros keep the sign.
        SendMessageW(h, BM_SETSTATE, PtInRect(&rc, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}), 0);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!st->tracking) return 0;
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED: that case then finds no
      // press to cancel.
      st->tracking = false;
      // Must be read before BM_SETSTATE clears it. It is false when the pointer was dragged off
      // the button, and then the release does not click.
      bool inside = st->pushed;
      SendMessageW(h, BM_SETSTATE, FALSE, 0);
      ReleaseCapture();
      if (inside) Click(h, st);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window took the mouse during the press, so the press is dropped without a click.
      if (st->tracking) {
        st->tracking = false;
        SendMessageW(h, BM_SETSTATE, FALSE, 0);
      }
      return 0;
    case WM_KEYUP:
      // Acting on the release gives one click however long the key is held, as auto-repeat sends
      // only further WM_KEYDOWN messages.
      if (wp == VK_SPACE) Click(h, st);
      return 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(h, msg, wp, lp);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case WM_ENABLE:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_PAINT:
      return Painted(h, [&](HDC dc) { PaintButton(h, st, dc); });
  }
  return Common(h, st, msg, wp, lp);
}

// ---------------------------------------------------------------- progress, slider, scroll bar

struct RangeState : Base {
  int min = 0, max = 100, pos = 0;
  UINT page = 0;
  bool dragging = false;
  // Orders the two ends first, since std::clamp requires low <= high and senders may give them
  // reversed: with min 100 and max 0, a value of 150 becomes 100.
  int Clamp(int v) const { return std::clamp(v, std::min(min, max), std::max(min, max)); }
};

void PaintBar(HWND h, RangeState* st, HDC dc, bool thumb) {
  RECT rc;
  GetClientRect(h, &rc);
  Fill(dc, rc, GetSysColor(thumb ? COLOR_BTNFACE : COLOR_WINDOW));
  Frame(dc, rc, GetSysColor(COLOR_BTNSHADOW));
  // At least 1, so that an empty range does not divide by zero below.
  int span = std::max(1, st->max - st->min);
  bool vert = (GetWindowLongW(h, GWL_STYLE) & SBS_VERT) && thumb;
  int len = vert ? rc.bottom - 2 : rc.right - 2;
  // Scales in 64 bits because the product can exceed an int. With the range 0 to 100, position 25
  // and a client width of 202, len is 200 and at is 50.
  int at = int(int64_t(st->pos - st->min) * len / span);
  if (thumb) {
    // The thumb reaches 4 pixels to each side of the position and is cut off at the ends, so it
    // never covers the frame.
    RECT t = vert ? RECT{1, 1 + std::max(0, at - 4), rc.right - 1, 1 + std::min(len, at + 4)}
                  : RECT{1 + std::max(0, at - 4), 1, 1 + std::min(len, at + 4), rc.bottom - 1};
    Fill(dc, t, GetSysColor(COLOR_BTNSHADOW));
  } else {
    RECT done{1, 1, 1 + at, rc.bottom - 1};
    Fill(dc, done, GetSysColor(COLOR_HIGHLIGHT));
  }
}

LRESULT ProgressProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = State<RangeState>(h, msg);
  if (!st) return DefWindowProcW(h, msg, wp, lp);
  // Stores the clamped position and returns the previous one, which is the result PBM_SETPOS and
  // PBM_DELTAPOS give their sender. From 95 in a range up to 100, a delta of 10 stores 100 and
  // returns 95.
  auto set = [&](int pos) {
    int old = st->pos;
    st->pos = st->Clamp(pos);
    if (old != st->pos) InvalidateRect(h, nullptr, FALSE);
    return old;
  };
  switch (msg) {
    case PBM_SETRANGE:
      // Both ends travel in one LPARAM as unsigned 16-bit halves; PBM_SETRANGE32 carries full,
      // possibly negative, ints. Either way the position is clamped again to fit the new range.
      st->min = LOWORD(lp), st->max = HIWORD(lp);
      set(st->pos);
      return 0;
    case PBM_SETRANGE32:
      st->min = int(wp), st->max = int(lp);
      set(st->pos);
      return 0;
    case PBM_GETRANGE:
      return wp ? st->min : st->max;
    case PBM_SETPOS:
      return set(int(wp));
    case PBM_DELTAPOS:
      return set(st->pos + int(wp));
    case PBM_GETPOS:
      return st->pos;
    case WM_PAINT:
      return Painted(h, [&](HDC dc) { PaintBar(h, st, dc, false); });
  }
  return Common(h, st, msg, wp, lp);
}

// Where a click at x (or y) lands in the range.
int PosAt(HWND h, RangeState* st, LPARAM lp, bool vert) {
  RECT rc;
  GetClientRect(h, &rc);
  // Leaves out the one-pixel frame on each side, as PaintBar does, and stays at least 1 for the
  // division.
  int len = std::max(1, int(vert ? rc.bottom : rc.right) - 2);
  int at = (vert ? GET_Y_LPARAM(lp) : GET_X_LPARAM(lp)) - 1;
  // The inverse of PaintBar's scaling: with the range 0 to 100 and a client width of 202, a click
  // at x = 51 gives at = 50 and the position 25. A drag beyond either end is clamped.
  return st->Clamp(st->min + int(int64_t(at) * (st->max - st->min) / len));
}

LRESULT SliderProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = State<RangeState>(h, msg);
  if (!st) return DefWindowProcW(h, msg, wp, lp);
  bool vert = (GetWindowLongW(h, GWL_STYLE) & TBS_VERT) != 0;
  // The path for moves made by the user. An unchanged position sends nothing, so a drag within one
  // step stays quiet, but TB_ENDTRACK passes regardless. The message has only 16 bits for the
  // position, so parents with larger ranges need TBM_GETPOS.
  auto moved = [&](int pos, UINT code) {
    pos = st->Clamp(pos);
    if (pos == st->pos && code != TB_ENDTRACK) return;
    st->pos = pos;
    InvalidateRect(h, nullptr, FALSE);
    if (HWND p = GetParent(h))
      SendMessageW(p, vert ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos),
                   reinterpret_cast<LPARAM>(h));
  };
  switch (msg) {
    case TBM_GETPOS:
      return st->pos;
    case TBM_SETPOS:
      // A position set by the program is stored without telling the parent, which keeps a handler
      // that sets it from calling itself.
      st->pos = st->Clamp(int(lp));
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case TBM_SETRANGE:
      st->min = LOWORD(lp), st->max = HIWORD(lp), st->pos = st->Clamp(st->pos);
      return 0;
    case TBM_SETRANGEMIN:
      st->min = int(lp), st->pos = st->Clamp(st->pos);
      return 0;
    case TBM_SETRANGEMAX:
      st->max = int(lp), st->pos = st->Clamp(st->pos);
      return 0;
    case TBM_GETRANGEMIN:
      return st->min;
    case TBM_GETRANGEMAX:
      return st->max;
    case TBM_SETPAGESIZE:
      return std::exchange(st->page, UINT(lp));
    case WM_LBUTTONDOWN:
      SetFocus(h);
      SetCapture(h);
      st->dragging = true;
      moved(PosAt(h, st, lp, vert), TB_THUMBTRACK);
      return 0;
    case WM_MOUSEMOVE:
      if (st->dragging) moved(PosAt(h, st, lp, vert), TB_THUMBTRACK);
      return 0;
    case WM_LBUTTONUP:
      if (!st->dragging) return 0;
      st->dragging = false;
      ReleaseCapture();
      moved(st->pos, TB_THUMBPOSITION);
      moved(st->pos, TB_ENDTRACK);
      return 0;
    case WM_KEYDOWN: {
      // Left and up lower the position, right and down raise it. Page keys move by the page size,
      // or by 1 while that is still 0.
      int step = wp == VK_LEFT || wp == VK_UP ? -1 : wp == VK_RIGHT || wp == VK_DOWN ? 1 : 0;
      if (wp == VK_PRIOR || wp == VK_NEXT)
        step = (wp == VK_PRIOR ? -1 : 1) * int(std::max(1u, st->page));
      if (wp == VK_HOME) return moved(st->min, TB_TOP), 0;
      if (wp == VK_END) return moved(st->max, TB_BOTTOM), 0;
      if (step) moved(st->pos + step, step > 0 ? TB_LINEDOWN : TB_LINEUP);
      return 0;
    }
    case WM_PAINT:
      return Painted(h, [&](HDC dc) { PaintBar(h, st, dc, true); });
  }
  return Common(h, st, msg, wp, lp);
}

struct ScrollBarState : Base {
  ScrollState s;
};

// The control's side of a press: its client area is the bar, its parent
// hears of the scrolling. The state is looked up each time: the parent may
// destroy the control while it is pressed.
struct ControlBarHost : ScrollBarHost {
  HWND h;
  bool vert;
  // Null once State has cleared the slot at WM_NCDESTROY, so each use tests it afresh.
  ScrollBarState* St() const { return reinterpret_cast<ScrollBarState*>(GetWindowLongPtrW(h, 0)); }
  RECT BarOnScreen() override {
    RECT r;
    GetClientRect(h, &r);
    // Maps the rectangle as two points, its corners, from client to screen coordinates.
    MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  ScrollState State() override { return St() ? St()->s : ScrollState{}; }
  void SetTracking(bool on, int pos) override {
    if (!St()) return;
    St()->s.tracking = on, St()->s.trackPos = pos;
    InvalidateRect(h, nullptr, FALSE);
    // Paints now, since WM_PAINT otherwise waits until the queue has nothing else and the thumb
    // would lag behind the pointer.
    UpdateWindow(h);
  }
  void Send(UINT code, int pos) override {
    // The position has only the high word of WPARAM: 70000 would arrive as 4464.
    if (HWND p = GetParent(h))
      SendMessageW(p, vert ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos),
                   reinterpret_cast<LPARAM>(h));
  }
};

LRESULT ScrollBarProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = State<ScrollBarState>(h, msg);
  if (!st) return DefWindowProcW(h, msg, wp, lp);
  bool vert = (GetWindowLongW(h, GWL_STYLE) & SBS_VERT) != 0;
  auto set = [&](UINT mask, int a, int b, BOOL redraw) {
    // One value fills both nMin and nPos; the mask says which of them is meant.
    SCROLLINFO si{sizeof si, mask, a, b, 0, a, 0};
    st->s.Apply(si);
    if (redraw) InvalidateRect(h, nullptr, FALSE);
  };
  switch (msg) {
    case SBM_SETPOS: {
      int old = st->s.pos;
      set(SIF_POS, int(wp), 0, BOOL(lp));
      return old;
    }
    case SBM_GETPOS:
      return st->s.pos;
    case SBM_SETRANGE:
      set(SIF_RANGE, int(wp), int(lp), FALSE);
      return 0;
    case SBM_GETRANGE:
      if (wp) *reinterpret_cast<int*>(wp) = st->s.min;
      if (lp) *reinterpret_cast<int*>(lp) = st->s.max;
      return 0;
    case SBM_SETSCROLLINFO: {
      auto* si = reinterpret_cast<SCROLLINFO*>(lp);
      if (!si) return 0;
      st->s.Apply(*si);
      if (wp) InvalidateRect(h, nullptr, FALSE);
      return st->s.pos;
    }
    case SBM_GETSCROLLINFO: {
      auto* si = reinterpret_cast<SCROLLINFO*>(lp);
      if (!si) return FALSE;
      st->s.Read(si);
      return TRUE;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      ControlBarHost host;
      host.h = h, host.vert = vert;
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      // The press is given in screen coordinates, the same ones BarOnScreen reports.
      ClientToScreen(h, &pt);
      // The parent may destroy the control during this call, so st must not be used after it.
      TrackScrollBar(h, vert, pt, host);
      return 0;
    }
    case WM_PAINT:
      return Painted(h, [&](HDC dc) {
        RECT rc;
        GetClientRect(h, &rc);
        PaintScrollBar(dc, rc, vert, st->s, IsWindowEnabled(h));
      });
  }
  return Common(h, st, msg, wp, lp);
}

}  // namespace

std::wstring TextOf(HWND h) {
  int n = GetWindowTextLengthW(h);
  std::wstring s(size_t(n) + 1, L'\0');
  // Cut to the count actually copied, which drops the terminator and allows for
  // GetWindowTextLengthW reporting more than the text has.
  s.resize(size_t(GetWindowTextW(h, s.data(), n + 1)));
  return s;
}

LRESULT Common(HWND h, Base* st, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETFONT:
      // The font stays the sender's: it is neither copied nor deleted here and must outlive its
      // use by the control. Null makes FontOr fall back to the stock font.
      st->font = reinterpret_cast<HFONT>(wp);
      if (lp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(st->font);
    case WM_ENABLE:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased, which avoids a flash before WM_PAINT fills it.
      return 1;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

void Register(std::vector<ClassSpec>* out) {
  out->push_back({L"STATIC", StaticProc, 0});
  out->push_back({L"BUTTON", ButtonProc, CS_DBLCLKS});
  out->push_back({L"SCROLLBAR", ScrollBarProc, CS_DBLCLKS});
  out->push_back({PROGRESS_CLASSW, ProgressProc, 0});
  out->push_back({TRACKBAR_CLASSW, SliderProc, 0});
  RegisterEdit(out);
  RegisterRichEdit(out);
  RegisterLists(out);
}

}  // namespace winui::controls

namespace winui::controls {

std::vector<HWND> GroupOf(HWND h) {
  HWND p = GetParent(h);
  if (!p) return {};
  std::vector<HWND> sibs;
  // The enumeration also descends into grandchildren, which are filtered out afterwards by their
  // parent.
  EnumChildWindows(
      p,
      [](HWND c, LPARAM l) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(l)->push_back(c);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&sibs));
  // Children come in z-order, which for siblings is their creation (and tab) order.
  std::erase_if(sibs, [p](HWND c) { return GetParent(c) != p; });
  auto me = std::find(sibs.begin(), sibs.end(), h);
  if (me == sibs.end()) return {};
  // Walks back to the nearest WS_GROUP window, or to the first sibling if there is none, then
  // forward to just before the next one. For A (WS_GROUP), B, C, D (WS_GROUP), asking with C gives
  // A, B, C, and asking with D starts at D itself.
  auto first = me;
  while (first != sibs.begin() && !(GetWindowLongW(*first, GWL_STYLE) & WS_GROUP)) --first;
  auto last = first + 1;
  while (last != sibs.end() && !(GetWindowLongW(*last, GWL_STYLE) & WS_GROUP)) ++last;
  return {first, last};
}

}  // namespace winui::controls
