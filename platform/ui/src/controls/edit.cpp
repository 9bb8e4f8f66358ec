// The EDIT control: single- and multi-line text with a caret and a
// selection, typing and editing keys, the clipboard, a length limit, password
// masking and a cue banner. Every change of the text sends EN_CHANGE once.
#include <algorithm>
#include <optional>

#include "controls/controls_internal.h"

namespace winui::controls {
namespace {

constexpr size_t kDefaultLimit = 30000;

struct EditState : Base {
  std::wstring text;
  size_t caret = 0;   // also the moving end of the selection
  size_t anchor = 0;  // the fixed end
  size_t limit = kDefaultLimit;
  wchar_t password = 0;
  std::wstring cue;
  bool focused = false;
  // One level of undo, as the standard edit keeps: the text before the last
  // change. A run of typed characters is one change.
  struct Snapshot {
    std::wstring text;
    size_t caret, anchor;
  };
  std::optional<Snapshot> undo;
  size_t runEnd = std::wstring::npos;  // caret after the last typed character
  // The view over a text larger than the box, moved by painting so that the
  // caret stays in it; clicks are read through the same offsets.
  int scrollX = 0;
  int topLine = 0;
  EditLook look;
  size_t SelStart() const { return std::min(caret, anchor); }
  size_t SelEnd() const { return std::max(caret, anchor); }
};

DWORD StyleOf(HWND h) { return DWORD(GetWindowLongW(h, GWL_STYLE)); }

// The text the window layer keeps follows the control's, so GetWindowText
// and the message spy see the same.
void Mirror(HWND h, EditState* st) {
  DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(st->text.c_str()));
}

void Changed(HWND h, EditState* st) {
  Mirror(h, st);
  InvalidateRect(h, nullptr, TRUE);
  // A rich edit tells only what its event mask asks for.
  if (!st->look.rich || (st->look.eventMask & ENM_UPDATE)) Notify(h, EN_UPDATE);
  if (!st->look.rich || (st->look.eventMask & ENM_CHANGE)) Notify(h, EN_CHANGE);
}

// Replaces the selection with `s` within the limit; false when nothing changed.
bool ReplaceSelection(HWND h, EditState* st, std::wstring s, bool typed, bool oneChar = false) {
  DWORD style = StyleOf(h);
  if (!(style & ES_MULTILINE)) {
    // A single line keeps one line: a pasted text stops at its first break.
    size_t br = s.find_first_of(L"\r\n");
    if (br != std::wstring::npos) s.resize(br);
  }
  if (typed && (style & ES_NUMBER) &&
      std::any_of(s.begin(), s.end(), [](wchar_t c) { return c < L'0' || c > L'9'; })) {
    MessageBeep(0);
    return false;
  }
  size_t a = st->SelStart(), b = st->SelEnd();
  size_t room = st->limit - std::min(st->limit, st->text.size() - (b - a));
  if (s.size() > room) {
    s.resize(room);
    Notify(h, EN_MAXTEXT);
    if (s.empty() && a == b) return false;
  }
  if (s.empty() && a == b) return false;
  if (!(oneChar && a == b && st->runEnd == a)) st->undo = {st->text, st->caret, st->anchor};
  st->text.replace(a, b - a, s);
  st->caret = st->anchor = a + s.size();
  st->runEnd = oneChar ? st->caret : std::wstring::npos;
  return true;
}

// Swaps the text with the one before the last change: a second undo redoes.
bool Undo(HWND h, EditState* st) {
  if (!st->undo || (StyleOf(h) & ES_READONLY)) return false;
  EditState::Snapshot now{st->text, st->caret, st->anchor};
  st->text = st->undo->text;
  st->caret = std::min(st->undo->caret, st->text.size());
  st->anchor = std::min(st->undo->anchor, st->text.size());
  st->undo = std::move(now);
  st->runEnd = std::wstring::npos;
  Changed(h, st);
  return true;
}

bool Ctrl() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }
bool Shift() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

size_t LineEnd(const std::wstring& t, size_t p) {
  size_t nl = t.find(L'\n', p);
  if (nl == std::wstring::npos) return t.size();
  return (nl > 0 && t[nl - 1] == L'\r') ? nl - 1 : nl;
}

void MoveCaret(EditState* st, size_t to, bool extend) {
  st->caret = std::min(to, st->text.size());
  if (!extend) st->anchor = st->caret;
}

std::wstring Shown(const EditState* st, DWORD style);
constexpr int kPad = 2;

// A row on the screen: [start, end) of the shown text. A multi-line edit
// without ES_AUTOHSCROLL wraps its lines at the client width, after the
// last space that fits (or within a word longer than the width); `wrapped`
// rows go on in the next one, the others end at a line break or the end.
struct Row {
  size_t start, end;
  bool wrapped;
};
bool Wraps(DWORD style) { return (style & ES_MULTILINE) && !(style & ES_AUTOHSCROLL); }

std::vector<Row> RowsOf(HWND h, const std::wstring& shown, HDC dc, int indent) {
  DWORD style = StyleOf(h);
  std::vector<Row> rows;
  RECT rc;
  GetClientRect(h, &rc);
  int room = std::max(1, int(rc.right) - 2 * kPad - 1 - indent);
  auto width = [&](size_t a, size_t b) {
    SIZE sz{0, 0};
    GetTextExtentPoint32W(dc, shown.c_str() + a, int(b - a), &sz);
    return int(sz.cx);
  };
  size_t start = 0;
  for (;;) {
    size_t end = (style & ES_MULTILINE) ? LineEnd(shown, start) : shown.size();
    size_t s = start;
    while (Wraps(style) && s < end && width(s, end) > room) {
      // The longest run from s that fits, at least one character.
      size_t lo = s + 1, hi = end;
      while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        if (width(s, mid) <= room)
          lo = mid;
        else
          hi = mid - 1;
      }
      size_t brk = lo;
      // After the last space that fits; a space just past the fit goes along.
      size_t space = shown.find_last_of(L' ', lo < end && shown[lo] == L' ' ? lo : lo - 1);
      if (space != std::wstring::npos && space >= s && space + 1 > s && space < end)
        brk = space + 1;
      rows.push_back({s, brk, true});
      s = brk;
    }
    rows.push_back({s, end, false});
    if (end >= shown.size() || !(style & ES_MULTILINE)) break;
    start = shown.find(L'\n', end) + 1;
  }
  return rows;
}

// The row that shows index i: the last that starts at or before it.
size_t RowOf(const std::vector<Row>& rows, size_t i) {
  size_t r = 0;
  while (r + 1 < rows.size() && rows[r + 1].start <= i) ++r;
  return r;
}

// Where the caret may stand at the end of a row: before the character that
// goes on in the next row.
size_t RowLast(const Row& r) { return r.wrapped && r.end > r.start ? r.end - 1 : r.end; }

// The rows of the control as it paints them, measured with its font.
template <class F>
auto WithRows(HWND h, EditState* st, F use) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, FontOr(st->font));
  std::wstring shown = Shown(st, StyleOf(h));
  auto rows = RowsOf(h, shown, dc, st->look.indent);
  auto result = use(rows, dc);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return result;
}

// Keys that move the caret or delete; true when handled.
bool EditKey(HWND h, EditState* st, UINT vk) {
  const std::wstring& t = st->text;
  bool ext = Shift();
  size_t c = st->caret;
  switch (vk) {
    case VK_LEFT:
      if (!ext && st->caret != st->anchor)
        MoveCaret(st, st->SelStart(), false);
      else
        MoveCaret(st,
                  c == 0 ? 0 : (c >= 2 && t[c - 1] == L'\n' && t[c - 2] == L'\r' ? c - 2 : c - 1),
                  ext);
      break;
    case VK_RIGHT:
      if (!ext && st->caret != st->anchor)
        MoveCaret(st, st->SelEnd(), false);
      else
        MoveCaret(st, c >= t.size() ? c : (t[c] == L'\r' && c + 1 < t.size() ? c + 2 : c + 1), ext);
      break;
    case VK_HOME:
    case VK_END:
    case VK_UP:
    case VK_DOWN: {
      if ((vk == VK_UP || vk == VK_DOWN) && !(StyleOf(h) & ES_MULTILINE)) return false;
      if (Ctrl() && (vk == VK_HOME || vk == VK_END)) {
        MoveCaret(st, vk == VK_HOME ? 0 : t.size(), ext);
        break;
      }
      // By rows on the screen: a wrapped line is several; the column is kept.
      size_t target = WithRows(h, st, [&](const std::vector<Row>& rows, HDC) {
        size_t r = RowOf(rows, c);
        if (vk == VK_HOME) return rows[r].start;
        if (vk == VK_END) return RowLast(rows[r]);
        size_t col = c - rows[r].start;
        if (vk == VK_UP ? r == 0 : r + 1 >= rows.size()) return c;
        const Row& to = rows[vk == VK_UP ? r - 1 : r + 1];
        return std::min(to.start + col, RowLast(to));
      });
      MoveCaret(st, target, ext);
      break;
    }
    case VK_DELETE: {
      if (StyleOf(h) & ES_READONLY) return true;
      if (st->caret == st->anchor) {
        if (c >= t.size()) return true;
        st->anchor = (t[c] == L'\r' && c + 1 < t.size()) ? c + 2 : c + 1;
      }
      if (Shift()) {  // Shift+Delete cuts
        SendMessageW(h, WM_CUT, 0, 0);
        return true;
      }
      if (ReplaceSelection(h, st, L"", false)) Changed(h, st);
      return true;
    }
    default:
      return false;
  }
  InvalidateRect(h, nullptr, FALSE);
  return true;
}

void Copy(EditState* st, DWORD style) {
  // A password is never handed out.
  if (style & ES_PASSWORD || st->password) return;
  if (st->caret == st->anchor) return;
  SetClipboardText(st->text.substr(st->SelStart(), st->SelEnd() - st->SelStart()));
}

void TypeChar(HWND h, EditState* st, wchar_t ch) {
  DWORD style = StyleOf(h);
  switch (ch) {
    case 1:  // Ctrl+A
      st->anchor = 0, st->caret = st->text.size();
      InvalidateRect(h, nullptr, FALSE);
      return;
    case 3:  // Ctrl+C
      SendMessageW(h, WM_COPY, 0, 0);
      return;
    case 22:  // Ctrl+V
      SendMessageW(h, WM_PASTE, 0, 0);
      return;
    case 24:  // Ctrl+X
      SendMessageW(h, WM_CUT, 0, 0);
      return;
    case 26:  // Ctrl+Z
      SendMessageW(h, WM_UNDO, 0, 0);
      return;
    case 27:
    case L'\t':
      return;
  }
  if (style & ES_READONLY) return MessageBeep(0), void();
  if (ch == 8) {
    if (st->caret == st->anchor) {
      size_t c = st->caret;
      if (c == 0) return;
      st->anchor = (c >= 2 && st->text[c - 1] == L'\n' && st->text[c - 2] == L'\r') ? c - 2 : c - 1;
    }
    if (ReplaceSelection(h, st, L"", true)) Changed(h, st);
    return;
  }
  if (ch == L'\r') {
    if (!(style & ES_MULTILINE)) return;
    if (ReplaceSelection(h, st, L"\r\n", false)) Changed(h, st);
    return;
  }
  if (ch < L' ') return;
  if (ReplaceSelection(h, st, std::wstring(1, ch), true, true)) Changed(h, st);
}

std::wstring Shown(const EditState* st, DWORD style) {
  if (style & ES_PASSWORD || st->password)
    return std::wstring(st->text.size(), st->password ? st->password : L'*');
  return st->text;
}

// Pixels from row to row with the font selected in dc.
int LineHeight(const EditState* st, HDC dc) {
  if (st->look.lineHeight > 0) return st->look.lineHeight;
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  return std::max<int>(1, tm.tmHeight);
}

void Paint(HWND h, EditState* st, HDC dc) {
  RECT rc;
  GetClientRect(h, &rc);
  DWORD style = StyleOf(h);
  bool enabled = IsWindowEnabled(h);
  HBRUSH back =
      CtlColor(h, dc, (style & ES_READONLY) || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
               (style & ES_READONLY) || !enabled ? COLOR_BTNFACE : COLOR_WINDOW);
  if (st->look.back != CLR_INVALID)
    Fill(dc, rc, st->look.back);
  else
    FillRect(dc, &rc, back);
  if (st->look.text != CLR_INVALID && enabled) SetTextColor(dc, st->look.text);
  HGDIOBJ oldFont = SelectObject(dc, FontOr(st->font));
  int lineH = LineHeight(st, dc);
  const int pad = kPad;
  std::wstring shown = Shown(st, style);
  std::vector<Row> rows = RowsOf(h, shown, dc, st->look.indent);
  SetBkMode(dc, TRANSPARENT);
  if (shown.empty() && !st->focused && !st->cue.empty()) {
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    TextOutW(dc, pad, pad, st->cue.c_str(), int(st->cue.size()));
  }
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  // Scrolled so that the caret shows: its line and its offset in that line.
  {
    int row = int(RowOf(rows, st->caret));
    size_t ls = rows[size_t(row)].start;
    SIZE sz{0, 0};
    GetTextExtentPoint32W(dc, shown.c_str() + ls, int(st->caret - ls), &sz);
    int room = std::max(1, int(rc.right) - 2 * pad - 1 - st->look.indent);
    st->scrollX =
        Wraps(style) ? 0 : std::clamp(st->scrollX, std::max(0, int(sz.cx) - room), int(sz.cx));
    int rows = std::max(1, (int(rc.bottom) - 2 * pad) / lineH);
    st->topLine =
        (style & ES_MULTILINE) ? std::clamp(st->topLine, std::max(0, row - rows + 1), row) : 0;
  }
  // Line by line; the selection is painted behind its characters.
  size_t start = 0;
  int y = (style & ES_MULTILINE) ? pad - st->topLine * lineH
                                 : std::max(pad, (int(rc.bottom) - lineH) / 2);
  const int x0 = pad + st->look.indent - st->scrollX;
  size_t a = st->SelStart(), b = st->SelEnd();
  POINT caretAt{x0, y};
  size_t caretRow = RowOf(rows, st->caret);
  for (size_t r = 0; r < rows.size(); ++r) {
    start = rows[r].start;
    size_t end = rows[r].end;
    std::wstring line = shown.substr(start, end - start);
    auto widthTo = [&](size_t i) {
      SIZE sz{0, 0};
      GetTextExtentPoint32W(dc, line.c_str(), int(i), &sz);
      return int(sz.cx);
    };
    if (st->focused && b > a && a <= end && b >= start) {
      size_t s0 = std::max(a, start) - start, s1 = std::min(b, end) - start;
      RECT sel{x0 + widthTo(s0), y, x0 + widthTo(s1), y + lineH};
      Fill(dc, sel, GetSysColor(COLOR_HIGHLIGHT));
    }
    TextOutW(dc, x0, y, line.c_str(), int(line.size()));
    if (r == caretRow) caretAt = POINT{x0 + widthTo(st->caret - start), y};
    y += lineH;
  }
  if (st->focused && a == b) {
    RECT caret{caretAt.x, caretAt.y, caretAt.x + 1, caretAt.y + lineH};
    // On a rich edit's own colours the caret takes the text colour.
    Fill(dc, caret, st->look.text != CLR_INVALID ? st->look.text : GetSysColor(COLOR_WINDOWTEXT));
  }
  if (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_CLIENTEDGE || style & WS_BORDER)
    Frame(dc, rc, GetSysColor(COLOR_BTNSHADOW));
  SelectObject(dc, oldFont);
}

// The character index nearest to a client point.
size_t IndexAt(HWND h, EditState* st, POINT pt) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, FontOr(st->font));
  int lineH = LineHeight(st, dc);
  DWORD style = StyleOf(h);
  std::wstring shown = Shown(st, style);
  std::vector<Row> rows = RowsOf(h, shown, dc, st->look.indent);
  size_t row = 0;
  if (style & ES_MULTILINE)
    row = std::min(rows.size() - 1, size_t(std::max(0, int(pt.y - kPad) / lineH + st->topLine)));
  size_t start = rows[row].start, end = RowLast(rows[row]);
  size_t best = start;
  for (size_t i = start; i <= end; ++i) {
    SIZE sz{0, 0};
    GetTextExtentPoint32W(dc, shown.c_str() + start, int(i - start), &sz);
    if (kPad + st->look.indent + sz.cx <= pt.x + st->scrollX) best = i;
  }
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return best;
}

}  // namespace

LRESULT EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = State<EditState>(h, msg);
  if (!st) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      if (cs->lpszName) st->text = cs->lpszName;
      if (!(cs->style & ES_MULTILINE))
        st->text = st->text.substr(0, st->text.find_first_of(L"\r\n"));
      return DefWindowProcW(h, msg, wp, lp);
    }
    case WM_SETTEXT:
      st->text = lp ? reinterpret_cast<LPCWSTR>(lp) : L"";
      st->caret = st->anchor = 0;
      st->undo.reset();
      Changed(h, st);
      return TRUE;
    case WM_GETDLGCODE:
      return EditDlgCode(h, lp);
    case WM_CHAR:
      TypeChar(h, st, wchar_t(wp));
      return 0;
    case WM_KEYDOWN:
      EditKey(h, st, UINT(wp));
      return 0;
    case WM_COPY:
      Copy(st, StyleOf(h));
      return 0;
    case WM_CUT:
      if (StyleOf(h) & ES_READONLY) return 0;
      Copy(st, StyleOf(h));
      [[fallthrough]];
    case WM_CLEAR:
      if (!(StyleOf(h) & ES_READONLY) && ReplaceSelection(h, st, L"", false)) Changed(h, st);
      return 0;
    case WM_PASTE: {
      std::wstring clip;
      if (!(StyleOf(h) & ES_READONLY) && GetClipboardText(&clip) &&
          ReplaceSelection(h, st, clip, true))
        Changed(h, st);
      return 0;
    }
    case EM_GETSEL: {
      if (wp) *reinterpret_cast<DWORD*>(wp) = DWORD(st->SelStart());
      if (lp) *reinterpret_cast<DWORD*>(lp) = DWORD(st->SelEnd());
      return MAKELRESULT(std::min<size_t>(st->SelStart(), 0xFFFF),
                         std::min<size_t>(st->SelEnd(), 0xFFFF));
    }
    case EM_SETSEL: {
      // -1 as the start removes the selection; -1 as the end means the end.
      int s = int(wp), e = int(lp);
      size_t n = st->text.size();
      if (s == -1) {
        st->anchor = st->caret;
      } else {
        st->anchor = std::min(size_t(std::max(s, 0)), n);
        st->caret = e < 0 ? n : std::min(size_t(e), n);
      }
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    }
    case EM_REPLACESEL:
      if (ReplaceSelection(h, st, lp ? reinterpret_cast<LPCWSTR>(lp) : L"", false)) {
        if (!wp) st->undo.reset();  // the caller said it cannot be undone
        Changed(h, st);
      }
      return 0;
    case WM_UNDO:
    case EM_UNDO:
      return Undo(h, st) ? TRUE : FALSE;
    case EM_CANUNDO:
      return st->undo ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
      st->undo.reset();
      return 0;
    case EM_SCROLLCARET:
      return TRUE;
    case EM_LIMITTEXT:
      st->limit = wp ? size_t(wp) : size_t(0x7FFFFFFE);
      return 0;
    case EM_GETLIMITTEXT:
      return LRESULT(st->limit);
    case EM_SETPASSWORDCHAR:
      st->password = wchar_t(wp);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case EM_GETPASSWORDCHAR:
      return (StyleOf(h) & ES_PASSWORD) && !st->password ? L'*' : st->password;
    case EM_SETREADONLY:
      SetWindowLongW(h, GWL_STYLE, LONG(wp ? StyleOf(h) | ES_READONLY : StyleOf(h) & ~ES_READONLY));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case EM_GETLINECOUNT:  // the rows shown: a wrapped line counts each of its rows
      return WithRows(h, st,
                      [](const std::vector<Row>& rows, HDC) { return LRESULT(rows.size()); });
    case EM_SETCUEBANNER:
      st->cue = lp ? reinterpret_cast<LPCWSTR>(lp) : L"";
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      EditFocus(h, &st->focused, msg == WM_SETFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(h);
      SetCapture(h);
      MoveCaret(st, IndexAt(h, st, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}),
                (wp & MK_SHIFT) != 0);
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == h && (wp & MK_LBUTTON)) {
        MoveCaret(st, IndexAt(h, st, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}), true);
        InvalidateRect(h, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == h) ReleaseCapture();
      return 0;
    case WM_LBUTTONDBLCLK:
      st->anchor = 0, st->caret = st->text.size();
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_SETCURSOR:
      if (EditCursor(lp)) return TRUE;
      break;
    case WM_PAINT:
      return Painted(h, [&](HDC dc) { Paint(h, st, dc); });
  }
  return Common(h, st, msg, wp, lp);
}

LRESULT EditDlgCode(HWND h, LPARAM lp) {
  LRESULT code = DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS;
  // A multi-line edit keeps Enter (ES_WANTRETURN) for new lines.
  auto* m = reinterpret_cast<MSG*>(lp);
  if ((StyleOf(h) & ES_MULTILINE) && (StyleOf(h) & ES_WANTRETURN) && m &&
      m->message == WM_KEYDOWN && m->wParam == VK_RETURN)
    code |= DLGC_WANTMESSAGE;
  return code;
}

bool EditCursor(LPARAM lp) {
  if (LOWORD(lp) != HTCLIENT) return false;
  SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
  return true;
}

void EditFocus(HWND h, bool* focused, bool now) {
  *focused = now;
  InvalidateRect(h, nullptr, FALSE);
  Notify(h, now ? EN_SETFOCUS : EN_KILLFOCUS);
}

void RegisterEdit(std::vector<ClassSpec>* out) { out->push_back({L"EDIT", EditProc, CS_DBLCLKS}); }

}  // namespace winui::controls
