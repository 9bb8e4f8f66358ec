#pragma once
// The framework's window classes over the window layer: the application and
// its pump, CWnd with message maps, device-context and GDI object wrappers,
// dialogs, menus and the standard controls' wrappers.
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "afx.h"
#include "atltypes.h"
#include "wingdi.h"
#include "winui/controls.h"
#include "winui/layer.h"
#include "winui/resources.h"
#include "winuser.h"

class CWnd;
class CDC;
class CScrollBar;
class CMenu;

// ---- message maps ----
class CCmdTarget;
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;  // notification code of WM_COMMAND / WM_NOTIFY entries
  UINT nID;
  UINT nLastID;
  // Calls the handler; false when the entry declines (the search goes on).
  bool (*invoke)(CCmdTarget* target, WPARAM wp, LPARAM lp, LRESULT* result);
};
struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                   \
 protected:                                     \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    typedef theClass ThisClass;                                                     \
    typedef baseClass TheBaseClass;                                                 \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                   \
  { 0, 0, 0, 0, nullptr }                                                                   \
  }                                                                                         \
  ;                                                                                         \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, _messageEntries}; \
  return &messageMap;                                                                       \
  }

namespace afx {
template <class M>
struct ClassOf;
template <class C, class R, class... A>
struct ClassOf<R (C::*)(A...)> {
  using type = C;
};
template <auto F>
auto* Self(CCmdTarget* t) {
  return static_cast<typename ClassOf<decltype(F)>::type*>(t);
}
WINUI_API CWnd* WndOf(HWND h);  // CWnd::FromHandle
WINUI_API CDC* TempDC(HDC dc);  // CDC::FromHandle
inline CPoint PointOf(LPARAM lp) { return CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)); }

// One adapter per handler signature.
template <auto F>
bool Void(CCmdTarget* t, WPARAM, LPARAM, LRESULT* r) {
  (Self<F>(t)->*F)();
  return *r = 0, true;
}
template <auto F>
bool Message(CCmdTarget* t, WPARAM wp, LPARAM lp, LRESULT* r) {
  return *r = (Self<F>(t)->*F)(wp, lp), true;
}
template <auto F>
bool Mouse(CCmdTarget* t, WPARAM wp, LPARAM lp, LRESULT* r) {
  (Self<F>(t)->*F)(UINT(wp), PointOf(lp));
  return *r = 0, true;
}
template <auto F>
bool Create(CCmdTarget* t, WPARAM, LPARAM lp, LRESULT* r) {
  return *r = (Self<F>(t)->*F)(reinterpret_cast<LPCREATESTRUCT>(lp)), true;
}
template <auto F>
bool Size(CCmdTarget* t, WPARAM wp, LPARAM lp, LRESULT* r) {
  (Self<F>(t)->*F)(UINT(wp), int(short(LOWORD(lp))), int(short(HIWORD(lp))));
  return *r = 0, true;
}
template <auto F>
bool Move(CCmdTarget* t, WPARAM, LPARAM lp, LRESULT* r) {
  (Self<F>(t)->*F)(int(short(LOWORD(lp))), int(short(HIWORD(lp))));
  return *r = 0, true;
}
template <auto F>
bool Wheel(CCmdTarget* t, WPARAM wp, LPARAM lp, LRESULT* r) {
  return *r = (Self<F>(t)->*F)(UINT(LOWORD(wp)), short(HIWORD(wp)), PointOf(lp)), true;
}
template <auto F>
bool Key(CCmdTarget* t, WPARAM wp, LPARAM lp, LRESULT* r) {
  (Self<F>(t)->*F)(UINT(wp), UINT(LOWORD(lp)), UINT(HIWORD(lp)));
  return *r = 0, true;
}
template <auto F>
bool Erase(CCmdTarget* t, WPARAM wp, LPARAM, LRESULT* r) {
  return *r = (Self<F>(t)->*F)(TempDC(reinterpret_cast<HDC>(wp))), true;
}
template <auto F>
bool SetCursor(CCmdTarget* t, WPARAM wp, LPARAM lp, LRESULT* r) {
  return *r = (Self<F>(t)->*F)(WndOf(reinterpret_cast<HWND>(wp)), UINT(LOWORD(lp)),
                               UINT(HIWORD(lp))),
         true;
}
template <auto F>
bool Timer(CCmdTarget* t, WPARAM wp, LPARAM, LRESULT* r) {
  (Self<F>(t)->*F)(UINT_PTR(wp));
  return *r = 0, true;
}
template <auto F>
bool SysCommand(CCmdTarget* t, WPARAM wp, LPARAM lp, LRESULT* r) {
  (Self<F>(t)->*F)(UINT(wp), lp);
  return *r = 0, true;
}
template <auto F>
bool Focus(CCmdTarget* t, WPARAM wp, LPARAM, LRESULT* r) {
  (Self<F>(t)->*F)(WndOf(reinterpret_cast<HWND>(wp)));
  return *r = 0, true;
}
template <auto F>
bool Activate(CCmdTarget* t, WPARAM wp, LPARAM lp, LRESULT* r) {
  (Self<F>(t)->*F)(UINT(LOWORD(wp)), WndOf(reinterpret_cast<HWND>(lp)), BOOL(HIWORD(wp)));
  return *r = 0, true;
}
template <auto F>
bool Capture(CCmdTarget* t, WPARAM, LPARAM lp, LRESULT* r) {
  (Self<F>(t)->*F)(WndOf(reinterpret_cast<HWND>(lp)));
  return *r = 0, true;
}
template <auto F>
bool Show(CCmdTarget* t, WPARAM wp, LPARAM lp, LRESULT* r) {
  (Self<F>(t)->*F)(BOOL(wp), UINT(lp));
  return *r = 0, true;
}
template <auto F>
bool HitTest(CCmdTarget* t, WPARAM, LPARAM lp, LRESULT* r) {
  return *r = (Self<F>(t)->*F)(PointOf(lp)), true;
}
template <auto F>
bool Scroll(CCmdTarget* t, WPARAM wp, LPARAM lp, LRESULT* r) {
  (Self<F>(t)->*F)(UINT(LOWORD(wp)), UINT(HIWORD(wp)),
                   reinterpret_cast<CScrollBar*>(WndOf(reinterpret_cast<HWND>(lp))));
  return *r = 0, true;
}
template <auto F>
bool DrawItem(CCmdTarget* t, WPARAM wp, LPARAM lp, LRESULT* r) {
  (Self<F>(t)->*F)(int(wp), reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
  return *r = TRUE, true;
}
WINUI_API UINT CtlColorType();  // CTLCOLOR_* of the WM_CTLCOLOR* being handled
template <auto F>
bool CtlColor(CCmdTarget* t, WPARAM wp, LPARAM lp, LRESULT* r) {
  HBRUSH b = (Self<F>(t)->*F)(TempDC(reinterpret_cast<HDC>(wp)), WndOf(reinterpret_cast<HWND>(lp)),
                              CtlColorType());
  return *r = reinterpret_cast<LRESULT>(b), true;
}
template <auto F>
bool CtlColorReflect(CCmdTarget* t, WPARAM wp, LPARAM, LRESULT* r) {
  HBRUSH b = (Self<F>(t)->*F)(TempDC(reinterpret_cast<HDC>(wp)), CtlColorType());
  return *r = reinterpret_cast<LRESULT>(b), true;
}
template <auto F>
bool Notify(CCmdTarget* t, WPARAM, LPARAM lp, LRESULT* r) {
  *r = 0;
  (Self<F>(t)->*F)(reinterpret_cast<NMHDR*>(lp), r);
  return true;
}
// The _EX reflections: the control's handler says whether it has the last
// word (TRUE) or lets its parent handle the notification as well (FALSE).
template <auto F>
bool VoidEx(CCmdTarget* t, WPARAM, LPARAM, LRESULT* r) {
  *r = 0;
  return (Self<F>(t)->*F)() != FALSE;
}
template <auto F>
bool NotifyEx(CCmdTarget* t, WPARAM, LPARAM lp, LRESULT* r) {
  *r = 0;
  return (Self<F>(t)->*F)(reinterpret_cast<NMHDR*>(lp), r) != FALSE;
}
template <auto F>
bool MeasureItem(CCmdTarget* t, WPARAM wp, LPARAM lp, LRESULT* r) {
  (Self<F>(t)->*F)(int(wp), reinterpret_cast<LPMEASUREITEMSTRUCT>(lp));
  return *r = TRUE, true;
}
template <auto F>
bool NcCalcSize(CCmdTarget* t, WPARAM wp, LPARAM lp, LRESULT* r) {
  // Without valid rectangles the message carries one RECT, which is where
  // the parameter block keeps its first rectangle too.
  (Self<F>(t)->*F)(BOOL(wp), reinterpret_cast<NCCALCSIZE_PARAMS*>(lp));
  return *r = 0, true;
}
template <auto F>
bool MinMax(CCmdTarget* t, WPARAM, LPARAM lp, LRESULT* r) {
  (Self<F>(t)->*F)(reinterpret_cast<MINMAXINFO*>(lp));
  return *r = 0, true;
}
template <auto F>
bool Range(CCmdTarget* t, WPARAM wp, LPARAM, LRESULT* r) {
  (Self<F>(t)->*F)(UINT(LOWORD(wp)));
  return *r = 0, true;
}
}  // namespace afx

#define AFX_ENTRY(msg, adapter, fn) {msg, 0, 0, 0, &afx::adapter<&ThisClass::fn>},
#define ON_MESSAGE(msg, fn) AFX_ENTRY(msg, Message, fn)
#define ON_WM_CREATE() AFX_ENTRY(WM_CREATE, Create, OnCreate)
#define ON_WM_DESTROY() AFX_ENTRY(WM_DESTROY, Void, OnDestroy)
#define ON_WM_CLOSE() AFX_ENTRY(WM_CLOSE, Void, OnClose)
#define ON_WM_PAINT() AFX_ENTRY(WM_PAINT, Void, OnPaint)
#define ON_WM_ERASEBKGND() AFX_ENTRY(WM_ERASEBKGND, Erase, OnEraseBkgnd)
#define ON_WM_SIZE() AFX_ENTRY(WM_SIZE, Size, OnSize)
#define ON_WM_MOVE() AFX_ENTRY(WM_MOVE, Move, OnMove)
#define ON_WM_LBUTTONDOWN() AFX_ENTRY(WM_LBUTTONDOWN, Mouse, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_ENTRY(WM_LBUTTONUP, Mouse, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_ENTRY(WM_LBUTTONDBLCLK, Mouse, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_ENTRY(WM_RBUTTONDOWN, Mouse, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_ENTRY(WM_RBUTTONUP, Mouse, OnRButtonUp)
#define ON_WM_MOUSEMOVE() AFX_ENTRY(WM_MOUSEMOVE, Mouse, OnMouseMove)
#define ON_WM_MOUSEWHEEL() AFX_ENTRY(WM_MOUSEWHEEL, Wheel, OnMouseWheel)
#define ON_WM_MOUSELEAVE() AFX_ENTRY(WM_MOUSELEAVE, Void, OnMouseLeave)
#define ON_WM_SETCURSOR() AFX_ENTRY(WM_SETCURSOR, SetCursor, OnSetCursor)
#define ON_WM_TIMER() AFX_ENTRY(WM_TIMER, Timer, OnTimer)
#define ON_WM_SYSCOMMAND() AFX_ENTRY(WM_SYSCOMMAND, SysCommand, OnSysCommand)
#define ON_WM_KEYDOWN() AFX_ENTRY(WM_KEYDOWN, Key, OnKeyDown)
#define ON_WM_KEYUP() AFX_ENTRY(WM_KEYUP, Key, OnKeyUp)
#define ON_WM_CHAR() AFX_ENTRY(WM_CHAR, Key, OnChar)
#define ON_WM_SETFOCUS() AFX_ENTRY(WM_SETFOCUS, Focus, OnSetFocus)
#define ON_WM_KILLFOCUS() AFX_ENTRY(WM_KILLFOCUS, Focus, OnKillFocus)
#define ON_WM_ACTIVATE() AFX_ENTRY(WM_ACTIVATE, Activate, OnActivate)
#define ON_WM_CAPTURECHANGED() AFX_ENTRY(WM_CAPTURECHANGED, Capture, OnCaptureChanged)
#define ON_WM_SHOWWINDOW() AFX_ENTRY(WM_SHOWWINDOW, Show, OnShowWindow)
#define ON_WM_NCHITTEST() AFX_ENTRY(WM_NCHITTEST, HitTest, OnNcHitTest)
#define ON_WM_NCCALCSIZE() AFX_ENTRY(WM_NCCALCSIZE, NcCalcSize, OnNcCalcSize)
#define ON_WM_GETMINMAXINFO() AFX_ENTRY(WM_GETMINMAXINFO, MinMax, OnGetMinMaxInfo)
#define ON_WM_HSCROLL() AFX_ENTRY(WM_HSCROLL, Scroll, OnHScroll)
#define ON_WM_VSCROLL() AFX_ENTRY(WM_VSCROLL, Scroll, OnVScroll)
#define ON_WM_DRAWITEM() AFX_ENTRY(WM_DRAWITEM, DrawItem, OnDrawItem)
#define ON_WM_MEASUREITEM() AFX_ENTRY(WM_MEASUREITEM, MeasureItem, OnMeasureItem)
// All WM_CTLCOLOR* messages; nCtlColor tells which.
#define ON_WM_CTLCOLOR() {0xFFFF0001u, 0, 0, 0, &afx::CtlColor<&ThisClass::OnCtlColor>},
#define ON_COMMAND(id, fn) {WM_COMMAND, 0, UINT(id), UINT(id), &afx::Void<&ThisClass::fn>},
#define ON_COMMAND_RANGE(first, last, fn) \
  {WM_COMMAND, 0, UINT(first), UINT(last), &afx::Range<&ThisClass::fn>},
#define ON_CONTROL(code, id, fn) \
  {WM_COMMAND, UINT(code), UINT(id), UINT(id), &afx::Void<&ThisClass::fn>},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_STN_CLICKED(id, fn) ON_CONTROL(STN_CLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_NOTIFY(code, id, fn) \
  {WM_NOTIFY, UINT(code), UINT(id), UINT(id), &afx::Notify<&ThisClass::fn>},
// A control's own map gets its notifications before its parent's map; a
// plain entry eats the notification.
#define WM_REFLECT_BASE 0xBC00
#define ON_CONTROL_REFLECT(code, fn) \
  {WM_REFLECT_BASE + WM_COMMAND, UINT(code), 0, 0, &afx::Void<&ThisClass::fn>},
#define ON_NOTIFY_REFLECT(code, fn) \
  {WM_REFLECT_BASE + WM_NOTIFY, UINT(code), 0, 0, &afx::Notify<&ThisClass::fn>},
// The _EX entries: BOOL fn() and BOOL fn(NMHDR*, LRESULT*) return FALSE to
// let the parent have the notification too.
#define ON_CONTROL_REFLECT_EX(code, fn) \
  {WM_REFLECT_BASE + WM_COMMAND, UINT(code), 1, 1, &afx::VoidEx<&ThisClass::fn>},
#define ON_NOTIFY_REFLECT_EX(code, fn) \
  {WM_REFLECT_BASE + WM_NOTIFY, UINT(code), 1, 1, &afx::NotifyEx<&ThisClass::fn>},
#define ON_BN_CLICKED_REFLECT(fn) ON_CONTROL_REFLECT(BN_CLICKED, fn)
#define ON_EN_CHANGE_REFLECT(fn) ON_CONTROL_REFLECT(EN_CHANGE, fn)
// HBRUSH CtlColor(CDC*, UINT nCtlColor): the control's own colours.
#define ON_WM_CTLCOLOR_REFLECT() \
  {WM_REFLECT_BASE + WM_CTLCOLORSTATIC, 0, 0, 0, &afx::CtlColorReflect<&ThisClass::CtlColor>},

class WINUI_API CCmdTarget : public CObject {
 public:
  DECLARE_DYNAMIC(CCmdTarget)
  // Offers a command (WM_COMMAND id and code) or notification to this
  // object's map; frames pass it on to their view first.
  virtual BOOL OnCmdMsg(UINT id, int code, WPARAM wp, LPARAM lp, LRESULT* result);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  // The first entry of the map chain that takes (msg, code, id).
  bool DispatchToMap(UINT msg, UINT code, UINT id, WPARAM wp, LPARAM lp, LRESULT* result);
};

// ---- the window ----
class WINUI_API CWnd : public CCmdTarget {
  DECLARE_DYNAMIC(CWnd)

 public:
  CWnd() = default;
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  // The handle, null when no window is attached. Callers holding a pointer
  // that may be null test the pointer first.
  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }
  // The object attached to hwnd; for a window no object owns, a temporary
  // one that lives until that window is destroyed.
  static CWnd* FromHandle(HWND hwnd);
  static CWnd* FromHandlePermanent(HWND hwnd);
  BOOL Attach(HWND hwnd);
  HWND Detach();
  // Routes the window's messages through this object; unhandled ones go on
  // to the procedure it had.
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();
  // Called once the object has its window, by creation or subclassing,
  // before the object sees a message of it.
  virtual void PreSubclassWindow() {}

  virtual BOOL Create(LPCWSTR cls, LPCWSTR name, DWORD style, const RECT& rect, CWnd* parent,
                      UINT id, void* ctx = nullptr);
  virtual BOOL CreateEx(DWORD exStyle, LPCWSTR cls, LPCWSTR name, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id, LPVOID param = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCWSTR cls, LPCWSTR name, DWORD style, int x, int y, int cx, int cy,
                HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
  virtual BOOL DestroyWindow();
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);
  virtual BOOL OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp);
  virtual BOOL OnCommand(WPARAM wp, LPARAM lp);
  virtual BOOL OnNotify(WPARAM wp, LPARAM lp, LRESULT* result);
  // A notification the parent did not take comes back to the child.
  virtual BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
  // A WM_COMMAND or WM_NOTIFY offered to the child's _EX entries before the
  // parent sees it; TRUE when the child keeps it.
  BOOL ReflectFirst(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
  virtual void PostNcDestroy() {}
  // The message being handled, passed on to the default procedure.
  LRESULT Default();
  static const MSG* GetCurrentMessage();

  // ---- the common members ----
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
  // WM_SETICON / WM_GETICON: the big icon (taskbar, task switcher) or the
  // small one (caption). SetIcon returns the one it replaces.
  HICON SetIcon(HICON icon, BOOL bigIcon);
  HICON GetIcon(BOOL bigIcon) const;
  CWnd* GetParent() const;
  CWnd* GetOwner() const;
  CWnd* GetTopLevelParent() const;
  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL UpdateWindow() { return ::UpdateWindow(m_hWnd); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(const RECT* r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
  BOOL RedrawWindow(const RECT* r = nullptr, HRGN rgn = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, r, rgn, flags);
  }
  void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, x, y, cx, cy, repaint);
  }
  void MoveWindow(const RECT& r, BOOL repaint = TRUE) {
    MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
  }
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
  void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
  void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
  void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
  void ClientToScreen(LPRECT r) const;
  void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
  void ScreenToClient(LPRECT r) const;
  void CenterWindow(CWnd* alternateOwner = nullptr);
  void SetWindowText(LPCWSTR text) { ::SetWindowTextW(m_hWnd, text); }
  void GetWindowText(CString& out) const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
  void SetDlgItemText(int id, LPCWSTR text);
  int GetDlgItemText(int id, CString& out) const;
  void SetFont(HFONT font, BOOL redraw = TRUE);
  HFONT GetFont() const;
  CWnd* SetFocus();
  static CWnd* GetFocus();
  CWnd* SetCapture();
  static CWnd* GetCapture();
  CWnd* SetActiveWindow();
  BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
  BOOL BringWindowToTop() { return ::BringWindowToTop(m_hWnd); }
  UINT_PTR SetTimer(UINT_PTR id, UINT ms, TIMERPROC proc = nullptr) {
    return ::SetTimer(m_hWnd, id, ms, proc);
  }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const {
    return ::SendMessageW(m_hWnd, msg, wp, lp);
  }
  BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const {
    return ::PostMessageW(m_hWnd, msg, wp, lp);
  }
  CDC* GetDC();
  CDC* GetWindowDC();
  int ReleaseDC(CDC* dc);
  int SetWindowRgn(HRGN rgn, BOOL redraw) { return ::SetWindowRgn(m_hWnd, rgn, redraw); }
  BOOL SetLayeredWindowAttributes(COLORREF key, BYTE alpha, DWORD flags) {
    return ::SetLayeredWindowAttributes(m_hWnd, key, alpha, flags);
  }
  BOOL UpdateLayeredWindow(CDC* screen, POINT* dst, SIZE* size, CDC* src, POINT* srcPt,
                           COLORREF key, BLENDFUNCTION* blend, DWORD flags);
  int MessageBox(LPCWSTR text, LPCWSTR caption = nullptr, UINT type = MB_OK);
  BOOL IsChild(const CWnd* w) const { return w && ::IsChild(m_hWnd, w->m_hWnd); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
  BOOL OpenClipboard() { return ::OpenClipboard(m_hWnd); }
  // The window's own scroll bars (SB_HORZ, SB_VERT).
  BOOL SetScrollInfo(int bar, LPSCROLLINFO si, BOOL redraw = TRUE) {
    return ::SetScrollInfo(m_hWnd, bar, si, redraw) >= 0;
  }
  BOOL GetScrollInfo(int bar, LPSCROLLINFO si, UINT mask = SIF_ALL) const {
    if (si) si->fMask = mask;
    return ::GetScrollInfo(m_hWnd, bar, si);
  }
  int SetScrollPos(int bar, int pos, BOOL redraw = TRUE) {
    return ::SetScrollPos(m_hWnd, bar, pos, redraw);
  }
  int GetScrollPos(int bar) const { return ::GetScrollPos(m_hWnd, bar); }
  void SetScrollRange(int bar, int mn, int mx, BOOL redraw = TRUE) {
    ::SetScrollRange(m_hWnd, bar, mn, mx, redraw);
  }
  void ShowScrollBar(UINT bar, BOOL show = TRUE) { ::ShowScrollBar(m_hWnd, int(bar), show); }
  // Tips for the window's child controls. No control of the layer asks its
  // parent for a tip text, so the window only records the wish; tips come
  // from a tooltip control the window relays its mouse messages to.
  BOOL EnableToolTips(BOOL enable = TRUE) {
    toolTips_ = enable != FALSE;
    return TRUE;
  }
  void ScrollWindow(int dx, int dy, const RECT* scroll = nullptr, const RECT* clip = nullptr) {
    ::ScrollWindow(m_hWnd, dx, dy, scroll, clip);
  }

  // Default handlers the maps name; each does the window's default work.
  int OnCreate(LPCREATESTRUCT) { return int(Default()); }
  void OnDestroy() { Default(); }
  void OnClose() { Default(); }
  void OnPaint() { Default(); }
  BOOL OnEraseBkgnd(CDC*) { return BOOL(Default()); }
  void OnSize(UINT, int, int) { Default(); }
  void OnMove(int, int) { Default(); }
  void OnLButtonDown(UINT, CPoint) { Default(); }
  void OnLButtonUp(UINT, CPoint) { Default(); }
  void OnLButtonDblClk(UINT, CPoint) { Default(); }
  void OnRButtonDown(UINT, CPoint) { Default(); }
  void OnRButtonUp(UINT, CPoint) { Default(); }
  void OnMouseMove(UINT, CPoint) { Default(); }
  BOOL OnMouseWheel(UINT, short, CPoint) { return BOOL(Default()); }
  void OnMouseLeave() { Default(); }
  BOOL OnSetCursor(CWnd*, UINT, UINT) { return BOOL(Default()); }
  void OnTimer(UINT_PTR) { Default(); }
  void OnSysCommand(UINT, LPARAM) { Default(); }
  void OnKeyDown(UINT, UINT, UINT) { Default(); }
  void OnKeyUp(UINT, UINT, UINT) { Default(); }
  void OnChar(UINT, UINT, UINT) { Default(); }
  void OnSetFocus(CWnd*) { Default(); }
  void OnKillFocus(CWnd*) { Default(); }
  // state: WA_INACTIVE, WA_ACTIVE or WA_CLICKACTIVE; other: the window
  // losing or gaining activation in turn.
  void OnActivate(UINT, CWnd*, BOOL) { Default(); }
  void OnCaptureChanged(CWnd*) { Default(); }
  void OnShowWindow(BOOL, UINT) { Default(); }
  LRESULT OnNcHitTest(CPoint) { return Default(); }
  void OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS*) { Default(); }
  void OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
  void OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
  void OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
  void OnDrawItem(int, LPDRAWITEMSTRUCT) { Default(); }
  void OnMeasureItem(int, LPMEASUREITEMSTRUCT) { Default(); }
  HBRUSH OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }

 protected:
  WNDPROC m_pfnSuper = nullptr;  // the procedure messages fall back to
  friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend struct AfxWindowTable;
  // Drops the bond to the window after WM_NCDESTROY.
  void OnNcDestroyed();
  bool temporary_ = false;
  bool toolTips_ = false;
};

WINUI_API LRESULT AfxWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// ---- frames and views ----
// Frame styles (the class-specific low word): the frame's title carries the
// document's name (no documents here: the title stays), or puts it first.
#define FWS_ADDTOTITLE 0x00008000L
#define FWS_PREFIXTITLE 0x00004000L
#define FWS_SNAPTOBARS 0x00002000L
// The id of a frame's first pane, its view.
#define AFX_IDW_PANE_FIRST 0xE900
class CView;
class WINUI_API CFrameWnd : public CWnd {
  DECLARE_DYNAMIC(CFrameWnd)

 public:
  // A top-level frame of the framework's class; `resId` names its caption
  // in the string tables (the whole caption when there is no such string)
  // and its icon (res/icon/<resId>.png), both sizes, when there is one.
  virtual BOOL LoadFrame(UINT resId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                         CWnd* parent = nullptr, LPCWSTR caption = nullptr);
  // The frame's own processing: the frame class when none is named, and a
  // sunken client edge (which a derived frame may take off again).
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  CView* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CView* view) { m_pViewActive = view; }
  // The view is the first pane: commands go to it before the frame.
  BOOL OnCmdMsg(UINT id, int code, WPARAM wp, LPARAM lp, LRESULT* result) override;
  // Keeps the view over the whole client area.
  void RecalcLayout();
  void PostNcDestroy() override { delete this; }

 protected:
  LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  CView* m_pViewActive = nullptr;
};

class WINUI_API CView : public CWnd {
  DECLARE_DYNAMIC(CView)

 public:
  // A child of the frame, its first pane, filling its client area.
  BOOL CreateInFrame(CFrameWnd* frame, UINT id = AFX_IDW_PANE_FIRST);
  virtual void OnDraw(CDC* dc) = 0;
  // Readies the paint DC before OnDraw (a scroll view moves its origin).
  virtual void OnPrepareDC(CDC*, void* = nullptr) {}
  CFrameWnd* GetParentFrame() const;
  // Views belong to their window: they go when it goes.
  void PostNcDestroy() override { delete this; }

 protected:
  LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

#define MM_TEXT 1
// A view over content larger than itself. OnDraw paints in content
// coordinates: the DC's origin is moved by the scroll position, and child
// windows move with the content (ScrollWindow). Mouse points stay in client
// coordinates; add GetScrollPosition() to reach the content. Scrolling
// follows WM_VSCROLL/WM_HSCROLL from any bar (a control, the view's own kit,
// or the window's own bars) and the wheel; other bars are told through
// OnScrollPositionChanged. The window's own bars follow the view once it
// has them: created with WS_HSCROLL or WS_VSCROLL, or given flat bars
// (InitializeFlatSB); each shows only while its axis has more than fits.
class WINUI_API CScrollView : public CView {
  DECLARE_DYNAMIC(CScrollView)

 public:
  // `page`/`line` of 0 mean a tenth of the total and a tenth of the page.
  void SetScrollSizes(int mapMode, SIZE total, SIZE page = {0, 0}, SIZE line = {0, 0});
  CSize GetTotalSize() const { return total_; }
  CPoint GetScrollPosition() const { return pos_; }
  // Clamped to the content less what the client area shows.
  void ScrollToPosition(POINT pt);
  // The highest position on each axis (0 where everything fits).
  CSize GetScrollLimit() const;
  void OnPrepareDC(CDC* dc, void* info = nullptr) override;

 protected:
  virtual void OnScrollPositionChanged() {}
  LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void OnScrollCode(bool vertical, UINT code, int thumb);
  bool HasOwnBars();
  // Ranges and pages of the window's own bars, from the sizes and the client.
  void UpdateBars();
  CSize total_{0, 0}, page_{0, 0}, line_{0, 0};
  CPoint pos_{0, 0};
  bool ownBars_ = false, updatingBars_ = false;
};

// ---- the application and its threads ----
class WINUI_API CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)

 public:
  CWnd* m_pMainWnd = nullptr;
  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return exitCode_; }
  // The pump: GetMessage, the pre-translate walk, then dispatch, until
  // WM_QUIT; then ExitInstance.
  virtual int Run();
  virtual BOOL PumpMessage();
  // The thread's own step before the window walk (the main window's
  // accelerators, for example); TRUE swallows the message.
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual BOOL OnIdle(LONG count) { return count < 0; }
  virtual CWnd* GetMainWnd() { return m_pMainWnd; }

 protected:
  int exitCode_ = 0;
};

class WINUI_API CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)

 public:
  explicit CWinApp(LPCWSTR appName = nullptr);
  ~CWinApp() override;
  LPCWSTR m_pszAppName = L"";
  HINSTANCE m_hInstance = nullptr;
  HCURSOR LoadStandardCursor(LPCWSTR name) const { return ::LoadCursorW(nullptr, name); }
  // Settings live in files here, not in a registry: the key is recorded only.
  void SetRegistryKey(LPCWSTR key);
};

// The framework's start-up and shutdown calls that have nothing to do on
// this platform (OLE, control containers, the shell's visual manager). Each
// is kept, so the program reads as written, and recorded for its tests.
WINUI_API void AfxOleTerm(BOOL justRevoke = FALSE);
WINUI_API void AfxEnableControlContainer();
class WINUI_API CShellManager {
 public:
  CShellManager();
  ~CShellManager();
  CShellManager(const CShellManager&) = delete;
  CShellManager& operator=(const CShellManager&) = delete;
};
namespace winui {
// The recorded start-up and shutdown calls, oldest first: "InitCommonControlsEx
// 0xFF", "AfxEnableControlContainer", "SetRegistryKey <key>", "CShellManager",
// "~CShellManager", "SetCurrentProcessExplicitAppUserModelID <id>", "AfxOleTerm".
WINUI_API std::vector<std::string> StartupCalls();
WINUI_API void ClearStartupCalls();
}  // namespace winui

WINUI_API CWinApp* AfxGetApp();
WINUI_API CWnd* AfxGetMainWnd();
WINUI_API HINSTANCE AfxGetInstanceHandle();
WINUI_API HINSTANCE AfxGetResourceHandle();
// Registers (once per distinct set) and names a window class with the
// framework's window procedure.
WINUI_API LPCWSTR AfxRegisterWndClass(UINT style, HCURSOR cursor = nullptr,
                                      HBRUSH background = nullptr, HICON icon = nullptr);
// InitInstance, then Run when it succeeded; the exit code.
WINUI_API int AfxWinMain();
// A modal message box over the main window (or the active one).
WINUI_API int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
WINUI_API int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = 0);

// ---- GDI objects ----
class WINUI_API CGdiObject : public CObject {
  DECLARE_DYNAMIC(CGdiObject)

 public:
  CGdiObject() = default;
  ~CGdiObject() override { DeleteObject(); }
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  HGDIOBJ m_hObject = nullptr;
  // The handle, null when none is attached. Callers holding a pointer that
  // may be null test the pointer first.
  operator HGDIOBJ() const { return m_hObject; }
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  BOOL Attach(HGDIOBJ h) {
    if (m_hObject || !h) return FALSE;
    return m_hObject = h, TRUE;
  }
  HGDIOBJ Detach() {
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
  }
  BOOL DeleteObject() {
    if (!m_hObject) return FALSE;
    return ::DeleteObject(Detach());
  }
  int GetObject(int size, void* out) const { return ::GetObjectW(m_hObject, size, out); }
};

class WINUI_API CPen : public CGdiObject {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF c) { CreatePen(style, width, c); }
  operator HPEN() const { return static_cast<HPEN>(GetSafeHandle()); }
  BOOL CreatePen(int style, int width, COLORREF c) { return Attach(::CreatePen(style, width, c)); }
};

class WINUI_API CBrush : public CGdiObject {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF c) { CreateSolidBrush(c); }
  operator HBRUSH() const { return static_cast<HBRUSH>(GetSafeHandle()); }
  BOOL CreateSolidBrush(COLORREF c) { return Attach(::CreateSolidBrush(c)); }
  BOOL CreatePatternBrush(class CBitmap* bmp);
  BOOL CreateSysColorBrush(int index) { return Attach(::GetSysColorBrush(index)); }
};

class WINUI_API CFont : public CGdiObject {
 public:
  operator HFONT() const { return static_cast<HFONT>(GetSafeHandle()); }
  BOOL CreateFontIndirect(const LOGFONTW* lf) { return Attach(::CreateFontIndirectW(lf)); }
  BOOL CreatePointFont(int tenthsOfPoint, LPCWSTR face, CDC* dc = nullptr);
  BOOL CreateFont(int height, int width, int esc, int orient, int weight, BYTE italic,
                  BYTE underline, BYTE strike, BYTE charset, BYTE outPrec, BYTE clipPrec,
                  BYTE quality, BYTE pitch, LPCWSTR face) {
    return Attach(::CreateFontW(height, width, esc, orient, weight, italic, underline, strike,
                                charset, outPrec, clipPrec, quality, pitch, face));
  }
  int GetLogFont(LOGFONTW* lf) const { return GetObject(sizeof(LOGFONTW), lf); }
};

class WINUI_API CBitmap : public CGdiObject {
 public:
  operator HBITMAP() const { return static_cast<HBITMAP>(GetSafeHandle()); }
  BOOL CreateCompatibleBitmap(CDC* dc, int w, int h);
  BOOL CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
    return Attach(::CreateBitmap(w, h, planes, bpp, bits));
  }
  BOOL LoadBitmap(UINT id) {
    return Attach(::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)));
  }
  int GetBitmap(BITMAP* out) const { return GetObject(sizeof(BITMAP), out); }
  static CBitmap* FromHandle(HBITMAP h);
};

class WINUI_API CRgn : public CGdiObject {
 public:
  operator HRGN() const { return static_cast<HRGN>(GetSafeHandle()); }
  BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
  BOOL CreateRectRgnIndirect(const RECT* r) { return Attach(::CreateRectRgnIndirect(r)); }
  BOOL CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
    return Attach(::CreateRoundRectRgn(l, t, r, b, w, h));
  }
  BOOL CreateEllipticRgn(int l, int t, int r, int b) {
    return Attach(::CreateEllipticRgn(l, t, r, b));
  }
  int CombineRgn(const CRgn* a, const CRgn* b, int mode) {
    return ::CombineRgn(*this, a ? HRGN(*a) : nullptr, b ? HRGN(*b) : nullptr, mode);
  }
  BOOL PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }
  BOOL PtInRegion(POINT p) const { return PtInRegion(p.x, p.y); }
  int GetRgnBox(LPRECT r) const { return ::GetRgnBox(*this, r); }
  int OffsetRgn(int dx, int dy) { return ::OffsetRgn(*this, dx, dy); }
};

// ---- device contexts ----
class WINUI_API CDC : public CObject {
  DECLARE_DYNAMIC(CDC)

 public:
  CDC() = default;
  ~CDC() override;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  HDC m_hDC = nullptr;
  // The handle, null when none is attached. Callers holding a pointer that
  // may be null (a handler's, for a message without a device context) test
  // the pointer first.
  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }
  static CDC* FromHandle(HDC dc);
  BOOL Attach(HDC dc) {
    if (m_hDC || !dc) return FALSE;
    return m_hDC = dc, TRUE;
  }
  HDC Detach() {
    HDC h = m_hDC;
    m_hDC = nullptr;
    return h;
  }
  BOOL CreateCompatibleDC(CDC* dc) {
    return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr));
  }
  BOOL DeleteDC();

  CGdiObject* SelectObject(CGdiObject* obj);
  HGDIOBJ SelectObject(HGDIOBJ obj) { return ::SelectObject(m_hDC, obj); }
  CPen* SelectObject(CPen* p) {
    return static_cast<CPen*>(SelectObject(static_cast<CGdiObject*>(p)));
  }
  CBrush* SelectObject(CBrush* b) {
    return static_cast<CBrush*>(SelectObject(static_cast<CGdiObject*>(b)));
  }
  CFont* SelectObject(CFont* f) {
    return static_cast<CFont*>(SelectObject(static_cast<CGdiObject*>(f)));
  }
  CBitmap* SelectObject(CBitmap* b) {
    return static_cast<CBitmap*>(SelectObject(static_cast<CGdiObject*>(b)));
  }
  CGdiObject* SelectStockObject(int which);
  int SelectClipRgn(CRgn* rgn) { return ::SelectClipRgn(m_hDC, rgn ? HRGN(*rgn) : nullptr); }
  int SaveDC() { return ::SaveDC(m_hDC); }
  BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

  COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
  COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  int SetROP2(int rop) { return ::SetROP2(m_hDC, rop); }
  int GetROP2() const { return ::GetROP2(m_hDC); }
  int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
  CPoint SetViewportOrg(int x, int y) {
    POINT o{};
    ::SetViewportOrgEx(m_hDC, x, y, &o);
    return o;
  }
  int IntersectClipRect(int l, int t, int r, int b) {
    return ::IntersectClipRect(m_hDC, l, t, r, b);
  }
  int IntersectClipRect(const RECT* r) {
    return IntersectClipRect(r->left, r->top, r->right, r->bottom);
  }
  int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
  int GetClipBox(LPRECT r) const { return ::GetClipBox(m_hDC, r); }

  void FillRect(const RECT* r, CBrush* b) { ::FillRect(m_hDC, r, b ? HBRUSH(*b) : nullptr); }
  void FillSolidRect(const RECT* r, COLORREF c);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF c);
  void FrameRect(const RECT* r, CBrush* b) { ::FrameRect(m_hDC, r, b ? HBRUSH(*b) : nullptr); }
  void Draw3dRect(const RECT* r, COLORREF topLeft, COLORREF bottomRight);
  void InvertRect(const RECT* r) { ::InvertRect(m_hDC, r); }
  BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
  BOOL Rectangle(const RECT* r) { return Rectangle(r->left, r->top, r->right, r->bottom); }
  BOOL RoundRect(int l, int t, int r, int b, int w, int h) {
    return ::RoundRect(m_hDC, l, t, r, b, w, h);
  }
  BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
  BOOL Ellipse(const RECT* r) { return Ellipse(r->left, r->top, r->right, r->bottom); }
  BOOL Polygon(const POINT* p, int n) { return ::Polygon(m_hDC, p, n); }
  BOOL Polyline(const POINT* p, int n) { return ::Polyline(m_hDC, p, n); }
  BOOL Arc(int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
    return ::Arc(m_hDC, l, t, r, b, x1, y1, x2, y2);
  }
  CPoint MoveTo(int x, int y) {
    POINT o{};
    ::MoveToEx(m_hDC, x, y, &o);
    return o;
  }
  CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
  COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
  COLORREF SetPixel(POINT p, COLORREF c) { return SetPixel(p.x, p.y, c); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  BOOL FillRgn(CRgn* rgn, CBrush* b) { return ::FillRgn(m_hDC, *rgn, *b); }
  BOOL FrameRgn(CRgn* rgn, CBrush* b, int w, int h) { return ::FrameRgn(m_hDC, *rgn, *b, w, h); }
  void DrawFocusRect(const RECT* r);
  BOOL BitBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, rop);
  }
  BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, ws, hs, rop);
  }
  BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
  BOOL TextOut(int x, int y, const CString& s) { return ::TextOutW(m_hDC, x, y, s, s.GetLength()); }
  int DrawText(const CString& s, LPRECT r, UINT format) {
    return ::DrawTextW(m_hDC, s, s.GetLength(), r, format);
  }
  int DrawText(LPCWSTR s, int n, LPRECT r, UINT format) {
    return ::DrawTextW(m_hDC, s, n, r, format);
  }
  CSize GetTextExtent(const CString& s) const {
    SIZE sz{0, 0};
    ::GetTextExtentPoint32W(m_hDC, s, s.GetLength(), &sz);
    return sz;
  }
  BOOL GetTextMetrics(TEXTMETRICW* tm) const { return ::GetTextMetricsW(m_hDC, tm); }

 protected:
  bool temporary_ = false;
  friend CDC* afx::TempDC(HDC);
};

class WINUI_API CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 protected:
  HWND m_hWnd;
};

class WINUI_API CWindowDC : public CDC {
 public:
  explicit CWindowDC(CWnd* wnd);
  ~CWindowDC() override;

 protected:
  HWND m_hWnd;
};

class WINUI_API CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 protected:
  HWND m_hWnd;
};

// Double buffering: a memory DC the size of the target's rectangle; its
// content is copied onto the target when it goes out of scope.
class WINUI_API CMemDC : public CDC {
 public:
  CMemDC(CDC& target, const RECT& rect);
  CMemDC(CDC& target, CWnd* wnd);  // the window's client rectangle
  ~CMemDC() override;
  CDC& GetDC() { return *this; }

 private:
  void Init(const RECT& rect);
  CDC& target_;
  CRect rect_;
  CBitmap bitmap_;
  HGDIOBJ old_ = nullptr;
};

// ---- menus ----
class WINUI_API CMenu : public CObject {
 public:
  CMenu() = default;
  ~CMenu() override { DestroyMenu(); }
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;
  HMENU m_hMenu = nullptr;
  // The handle, null when none is attached. Callers holding a pointer that
  // may be null test the pointer first.
  operator HMENU() const { return m_hMenu; }
  BOOL CreatePopupMenu() { return (m_hMenu = ::CreatePopupMenu()) != nullptr; }
  BOOL CreateMenu() { return (m_hMenu = ::CreateMenu()) != nullptr; }
  BOOL DestroyMenu() {
    if (!m_hMenu) return FALSE;
    return ::DestroyMenu(Detach());
  }
  HMENU Detach() {
    HMENU h = m_hMenu;
    m_hMenu = nullptr;
    return h;
  }
  BOOL Attach(HMENU h) { return m_hMenu ? FALSE : (m_hMenu = h, TRUE); }
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr) {
    return ::AppendMenuW(m_hMenu, flags, id, text);
  }
  BOOL InsertMenu(UINT pos, UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr) {
    return ::InsertMenuW(m_hMenu, pos, flags, id, text);
  }
  BOOL DeleteMenu(UINT pos, UINT flags) { return ::DeleteMenu(m_hMenu, pos, flags); }
  BOOL ModifyMenu(UINT pos, UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr) {
    return ::ModifyMenuW(m_hMenu, pos, flags, id, text);
  }
  BOOL GetMenuItemInfo(UINT item, LPMENUITEMINFOW info, BOOL byPos = FALSE) const {
    return ::GetMenuItemInfoW(m_hMenu, item, byPos, info);
  }
  BOOL SetMenuItemInfo(UINT item, LPMENUITEMINFOW info, BOOL byPos = FALSE) {
    return ::SetMenuItemInfoW(m_hMenu, item, byPos, info);
  }
  // From the registered menu templates.
  BOOL LoadMenu(UINT id) {
    return m_hMenu ? FALSE : (m_hMenu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(id))) != nullptr;
  }
  HMENU GetSafeHmenu() const { return m_hMenu; }
  UINT CheckMenuItem(UINT id, UINT check) { return ::CheckMenuItem(m_hMenu, id, check); }
  UINT EnableMenuItem(UINT id, UINT enable) { return ::EnableMenuItem(m_hMenu, id, enable); }
  int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
  UINT GetMenuItemID(int pos) const { return ::GetMenuItemID(m_hMenu, pos); }
  CMenu* GetSubMenu(int pos) const;
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* wnd, const RECT* = nullptr) {
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, wnd ? wnd->m_hWnd : nullptr, nullptr);
  }
  static CMenu* FromHandle(HMENU h);
};

// ---- dialogs ----
class WINUI_API CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)

 public:
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr)
      : m_nIDHelp(templateId), parent_(parent) {}
  UINT m_nIDHelp = 0;  // the template id
  // Runs the dialog in a nested loop until EndDialog; the parent (or the
  // main window) is disabled meanwhile. -1 when it cannot be created.
  virtual INT_PTR DoModal();
  // Modeless, from the registered template of that id.
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  // Modeless, from a template in memory (the classic binary layout).
  virtual BOOL CreateIndirect(const void* dlgTemplate, CWnd* parent = nullptr);
  BOOL CreateIndirect(const winui::DialogTemplate& t, CWnd* parent = nullptr);
  // Ends a modal dialog with `result`; hides a modeless one. Any thread.
  void EndDialog(int result);
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(class CDataExchange*) {}
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  // Dialog units to pixels with the fixed base (winui/resources.h).
  static void MapDialogRect(LPRECT r);
  void GotoDlgCtrl(CWnd* ctl);
  void SetDefID(UINT id) { defId_ = id; }
  DWORD GetDefID() const { return defId_; }

 protected:
  BOOL CreateFrom(const winui::DialogTemplate& t, CWnd* parent, bool visibleNow);
  // DoModal over a template the dialog makes itself.
  INT_PTR DoModalIndirect(const winui::DialogTemplate& t);
  CWnd* parent_ = nullptr;
  UINT defId_ = IDOK;
  // EndDialog may come from a worker, or before the loop starts.
  std::atomic<bool> ended_{false};
  std::atomic<int> result_{0};
};
typedef CDialog CDialogEx;

class CDataExchange {
 public:
  CDataExchange(CWnd* dlg, BOOL save) : m_pDlgWnd(dlg), m_bSaveAndValidate(save) {}
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};
WINUI_API void DDX_Control(CDataExchange* dx, int id, CWnd& ctl);
WINUI_API void DDX_Text(CDataExchange* dx, int id, CString& value);
WINUI_API void DDX_Text(CDataExchange* dx, int id, int& value);
// A check box's state (BST_*).
WINUI_API void DDX_Check(CDataExchange* dx, int id, int& value);
// The radio group that starts at `id`: the index of its checked button, -1
// for none; loading checks that one and clears the rest.
WINUI_API void DDX_Radio(CDataExchange* dx, int id, int& value);
// A combo box's selected index, -1 for none.
WINUI_API void DDX_CBIndex(CDataExchange* dx, int id, int& index);

// ---- the standard controls' wrappers ----
class WINUI_API CStatic : public CWnd {
 public:
  BOOL Create(LPCWSTR text, DWORD style, const RECT& r, CWnd* parent, UINT id = 0xFFFF) {
    return CWnd::Create(L"STATIC", text, style, r, parent, id);
  }
  HBITMAP SetBitmap(HBITMAP b) {
    return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, LPARAM(b)));
  }
  HBITMAP GetBitmap() const {
    return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP));
  }
};

class WINUI_API CButton : public CWnd {
 public:
  BOOL Create(LPCWSTR text, DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::Create(L"BUTTON", text, style, r, parent, id);
  }
  int GetCheck() const { return int(SendMessage(BM_GETCHECK)); }
  void SetCheck(int c) { SendMessage(BM_SETCHECK, WPARAM(c)); }
  UINT GetState() const { return UINT(SendMessage(BM_GETSTATE)); }
  void SetState(BOOL pressed) { SendMessage(BM_SETSTATE, WPARAM(pressed)); }
  UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
  // An owner-drawn button draws itself here when its parent's map leaves
  // the WM_DRAWITEM to it.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override {
    if (msg != WM_DRAWITEM) return CWnd::OnChildNotify(msg, wp, lp, result);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lp));
    if (result) *result = TRUE;
    return TRUE;
  }
};

class WINUI_API CEdit : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::Create(L"EDIT", L"", style, r, parent, id);
  }
  void SetSel(int start, int end, BOOL noScroll = FALSE) {
    SendMessage(EM_SETSEL, WPARAM(start), LPARAM(end));
    if (!noScroll) SendMessage(EM_SCROLLCARET);
  }
  void GetSel(int& start, int& end) const {
    DWORD s = 0, e = 0;
    SendMessage(EM_GETSEL, WPARAM(&s), LPARAM(&e));
    start = int(s), end = int(e);
  }
  BOOL Undo() { return BOOL(SendMessage(EM_UNDO)); }
  BOOL CanUndo() const { return BOOL(SendMessage(EM_CANUNDO)); }
  void EmptyUndoBuffer() { SendMessage(EM_EMPTYUNDOBUFFER); }
  void ReplaceSel(LPCWSTR text, BOOL canUndo = FALSE) {
    SendMessage(EM_REPLACESEL, WPARAM(canUndo), LPARAM(text));
  }
  void SetLimitText(UINT n) { SendMessage(EM_SETLIMITTEXT, n); }
  void LimitText(int n = 0) { SetLimitText(UINT(n)); }
  UINT GetLimitText() const { return UINT(SendMessage(EM_GETLIMITTEXT)); }
  void SetPasswordChar(wchar_t c) { SendMessage(EM_SETPASSWORDCHAR, WPARAM(c)); }
  BOOL SetReadOnly(BOOL ro = TRUE) { return BOOL(SendMessage(EM_SETREADONLY, WPARAM(ro))); }
  int GetLineCount() const { return int(SendMessage(EM_GETLINECOUNT)); }
  BOOL SetCueBanner(LPCWSTR text) { return BOOL(SendMessage(EM_SETCUEBANNER, 0, LPARAM(text))); }
  void Copy() { SendMessage(WM_COPY); }
  void Cut() { SendMessage(WM_CUT); }
  void Paste() { SendMessage(WM_PASTE); }
  void Clear() { SendMessage(WM_CLEAR); }
};

class WINUI_API CListBox : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::Create(L"LISTBOX", L"", style, r, parent, id);
  }
  int AddString(LPCWSTR s) { return int(SendMessage(LB_ADDSTRING, 0, LPARAM(s))); }
  int InsertString(int i, LPCWSTR s) {
    return int(SendMessage(LB_INSERTSTRING, WPARAM(i), LPARAM(s)));
  }
  int DeleteString(UINT i) { return int(SendMessage(LB_DELETESTRING, i)); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  int GetCount() const { return int(SendMessage(LB_GETCOUNT)); }
  int GetCurSel() const { return int(SendMessage(LB_GETCURSEL)); }
  int SetCurSel(int i) { return int(SendMessage(LB_SETCURSEL, WPARAM(i))); }
  void GetText(int i, CString& out) const;
  DWORD_PTR GetItemData(int i) const { return DWORD_PTR(SendMessage(LB_GETITEMDATA, WPARAM(i))); }
  int SetItemData(int i, DWORD_PTR d) {
    return int(SendMessage(LB_SETITEMDATA, WPARAM(i), LPARAM(d)));
  }
  int FindStringExact(int start, LPCWSTR s) const {
    return int(SendMessage(LB_FINDSTRINGEXACT, WPARAM(start), LPARAM(s)));
  }
};

class WINUI_API CComboBox : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::Create(L"COMBOBOX", L"", style, r, parent, id);
  }
  int AddString(LPCWSTR s) { return int(SendMessage(CB_ADDSTRING, 0, LPARAM(s))); }
  int InsertString(int i, LPCWSTR s) {
    return int(SendMessage(CB_INSERTSTRING, WPARAM(i), LPARAM(s)));
  }
  int DeleteString(UINT i) { return int(SendMessage(CB_DELETESTRING, i)); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCount() const { return int(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return int(SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int i) { return int(SendMessage(CB_SETCURSEL, WPARAM(i))); }
  void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, WPARAM(show)); }
  BOOL GetDroppedState() const { return BOOL(SendMessage(CB_GETDROPPEDSTATE)); }
  void GetLBText(int i, CString& out) const;
  DWORD_PTR GetItemData(int i) const { return DWORD_PTR(SendMessage(CB_GETITEMDATA, WPARAM(i))); }
  int SetItemData(int i, DWORD_PTR d) {
    return int(SendMessage(CB_SETITEMDATA, WPARAM(i), LPARAM(d)));
  }
};

class WINUI_API CScrollBar : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::Create(L"SCROLLBAR", L"", style, r, parent, id);
  }
  int GetScrollPos() const { return int(SendMessage(SBM_GETPOS)); }
  int SetScrollPos(int pos, BOOL redraw = TRUE) {
    return int(SendMessage(SBM_SETPOS, WPARAM(pos), redraw));
  }
  void SetScrollRange(int mn, int mx, BOOL redraw = TRUE) {
    SendMessage(SBM_SETRANGE, WPARAM(mn), LPARAM(mx));
    if (redraw) Invalidate();
  }
  void GetScrollRange(int* mn, int* mx) const { SendMessage(SBM_GETRANGE, WPARAM(mn), LPARAM(mx)); }
  BOOL SetScrollInfo(SCROLLINFO* si, BOOL redraw = TRUE) {
    return BOOL(SendMessage(SBM_SETSCROLLINFO, WPARAM(redraw), LPARAM(si)));
  }
  BOOL GetScrollInfo(SCROLLINFO* si) const {
    return BOOL(SendMessage(SBM_GETSCROLLINFO, 0, LPARAM(si)));
  }
};

// ---- the rectangle tracker ----
class WINUI_API CRectTracker {
 public:
  enum StyleFlags {
    solidLine = 1,
    dottedLine = 2,
    hatchedBorder = 4,
    resizeInside = 8,
    resizeOutside = 16,
    hatchInside = 32,
  };
  enum TrackerHit {
    hitNothing = -1,
    hitTopLeft = 0,
    hitTopRight = 1,
    hitBottomRight = 2,
    hitBottomLeft = 3,
    hitTop = 4,
    hitRight = 5,
    hitBottom = 6,
    hitLeft = 7,
    hitMiddle = 8,
  };
  CRectTracker() = default;
  CRectTracker(const RECT* r, UINT style) : m_rect(r), m_nStyle(style) {}
  virtual ~CRectTracker() = default;

  CRect m_rect;
  UINT m_nStyle = 0;
  int m_nHandleSize = 7;
  CSize m_sizeMin{4, 4};

  void Draw(CDC* dc) const;
  // Which part of the tracker is under `pt` (client coordinates).
  int HitTest(CPoint pt) const;
  // Sets the cursor for a WM_SETCURSOR on `wnd`; FALSE when the cursor is not
  // over the tracker.
  BOOL SetCursor(CWnd* wnd, UINT hitTest) const;
  // Moves or resizes m_rect with the mouse until the button is released
  // (TRUE) or Escape / the right button cancels (FALSE, m_rect restored).
  BOOL Track(CWnd* wnd, CPoint pt, BOOL allowInvert = FALSE, CWnd* clipTo = nullptr);
  // Drags a new rectangle from `pt`; m_rect gets it, normalised.
  BOOL TrackRubberBand(CWnd* wnd, CPoint pt, BOOL allowInvert = TRUE);
  void GetTrueRect(LPRECT out) const;
  virtual void AdjustRect(int /*handle*/, LPRECT /*r*/) {}
  virtual void OnChangedRect(const CRect& /*old*/) {}

 protected:
  int HandleMask() const;
  void HandleRect(int handle, CRect* out) const;
  BOOL TrackHandle(int handle, CWnd* wnd, CPoint pt, CWnd* clipTo);
};
