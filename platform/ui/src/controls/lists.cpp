// LISTBOX, COMBOBOX (a drop-down list chosen with the keys and the wheel)
// and the report list view's basics.
#include <algorithm>
#include <cwchar>
#include <utility>

#include "controls/controls_internal.h"

namespace winui::controls {
namespace {

struct Item {
  std::wstring text;
  LPARAM data = 0;
};

struct ListState : Base {
  std::vector<Item> items;
  // -1 means no selection. ListMessage shifts the index on inserts and deletes so that it stays
  // with the same item.
  int sel = -1;
  int top = 0;
  bool bar = false;  // created with WS_VSCROLL: the bar comes and goes with the need
  // The cast to int comes first so that a -1 passed as WPARAM is refused rather than read as a
  // huge index.
  bool Valid(WPARAM i) const { return int(i) >= 0 && size_t(i) < items.size(); }
};

// Painting, click positions and page sizes are all worked out from this height, in list boxes,
// drop lists and list views alike.
constexpr int kItemHeight = 16;

// The messages list boxes and combo boxes share, with their own numbers.
struct ListMsgs {
  // The two tables below fill these fields by position, so a field added or moved here must be
  // added or moved in both.
  UINT add, insert, del, reset, setSel, getSel, getText, getTextLen, count, getData, setData;
  UINT selChange;
};
constexpr ListMsgs kListBox{LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT,
                            LB_SETCURSEL, LB_GETCURSEL,    LB_GETTEXT,      LB_GETTEXTLEN,
                            LB_GETCOUNT,  LB_GETITEMDATA,  LB_SETITEMDATA,  LBN_SELCHANGE};
constexpr ListMsgs kComboBox{CB_ADDSTRING, CB_INSERTSTRING, CB_DELETESTRING, CB_RESETCONTENT,
                             CB_SETCURSEL, CB_GETCURSEL,    CB_GETLBTEXT,    CB_GETLBTEXTLEN,
                             CB_GETCOUNT,  CB_GETITEMDATA,  CB_SETITEMDATA,  CBN_SELCHANGE};

// Answers the shared messages; false when `msg` is not one of them.
bool ListMessage(HWND h, ListState* st, const ListMsgs& m, bool sorted, UINT msg, WPARAM wp,
                 LPARAM lp, LRESULT* r) {
  auto text = [lp] { return std::wstring(lp ? reinterpret_cast<LPCWSTR>(lp) : L""); };
  if (msg == m.add || msg == m.insert) {
    size_t at = st->items.size();
    // A negative index keeps the end position, and one past the end is cut back to it: with 3
    // items, both -1 and 10 insert at 3.
    if (msg == m.insert && int(wp) >= 0) at = std::min(size_t(wp), st->items.size());
    // The upper bound puts a new text after the equal ones already there. The search relies on the
    // items being in ascending order, compared with case. Only the add message sorts; an insert
    // goes where it is told.
    if (msg == m.add && sorted)
      at =
          size_t(std::upper_bound(st->items.begin(), st->items.end(), text(),
                                  [](const std::wstring& s, const Item& i) { return s < i.text; }) -
                 st->items.begin());
    st->items.insert(st->items.begin() + ptrdiff_t(at), Item{text(), 0});
    // An insert at or above the selected row pushes that row down: with row 2 selected, inserting
    // at 2 moves the selection to 3. A selection of -1 is below any position and stays as it is.
    if (st->sel >= int(at)) ++st->sel;
    *r = LRESULT(at);
  } else if (msg == m.del) {
    // The comma expression stores -1 as the answer and returns true, meaning the message was
    // handled, though it failed.
    if (!st->Valid(wp)) return *r = -1, true;
    st->items.erase(st->items.begin() + ptrdiff_t(wp));
    // Deleting the selected row clears the selection, and the next test then cannot match because
    // -1 is below any valid index. With row 4 selected, deleting row 1 leaves 3.
    if (st->sel == int(wp)) st->sel = -1;
    if (st->sel > int(wp)) --st->sel;
    *r = LRESULT(st->items.size());
  } else if (msg == m.reset) {
    st->items.clear();
    st->sel = -1;
    st->top = 0;
    *r = 0;
  } else if (msg == m.setSel) {
    // Any index out of range, -1 included, clears the selection. No notification is sent from
    // here; those come from Choose and from the list box's own mouse and key handling.
    st->sel = st->Valid(wp) ? int(wp) : -1;
    *r = st->sel == int(wp) ? LRESULT(wp) : -1;
  } else if (msg == m.getSel) {
    *r = st->sel;
  } else if (msg == m.getText) {
    // The message carries no buffer size. The caller must provide room for the text and its
    // terminator, and can ask for the length first with the matching length message.
    if (!st->Valid(wp) || !lp) return *r = -1, true;
    const std::wstring& s = st->items[wp].text;
    std::copy(s.begin(), s.end(), reinterpret_cast<LPWSTR>(lp));
    reinterpret_cast<LPWSTR>(lp)[s.size()] = 0;
    *r = LRESULT(s.size());
  } else if (msg == m.getTextLen) {
    *r = st->Valid(wp) ? LRESULT(st->items[wp].text.size()) : -1;
  } else if (msg == m.count) {
    *r = LRESULT(st->items.size());
  } else if (msg == m.getData) {
    *r = st->Valid(wp) ? st->items[wp].data : -1;
  } else if (msg == m.setData) {
    if (!st->Valid(wp)) return *r = -1, true;
    st->items[wp].data = lp;
    *r = 0;
  } else {
    // The answer is left untouched here, and the window procedure goes on to its own messages.
    return false;
  }
  InvalidateRect(h, nullptr, FALSE);
  return true;
}

void Choose(HWND h, ListState* st, int i, UINT notify) {
  i = std::clamp(i, 0, int(st->items.size()) - 1);
  // Moving past an end lands on the row already chosen and stops here without a notification: with
  // 5 rows and row 4 chosen, a request for 5 becomes 4.
  if (i == st->sel || st->items.empty()) return;
  st->sel = i;
  InvalidateRect(h, nullptr, FALSE);
  // The new index is stored before this call, so a handler that asks for the selection gets the
  // new row.
  Notify(h, notify);
}

void PaintRows(HWND, ListState* st, HDC dc, RECT rc, int first, int rows) {
  HGDIOBJ old = SelectObject(dc, FontOr(st->font));
  SetBkMode(dc, TRANSPARENT);
  for (int i = 0; i < rows && first + i < int(st->items.size()); ++i) {
    int idx = first + i;
    // The one-pixel inset leaves room for the frame. With rc.top at 0, the third row shown (i = 2)
    // runs from 33 to 49.
    RECT row{rc.left + 1, rc.top + 1 + i * kItemHeight, rc.right - 1,
             rc.top + 1 + (i + 1) * kItemHeight};
    bool sel = idx == st->sel;
    if (sel) Fill(dc, row, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT tr = row;
    tr.left += 2;
    DrawTextW(dc, st->items[size_t(idx)].text.c_str(), -1, &tr,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
  // The earlier font goes back into the device context before the caller ends painting, so the
  // control's font does not stay selected in it.
  SelectObject(dc, old);
}

int RowsIn(HWND h) {
  RECT rc;
  GetClientRect(h, &rc);
  // Two pixels go to the frame, so a client height of 130 gives 128 / 16 = 8 rows. The minimum of
  // 1 keeps paging and the scroll limits meaningful in a very small window.
  return std::max(1, int(rc.bottom - 2) / kItemHeight);
}

// A list box with WS_VSCROLL shows its rows on the window's bar, which goes
// away while every row fits.
void SyncBar(HWND h, ListState* st) {
  int rows = RowsIn(h);
  // The view stops where the last page is full: 20 items with 8 rows allow a top of 0 to 12. This
  // comes before the test for a bar because lists without one scroll by wheel and keys too.
  st->top = std::clamp(st->top, 0, std::max(0, int(st->items.size()) - rows));
  if (!st->bar) return;
  // The range counts items and the page counts visible rows, so the thumb's furthest position
  // agrees with the limit on top: for 20 items and 8 rows, 19 - 8 + 1 = 12.
  SCROLLINFO si{sizeof si,  SIF_RANGE | SIF_PAGE | SIF_POS,
                0,          std::max(0, int(st->items.size()) - 1),
                UINT(rows), st->top,
                0};
  SetScrollInfo(h, SB_VERT, &si, TRUE);
}

LRESULT ListBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = State<ListState>(h, msg);
  if (!st) return DefWindowProcW(h, msg, wp, lp);
  DWORD style = DWORD(GetWindowLongW(h, GWL_STYLE));
  LRESULT r = 0;
  // The shared messages go first. As they may have changed the number of items, the top row and
  // the bar are brought up to date before the answer is returned.
  if (ListMessage(h, st, kListBox, style & LBS_SORT, msg, wp, lp, &r)) {
    SyncBar(h, st);
    return r;
  }
  RECT rc;
  GetClientRect(h, &rc);
  int rows = RowsIn(h);
  // Without LBS_NOTIFY the parent hears nothing. The drop list is created without that style, so
  // it stays silent and its combo box does the notifying.
  auto notify = [&](UINT code) {
    if (style & LBS_NOTIFY) Notify(h, code);
  };
  switch (msg) {
    case LB_GETITEMHEIGHT:
      return kItemHeight;
    case LB_FINDSTRINGEXACT: {
      std::wstring s = lp ? reinterpret_cast<LPCWSTR>(lp) : L"";
      for (size_t k = 0; k < st->items.size(); ++k) {
        // The search starts after the given row and wraps round, ending with that row itself: with
        // 4 items and a start of 2 the order is 3, 0, 1, 2. A start of -1 begins at row 0. Case is
        // ignored.
        size_t i = (size_t(int(wp) + 1) + k) % st->items.size();
        if (wcscasecmp(st->items[i].text.c_str(), s.c_str()) == 0) return LRESULT(i);
      }
      return LB_ERR;
    }
    case WM_GETDLGCODE:
      // Asking for the arrows keeps a dialog from using them to move the focus to another control.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      // One pixel is taken off for the frame. With top at 5, a click at y = 40 gives 39 / 16 = 2,
      // which is row 7.
      int i = st->top + (GET_Y_LPARAM(lp) - 1) / kItemHeight;
      if (i >= 0 && i < int(st->items.size()) && i != st->sel) {
        st->sel = i;
        InvalidateRect(h, nullptr, FALSE);
        notify(LBN_SELCHANGE);
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      notify(LBN_DBLCLK);
      return 0;
    case WM_KEYDOWN: {
      // Other keys leave the target equal to the selection and do nothing. With nothing selected,
      // Down gives 0, and Up gives -2, which is clamped to 0.
      int to = wp == VK_UP     ? st->sel - 1
               : wp == VK_DOWN ? st->sel + 1
               : wp == VK_HOME ? 0
               : wp == VK_END  ? int(st->items.size()) - 1
                               : st->sel;
      if (to != st->sel && !st->items.empty()) {
        st->sel = std::clamp(to, 0, int(st->items.size()) - 1);
        // Scrolls just far enough to show the selection. With 8 rows shown from 0, moving to row 8
        // makes the lower limit 1, so top becomes 1; a selection above the view becomes the top
        // row.
        st->top = std::clamp(st->top, std::max(0, st->sel - rows + 1), st->sel);
        SyncBar(h, st);
        InvalidateRect(h, nullptr, FALSE);
        notify(LBN_SELCHANGE);
      }
      return 0;
    }
    case WM_MOUSEWHEEL:
      // A full notch moves three rows, upwards for a positive delta. Overshoot at either end is
      // cut back by SyncBar.
      st->top -= GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA * 3;
      SyncBar(h, st);
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_VSCROLL: {
      // These cases move top without checking limits, so the SyncBar call after the switch must
      // stay: it clamps top and moves the thumb to match.
      switch (LOWORD(wp)) {
        case SB_LINEUP:
          --st->top;
          break;
        case SB_LINEDOWN:
          ++st->top;
          break;
        case SB_PAGEUP:
          st->top -= rows;
          break;
        case SB_PAGEDOWN:
          st->top += rows;
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          st->top = int(short(HIWORD(wp)));
          break;
      }
      SyncBar(h, st);
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    }
    case WM_CREATE:
      // Remembered once at creation, because hiding the bar can clear WS_VSCROLL from the window's
      // style, and a later read would no longer tell whether a bar was asked for.
      st->bar = (style & WS_VSCROLL) != 0;
      SyncBar(h, st);
      break;
    case WM_SIZE:
      SyncBar(h, st);
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      FillRect(dc, &rc, CtlColor(h, dc, WM_CTLCOLORLISTBOX, COLOR_WINDOW));
      PaintRows(h, st, dc, rc, st->top, rows);
      Frame(dc, rc, GetSysColor(COLOR_BTNSHADOW));
      EndPaint(h, &ps);
      return 0;
    }
  }
  return Common(h, st, msg, wp, lp);
}

// The combo box keeps its own items and selection. The drop list is a second window with a copy of
// the texts, filled when it opens and destroyed when it closes.
struct ComboState : ListState {
  bool dropped = false;
  HWND drop = nullptr;  // the list shown under the box while dropped
};

// The drop list tells its combo box which row was clicked.
constexpr UINT kComboPick = WM_USER + 0x3F00;
// Upper limit on the height of the drop list; a shorter list gets a smaller window.
constexpr int kDropRows = 8;

// The drop list: a list box that never takes the focus (the combo box keeps
// the keys) and hands a click to its combo box, which closes it after.
LRESULT ComboListProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_LBUTTONDOWN || msg == WM_MOUSEACTIVATE) {
    auto* st = reinterpret_cast<ListState*>(GetWindowLongPtrW(h, 0));
    // The owner of a pop-up is the top-level window; the box is kept apart.
    auto combo = reinterpret_cast<HWND>(GetWindowLongPtrW(h, GWLP_USERDATA));
    // MA_NOACTIVATE lets the click through without activating the pop-up. Were the combo box to
    // lose the focus at this point, its WM_KILLFOCUS would close the list before the row was
    // picked.
    if (msg == WM_MOUSEACTIVATE || !st) return MA_NOACTIVATE;
    int i = st->top + (GET_Y_LPARAM(lp) - 1) / kItemHeight;
    if (combo && i >= 0 && i < int(st->items.size())) {
      // The pick is sent, so the choice is complete before the list goes. The close is posted,
      // because it destroys this very window and must wait until this procedure has returned.
      SendMessageW(combo, kComboPick, WPARAM(i), 0);
      PostMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
    }
    return 0;
  }
  return ListBoxProc(h, msg, wp, lp);
}

void OpenDropList(HWND h, ComboState* st) {
  RECT wr;
  GetWindowRect(h, &wr);
  // Three items give a window 3 * 16 + 2 = 50 pixels high, and twenty give 8 * 16 + 2 = 130, the 2
  // being the frame. An empty list still gets one row of height.
  int rows = std::clamp(int(st->items.size()), 1, kDropRows);
  st->drop = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"ComboLBox", L"",
                             WS_POPUP, wr.left, wr.bottom, wr.right - wr.left,
                             rows * kItemHeight + 2, h, nullptr, nullptr, nullptr);
  // On failure drop stays null, which the code that updates or closes the list tests for.
  if (!st->drop) return;
  // Clicks are passed to the window stored here, so it has to be set before the list is shown.
  SetWindowLongPtrW(st->drop, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(h));
  SendMessageW(st->drop, WM_SETFONT, reinterpret_cast<WPARAM>(st->font), FALSE);
  // The list has no LBS_SORT, so the texts keep the combo box's order and a row number means the
  // same item in both windows.
  for (const auto& it : st->items)
    SendMessageW(st->drop, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(it.text.c_str()));
  SendMessageW(st->drop, LB_SETCURSEL, WPARAM(st->sel), 0);
  ShowWindow(st->drop, SW_SHOWNOACTIVATE);
}

void CloseDropList(ComboState* st) {
  // The handle is cleared before the window is destroyed, so a nested call finds null and does
  // nothing. The IsWindow test covers a pop-up that has already been destroyed along with its
  // owner.
  if (HWND d = std::exchange(st->drop, nullptr); d && IsWindow(d)) DestroyWindow(d);
}

LRESULT ComboProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    // Scroll bars asked of a combo box are its list's: the box shows none.
    DWORD style = DWORD(GetWindowLongW(h, GWL_STYLE));
    if (style & (WS_VSCROLL | WS_HSCROLL))
      SetWindowLongW(h, GWL_STYLE, LONG(style & ~(WS_VSCROLL | WS_HSCROLL)));
  }
  auto* st = State<ComboState>(h, msg);
  if (!st) return DefWindowProcW(h, msg, wp, lp);
  LRESULT r = 0;
  if (ListMessage(h, st, kComboBox, false, msg, wp, lp, &r)) {
    // The window text follows the selection. It is stored through DefWindowProcW directly, which
    // avoids a trip back through this procedure. No selection gives an empty text.
    if (msg == CB_SETCURSEL || msg == CB_RESETCONTENT) {
      std::wstring t = st->sel >= 0 ? st->items[size_t(st->sel)].text : L"";
      DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
    }
    return r;
  }
  auto choose = [&](int i) {
    // Choose returns nothing, so comparing the index before and after tells whether the row
    // changed. A step past an end or a pick of the current row leaves the text and the drop list
    // alone.
    int before = st->sel;
    Choose(h, st, i, CBN_SELCHANGE);
    if (st->sel != before) {
      std::wstring t = st->items[size_t(st->sel)].text;
      DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
      if (st->drop) SendMessageW(st->drop, LB_SETCURSEL, WPARAM(st->sel), 0);
    }
  };
  switch (msg) {
    case CB_SHOWDROPDOWN:
      // Acts on a real change only. Closing is asked for on a pick, on Return or Escape and on
      // loss of focus, and these can follow one another; the parent still gets a single
      // CBN_CLOSEUP.
      if (st->dropped != (wp != 0)) {
        // Set before the notification, so a handler that asks for the dropped state gets the new
        // one, and a repeated request from it ends at the test above.
        st->dropped = wp != 0;
        Notify(h, st->dropped ? CBN_DROPDOWN : CBN_CLOSEUP);
        // The parent may have changed the rows on CBN_DROPDOWN.
        if (st->dropped)
          OpenDropList(h, st);
        else
          CloseDropList(st);
      }
      return TRUE;
    case kComboPick:
      choose(int(wp));
      return 0;
    case WM_DESTROY:
      // Goes straight to the helper: the pop-up is removed without a CBN_CLOSEUP while the box is
      // being destroyed.
      CloseDropList(st);
      break;
    case CB_GETDROPPEDSTATE:
      return st->dropped;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
      SetFocus(h);
      SendMessageW(h, CB_SHOWDROPDOWN, !st->dropped, 0);
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_UP) choose(st->sel - 1);
      if (wp == VK_DOWN) choose(st->sel + 1);
      if (wp == VK_RETURN || wp == VK_ESCAPE) SendMessageW(h, CB_SHOWDROPDOWN, FALSE, 0);
      return 0;
    case WM_MOUSEWHEEL:
      // One notch moves one row, not three as in the lists, because here the wheel changes the
      // choice itself.
      choose(st->sel - GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA);
      return 0;
    case WM_KILLFOCUS:
      // Opening the list does not lead here, since it is created and shown without activation and
      // the focus stays on the box.
      SendMessageW(h, CB_SHOWDROPDOWN, FALSE, 0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT rc;
      GetClientRect(h, &rc);
      FillRect(dc, &rc, CtlColor(h, dc, WM_CTLCOLOREDIT, COLOR_WINDOW));
      HGDIOBJ old = SelectObject(dc, FontOr(st->font));
      SetBkMode(dc, TRANSPARENT);
      // The right-hand 16 pixels belong to the arrow button drawn below, so the text stops short
      // of them.
      RECT tr{3, 0, rc.right - 16, rc.bottom};
      std::wstring t = st->sel >= 0 ? st->items[size_t(st->sel)].text : L"";
      DrawTextW(dc, t.c_str(), int(t.size()), &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      RECT arrow{rc.right - 16, 0, rc.right, rc.bottom};
      Fill(dc, arrow, GetSysColor(COLOR_BTNFACE));
      // The drop-down mark: a small triangle pointing down.
      int cx = (arrow.left + arrow.right) / 2, cy = (arrow.top + arrow.bottom) / 2 - 2;
      // Each line is one pixel high and loses a pixel at both ends, giving widths of 7, 5, 3 and
      // 1.
      for (int i = 0; i < 4; ++i)
        Fill(dc, RECT{cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1}, GetSysColor(COLOR_BTNTEXT));
      Frame(dc, rc, GetSysColor(COLOR_BTNSHADOW));
      SelectObject(dc, old);
      EndPaint(h, &ps);
      return 0;
    }
  }
  return Common(h, st, msg, wp, lp);
}

// ---- list view ----

struct Row {
  // Indexed by subitem, with the item's own text at 0. A row may hold fewer cells than there are
  // columns; the others read and paint as empty.
  std::vector<std::wstring> cells;
  LPARAM data = 0;
  UINT state = 0;
};

struct ListViewState : Base {
  std::vector<std::pair<std::wstring, int>> columns;  // text, width
  std::vector<Row> rows;
  int top = 0;  // the first row shown
  bool Valid(WPARAM i) const { return int(i) >= 0 && size_t(i) < rows.size(); }
};

void NotifyItemChanged(HWND h, int item, UINT oldState, UINT newState) {
  NMLISTVIEW nm{};
  nm.hdr = NMHDR{h, UINT_PTR(GetDlgCtrlID(h)), UINT(LVN_ITEMCHANGED)};
  nm.iItem = item;
  nm.uOldState = oldState;
  nm.uNewState = newState;
  nm.uChanged = LVIF_STATE;
  if (HWND p = GetParent(h))
    SendMessageW(p, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

// Changes the bits named in mask and keeps the rest. A negative item means every row. With focused
// and selected both on, a mask of LVIS_SELECTED and a state of 0 leaves just the focus.
void SetState(HWND h, ListViewState* st, int item, UINT state, UINT mask) {
  bool single = GetWindowLongW(h, GWL_STYLE) & LVS_SINGLESEL;
  // Rows are visited from first to last, and each change is reported as it is made. In a
  // single-selection list, selecting row 1 while row 4 is selected reports the gain on 1 before
  // the loss on 4.
  for (size_t i = 0; i < st->rows.size(); ++i) {
    bool target = item < 0 || int(i) == item;
    UINT old = st->rows[i].state;
    UINT now = target ? (old & ~mask) | (state & mask) : old;
    // One selected row at most where the style asks for it.
    if (!target && single && (mask & LVIS_SELECTED) && (state & LVIS_SELECTED))
      now &= ~LVIS_SELECTED;
    // Rows that keep their state send nothing. For the others the new state is stored first, so
    // the parent's handler already reads it.
    if (now != old) {
      st->rows[i].state = now;
      NotifyItemChanged(h, int(i), old, now);
    }
  }
  InvalidateRect(h, nullptr, FALSE);
}

int HeaderHeight(HWND h) {
  // A header takes 16 + 2 = 18 pixels. Painting, hit testing, item rectangles and the page size
  // all start from this value and have to agree on it.
  return (GetWindowLongW(h, GWL_STYLE) & LVS_NOCOLUMNHEADER) ? 0 : kItemHeight + 2;
}

// Whole rows below the header.
int RowsPerPage(HWND h) {
  RECT rc;
  GetClientRect(h, &rc);
  // With a header and a client height of 200 this gives 182 / 16 = 11 rows. A partly visible row
  // is not counted, and the result is at least 1.
  return std::max(1, (int(rc.bottom) - HeaderHeight(h)) / kItemHeight);
}

// The first row shown, kept so that the last page is full.
void ScrollTo(HWND h, ListViewState* st, int top) {
  // With 30 rows and 11 to a page the last possible top is 19. When all rows fit, the limit is 0.
  int to = std::clamp(top, 0, std::max(0, int(st->rows.size()) - RowsPerPage(h)));
  // An unchanged top means no repaint from here, so a caller that has altered the rows must
  // invalidate the window itself.
  if (to == st->top) return;
  st->top = to;
  InvalidateRect(h, nullptr, FALSE);
}

LRESULT ListViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = State<ListViewState>(h, msg);
  if (!st) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case LVM_GETTOPINDEX:
      return st->top;
    case LVM_GETCOUNTPERPAGE:
      return RowsPerPage(h);
    case LVM_SCROLL:
      // The distance comes in pixels and is turned into whole rows: 48 moves three, and anything
      // under 16 moves none. The horizontal distance in wp is not used.
      ScrollTo(h, st, st->top + int(lp) / kItemHeight);
      return TRUE;
    case WM_MOUSEWHEEL:
      ScrollTo(h, st, st->top - GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA * 3);
      return 0;
    case WM_SIZE:
      // A taller window could leave blank space under the last row; passing the current top again
      // pulls the view back to a full last page.
      ScrollTo(h, st, st->top);
      break;
    case LVM_INSERTCOLUMNW: {
      auto* c = reinterpret_cast<LVCOLUMNW*>(lp);
      if (!c) return -1;
      size_t at = std::min(size_t(std::max<WPARAM>(wp, 0)), st->columns.size());
      // Parts that the mask does not announce get defaults: an empty title and a width of 100
      // pixels.
      st->columns.insert(st->columns.begin() + ptrdiff_t(at),
                         {(c->mask & LVCF_TEXT) && c->pszText ? c->pszText : L"",
                          (c->mask & LVCF_WIDTH) ? c->cx : 100});
      InvalidateRect(h, nullptr, FALSE);
      return LRESULT(at);
    }
    case LVM_INSERTITEMW: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      // A row is created by its first cell; the other subitems are filled in afterwards by the set
      // messages.
      if (!it || it->iSubItem != 0) return -1;
      // An index past the end appends and a negative one goes to the front, so the returned
      // position can differ from the one asked for.
      size_t at = std::min(size_t(std::max(it->iItem, 0)), st->rows.size());
      Row row;
      row.cells.push_back((it->mask & LVIF_TEXT) && it->pszText ? it->pszText : L"");
      if (it->mask & LVIF_PARAM) row.data = it->lParam;
      if (it->mask & LVIF_STATE) row.state = it->state & it->stateMask;
      st->rows.insert(st->rows.begin() + ptrdiff_t(at), std::move(row));
      InvalidateRect(h, nullptr, FALSE);
      return LRESULT(at);
    }
    case LVM_SETITEMTEXTW:
    case LVM_SETITEMW: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      // The text message carries the row in wp and the item message carries it in the structure. A
      // missing structure gives -1 and is refused below.
      int idx = msg == LVM_SETITEMTEXTW ? int(wp) : (it ? it->iItem : -1);
      // The limit of 255 on the subitem also bounds how far the resize below can grow a row.
      if (!it || !st->Valid(WPARAM(idx)) || it->iSubItem < 0 || it->iSubItem > 255) return FALSE;
      Row& row = st->rows[size_t(idx)];
      if (msg == LVM_SETITEMTEXTW || (it->mask & LVIF_TEXT)) {
        // Cells are added on demand: writing subitem 3 of a row with one cell makes four, with 1
        // and 2 left empty.
        if (row.cells.size() <= size_t(it->iSubItem)) row.cells.resize(size_t(it->iSubItem) + 1);
        row.cells[size_t(it->iSubItem)] = it->pszText ? it->pszText : L"";
      }
      if (msg == LVM_SETITEMW && (it->mask & LVIF_PARAM)) row.data = it->lParam;
      // Goes through SetState for the notifications and the single-selection rule. It comes last
      // because the parent's handler may change the rows, after which the reference held in row
      // might no longer be valid.
      if (msg == LVM_SETITEMW && (it->mask & LVIF_STATE))
        SetState(h, st, idx, it->state, it->stateMask);
      InvalidateRect(h, nullptr, FALSE);
      return TRUE;
    }
    case LVM_GETITEMTEXTW:
    case LVM_GETITEMW: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      int idx = msg == LVM_GETITEMTEXTW ? int(wp) : (it ? it->iItem : -1);
      if (!it || !st->Valid(WPARAM(idx))) return msg == LVM_GETITEMTEXTW ? 0 : FALSE;
      const Row& row = st->rows[size_t(idx)];
      std::wstring s = size_t(it->iSubItem) < row.cells.size() && it->iSubItem >= 0
                           ? row.cells[size_t(it->iSubItem)]
                           : L"";
      size_t n = 0;
      if ((msg == LVM_GETITEMTEXTW || (it->mask & LVIF_TEXT)) && it->pszText &&
          it->cchTextMax > 0) {
        // One place is kept for the terminator: a buffer of 4 receives "abc" from "abcdef", and
        // the text message then returns 3.
        n = std::min(s.size(), size_t(it->cchTextMax - 1));
        std::copy_n(s.begin(), n, it->pszText);
        it->pszText[n] = 0;
      }
      if (msg == LVM_GETITEMTEXTW) return LRESULT(n);
      if (it->mask & LVIF_PARAM) it->lParam = row.data;
      if (it->mask & LVIF_STATE) it->state = row.state & it->stateMask;
      return TRUE;
    }
    case LVM_GETITEMCOUNT:
      return LRESULT(st->rows.size());
    case LVM_DELETEITEM:
      if (!st->Valid(wp)) return FALSE;
      st->rows.erase(st->rows.begin() + ptrdiff_t(wp));
      ScrollTo(h, st, st->top);  // fewer rows may pull the view up
      // Needed even after ScrollTo, which skips its repaint when the top row has not moved.
      InvalidateRect(h, nullptr, FALSE);
      return TRUE;
    case LVM_DELETEALLITEMS:
      st->rows.clear();
      st->top = 0;
      InvalidateRect(h, nullptr, FALSE);
      return TRUE;
    case LVM_GETNEXTITEM: {
      // With neither flag given, the next row of any state matches. With both, a row has to be
      // selected and focused.
      UINT want = UINT(LOWORD(lp)) & (LVNI_SELECTED | LVNI_FOCUSED);
      // The search begins after the given row, so -1 starts at row 0, and passing back each result
      // walks through the matches until -1 ends it.
      for (size_t i = size_t(int(wp) + 1); i < st->rows.size(); ++i) {
        UINT s = st->rows[i].state;
        bool ok = (!(want & LVNI_SELECTED) || (s & LVIS_SELECTED)) &&
                  (!(want & LVNI_FOCUSED) || (s & LVIS_FOCUSED));
        if (ok) return LRESULT(i);
      }
      return -1;
    }
    case LVM_SETITEMSTATE: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      // A negative index is let through because SetState takes it as every row; any other has to
      // exist.
      if (!it || (int(wp) >= 0 && !st->Valid(wp))) return FALSE;
      SetState(h, st, int(wp), it->state, it->stateMask);
      return TRUE;
    }
    case LVM_GETITEMSTATE:
      return st->Valid(wp) ? LRESULT(st->rows[wp].state & UINT(lp)) : 0;
    case LVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r || !st->Valid(wp)) return FALSE;
      RECT rc;
      GetClientRect(h, &rc);
      // With an 18-pixel header and top at 5, row 7 starts at 18 + 2 * 16 = 50. Rows scrolled out
      // of view get positions above or below the visible part.
      int y = HeaderHeight(h) + (int(wp) - st->top) * kItemHeight;
      *r = RECT{0, y, rc.right, y + kItemHeight};
      return TRUE;
    }
    case LVM_HITTEST: {
      auto* hi = reinterpret_cast<LVHITTESTINFO*>(lp);
      if (!hi) return -1;
      int y = hi->pt.y - HeaderHeight(h);
      // The reverse of the item rectangle: y = 50 less the 18 of the header gives 32 / 16 = 2, so
      // row 7 when top is 5. Points on the header or below the last row end up as -1.
      int i = y >= 0 ? st->top + y / kItemHeight : -1;
      hi->iItem = st->Valid(WPARAM(i)) ? i : -1;
      hi->flags = hi->iItem >= 0 ? LVHT_ONITEM : 0;
      int x = 0;
      hi->iSubItem = 0;
      // Adds up the column widths to find the one under the point. Right of the last column the
      // subitem stays 0.
      for (size_t c = 0; c < st->columns.size(); ++c) {
        if (hi->pt.x >= x && hi->pt.x < x + st->columns[c].second) hi->iSubItem = int(c);
        x += st->columns[c].second;
      }
      return hi->iItem;
    }
    case LVM_ENSUREVISIBLE: {
      if (!st->Valid(wp)) return FALSE;
      int i = int(wp), page = RowsPerPage(h);
      if (i < st->top) ScrollTo(h, st, i);
      // A row below the view is brought in as the last one of the page: row 25 with 11 to a page
      // gives a top of 15.
      if (i >= st->top + page) ScrollTo(h, st, i - page + 1);
      return TRUE;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(h);
      LVHITTESTINFO hi{{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, 0, -1, 0};
      SendMessageW(h, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hi));
      if (hi.iItem >= 0) {
        // Clears all rows before marking the one clicked, so the click leaves a single row
        // selected whatever the style. A click on no row keeps the selection as it was.
        SetState(h, st, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        SetState(h, st, hi.iItem, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      }
      // Sent after the selection has changed, so the parent's handler sees the new one, and sent
      // for clicks that hit no row as well.
      NMHDR nm{h, UINT_PTR(GetDlgCtrlID(h)),
               msg == WM_LBUTTONDOWN ? UINT(NM_CLICK) : UINT(NM_DBLCLK)};
      if (HWND p = GetParent(h))
        SendMessageW(p, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT rc;
      GetClientRect(h, &rc);
      Fill(dc, rc, GetSysColor(COLOR_WINDOW));
      HGDIOBJ old = SelectObject(dc, FontOr(st->font));
      SetBkMode(dc, TRANSPARENT);
      int hh = HeaderHeight(h);
      // Lays out one line of text by the column widths, for the header and the rows alike, so
      // titles and cells stay aligned. Each cell leaves two pixels free on either side.
      auto cellsOf = [&](int y, const std::vector<std::wstring>& cells, bool header) {
        int x = 0;
        for (size_t c = 0; c < st->columns.size(); ++c) {
          RECT cr{x + 2, y, x + st->columns[c].second - 2, y + kItemHeight};
          const std::wstring& s =
              header ? st->columns[c].first : (c < cells.size() ? cells[c] : L"");
          DrawTextW(dc, s.c_str(), int(s.size()), &cr,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
          x += st->columns[c].second;
        }
      };
      if (hh) {
        RECT head{0, 0, rc.right, hh};
        Fill(dc, head, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        cellsOf(1, {}, true);
      }
      for (size_t i = size_t(std::min<int>(st->top, int(st->rows.size()))); i < st->rows.size();
           ++i) {
        int y = hh + (int(i) - st->top) * kItemHeight;
        // Stops at the first row wholly below the window. A row that is cut off at the bottom is
        // still drawn, though RowsPerPage does not count it.
        if (y >= rc.bottom) break;
        bool sel = st->rows[i].state & LVIS_SELECTED;
        if (sel) Fill(dc, RECT{0, y, rc.right, y + kItemHeight}, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        cellsOf(y, st->rows[i].cells, false);
      }
      SelectObject(dc, old);
      EndPaint(h, &ps);
      return 0;
    }
  }
  return Common(h, st, msg, wp, lp);
}

}  // namespace

void RegisterLists(std::vector<ClassSpec>* out) {
  out->push_back({L"LISTBOX", ListBoxProc, CS_DBLCLKS});
  out->push_back({L"COMBOBOX", ComboProc, CS_DBLCLKS});
  // OpenDropList creates its window by this name. Without CS_DBLCLKS, the second of two quick
  // clicks arrives as another WM_LBUTTONDOWN, the message that ComboListProc turns into a pick.
  out->push_back({L"ComboLBox", ComboListProc, 0});
  out->push_back({WC_LISTVIEWW, ListViewProc, CS_DBLCLKS});
}

}  // namespace winui::controls
