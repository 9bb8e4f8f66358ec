// The rich edit: the multi-line EDIT with one character format and one
// paragraph format for all of its text (what the program's introduction
// field sets), its own background, an event mask, and the rich edit's
// messages for selections, text ranges and plain-text pasting. Formats
// given for the selection apply to the whole text: nothing here keeps runs.
#include <algorithm>
#include <cwchar>

#include "controls/controls_internal.h"

namespace winui::controls {
namespace {

constexpr int kTwipsPerPixel = 15;

int Pixels(LONG twips) { return int((twips + kTwipsPerPixel / 2) / kTwipsPerPixel); }

void InitialFormat(CHARFORMATW* f) {
  f->cbSize = sizeof *f;
  f->dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD | CFM_ITALIC;
  f->dwEffects = CFE_AUTOCOLOR;
  f->yHeight = 180;  // 9 points
  wcsncpy(f->szFaceName, L"宋体", LF_FACESIZE - 1);
}

// The edit's font and text colour from the character format.
void ApplyFormat(HWND h, EditLook* look) {
  const CHARFORMATW& f = look->format;
  LOGFONTW lf{};
  lf.lfHeight = -std::max(1, Pixels(f.yHeight));
  lf.lfWeight = (f.dwEffects & CFE_BOLD) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (f.dwEffects & CFE_ITALIC) ? 1 : 0;
  lf.lfCharSet = f.bCharSet;
  wcsncpy(lf.lfFaceName, f.szFaceName, LF_FACESIZE - 1);
  HFONT old = look->font;
  look->font = CreateFontIndirectW(&lf);
  look->text = (f.dwEffects & CFE_AUTOCOLOR) ? CLR_INVALID : f.crTextColor;
  EditProc(h, WM_SETFONT, reinterpret_cast<WPARAM>(look->font), TRUE);
  if (old) DeleteObject(old);
}

void MergeFormat(CHARFORMATW* to, const CHARFORMATW& from) {
  DWORD m = from.dwMask;
  if (m & CFM_FACE) wcsncpy(to->szFaceName, from.szFaceName, LF_FACESIZE - 1);
  if (m & CFM_SIZE) to->yHeight = std::clamp<LONG>(from.yHeight, 1, 1440 * 20);
  if (m & CFM_COLOR) {
    to->crTextColor = from.crTextColor;
    to->dwEffects = (to->dwEffects & ~DWORD(CFE_AUTOCOLOR)) | (from.dwEffects & CFE_AUTOCOLOR);
  }
  for (DWORD e : {DWORD(CFE_BOLD), DWORD(CFE_ITALIC)})
    if (m & e) to->dwEffects = (to->dwEffects & ~e) | (from.dwEffects & e);
}

int LineHeight(HWND h, const EditLook* look) {
  int font = 0;
  if (HDC dc = GetDC(h)) {
    HGDIOBJ old = SelectObject(dc, FontOr(look->font));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    font = tm.tmHeight;
    SelectObject(dc, old);
    ReleaseDC(h, dc);
  }
  int given = Pixels(look->spacingTwips);
  switch (look->spacingRule) {
    case 1:
      return font * 3 / 2;
    case 2:
      return font * 2;
    case 3:
      return std::max(font, given);
    case 4:
      return std::max(1, given);
    case 5:
      return std::max(1, int(font * look->spacingTwips / 20));
    default:
      return 0;  // the font's own
  }
}

std::wstring Text(HWND h) {
  int n = GetWindowTextLengthW(h);
  std::wstring t(size_t(n) + 1, L'\0');
  t.resize(size_t(GetWindowTextW(h, t.data(), n + 1)));
  return t;
}

bool TextOnClipboard() {
  return IsClipboardFormatAvailable(CF_UNICODETEXT) || IsClipboardFormatAvailable(CF_TEXT);
}

LRESULT RichEditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    LRESULT r = EditProc(h, msg, wp, lp);
    if (EditLook* look = LookOf(h)) {
      look->rich = true;
      look->langOptions = IMF_AUTOFONT | IMF_DUALFONT;
      InitialFormat(&look->format);
      ApplyFormat(h, look);
    }
    return r;
  }
  EditLook* look = msg == WM_NCDESTROY ? nullptr : LookOf(h);
  if (!look) return EditProc(h, msg, wp, lp);
  switch (msg) {
    case EM_SETCHARFORMAT: {
      auto* f = reinterpret_cast<const CHARFORMATW*>(lp);
      if (!f || f->cbSize < sizeof(CHARFORMATW)) return 0;
      MergeFormat(&look->format, *f);
      ApplyFormat(h, look);
      look->format.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD | CFM_ITALIC;
      if (look->spacingRule) look->lineHeight = LineHeight(h, look);
      InvalidateRect(h, nullptr, TRUE);
      return 1;
    }
    case EM_GETCHARFORMAT: {
      auto* f = reinterpret_cast<CHARFORMATW*>(lp);
      if (!f || f->cbSize < sizeof(CHARFORMATW)) return 0;
      *f = look->format;
      return LRESULT(f->dwMask);
    }
    case EM_SETPARAFORMAT: {
      auto* p = reinterpret_cast<const PARAFORMAT*>(lp);
      if (!p || p->cbSize < sizeof(PARAFORMAT)) return 0;
      if (p->dwMask & PFM_STARTINDENT)
        look->indentTwips = std::clamp<LONG>(p->dxStartIndent, 0, 1440 * 20);
      if ((p->dwMask & PFM_LINESPACING) && p->cbSize >= sizeof(PARAFORMAT2)) {
        auto* p2 = static_cast<const PARAFORMAT2*>(p);
        look->spacingRule = p2->bLineSpacingRule <= 5 ? p2->bLineSpacingRule : 0;
        look->spacingTwips = std::clamp<LONG>(p2->dyLineSpacing, 0, 1440 * 20);
      }
      look->indent = Pixels(look->indentTwips);
      look->lineHeight = LineHeight(h, look);
      InvalidateRect(h, nullptr, TRUE);
      return 1;
    }
    case EM_GETPARAFORMAT: {
      auto* p = reinterpret_cast<PARAFORMAT*>(lp);
      if (!p || p->cbSize < sizeof(PARAFORMAT)) return 0;
      p->dwMask = PFM_STARTINDENT;
      p->dxStartIndent = look->indentTwips;
      if (p->cbSize >= sizeof(PARAFORMAT2)) {
        auto* p2 = static_cast<PARAFORMAT2*>(p);
        p->dwMask |= PFM_LINESPACING;
        p2->bLineSpacingRule = look->spacingRule;
        p2->dyLineSpacing = look->spacingTwips;
      }
      return LRESULT(p->dwMask);
    }
    case EM_SETLANGOPTIONS:
      look->langOptions = DWORD(lp);
      return 1;
    case EM_GETLANGOPTIONS:
      return LRESULT(look->langOptions);
    case EM_SETEVENTMASK: {
      DWORD old = look->eventMask;
      look->eventMask = DWORD(lp);
      return LRESULT(old);
    }
    case EM_GETEVENTMASK:
      return LRESULT(look->eventMask);
    case EM_SETBKGNDCOLOR: {
      COLORREF old = look->back == CLR_INVALID ? GetSysColor(COLOR_WINDOW) : look->back;
      look->back = wp ? CLR_INVALID : COLORREF(lp);
      InvalidateRect(h, nullptr, TRUE);
      return LRESULT(old);
    }
    case EM_CANPASTE:
      // Only text is taken, whatever the clipboard holds beside it.
      if (wp != 0 && wp != CF_TEXT && wp != CF_UNICODETEXT) return FALSE;
      return TextOnClipboard() ? TRUE : FALSE;
    case EM_PASTESPECIAL:
      if (wp != 0 && wp != CF_TEXT && wp != CF_UNICODETEXT) return 0;
      return EditProc(h, WM_PASTE, 0, 0);
    case EM_SELECTIONTYPE: {
      DWORD s = 0, e = 0;
      EditProc(h, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
      if (e <= s) return SEL_EMPTY;
      return e - s > 1 ? SEL_TEXT | SEL_MULTICHAR : SEL_TEXT;
    }
    case EM_EXLIMITTEXT:
      return EditProc(h, EM_LIMITTEXT, WPARAM(lp), 0);
    case EM_EXGETSEL: {
      DWORD s = 0, e = 0;
      EditProc(h, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
      if (auto* cr = reinterpret_cast<CHARRANGE*>(lp)) *cr = CHARRANGE{LONG(s), LONG(e)};
      return 0;
    }
    case EM_EXSETSEL: {
      auto* cr = reinterpret_cast<const CHARRANGE*>(lp);
      if (!cr) return 0;
      EditProc(h, EM_SETSEL, WPARAM(cr->cpMin), LPARAM(cr->cpMax));
      DWORD e = 0;
      EditProc(h, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&e));
      return LRESULT(e);
    }
    case EM_GETTEXTRANGE: {
      auto* tr = reinterpret_cast<TEXTRANGEW*>(lp);
      if (!tr || !tr->lpstrText) return 0;
      std::wstring t = Text(h);
      LONG n = LONG(t.size());
      LONG a = std::clamp<LONG>(tr->chrg.cpMin, 0, n);
      LONG b = tr->chrg.cpMax < 0 ? n : std::clamp<LONG>(tr->chrg.cpMax, a, n);
      std::copy(t.begin() + a, t.begin() + b, tr->lpstrText);
      tr->lpstrText[b - a] = L'\0';
      return b - a;
    }
  }
  return EditProc(h, msg, wp, lp);
}

}  // namespace

void RegisterRichEdit(std::vector<ClassSpec>* out) {
  out->push_back({RICHEDIT_CLASSW, RichEditProc, CS_DBLCLKS});
}

}  // namespace winui::controls
