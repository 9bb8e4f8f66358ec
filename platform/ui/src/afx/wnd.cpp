// CCmdTarget, CWnd and the framework's window procedure, the application and
// its pump, AfxRegisterWndClass.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "afxwin.h"
#include "winbase/heap.h"

// Routes window messages to C++ objects and runs the application's message loop. A creation hook
// or SubclassWindow enters the object in a table by handle and puts AfxWndProc on the window; from
// then on AfxWndProc finds the object and WindowProc tries its message maps before the earlier
// procedure or the system default. Commands, notifications and colour requests may also be offered
// to the child control's own object. WM_NCDESTROY ends the binding and, for the main window, posts
// the quit message that stops the loop.
IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

// ---- message maps ----

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // The null invoke ends the entry list, and the null base getter in the map below ends the walk
  // up the classes.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

namespace {
constexpr UINT kCtlColorEntry = 0xFFFF0001u;  // ON_WM_CTLCOLOR's marker

// Relies on the seven colour messages having consecutive numbers.
bool IsCtlColor(UINT msg) { return msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC; }

// Commands and notifications need the code to match and the id to lie in the entry's range: an
// entry for 100 to 110 takes id 105. For ordinary messages code and id play no part.
bool Matches(const AFX_MSGMAP_ENTRY& e, UINT msg, UINT code, UINT id) {
  if (msg == WM_COMMAND || msg == WM_NOTIFY)
    return e.nMessage == msg && e.nCode == code && id >= e.nID && id <= e.nLastID;
  // Reflected to the control itself: its id is known; `id` tells the _EX
  // entries (1) from the plain ones (0).
  if (msg == WM_REFLECT_BASE + WM_COMMAND || msg == WM_REFLECT_BASE + WM_NOTIFY)
    return e.nMessage == msg && e.nCode == code && e.nID == id;
  // One entry serves all the colour messages; a handler can tell them apart through
  // afx::CtlColorType.
  if (IsCtlColor(msg)) return e.nMessage == kCtlColorEntry;
  return e.nMessage == msg;
}
}  // namespace

// Tries the map of GetMessageMap first, then each base map. An entry that matches but whose invoke
// returns false does not end the search, so a later entry or a base class may still take the
// message.
bool CCmdTarget::DispatchToMap(UINT msg, UINT code, UINT id, WPARAM wp, LPARAM lp,
                               LRESULT* result) {
  for (const AFX_MSGMAP* map = GetMessageMap(); map;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->invoke; ++e)
      if (Matches(*e, msg, code, id) && e->invoke(this, wp, lp, result)) return true;
  }
  return false;
}

// Entries are given a place to write their result even when the caller passes none.
BOOL CCmdTarget::OnCmdMsg(UINT id, int code, WPARAM wp, LPARAM lp, LRESULT* result) {
  LRESULT ignored = 0;
  return DispatchToMap(WM_COMMAND, UINT(code), id, wp, lp, result ? result : &ignored);
}

// ---- the window table ----

struct AfxWindowTable {
  std::mutex m;
  // Not owned: each object is entered by Bind and taken out by Unbind.
  std::map<HWND, CWnd*> permanent;
  // Owned by the table: wrappers made by FromHandle for windows without an object of their own.
  std::map<HWND, std::unique_ptr<CWnd>> temporary;
};

namespace {
// Never destroyed, so windows that go away late in the exit can still use the table and its lock.
AfxWindowTable& Table() {
  static auto* t = new AfxWindowTable();
  return *t;
}

// Messages being handled on this thread, innermost last, for Default().
thread_local std::vector<MSG> t_current;
// The object waiting for its handle while CreateEx runs on this thread.
thread_local CWnd* t_creating = nullptr;

BOOL PreTranslateThunk(HWND, MSG* msg, void* ctx) {
  return static_cast<CWnd*>(ctx)->PreTranslateMessage(msg);
}

// Makes w the one object for h. A temporary wrapper for h is deleted here, so a pointer FromHandle
// gave out for it earlier must not be used afterwards.
void Bind(CWnd* w, HWND h) {
  {
    std::lock_guard<std::mutex> g(Table().m);
    Table().permanent[h] = w;
    Table().temporary.erase(h);
  }
  w->m_hWnd = h;
  winui::SetPreTranslateHandler(h, &PreTranslateThunk, w);
}

void Unbind(HWND h) {
  std::lock_guard<std::mutex> g(Table().m);
  Table().permanent.erase(h);
  // During destruction the window may already be gone, and then there is no handler to clear.
  if (IsWindow(h)) winui::SetPreTranslateHandler(h, nullptr, nullptr);
}
}  // namespace

CWnd* CWnd::FromHandlePermanent(HWND h) {
  std::lock_guard<std::mutex> g(Table().m);
  auto it = Table().permanent.find(h);
  return it == Table().permanent.end() ? nullptr : it->second;
}

// Gives the bound object if there is one, else a temporary wrapper. The permanent lookup takes and
// releases the lock itself, so it has to come before the lock below: the mutex is not recursive.
CWnd* CWnd::FromHandle(HWND h) {
  if (!h) return nullptr;
  if (CWnd* w = FromHandlePermanent(h)) return w;
  if (!IsWindow(h)) return nullptr;
  std::lock_guard<std::mutex> g(Table().m);
  auto& temps = Table().temporary;
  // Objects of windows that are gone are dropped now and then; handles are
  // never reused, so a stale entry can only waste memory, not mislead.
  if (temps.size() > 64) std::erase_if(temps, [](const auto& kv) { return !IsWindow(kv.first); });
  auto& slot = temps[h];
  if (!slot) {
    slot = std::make_unique<CWnd>();
    slot->m_hWnd = h;
    slot->temporary_ = true;
  }
  // The table keeps ownership. Callers must not delete the wrapper or hold it for long, as it goes
  // when the handle is bound or, some time after, when the window is gone.
  return slot.get();
}

CWnd* afx::WndOf(HWND h) { return CWnd::FromHandle(h); }

CWnd::~CWnd() {
  // A temporary wrapper only borrows its window, so deleting it leaves the window alone.
  if (temporary_ || !m_hWnd) return;
  HWND h = m_hWnd;
  // The window outlives no object that routes its messages: give it back its
  // own procedure, then destroy it.
  Unbind(h);
  if (m_pfnSuper) SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_hWnd = nullptr;
  if (IsWindow(h)) ::DestroyWindow(h);
}

// Refuses when the object already has a window, the handle is dead, or another object holds it;
// this keeps one object to a handle and one handle to an object.
BOOL CWnd::Attach(HWND h) {
  if (m_hWnd || !IsWindow(h) || FromHandlePermanent(h)) return FALSE;
  Bind(this, h);
  return TRUE;
}

// The window lives on and the caller gets its handle. The window procedure is not touched;
// UnsubclassWindow puts that back too.
HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h) Unbind(h);
  m_hWnd = nullptr;
  return h;
}

// Attaching comes first, so that AfxWndProc can find the object from the first message it
// receives.
BOOL CWnd::SubclassWindow(HWND h) {
  if (!Attach(h)) return FALSE;
  auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC));
  // Windows of a class from AfxRegisterWndClass already run AfxWndProc. Saving it as the earlier
  // procedure would make DefWindowProc call back into this object without end.
  if (old != &AfxWndProc) {
    m_pfnSuper = old;
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc));
  }
  PreSubclassWindow();
  return TRUE;
}

// A control that does not exist gives a null handle, which Attach refuses.
BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  return parent && SubclassWindow(::GetDlgItem(parent->m_hWnd, int(id)));
}

// The procedure must go back before Detach clears m_hWnd.
HWND CWnd::UnsubclassWindow() {
  if (m_pfnSuper) SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

BOOL CWnd::Create(LPCWSTR cls, LPCWSTR name, DWORD style, const RECT& r, CWnd* parent, UINT id,
                  void*) {
  return CreateEx(0, cls, name, style | WS_CHILD, r, parent, id);
}

// Turns the rectangle into a position and a size: left 10, top 20, right 110, bottom 70 becomes
// 100 by 50 at (10, 20).
BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR cls, LPCWSTR name, DWORD style, const RECT& r,
                    CWnd* parent, UINT id, LPVOID param) {
  return CreateEx(exStyle, cls, name, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                  parent ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR cls, LPCWSTR name, DWORD style, int x, int y, int cx,
                    int cy, HWND parent, HMENU idOrMenu, LPVOID param) {
  if (m_hWnd) return FALSE;
  CREATESTRUCT cs{
      param,  AfxGetInstanceHandle(), idOrMenu, parent, cy, cx, y, x, LONG(style), name, cls,
      exStyle};
  // The creation call below reads its arguments from cs, so what PreCreateWindow changes there
  // takes effect; FALSE stops the creation before any window exists.
  if (!PreCreateWindow(cs)) return FALSE;
  // Kept and put back at the end, because creations can nest on one thread.
  CWnd* outer = t_creating;
  t_creating = this;
  // The object takes the window before its first message, so WM_NCCREATE
  // and WM_CREATE already reach the map.
  winui::SetCreationHook([](HWND h, const CREATESTRUCTW&) {
    // Cleared on first use, so only the first window takes this object and not the children its
    // handlers may go on to create.
    CWnd* w = t_creating;
    if (!w) return;
    t_creating = nullptr;
    w->SubclassWindow(h);
  });
  HWND h = CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, DWORD(cs.style), cs.x, cs.y,
                           cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  winui::SetCreationHook(nullptr);
  t_creating = outer;
  // OnNcDestroyed may delete the object, so no member is read after it.
  if (!h) {
    if (m_hWnd) OnNcDestroyed();  // refused in WM_CREATE: already gone
    return FALSE;
  }
  return TRUE;
}

// m_hWnd is cleared on the way, when AfxWndProc sees WM_NCDESTROY. PostNcDestroy may have deleted
// the object by the time this returns.
BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// The pointer leads into a vector that grows and shrinks with nested messages, so use it at once
// and do not keep it.
const MSG* CWnd::GetCurrentMessage() { return t_current.empty() ? nullptr : &t_current.back(); }

// The types count up from the message-box one: WM_CTLCOLOREDIT is one above WM_CTLCOLORMSGBOX and
// gives 1, CTLCOLOR_EDIT. Outside a colour message the answer is CTLCOLOR_MSGBOX.
UINT afx::CtlColorType() {
  const MSG* m = CWnd::GetCurrentMessage();
  return m && IsCtlColor(m->message) ? m->message - WM_CTLCOLORMSGBOX : CTLCOLOR_MSGBOX;
}

// Passes on the message as it arrived, whatever the handler did to its own arguments. With no
// message in progress it returns 0.
LRESULT CWnd::Default() {
  const MSG* m = GetCurrentMessage();
  return m ? DefWindowProc(m->message, m->wParam, m->lParam) : 0;
}

// A subclassed control keeps its built-in behaviour through the saved procedure.
LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (m_pfnSuper) return CallWindowProcW(m_pfnSuper, m_hWnd, msg, wp, lp);
  return ::DefWindowProcW(m_hWnd, msg, wp, lp);
}

// Handlers can send messages that come back in here, so the current message is a stack. Push and
// pop must stay paired, or Default() in the outer handler would replay the wrong message.
LRESULT CWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  t_current.push_back(MSG{m_hWnd, msg, wp, lp, 0, {0, 0}});
  LRESULT r = 0;
  if (!OnWndMsg(msg, wp, lp, &r)) r = DefWindowProc(msg, wp, lp);
  t_current.pop_back();
  return r;
}

// Called on the child's object by its parent. All the colour messages are reflected as the static
// one, so a single map entry covers them. WM_DRAWITEM ends in FALSE here, and the parent goes on
// to the default handling.
BOOL CWnd::OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  LRESULT ignored = 0;
  if (!result) result = &ignored;
  if (msg == WM_COMMAND || msg == WM_NOTIFY) return ReflectFirst(msg, wp, lp, result);
  // A brush of 0 leaves the colours to the parent's default.
  if (IsCtlColor(msg))
    return DispatchToMap(WM_REFLECT_BASE + WM_CTLCOLORSTATIC, 0, 0, wp, lp, result) && *result;
  return FALSE;
}

// A control's own object gets its notifications before the parent's map. A
// plain reflection entry eats the notification; an _EX entry's handler says
// whether the parent may have it too.
BOOL CWnd::ReflectFirst(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  UINT code = 0;
  if (msg == WM_COMMAND) {
    code = HIWORD(wp);
  } else if (auto* nm = reinterpret_cast<NMHDR*>(lp); msg == WM_NOTIFY && nm) {
    code = nm->code;
  } else {
    // Neither kind of message, or a notification without a header: there is no code to match.
    return FALSE;
  }
  const UINT reflected = WM_REFLECT_BASE + msg;
  // Plain entries are sought through all the classes before the _EX ones, so a plain entry in a
  // base class comes ahead of an _EX entry in a derived one.
  return DispatchToMap(reflected, code, 0, wp, lp, result) ||
         DispatchToMap(reflected, code, 1, wp, lp, result);
}

// TRUE means handled, with *result as the answer; FALSE makes WindowProc run the default. For
// commands and notifications the child's object goes first, for drawing and colours this window's
// own map does.
BOOL CWnd::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_COMMAND:
      if (!OnCommand(wp, lp)) return FALSE;
      *result = 0;
      return TRUE;
    case WM_NOTIFY:
      return OnNotify(wp, lp, result);
    case WM_DRAWITEM:
      if (DispatchToMap(msg, 0, 0, wp, lp, result)) return TRUE;
      // Owner-drawn controls draw themselves when their parent does not.
      if (auto* di = reinterpret_cast<LPDRAWITEMSTRUCT>(lp); di && di->CtlType != ODT_MENU)
        if (CWnd* child = FromHandlePermanent(di->hwndItem))
          return child->OnChildNotify(msg, wp, lp, result);
      return FALSE;
    default:
      break;
  }
  if (DispatchToMap(msg, 0, 0, wp, lp, result)) return TRUE;
  if (IsCtlColor(msg))
    if (CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lp)))
      return child->OnChildNotify(msg, wp, lp, result);
  return FALSE;
}

// lp is the control's handle, or 0 for menus and accelerators, which go straight to the map. The
// result in r is dropped, since OnWndMsg answers handled commands with 0.
BOOL CWnd::OnCommand(WPARAM wp, LPARAM lp) {
  LRESULT r = 0;
  CWnd* child = lp ? FromHandlePermanent(reinterpret_cast<HWND>(lp)) : nullptr;
  // A window named as its own sender is served by its ordinary entries, not by reflection.
  if (child == this) child = nullptr;
  if (child && child->ReflectFirst(WM_COMMAND, wp, lp, &r)) return TRUE;
  return OnCmdMsg(LOWORD(wp), HIWORD(wp), wp, lp, &r);
}

// The sender and its id come from the header, not from wp.
BOOL CWnd::OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) {
  auto* nm = reinterpret_cast<NMHDR*>(lp);
  if (!nm) return FALSE;
  CWnd* child = FromHandlePermanent(nm->hwndFrom);
  if (child == this) child = nullptr;
  if (child && child->ReflectFirst(WM_NOTIFY, wp, lp, result)) return TRUE;
  return DispatchToMap(WM_NOTIFY, nm->code, UINT(nm->idFrom), wp, lp, result);
}

// The handle is cleared before PostNcDestroy so that a delete there finds no window: the
// destructor returns early and does not destroy it a second time.
void CWnd::OnNcDestroyed() {
  HWND h = m_hWnd;
  Unbind(h);
  m_hWnd = nullptr;
  m_pfnSuper = nullptr;
  // The application ends with its main window: its pump gets WM_QUIT.
  CWinApp* app = AfxGetApp();
  if (app && app->m_pMainWnd == this) {
    app->m_pMainWnd = nullptr;
    PostQuitMessage(0);
  }
  PostNcDestroy();  // may delete this
}

LRESULT AfxWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  CWnd* w = CWnd::FromHandlePermanent(h);
  // Messages can arrive before the object is bound or after it has let go of the window.
  if (!w) return ::DefWindowProcW(h, msg, wp, lp);
  LRESULT r = w->WindowProc(msg, wp, lp);
  // The handler may have deleted or detached the object. The table is asked again, and w is only
  // compared until it proves to be still bound.
  if (msg == WM_NCDESTROY && CWnd::FromHandlePermanent(h) == w) w->OnNcDestroyed();
  return r;
}

// ---- the common members ----

DWORD CWnd::GetStyle() const { return DWORD(GetWindowLongW(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return DWORD(GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }

namespace {
// Bits are removed first and added second, so a bit in both ends up set: old 6, remove 2, add 8
// gives 12. Returns FALSE, without touching the window, when nothing changes.
BOOL Modify(HWND h, int index, DWORD remove, DWORD add, UINT swp) {
  DWORD old = DWORD(GetWindowLongW(h, index));
  DWORD now = (old & ~remove) | add;
  if (now == old) return FALSE;
  SetWindowLongW(h, index, LONG(now));
  // With flags such as SWP_FRAMECHANGED the window is told about the new style; it is neither
  // moved, sized nor restacked. Zero skips the call.
  if (swp)
    ::SetWindowPos(h, nullptr, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swp);
  return TRUE;
}
}  // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swp) {
  return Modify(m_hWnd, GWL_STYLE, remove, add, swp);
}
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swp) {
  return Modify(m_hWnd, GWL_EXSTYLE, remove, add, swp);
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
  return reinterpret_cast<HICON>(
      ::SendMessageW(m_hWnd, WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, LPARAM(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const {
  return reinterpret_cast<HICON>(
      ::SendMessageW(m_hWnd, WM_GETICON, bigIcon ? ICON_BIG : ICON_SMALL, 0));
}

// This and the lookups below may return a temporary wrapper, so the same limits on keeping the
// pointer apply as for FromHandle.
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
CWnd* CWnd::GetTopLevelParent() const { return FromHandle(::GetAncestor(m_hWnd, GA_ROOT)); }
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }

// `after` may be a special handle value cast to a pointer, so it is compared with those before it
// is followed. Null means the top of the order.
BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
  HWND a = after == reinterpret_cast<const CWnd*>(HWND_TOPMOST)     ? HWND_TOPMOST
           : after == reinterpret_cast<const CWnd*>(HWND_NOTOPMOST) ? HWND_NOTOPMOST
           : after == reinterpret_cast<const CWnd*>(HWND_BOTTOM)    ? HWND_BOTTOM
           : after                                                  ? after->m_hWnd
                                                                    : HWND_TOP;
  return ::SetWindowPos(m_hWnd, a, x, y, cx, cy, flags);
}

// Treats the rectangle as two points, left-top and right-bottom, relying on the order of the RECT
// fields.
void CWnd::ClientToScreen(LPRECT r) const {
  ::ClientToScreen(m_hWnd, reinterpret_cast<POINT*>(&r->left));
  ::ClientToScreen(m_hWnd, reinterpret_cast<POINT*>(&r->right));
}

void CWnd::ScreenToClient(LPRECT r) const {
  ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&r->left));
  ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&r->right));
}

// Centres over the alternate window, else the owner, else the parent, else the work area. A window
// 200 wide over one from 0 to 1000 gets x = 400.
void CWnd::CenterWindow(CWnd* alternate) {
  CRect me, over;
  GetWindowRect(&me);
  HWND o = alternate ? alternate->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
  if (!o) o = ::GetParent(m_hWnd);
  if (o)
    ::GetWindowRect(o, &over);
  else
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
  int x = over.left + (over.Width() - me.Width()) / 2;
  int y = over.top + (over.Height() - me.Height()) / 2;
  // A child is placed in its parent's client coordinates, while x and y are on the screen so far.
  if (GetStyle() & WS_CHILD) {
    POINT p{x, y};
    ::ScreenToClient(::GetParent(m_hWnd), &p);
    x = p.x, y = p.y;
  }
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The buffer has room for the closing NUL. The text may have become shorter since its length was
// read, so the count actually copied decides.
void CWnd::GetWindowText(CString& out) const {
  int n = GetWindowTextLength();
  std::wstring buf(size_t(n) + 1, L'\0');
  int got = ::GetWindowTextW(m_hWnd, buf.data(), n + 1);
  out = CString(buf.data(), got);
}

void CWnd::SetDlgItemText(int id, LPCWSTR text) {
  ::SetWindowTextW(::GetDlgItem(m_hWnd, id), text);
}

// A missing control gives an empty text and 0.
int CWnd::GetDlgItemText(int id, CString& out) const {
  CWnd* c = GetDlgItem(id);
  if (!c) return out.Empty(), 0;
  c->GetWindowText(out);
  return out.GetLength();
}

void CWnd::SetFont(HFONT font, BOOL redraw) { SendMessage(WM_SETFONT, WPARAM(font), redraw); }
HFONT CWnd::GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
CWnd* CWnd::GetCapture() { return FromHandle(::GetCapture()); }
CWnd* CWnd::SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }

BOOL CWnd::UpdateLayeredWindow(CDC* screen, POINT* dst, SIZE* size, CDC* src, POINT* srcPt,
                               COLORREF key, BLENDFUNCTION* blend, DWORD flags) {
  return ::UpdateLayeredWindow(m_hWnd, screen ? screen->m_hDC : nullptr, dst, size,
                               src ? src->m_hDC : nullptr, srcPt, key, blend, flags);
}

int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT type) {
  return ::MessageBoxW(m_hWnd, text, caption, type);
}

// ---- the application ----

namespace {
// The application constructed last; the free functions below tolerate null.
std::atomic<CWinApp*> g_app{nullptr};
}

CWinApp::CWinApp(LPCWSTR appName) {
  if (appName) m_pszAppName = appName;
  g_app = this;
}

CWinApp::~CWinApp() {
  CWinApp* me = this;
  // Clears the pointer only if it still names this object, so an application constructed later
  // stays registered.
  g_app.compare_exchange_strong(me, nullptr);
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() {
  CWinApp* a = g_app;
  return a ? a->GetMainWnd() : nullptr;
}
HINSTANCE AfxGetInstanceHandle() {
  CWinApp* a = g_app;
  return a ? a->m_hInstance : nullptr;
}
HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

BOOL CWinThread::PreTranslateMessage(MSG*) { return FALSE; }

// WM_QUIT makes GetMessageW return 0, and its wParam becomes the exit code. A message taken by
// PreTranslateMessage is not dispatched.
BOOL CWinThread::PumpMessage() {
  MSG m;
  if (!GetMessageW(&m, nullptr, 0, 0)) {
    exitCode_ = int(m.wParam);
    return FALSE;
  }
  if (!PreTranslateMessage(&m)) winui::PumpMessage(&m);
  return TRUE;
}

int CWinThread::Run() {
  for (;;) {
    // Idle work runs while nothing is queued, as long as it asks for more.
    MSG peek;
    // PM_NOREMOVE leaves the message for PumpMessage. n starts again at 0 after each message; once
    // OnIdle returns false, PumpMessage sleeps until something arrives.
    for (LONG n = 0; !PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE) && OnIdle(n); ++n) {
    }
    if (!PumpMessage()) break;
  }
  return ExitInstance();
}

// The application object must exist before this runs, otherwise the result is -1. ExitInstance
// gives the exit code whether or not InitInstance succeeds.
int AfxWinMain() {
  CWinApp* app = AfxGetApp();
  if (!app) return -1;
  // Windows, pictures and fonts are made in bursts from here on.
  winbase::PrepareProgramHeap();
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}

// The name is built from all four arguments, so equal arguments share one class: style 3 with the
// rest null gives Afx:3:0:0:0.
LPCWSTR AfxRegisterWndClass(UINT style, HCURSOR cursor, HBRUSH background, HICON icon) {
  static std::mutex m;
  static auto* names = new std::map<std::wstring, std::unique_ptr<wchar_t[]>>();
  wchar_t buf[96];
  swprintf(buf, 96, L"Afx:%x:%zx:%zx:%zx", style, size_t(reinterpret_cast<uintptr_t>(cursor)),
           size_t(reinterpret_cast<uintptr_t>(background)),
           size_t(reinterpret_cast<uintptr_t>(icon)));
  // Held through the registration, so two threads asking for the same class do not both register
  // it.
  std::lock_guard<std::mutex> g(m);
  auto& slot = (*names)[buf];
  if (!slot) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = &AfxWndProc;
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = buf;
    RegisterClassExW(&wc);
    size_t n = wcslen(buf) + 1;
    // buf ends with this call. The heap copy in the never-freed map keeps the returned name valid
    // for the life of the process.
    slot = std::make_unique<wchar_t[]>(n);
    wmemcpy(slot.get(), buf, n);
  }
  return slot.get();
}

// Owned by the main window, or by the active one when there is no main window. Without an
// application the caption is empty.
int AfxMessageBox(LPCWSTR text, UINT type, UINT) {
  CWnd* main = AfxGetMainWnd();
  HWND owner = main ? main->m_hWnd : GetActiveWindow();
  CWinApp* app = AfxGetApp();
  return MessageBoxW(owner, text, app ? app->m_pszAppName : L"", type);
}

int AfxMessageBox(UINT id, UINT type, UINT help) {
  CString s;
  s.LoadString(id);
  return AfxMessageBox(s, type, help);
}

// ---- list texts ----

namespace {
// Asks for the length, then the text. A negative length, as for an index out of range, gives an
// empty string, and a failed second call counts as 0 characters.
void ItemText(const CWnd* w, UINT lenMsg, UINT textMsg, int i, CString& out) {
  LRESULT n = w->SendMessage(lenMsg, WPARAM(i));
  if (n < 0) return out.Empty();
  std::wstring buf(size_t(n) + 1, L'\0');
  n = w->SendMessage(textMsg, WPARAM(i), reinterpret_cast<LPARAM>(buf.data()));
  out = CString(buf.data(), int(std::max<LRESULT>(n, 0)));
}
}  // namespace

void CListBox::GetText(int i, CString& out) const {
  ItemText(this, LB_GETTEXTLEN, LB_GETTEXT, i, out);
}
void CComboBox::GetLBText(int i, CString& out) const {
  ItemText(this, CB_GETLBTEXTLEN, CB_GETLBTEXT, i, out);
}
