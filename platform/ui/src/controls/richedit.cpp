// The rich edit window ("RichEdit20W"): the layer's rich-text engine (the one
// the chat panel's window-less rich edit uses) in a window of its own. The
// window gives the engine its view (the client area less a small inset), a
// caret, capture, the vertical bar of WS_VSCROLL and the change notices its
// event mask asks for; the engine keeps the text, its runs and paragraph
// formats, the selection, undo and the clipboard, and lays out and draws.
#include <algorithm>
#include <cwchar>

#include "TextServices.h"
#include "controls/controls_internal.h"
#include "imm.h"

namespace winui::controls {
namespace {

constexpr int kInset = 2;              // pixels between the client edge and the text
constexpr int kTwipsPerPixel = 15;     // at 96 DPI
constexpr LONG kDefaultLimit = 32767;  // the rich edit's own until EM_EXLIMITTEXT
constexpr int kWheelLines = 3;

DWORD StyleOf(HWND h) { return DWORD(GetWindowLongW(h, GWL_STYLE)); }

struct RichState;

// What the engine asks of the window.
class WindowHost : public ITextHost {
 public:
  explicit WindowHost(RichState* st) : st_(st) {}
  RECT TxGetViewRect() override;
  void TxInvalidate() override;
  void TxNotify(UINT code) override;
  void TxSetCaret(bool show, int x, int y, int height) override;
  void TxSetCapture(bool capture) override;
  void TxScrollChanged() override;
  POINT TxScreenToClient(POINT pt) override;

 private:
  RichState* st_;
};

struct RichState : Base {
  RichState() : host(this) {}
  ~RichState() override {
    if (services) services->Release();
    if (ownFont) DeleteObject(ownFont);
  }
  HWND hwnd = nullptr;
  WindowHost host;
  ITextServices* services = nullptr;
  DWORD eventMask = 0;  // ENM_*
  DWORD langOptions = IMF_AUTOFONT | IMF_DUALFONT;
  COLORREF back = CLR_INVALID;  // CLR_INVALID: the window colour
  bool focused = false;
  // Made with WS_VSCROLL: the bar comes and goes with the need (the layer
  // takes the style away while the text fits).
  bool bar = false;
  bool caretShown = false;
  RECT caret{};
  HFONT ownFont = nullptr;  // the default format as a font, for WM_GETFONT

  LRESULT Send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
    LRESULT r = 0;
    services->TxSendMessage(msg, wp, lp, &r);
    return r;
  }
};

RECT WindowHost::TxGetViewRect() {
  RECT rc;
  GetClientRect(st_->hwnd, &rc);
  rc.left += kInset;
  rc.top += kInset;
  rc.right = std::max(rc.left + 1, LONG(rc.right - kInset));
  rc.bottom = std::max(rc.top + 1, LONG(rc.bottom - kInset));
  return rc;
}

void WindowHost::TxInvalidate() { InvalidateRect(st_->hwnd, nullptr, FALSE); }

// The window layer keeps a copy of the text (line breaks as CR LF), so
// GetWindowText, the message spy and automation read what is shown.
void MirrorText(RichState* st) {
  LRESULT n = st->Send(WM_GETTEXTLENGTH);
  std::wstring t(size_t(n) + 1, L'\0');
  t.resize(size_t(st->Send(WM_GETTEXT, WPARAM(t.size()), reinterpret_cast<LPARAM>(t.data()))));
  std::wstring crlf;
  crlf.reserve(t.size());
  for (wchar_t c : t) {
    crlf += c;
    if (c == L'\r') crlf += L'\n';
  }
  DefWindowProcW(st->hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(crlf.c_str()));
}

void UpdateBar(RichState* st) {
  if (!st->bar) return;
  LONG min = 0, max = 0, pos = 0, page = 0;
  BOOL enabled = FALSE;
  st->services->TxGetVScroll(&min, &max, &pos, &page, &enabled);
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, int(max) - 1),
                UINT(page), int(pos), 0};
  SetScrollInfo(st->hwnd, SB_VERT, &si, TRUE);
}

void WindowHost::TxNotify(UINT code) {
  if (code == EN_CHANGE) {
    MirrorText(st_);
    UpdateBar(st_);
    // Told only as the event mask asks.
    if (st_->eventMask & ENM_UPDATE) Notify(st_->hwnd, EN_UPDATE);
    if (st_->eventMask & ENM_CHANGE) Notify(st_->hwnd, EN_CHANGE);
    return;
  }
  Notify(st_->hwnd, code);
}

void WindowHost::TxSetCaret(bool show, int x, int y, int height) {
  InvalidateRect(st_->hwnd, &st_->caret, FALSE);
  st_->caretShown = show;
  st_->caret = RECT{x, y, x + 1, y + height};
  InvalidateRect(st_->hwnd, &st_->caret, FALSE);
  // The desktop's input method opens its candidates at the caret.
  if (show && st_->focused) {
    if (HIMC imc = ImmGetContext(st_->hwnd)) {
      COMPOSITIONFORM f{};
      f.dwStyle = CFS_POINT;
      f.ptCurrentPos = POINT{x, y};
      ImmSetCompositionWindow(imc, &f);
      ImmReleaseContext(st_->hwnd, imc);
    }
  }
}

void WindowHost::TxSetCapture(bool capture) {
  if (capture)
    SetCapture(st_->hwnd);
  else if (GetCapture() == st_->hwnd)
    ReleaseCapture();
}

void WindowHost::TxScrollChanged() {
  UpdateBar(st_);
  InvalidateRect(st_->hwnd, nullptr, FALSE);
}

POINT WindowHost::TxScreenToClient(POINT pt) {
  ScreenToClient(st_->hwnd, &pt);
  return pt;
}

// The default character format as a font (what WM_GETFONT answers).
void MakeFont(RichState* st) {
  CHARFORMATW f{};
  f.cbSize = sizeof f;
  st->Send(EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&f));
  LOGFONTW lf{};
  lf.lfHeight = -std::max(1, int((f.yHeight + kTwipsPerPixel / 2) / kTwipsPerPixel));
  lf.lfWeight = (f.dwEffects & CFE_BOLD) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (f.dwEffects & CFE_ITALIC) ? 1 : 0;
  wcsncpy(lf.lfFaceName, f.szFaceName, LF_FACESIZE - 1);
  HFONT old = st->ownFont;
  st->ownFont = CreateFontIndirectW(&lf);
  st->font = st->ownFont;
  if (old) DeleteObject(old);
}

// A character format as the engine takes it: the automatic colour is the
// window text colour.
LRESULT SetCharFormat(RichState* st, WPARAM wp, const CHARFORMATW* in) {
  if (!in || in->cbSize < sizeof(CHARFORMATW)) return 0;
  CHARFORMAT2W f{};
  static_cast<CHARFORMATW&>(f) = *in;
  f.cbSize = sizeof f;
  if ((f.dwMask & CFM_COLOR) && (f.dwEffects & CFE_AUTOCOLOR))
    f.crTextColor = GetSysColor(COLOR_WINDOWTEXT);
  f.dwEffects &= ~DWORD(CFE_AUTOCOLOR);
  LRESULT r = st->Send(EM_SETCHARFORMAT, wp, reinterpret_cast<LPARAM>(&f));
  if (wp & SCF_ALL || wp == SCF_DEFAULT) MakeFont(st);
  return r;
}

// WM_SETFONT: the font's face, size and weight become the text's format.
void TakeFont(RichState* st, HFONT font) {
  LOGFONTW lf{};
  if (!font || !GetObjectW(font, sizeof lf, &lf)) return;
  CHARFORMATW f{};
  f.cbSize = sizeof f;
  f.dwMask = CFM_FACE | CFM_SIZE | CFM_BOLD | CFM_ITALIC;
  int px = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
  f.yHeight = std::max(1, px) * kTwipsPerPixel;
  f.dwEffects = (lf.lfWeight >= FW_BOLD ? CFE_BOLD : 0) | (lf.lfItalic ? CFE_ITALIC : 0);
  wcsncpy(f.szFaceName, lf.lfFaceName, LF_FACESIZE - 1);
  SetCharFormat(st, SCF_ALL, &f);
}

bool TextOnClipboard() {
  return IsClipboardFormatAvailable(CF_UNICODETEXT) || IsClipboardFormatAvailable(CF_TEXT);
}

bool IsTextFormat(WPARAM format) {
  return format == 0 || format == CF_TEXT || format == CF_UNICODETEXT;
}

// The engine's property bits from the window's styles.
void TakeStyle(RichState* st, DWORD style) {
  bool multi = (style & ES_MULTILINE) != 0;
  DWORD bits = (multi ? DWORD(TXTBIT_MULTILINE) : 0) |
               (style & ES_READONLY ? DWORD(TXTBIT_READONLY) : 0) |
               (style & ES_WANTRETURN ? DWORD(TXTBIT_WANTRETURN) : 0) |
               (multi && !(style & (WS_HSCROLL | ES_AUTOHSCROLL)) ? DWORD(TXTBIT_WORDWRAP) : 0) |
               TXTBIT_RICHTEXT;
  st->services->OnTxPropertyBitsChange(TXTBIT_MULTILINE | TXTBIT_READONLY | TXTBIT_WANTRETURN |
                                           TXTBIT_WORDWRAP | TXTBIT_RICHTEXT,
                                       bits);
}

// The whole client area is drawn off screen and copied over: a window is
// small, and the engine draws only the lines it shows.
void Paint(HWND h, RichState* st, HDC dc) {
  RECT rc;
  GetClientRect(h, &rc);
  int w = rc.right, ht = rc.bottom;
  if (w <= 0 || ht <= 0) return;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -ht;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp || !bits) {
    if (bmp) DeleteObject(bmp);
    return;
  }
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ oldBmp = SelectObject(mem, bmp);
  DWORD style = StyleOf(h);
  bool enabled = IsWindowEnabled(h);
  bool still = (style & ES_READONLY) || !enabled;
  HBRUSH brush = CtlColor(h, mem, still ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                          still ? COLOR_BTNFACE : COLOR_WINDOW);
  if (st->back != CLR_INVALID)
    Fill(mem, rc, st->back);
  else
    FillRect(mem, &rc, brush);
  GdiFlush();
  // The text is blended onto an opaque background.
  auto* px = static_cast<uint32_t*>(bits);
  for (size_t i = 0, n = size_t(w) * size_t(ht); i < n; ++i) px[i] |= 0xFF000000u;
  st->services->TxDraw(TxSurface{mem, px, w, ht}, rc);
  if (st->focused && st->caretShown) {
    CHARFORMATW f{};
    f.cbSize = sizeof f;
    st->Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
    Fill(mem, st->caret, f.crTextColor);
  }
  if (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_CLIENTEDGE || style & WS_BORDER)
    Frame(mem, rc, GetSysColor(COLOR_BTNSHADOW));
  BitBlt(dc, 0, 0, w, ht, mem, 0, 0, SRCCOPY);
  SelectObject(mem, oldBmp);
  DeleteDC(mem);
  DeleteObject(bmp);
}

LRESULT RichEditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = State<RichState>(h, msg);
  if (!st) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case WM_NCCREATE: {
      st->hwnd = h;
      st->services = richtext::CreateTextServices(&st->host);
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      st->bar = (cs->style & WS_VSCROLL) != 0;
      TakeStyle(st, cs->style);
      st->Send(EM_EXLIMITTEXT, 0, kDefaultLimit);
      CHARFORMATW f{};
      f.cbSize = sizeof f;
      f.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD | CFM_ITALIC;
      f.dwEffects = CFE_AUTOCOLOR;
      f.yHeight = 180;  // 9 points
      wcsncpy(f.szFaceName, L"宋体", LF_FACESIZE - 1);
      SetCharFormat(st, SCF_ALL, &f);
      LRESULT r = DefWindowProcW(h, msg, wp, lp);
      if (cs->lpszName && *cs->lpszName) st->Send(WM_SETTEXT, 0, LPARAM(cs->lpszName));
      return r;
    }
    case WM_SIZE:
      st->services->OnTxViewChange();
      return 0;
    case WM_STYLECHANGED:
      if (wp == WPARAM(GWL_STYLE)) TakeStyle(st, StyleOf(h));
      return 0;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      return DefWindowProcW(h, msg, wp, lp);  // the mirrored copy, lines as CR LF
    case WM_SETTEXT: {
      LRESULT r = st->Send(msg, wp, lp);
      MirrorText(st);  // also when the text did not change
      return r;
    }
    case WM_GETDLGCODE:
      return EditDlgCode(h, lp);
    case WM_SETFONT:
      TakeFont(st, reinterpret_cast<HFONT>(wp));
      if (lp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case EM_SETCHARFORMAT:
      return SetCharFormat(st, wp, reinterpret_cast<const CHARFORMATW*>(lp));
    case EM_GETCHARFORMAT: {
      auto* f = reinterpret_cast<CHARFORMATW*>(lp);
      if (!f || f->cbSize < sizeof(CHARFORMATW)) return 0;
      CHARFORMAT2W all{};
      all.cbSize = sizeof all;
      LRESULT mask = st->Send(EM_GETCHARFORMAT, wp, reinterpret_cast<LPARAM>(&all));
      UINT size = f->cbSize;
      *f = all;
      f->cbSize = size;
      return mask;
    }
    case EM_SETPARAFORMAT:
    case EM_GETPARAFORMAT: {
      auto* p = reinterpret_cast<const PARAFORMAT*>(lp);
      if (!p || p->cbSize < sizeof(PARAFORMAT)) return 0;
      return st->Send(msg, wp, lp);
    }
    case EM_SETLANGOPTIONS:
      st->langOptions = DWORD(lp);
      return 1;
    case EM_GETLANGOPTIONS:
      return LRESULT(st->langOptions);
    case EM_SETEVENTMASK: {
      DWORD old = st->eventMask;
      st->eventMask = DWORD(lp);
      return LRESULT(old);
    }
    case EM_GETEVENTMASK:
      return LRESULT(st->eventMask);
    case EM_SETBKGNDCOLOR: {
      COLORREF old = st->back == CLR_INVALID ? GetSysColor(COLOR_WINDOW) : st->back;
      st->back = wp ? CLR_INVALID : COLORREF(lp);
      InvalidateRect(h, nullptr, FALSE);
      return LRESULT(old);
    }
    case EM_SETREADONLY:
      SetWindowLongW(h, GWL_STYLE, LONG(wp ? StyleOf(h) | ES_READONLY : StyleOf(h) & ~ES_READONLY));
      InvalidateRect(h, nullptr, FALSE);
      return st->Send(msg, wp, lp);
    case EM_CANPASTE:
      // Only text is taken, whatever the clipboard holds beside it.
      return IsTextFormat(wp) && !(StyleOf(h) & ES_READONLY) && TextOnClipboard() ? TRUE : FALSE;
    case EM_PASTESPECIAL:
      if (!IsTextFormat(wp)) return 0;
      return st->Send(WM_PASTE);
    case WM_CLEAR:
      if (!(StyleOf(h) & ES_READONLY)) st->Send(EM_REPLACESEL, TRUE, LPARAM(L""));
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      EditFocus(h, &st->focused, msg == WM_SETFOCUS);
      if (st->focused) st->Send(EM_SCROLLCARET);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(h);
      return st->Send(msg, wp, lp);
    case WM_MOUSEWHEEL: {
      int notches = GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA;
      for (int i = 0; i < std::abs(notches) * kWheelLines; ++i)
        st->Send(WM_VSCROLL, notches > 0 ? SB_LINEUP : SB_LINEDOWN);
      return 0;
    }
    case WM_SETCURSOR:
      if (EditCursor(lp)) return TRUE;
      break;
    case WM_PAINT:
      return Painted(h, [&](HDC dc) { Paint(h, st, dc); });
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
    case WM_NCHITTEST:
    case WM_ERASEBKGND:
    case WM_ENABLE:
    case WM_GETFONT:
    case WM_NCDESTROY:
      break;
    default: {
      // Everything else the engine knows: the selection, text ranges,
      // editing keys and characters, the mouse, undo, the clipboard.
      LRESULT r = 0;
      if (st->services->TxSendMessage(msg, wp, lp, &r) == S_OK) return r;
      break;
    }
  }
  return Common(h, st, msg, wp, lp);
}

}  // namespace

void RegisterRichEdit(std::vector<ClassSpec>* out) {
  out->push_back({RICHEDIT_CLASSW, RichEditProc, CS_DBLCLKS});
}

}  // namespace winui::controls
