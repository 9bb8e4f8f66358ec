#pragma once
// Wrappers of the common controls: progress bar, slider, list view, rich
// edit and tooltip.
#include <string>
#include <vector>

#include "PPToolTip.h"
#include "afxwin.h"
#include "commctrl.h"
#include "richedit.h"

class CProgressCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::Create(PROGRESS_CLASSW, L"", style, r, parent, id);
  }
  void SetRange32(int lo, int hi) { SendMessage(PBM_SETRANGE32, WPARAM(lo), LPARAM(hi)); }
  void SetRange(short lo, short hi) { SetRange32(lo, hi); }
  int SetPos(int pos) { return int(SendMessage(PBM_SETPOS, WPARAM(pos))); }
  int GetPos() const { return int(SendMessage(PBM_GETPOS)); }
  int OffsetPos(int d) { return int(SendMessage(PBM_DELTAPOS, WPARAM(d))); }
};

class CSliderCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::Create(TRACKBAR_CLASSW, L"", style, r, parent, id);
  }
  void SetRange(int lo, int hi, BOOL redraw = FALSE) {
    SendMessage(TBM_SETRANGEMIN, FALSE, lo);
    SendMessage(TBM_SETRANGEMAX, redraw, hi);
  }
  int GetRangeMin() const { return int(SendMessage(TBM_GETRANGEMIN)); }
  int GetRangeMax() const { return int(SendMessage(TBM_GETRANGEMAX)); }
  void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
  int GetPos() const { return int(SendMessage(TBM_GETPOS)); }
  int SetPageSize(int n) { return int(SendMessage(TBM_SETPAGESIZE, 0, n)); }
};

class CListCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::Create(WC_LISTVIEWW, L"", style, r, parent, id);
  }
  int InsertColumn(int col, LPCWSTR heading, int fmt = LVCFMT_LEFT, int width = -1) {
    LVCOLUMNW c{LVCF_TEXT | LVCF_FMT | (width >= 0 ? UINT(LVCF_WIDTH) : 0u),
                fmt,
                width,
                const_cast<LPWSTR>(heading),
                0,
                col};
    return int(SendMessage(LVM_INSERTCOLUMNW, WPARAM(col), LPARAM(&c)));
  }
  int InsertItem(int item, LPCWSTR text) {
    LVITEMW it{LVIF_TEXT, item, 0, 0, 0, const_cast<LPWSTR>(text), 0, 0, 0};
    return int(SendMessage(LVM_INSERTITEMW, 0, LPARAM(&it)));
  }
  BOOL SetItemText(int item, int sub, LPCWSTR text) {
    LVITEMW it{LVIF_TEXT, item, sub, 0, 0, const_cast<LPWSTR>(text), 0, 0, 0};
    return BOOL(SendMessage(LVM_SETITEMTEXTW, WPARAM(item), LPARAM(&it)));
  }
  CString GetItemText(int item, int sub) const {
    wchar_t buf[1024];
    LVITEMW it{LVIF_TEXT, item, sub, 0, 0, buf, 1024, 0, 0};
    int n = int(SendMessage(LVM_GETITEMTEXTW, WPARAM(item), LPARAM(&it)));
    return CString(buf, n);
  }
  BOOL SetItemData(int item, DWORD_PTR data) {
    LVITEMW it{LVIF_PARAM, item, 0, 0, 0, nullptr, 0, 0, LPARAM(data)};
    return BOOL(SendMessage(LVM_SETITEMW, 0, LPARAM(&it)));
  }
  DWORD_PTR GetItemData(int item) const {
    LVITEMW it{LVIF_PARAM, item, 0, 0, 0, nullptr, 0, 0, 0};
    return SendMessage(LVM_GETITEMW, 0, LPARAM(&it)) ? DWORD_PTR(it.lParam) : 0;
  }
  int GetItemCount() const { return int(SendMessage(LVM_GETITEMCOUNT)); }
  int GetNextItem(int start, int flags) const {
    return int(SendMessage(LVM_GETNEXTITEM, WPARAM(start), MAKELPARAM(flags, 0)));
  }
  BOOL SetItemState(int item, UINT state, UINT mask) {
    LVITEMW it{LVIF_STATE, item, 0, state, mask, nullptr, 0, 0, 0};
    return BOOL(SendMessage(LVM_SETITEMSTATE, WPARAM(item), LPARAM(&it)));
  }
  UINT GetItemState(int item, UINT mask) const {
    return UINT(SendMessage(LVM_GETITEMSTATE, WPARAM(item), LPARAM(mask)));
  }
  BOOL DeleteItem(int item) { return BOOL(SendMessage(LVM_DELETEITEM, WPARAM(item))); }
  BOOL DeleteAllItems() { return BOOL(SendMessage(LVM_DELETEALLITEMS)); }
  int HitTest(CPoint pt, UINT* flags = nullptr) const {
    LVHITTESTINFO hi{pt, 0, -1, 0};
    int r = int(SendMessage(LVM_HITTEST, 0, LPARAM(&hi)));
    if (flags) *flags = hi.flags;
    return r;
  }
  BOOL GetItemRect(int item, LPRECT r, UINT = 0) const {
    return BOOL(SendMessage(LVM_GETITEMRECT, WPARAM(item), LPARAM(r)));
  }
  int GetTopIndex() const { return int(SendMessage(LVM_GETTOPINDEX)); }
  int GetCountPerPage() const { return int(SendMessage(LVM_GETCOUNTPERPAGE)); }
  // dy in pixels, whole rows.
  BOOL Scroll(CSize size) { return BOOL(SendMessage(LVM_SCROLL, WPARAM(size.cx), size.cy)); }
  BOOL EnsureVisible(int item, BOOL partial) {
    return BOOL(SendMessage(LVM_ENSUREVISIBLE, WPARAM(item), partial));
  }
};

// The rich edit class is part of the layer: nothing to load.
inline BOOL AfxInitRichEdit2() { return TRUE; }

class CRichEditCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::Create(RICHEDIT_CLASSW, L"", style, r, parent, id);
  }
  BOOL SetDefaultCharFormat(CHARFORMAT& cf) {
    return BOOL(SendMessage(EM_SETCHARFORMAT, SCF_DEFAULT, LPARAM(&cf)));
  }
  BOOL SetSelectionCharFormat(CHARFORMAT& cf) {
    return BOOL(SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&cf)));
  }
  DWORD GetDefaultCharFormat(CHARFORMAT& cf) const {
    cf.cbSize = sizeof cf;
    return DWORD(SendMessage(EM_GETCHARFORMAT, SCF_DEFAULT, LPARAM(&cf)));
  }
  DWORD GetSelectionCharFormat(CHARFORMAT& cf) const {
    cf.cbSize = sizeof cf;
    return DWORD(SendMessage(EM_GETCHARFORMAT, SCF_SELECTION, LPARAM(&cf)));
  }
  BOOL SetParaFormat(PARAFORMAT& pf) { return BOOL(SendMessage(EM_SETPARAFORMAT, 0, LPARAM(&pf))); }
  DWORD GetParaFormat(PARAFORMAT& pf) const {
    return DWORD(SendMessage(EM_GETPARAFORMAT, 0, LPARAM(&pf)));
  }
  DWORD SetEventMask(DWORD mask) { return DWORD(SendMessage(EM_SETEVENTMASK, 0, LPARAM(mask))); }
  DWORD GetEventMask() const { return DWORD(SendMessage(EM_GETEVENTMASK)); }
  COLORREF SetBackgroundColor(BOOL sysColor, COLORREF c) {
    return COLORREF(SendMessage(EM_SETBKGNDCOLOR, WPARAM(sysColor), LPARAM(c)));
  }
  BOOL CanPaste(UINT format = 0) const { return BOOL(SendMessage(EM_CANPASTE, format)); }
  WORD GetSelectionType() const { return WORD(SendMessage(EM_SELECTIONTYPE)); }
  void PasteSpecial(UINT format, DWORD = 0, HANDLE = nullptr) {
    SendMessage(EM_PASTESPECIAL, format);
  }
  int GetTextRange(int first, int last, CString& out) const {
    int n = GetWindowTextLength();
    if (last < 0 || last > n) last = n;
    if (first < 0) first = 0;
    if (first > last) first = last;
    std::wstring buf(size_t(last - first) + 1, L'\0');
    TEXTRANGEW tr{{first, last}, buf.data()};
    int got = int(SendMessage(EM_GETTEXTRANGE, 0, LPARAM(&tr)));
    out = CString(buf.c_str(), got);
    return got;
  }
  void LimitText(long n = 0) { SendMessage(EM_EXLIMITTEXT, 0, LPARAM(n)); }
  void SetSel(long start, long end) {
    CHARRANGE cr{LONG(start), LONG(end)};
    SendMessage(EM_EXSETSEL, 0, LPARAM(&cr));
  }
  void GetSel(long& start, long& end) const {
    CHARRANGE cr{0, 0};
    SendMessage(EM_EXGETSEL, 0, LPARAM(&cr));
    start = cr.cpMin, end = cr.cpMax;
  }
  void ReplaceSel(LPCWSTR text, BOOL canUndo = FALSE) {
    SendMessage(EM_REPLACESEL, WPARAM(canUndo), LPARAM(text));
  }
  BOOL SetReadOnly(BOOL ro = TRUE) { return BOOL(SendMessage(EM_SETREADONLY, WPARAM(ro))); }
  BOOL Undo() { return BOOL(SendMessage(EM_UNDO)); }
  BOOL CanUndo() const { return BOOL(SendMessage(EM_CANUNDO)); }
  void EmptyUndoBuffer() { SendMessage(EM_EMPTYUNDOBUFFER); }
  int GetLineCount() const { return int(SendMessage(EM_GETLINECOUNT)); }
  void Copy() { SendMessage(WM_COPY); }
  void Cut() { SendMessage(WM_CUT); }
  void Paste() { SendMessage(WM_PASTE); }
  void Clear() { SendMessage(WM_CLEAR); }
};

// The tooltip control ("tooltips_class32"): tools are rectangles of windows
// with a text each. Its owner relays the mouse messages of those windows
// (RelayEvent); once the pointer has rested in a tool for the initial delay
// the text shows under the pointer, on the tooltip colour, until the
// pointer leaves the tool, a button is pressed or the auto-pop time ends.
// It shows again only after the pointer has left the tool. A tool without
// text shows nothing. The tip is the balloon tip's window in its plain form.
class WINUI_API CToolTipCtrl : public CPPToolTip {
  DECLARE_DYNAMIC(CToolTipCtrl)

 public:
  // Style 0 or TTS_ALWAYSTIP (tips also while the parent is inactive, which
  // is what the layer does for both).
  BOOL Create(CWnd* parent, DWORD style = 0);
  void Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, WPARAM(activate)); }
  // A tool over `rect` (client coordinates of wnd), or over the whole
  // client area of wnd when rect is null (then its id is the window).
  BOOL AddTool(CWnd* wnd, LPCWSTR text, LPCRECT rect = nullptr, UINT_PTR id = 0);
  int GetToolCount() const { return int(SendMessage(TTM_GETTOOLCOUNT)); }
  void UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR id = 0);
  void SetDelayTime(DWORD which, int ms) { SendMessage(TTM_SETDELAYTIME, which, LPARAM(ms)); }
  int GetDelayTime(DWORD which) const { return int(SendMessage(TTM_GETDELAYTIME, which)); }
  int SetMaxTipWidth(int width) { return int(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
  void RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, LPARAM(msg)); }
  // Shows the tip of the tool under the pointer at once.
  void Popup() { SendMessage(TTM_POPUP); }
  void Pop() { SendMessage(TTM_POP); }

 protected:
  LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  struct Tool {
    TTTOOLINFOW info;
    std::wstring text;
  };
  Tool* Find(HWND hwnd, UINT_PTR id);
  int ToolAt(HWND hwnd, POINT client) const;
  int ToolUnderPointer() const;
  void Relay(const MSG& m);
  void Show(int tool);
  void Leave();
  std::vector<Tool> tools_;
  bool active_ = true;
  int current_ = -1;   // the tool the pointer is in
  bool done_ = false;  // shown, or pressed, since the pointer came in
  int initial_ = 500;
  int reshow_ = 100;
};
