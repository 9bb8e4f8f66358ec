#pragma once
// Shared pieces of the standard controls.
#include <string>
#include <vector>

#include "commctrl.h"
#include "richedit.h"
#include "wingdi.h"
#include "winui/controls.h"

namespace winui {
// Set on a window whose placement was made hidden (SetWindowPlacement with
// SW_HIDE): a modal dialog that did so in its initialisation is not shown.
inline constexpr wchar_t kPlacedHiddenProp[] = L"winui.placedHidden";
}  // namespace winui

namespace winui::controls {

struct ClassSpec {
  const wchar_t* name;
  WNDPROC proc;
  UINT style;
};
// The classes of the standard controls, registered with the built-in ones.
// Each keeps a pointer to its state in the first extra bytes.
void Register(std::vector<ClassSpec>* out);
void RegisterEdit(std::vector<ClassSpec>* out);
void RegisterLists(std::vector<ClassSpec>* out);
void RegisterRichEdit(std::vector<ClassSpec>* out);
constexpr int kExtraBytes = sizeof(void*);

// h's group: its siblings from the WS_GROUP one at or before it up to the
// next WS_GROUP one, in creation order.
std::vector<HWND> GroupOf(HWND h);

struct Base {
  virtual ~Base() = default;
  HFONT font = nullptr;
};

// The control's state: made at WM_NCCREATE, freed at WM_NCDESTROY (then
// null, and the message goes to the default procedure).
template <class T>
T* State(HWND h, UINT msg) {
  auto* st = reinterpret_cast<T*>(GetWindowLongPtrW(h, 0));
  if (msg == WM_NCCREATE && !st) {
    st = new T();
    SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(st));
  } else if (msg == WM_NCDESTROY && st) {
    SetWindowLongPtrW(h, 0, 0);
    delete st;
    return nullptr;
  }
  return st;
}

// WM_PAINT: `paint(dc)` between BeginPaint and EndPaint.
template <class F>
LRESULT Painted(HWND h, F paint) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (dc) paint(dc);
  EndPaint(h, &ps);
  return 0;
}

// What a rich edit sets on the edit it is made of, for all of its text.
struct EditLook {
  EditLook() = default;
  EditLook(const EditLook&) = delete;
  EditLook& operator=(const EditLook&) = delete;
  ~EditLook() {
    if (font) DeleteObject(font);
  }
  bool rich = false;            // change notices only as the event mask asks
  DWORD eventMask = 0;          // ENM_*
  COLORREF text = CLR_INVALID;  // CLR_INVALID: the colours of the plain edit
  COLORREF back = CLR_INVALID;
  int indent = 0;        // pixels before every row
  int lineHeight = 0;    // pixels from row to row; 0: the font's height
  HFONT font = nullptr;  // made from the character format, owned
  // The rich edit's own record of what it was given.
  CHARFORMATW format{};
  DWORD langOptions = 0;
  LONG indentTwips = 0;
  BYTE spacingRule = 0;
  LONG spacingTwips = 0;
};
LRESULT EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// WM_GETDLGCODE of the edits: characters, arrows, and Enter for a
// multi-line one with ES_WANTRETURN.
LRESULT EditDlgCode(HWND h, LPARAM lp);
// WM_SETFOCUS (`now`) or WM_KILLFOCUS of the edits: the flag, a repaint and
// the parent's notice.
void EditFocus(HWND h, bool* focused, bool now);
// WM_SETCURSOR of the edits: the I-beam over the client area (true when set).
bool EditCursor(LPARAM lp);

// Font, enabling, the background (controls paint all of themselves in
// WM_PAINT) and the default procedure.
LRESULT Common(HWND h, Base* st, UINT msg, WPARAM wp, LPARAM lp);
// WM_COMMAND with `code` to the parent.
void Notify(HWND h, UINT code);
// Asks the parent for colours (WM_CTLCOLOR*); the brush to fill with.
HBRUSH CtlColor(HWND h, HDC dc, UINT msg, int sysBack);
HFONT FontOr(HFONT f);
std::wstring TextOf(HWND h);
void Frame(HDC dc, const RECT& r, COLORREF c);
void Fill(HDC dc, const RECT& r, COLORREF c);

}  // namespace winui::controls
