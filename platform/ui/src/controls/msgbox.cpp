// Message boxes: a dialog window with the text, a mark for the icon and the
// buttons, run in a nested loop on the calling thread.
#include <algorithm>

#include "controls/controls_internal.h"
#include "winui/layer.h"

namespace {

// Builds and runs a message box whose result is the id of the button that ended it. MessageBoxW
// picks the buttons, measures the text, creates the window and puts BoxProc in front of the class
// procedure. While the nested loop runs, BoxKeys sees messages first and BoxProc handles clicks
// and closing; both finish by passing an id to EndModalLoop. They share one BoxState on
// MessageBoxW's stack, so the window must be gone before that function returns.
struct BoxState {
  WNDPROC base = nullptr;
  int defId = IDOK;
  int cancelId = 0;  // 0: Escape does nothing
};

LRESULT BoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = reinterpret_cast<BoxState*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  switch (msg) {
    case WM_COMMAND:
      // IDOK to IDNO is 1 to 7, which covers every id ButtonsOf hands out and keeps out the
      // labels' 0xFFFF.
      if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) >= IDOK && LOWORD(wp) <= IDNO)
        winui::EndModalLoop(h, LOWORD(wp));
      return 0;
    case WM_CLOSE:
      // With no cancelling id the close request is dropped; DefWindowProcW would destroy the
      // window without an answer.
      if (st && st->cancelId) winui::EndModalLoop(h, st->cancelId);
      return 0;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(h, &r);
      FillRect(reinterpret_cast<HDC>(wp), &r, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
  }
  return st && st->base ? CallWindowProcW(st->base, h, msg, wp, lp)
                        : DefWindowProcW(h, msg, wp, lp);
}

// Enter gives the default button, Escape the cancelling one; Tab and the
// rest go to the buttons as in any dialog.
BOOL BoxKeys(HWND box, MSG* m, void* ctx) {
  auto* st = static_cast<BoxState*>(ctx);
  if (m->message == WM_KEYDOWN && m->wParam == VK_RETURN) {
    HWND f = GetFocus();
    // A focused button wins over the default: after Tab to Cancel, Enter returns IDCANCEL.
    int id = (f && GetParent(f) == box) ? GetDlgCtrlID(f) : st->defId;
    winui::EndModalLoop(box, id);
    return TRUE;
  }
  if (m->message == WM_KEYDOWN && m->wParam == VK_ESCAPE) {
    if (st->cancelId) winui::EndModalLoop(box, st->cancelId);
    // Swallowed even when nothing cancels: IsDialogMessageW would turn Escape into an IDCANCEL
    // command, which BoxProc accepts as a click.
    return TRUE;
  }
  if (m->message >= WM_KEYFIRST && m->message <= WM_KEYLAST) return IsDialogMessageW(box, m);
  return FALSE;
}

struct Button {
  int id;
  const wchar_t* text;
};

std::vector<Button> ButtonsOf(UINT type, int* cancelId) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      *cancelId = IDCANCEL;
      return {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}};
    case MB_ABORTRETRYIGNORE:
      *cancelId = 0;
      return {{IDABORT, L"Abort"}, {IDRETRY, L"Retry"}, {IDIGNORE, L"Ignore"}};
    case MB_YESNOCANCEL:
      *cancelId = IDCANCEL;
      return {{IDYES, L"Yes"}, {IDNO, L"No"}, {IDCANCEL, L"Cancel"}};
    case MB_YESNO:
      *cancelId = 0;
      return {{IDYES, L"Yes"}, {IDNO, L"No"}};
    case MB_RETRYCANCEL:
      *cancelId = IDCANCEL;
      return {{IDRETRY, L"Retry"}, {IDCANCEL, L"Cancel"}};
  }
  *cancelId = IDOK;  // a lone OK is also what Escape means
  return {{IDOK, L"OK"}};
}

const wchar_t* MarkOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return L"\x2716";
    case MB_ICONQUESTION:
      return L"?";
    case MB_ICONEXCLAMATION:
      return L"!";
    case MB_ICONASTERISK:
      return L"i";
  }
  return nullptr;
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  BoxState st;
  std::vector<Button> buttons = ButtonsOf(type, &st.cancelId);
  // Bits 8 to 11 hold the default button's index. MB_DEFBUTTON2 (0x100) gives 1; MB_DEFBUTTON4
  // (0x300) on a Yes/No box is clamped from 3 to 1.
  size_t def = std::min<size_t>((type >> 8) & 0xF, buttons.size() - 1);
  st.defId = buttons[def].id;
  std::wstring body = text ? text : L"";
  // Measured with the dialog font; the box grows with the text.
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // 360 is the wrapping width; DT_CALCRECT then replaces right and bottom with the size the text
  // needs.
  RECT tr{0, 0, 360, 0};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  DrawTextW(dc, body.c_str(), int(body.size()), &tr, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  const wchar_t* mark = MarkOf(type);
  int markW = mark ? 40 : 0, bw = 80, bh = 24, gap = 8, margin = 16;
  int buttonsW = int(buttons.size()) * bw + int(buttons.size() - 1) * gap;
  // The wider row decides: 200 pixels of text with a mark need 240, three buttons 3 * 80 + 2 * 8 =
  // 256, so the client width is 256 + 32 = 288.
  int cw = std::max<int>(markW + tr.right, buttonsW) + 2 * margin;
  // Three margins: above the text, between text and buttons, and below. One 16-pixel line beside a
  // mark gives 32 + 24 + 48 = 104.
  int ch = std::max<int>(tr.bottom, mark ? 32 : 0) + bh + 3 * margin;
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  RECT wr{0, 0, cw, ch};
  AdjustWindowRectEx(&wr, style, FALSE, WS_EX_DLGMODALFRAME);
  HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  RECT over;
  if (top)
    GetWindowRect(top, &over);
  else
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
  int w = wr.right - wr.left, hgt = wr.bottom - wr.top;
  int x = over.left + ((over.right - over.left) - w) / 2,
      y = over.top + ((over.bottom - over.top) - hgt) / 2;
  DWORD ex = WS_EX_DLGMODALFRAME | ((type & (MB_TOPMOST | MB_SYSTEMMODAL)) ? WS_EX_TOPMOST : 0);
  HWND box = CreateWindowExW(ex, WINUI_MESSAGEBOX_CLASS, caption ? caption : L"Error", style, x, y,
                             w, hgt, top, nullptr, nullptr, nullptr);
  if (!box) return 0;
  st.base = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(box, GWLP_WNDPROC));
  // State goes in before the procedure is swapped, so BoxProc finds it from its first message.
  SetWindowLongPtrW(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&st));
  SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BoxProc));
  winui::SetPreTranslateHandler(box, &BoxKeys, &st);
  auto child = [&](const wchar_t* cls, const wchar_t* t, DWORD s, int cx, int cy, int cw2, int ch2,
                   int id) {
    HWND c = CreateWindowExW(0, cls, t, WS_CHILD | WS_VISIBLE | s, cx, cy, cw2, ch2, box,
                             reinterpret_cast<HMENU>(intptr_t(id)), nullptr, nullptr);
    SendMessageW(c, WM_SETFONT, WPARAM(font), FALSE);
    return c;
  };
  if (mark) child(L"STATIC", mark, SS_CENTER | SS_CENTERIMAGE, margin, margin, 32, 32, 0xFFFF);
  child(L"STATIC", body.c_str(), SS_LEFT, margin + markW, margin, tr.right, tr.bottom, 0xFFFF);
  int bx = (cw - buttonsW) / 2, by = ch - margin - bh;
  HWND defButton = nullptr;
  for (size_t i = 0; i < buttons.size(); ++i) {
    HWND b = child(L"BUTTON", buttons[i].text,
                   WS_TABSTOP | (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                   bx + int(i) * (bw + gap), by, bw, bh, buttons[i].id);
    if (i == def) defButton = b;
  }
  // Only an owner that was enabled is enabled again; one already disabled, say by an outer box,
  // stays so.
  bool reenable = top && IsWindowEnabled(top);
  if (reenable) EnableWindow(top, FALSE);
  ShowWindow(box, SW_SHOW);
  SetFocus(defButton);
  INT_PTR r = winui::RunModalLoop(box);
  // Enabled before the box is destroyed, since Windows would otherwise pass activation to some
  // other window.
  if (reenable) EnableWindow(top, TRUE);
  if (IsWindow(box)) DestroyWindow(box);
  // The owner may have been destroyed while the loop ran.
  if (top && IsWindow(top)) SetActiveWindow(top);
  // A box destroyed from outside counts as cancelled.
  return r ? int(r) : (st.cancelId ? st.cancelId : IDOK);
}
