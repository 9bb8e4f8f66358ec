/*
 * Hosts a tree of window-less widgets inside one platform window. Create loads the layout, builds
 * the tree and then the window; from there HostProc passes messages to ProcessWindowMessage, which
 * feeds input to the tree, paints it through an off-screen cache and reflects notifications to
 * child controls. Timers and the tooltip are shared: one platform window serves the whole tree, so
 * timer ids are mapped and the tip is retargeted as the mouse moves. Teardown must detach the
 * window before the tree is deleted.
 */
#include "DuiHostWnd.h"

#include "DuiApp.h"
#include "afxcmn.h"
#include "winrgn.h"
#include "winui/controls.h"

namespace dui {

namespace {

constexpr wchar_t kHostClass[] = L"TalvenorDuiHost";

// The flag alone does not settle it: if the class can no longer be looked up, it is registered
// again.
void RegisterHostClass(WNDPROC proc) {
  static bool done = false;
  WNDCLASSEXW wc{};
  if (done && GetClassInfoExW(nullptr, kHostClass, &wc)) return;
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kHostClass;
  RegisterClassExW(&wc);
  done = true;
}

}  // namespace

SHostWnd::SHostWnd(const wchar_t* layoutId) : layoutId_(layoutId ? layoutId : L"") {
  events_.AddEvent<EventCmd>();
  events_.AddEvent<EventCtxMenu>();
  events_.AddEvent<EventSwndMouseHover>();
  events_.AddEvent<EventSwndMouseLeave>();
}

// The user data is cleared before DestroyWindow, so HostProc finds no object and the last messages
// go to the default procedure instead of a half-destroyed host. The WM_DESTROY branch therefore
// does not run on this path; DestroyTree drops the timer table.
SHostWnd::~SHostWnd() {
  if (m_hWnd && IsWindow(m_hWnd)) {
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hWnd);
  }
  m_hWnd = nullptr;
  DestroyTree();
}

// root_ is emptied before the delete, so a call back into the host from a dying widget sees no
// tree. The capture, hover and focus pointers point into that tree and are cleared with it.
void SHostWnd::DestroyTree() {
  SWindow* root = root_;
  root_ = nullptr;
  delete root;
  capture_ = hover_ = focus_ = nullptr;
  timeline_.clear();
  timers_.clear();
}

// Fails when a window already exists, so one host shows one window at a time. On failure after the
// tree is built, the tree is taken down again.
HWND SHostWnd::Create(HWND parent, DWORD style, DWORD exStyle, int x, int y, int cx, int cy) {
  SApplication* app = SApplication::getSingletonPtr();
  if (!app || m_hWnd || !app->LoadXmlDocument(&layout_, layoutId_)) return nullptr;
  pugi::xml_node top = layout_.document_element();
  SStringW size = Utf8ToWide(top.attribute("size").value());
  int wh[2] = {top.attribute("width").as_int(0), top.attribute("height").as_int(0)};
  // "size" wins over "width" and "height", number by number: size="300" with height="200" gives
  // 300 x 200. Negative values become 0 below.
  if (!size.empty()) ParseIntList(size, wh, 2);
  layoutSize_ = SIZE{wh[0] > 0 ? wh[0] : 0, wh[1] > 0 ? wh[1] : 0};
  appWnd_ = top.attribute("appWnd").as_int(0) != 0;
  frame_ = top.attribute("frame").as_int(0) != 0;
  resizable_ = top.attribute("resizable").as_int(0) != 0;
  translucent_ = top.attribute("translucent").as_int(0) != 0;
  if (!(style & WS_CHILD)) {
    if (frame_) style |= WS_CAPTION;
    if (resizable_) style |= WS_THICKFRAME;
    if (!appWnd_) exStyle |= WS_EX_TOOLWINDOW;
  }
  if (cx <= 0) cx = layoutSize_.cx;
  if (cy <= 0) cy = layoutSize_.cy;

  // The tree first, so the window's first messages find it.
  DestroyTree();
  root_ = new SWindow;
  // The container is set before the XML is read, so that what widgets ask of their host while
  // loading reaches this object.
  root_->SetContainer(this);
  root_->InitFromXml(top.child("root"));

  RegisterHostClass(&SHostWnd::HostProc);
  SStringW title = Utf8ToWide(top.attribute("title").value());
  m_hWnd = CreateWindowExW(exStyle, kHostClass, title.c_str(), style, x, y, cx, cy, parent, nullptr,
                           nullptr, this);
  if (!m_hWnd) {
    DestroyTree();
    return nullptr;
  }
  root_->Move(GetContainerRect());
  // Widgets of the tree may have joined the timeline before the window
  // existed; its timer starts now.
  if (!timeline_.empty()) StartTimeline();
  auto tip = std::make_unique<CToolTipCtrl>();
  if (tip->Create(CWnd::FromHandle(m_hWnd), TTS_ALWAYSTIP)) {
    RECT none{0, 0, 0, 0};
    // One tool with id 1 and an empty rectangle serves the whole tree. RelayToolTip addresses it
    // by the same id and window, so the two places must agree.
    tip->AddTool(CWnd::FromHandle(m_hWnd), L"", &none, 1);
    tip->SetMaxTipWidth(500);
    tooltip_ = std::move(tip);
  }
  return m_hWnd;
}

HWND SHostWnd::GetToolTipHwnd() const { return tooltip_ ? tooltip_->m_hWnd : nullptr; }

void SHostWnd::RelayToolTip(UINT msg, WPARAM wp, LPARAM lp) {
  HWND tipWnd = GetToolTipHwnd();
  if (!tipWnd || !IsWindow(tipWnd)) return;
  const SwndToolTipInfo& tip = GetToolTip();
  // The control is updated when the owner or the text changes, not on each mouse move. The old tip
  // is popped first, then the tool gets its new rectangle and text; without an owner the rectangle
  // is empty and no tip can show.
  if (tip.swnd != tipOwner_ || tip.strTip != tipText_) {
    tipOwner_ = tip.swnd;
    tipText_ = tip.strTip;
    SendMessageW(tipWnd, TTM_POP, 0, 0);
    TOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.hwnd = m_hWnd;
    ti.uId = 1;
    ti.rect = tip.swnd ? tip.rcTarget : RECT{0, 0, 0, 0};
    ti.lpszText = const_cast<LPWSTR>(tipText_.c_str());
    SendMessageW(tipWnd, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageW(tipWnd, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  MSG m{m_hWnd, msg, wp, lp, 0, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}};
  // MSG carries its point in screen coordinates, while lp holds client ones.
  ClientToScreen(m_hWnd, &m.pt);
  SendMessageW(tipWnd, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
}

// WM_NCCREATE brings the host pointer; messages sent before it find no object and get default
// handling. m_hWnd is set here too, since more messages arrive before CreateWindowExW returns.
LRESULT SHostWnd::HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    static_cast<SHostWnd*>(cs->lpCreateParams)->m_hWnd = hwnd;
  }
  auto* self = reinterpret_cast<SHostWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  LRESULT result = 0;
  if (self && self->ProcessWindowMessage(hwnd, msg, wp, lp, result)) return result;
  // An override of ProcessWindowMessage must not take WM_NCDESTROY: this step would be skipped and
  // m_hWnd would keep a dead handle.
  if (msg == WM_NCDESTROY && self) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->m_hWnd = nullptr;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

BOOL SHostWnd::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      OnPaint(dc, ps.rcPaint);
      EndPaint(hwnd, &ps);
      return TRUE;
    }
    case WM_ERASEBKGND:
      // OnPaint fills the background itself, so erasing first would just flicker.
      result = 1;
      return TRUE;
    case WM_SIZE:
      if (root_) root_->Move(GetContainerRect());
      return FALSE;
    case WM_TIMER: {
      if (wp == kTimelineTimer) {
        OnTimelineTick();
        return TRUE;
      }
      // The platform id is turned back into the widget and its own id. The iterator is not used
      // after the call, because the widget may kill its timer inside it.
      auto it = timers_.find(wp);
      if (it != timers_.end()) {
        BOOL handled = FALSE;
        it->second.first->SwndProc(WM_TIMER, it->second.second, 0, handled);
        return TRUE;
      }
      break;
    }
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      result = DoFrameEvent(msg, wp, lp);
      if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || msg == WM_MOUSELEAVE)
        RelayToolTip(msg, wp, lp);
      // Focus messages also go on to the default procedure, though the tree has seen them.
      return msg != WM_SETFOCUS && msg != WM_KILLFOCUS;
    case WM_MOUSEWHEEL: {
      // What no window of the tree takes goes on to the parent window.
      BOOL taken = FALSE;
      result = OnFrameMouseWheel(wp, lp, &taken);
      return taken;
    }
    case WM_CAPTURECHANGED:
      // lp is the window that gains the capture; the tree hears of it when it held the capture and
      // lost it to somewhere else.
      if (capture_ && HWND(lp) != hwnd) DoFrameEvent(msg, wp, lp);
      return TRUE;
    case WM_SETCURSOR: {
      // Outside the client area the default procedure picks the cursor, such as the sizing arrows
      // of a frame. Inside, the tree gets the mouse point in lp, in place of the hit-test code the
      // message came with.
      if (HWND(wp) != hwnd || LOWORD(lp) != HTCLIENT) break;
      POINT pt{0, 0};
      GetCursorPos(&pt);
      ScreenToClient(hwnd, &pt);
      if (!DoFrameEvent(WM_SETCURSOR, wp, MAKELPARAM(pt.x, pt.y)))
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      result = TRUE;
      return TRUE;
    }
    case WM_DESTROY:
      if (tooltip_ && IsWindow(tooltip_->m_hWnd)) tooltip_->DestroyWindow();
      tooltip_.reset();
      KillTimer(hwnd, kTimelineTimer);
      for (auto& [id, t] : timers_) KillTimer(hwnd, id);
      timers_.clear();
      return FALSE;
    default:
      break;
  }
  return ReflectNotification(msg, wp, lp, result);
}

bool SHostWnd::ReflectNotification(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  HWND child = nullptr;
  if (msg == WM_COMMAND)
    child = HWND(lp);
  else if (msg == WM_NOTIFY && lp)
    child = reinterpret_cast<NMHDR*>(lp)->hwndFrom;
  // A WM_COMMAND from a menu has lp 0 and so no child to go to. The host itself is excluded, or it
  // would send the message to itself.
  if (!child || !IsWindow(child) || child == m_hWnd) return false;
  // WM_COMMAND is 0x0111 and OCM__BASE is 0x2000, so the child receives 0x2111.
  result = SendMessageW(child, OCM__BASE + msg, wp, lp);
  return true;
}

void SHostWnd::OnPaint(HDC dc, const RECT& rcPaint) {
  RECT client = GetContainerRect();
  if (!cache_)
    cache_ = std::make_unique<SRenderTarget>(client.right, client.bottom);
  else
    cache_->Resize(client.right, client.bottom);
  // Layout is settled before drawing, so widgets are painted at their final places.
  if (root_) root_->UpdateLayout();
  HRGN rgn = CreateRectRgnIndirect(&rcPaint);
  cache_->PushClipRect(rcPaint);
  cache_->FillSolidRect(rcPaint, 0xFFFFFFFF);
  if (root_) root_->RedrawRegion(cache_.get(), rgn);
  cache_->PopClip();
  DeleteObject(rgn);
  // The caret is drawn over the picture on its way out, never into it.
  DrawCaret(cache_.get());
  cache_->BitBltTo(dc, rcPaint.left, rcPaint.top, rcPaint);
  // The second call takes the caret out of the cache again; the pair relies on DrawCaret
  // cancelling itself when repeated.
  DrawCaret(cache_.get());
}

BOOL SHostWnd::OnFireEvent(EventArgs& evt) { return events_.FireEvent(evt); }

// Lets a widget draw outside WM_PAINT. The clip pushed here is popped by OnReleaseRenderTarget, so
// the calls must come in pairs.
SRenderTarget* SHostWnd::OnGetRenderTarget(const RECT& rc, int) {
  RECT client = GetContainerRect();
  if (!cache_) cache_ = std::make_unique<SRenderTarget>(client.right, client.bottom);
  cache_->PushClipRect(rc);
  return cache_.get();
}

void SHostWnd::OnReleaseRenderTarget(SRenderTarget* rt, const RECT& rc, int) {
  if (rt != cache_.get()) return;
  cache_->PopClip();
  // The clip is popped even when the window is gone, which keeps the cache's clip stack balanced.
  if (!m_hWnd) return;
  HDC dc = GetDC(m_hWnd);
  cache_->BitBltTo(dc, rc.left, rc.top, rc);
  ReleaseDC(m_hWnd, dc);
}

void SHostWnd::UpdateWindow() {
  if (m_hWnd) ::UpdateWindow(m_hWnd);
}

RECT SHostWnd::GetContainerRect() const {
  RECT r{0, 0, 0, 0};
  if (m_hWnd) ::GetClientRect(m_hWnd, &r);
  return r;
}

void SHostWnd::OnRedraw(const RECT& rc) {
  if (m_hWnd) ::InvalidateRect(m_hWnd, &rc, FALSE);
}

// Two widgets may both use id 1, so each pair of widget and id gets its own platform id, counted
// up from 0x100. Setting a known pair again restarts its timer with the new interval.
BOOL SHostWnd::SetSwndTimer(SWindow* swnd, UINT id, UINT ms) {
  if (!m_hWnd || !swnd) return FALSE;
  for (auto& [pid, t] : timers_)
    if (t.first == swnd && t.second == id) return ::SetTimer(m_hWnd, pid, ms, nullptr) != 0;
  UINT_PTR pid = nextTimer_++;
  timers_[pid] = {swnd, id};
  return ::SetTimer(m_hWnd, pid, ms, nullptr) != 0;
}

void SHostWnd::KillSwndTimer(SWindow* swnd, UINT id) {
  for (auto it = timers_.begin(); it != timers_.end();) {
    // An id of UINT(-1) stands for all timers of this widget.
    if (it->second.first == swnd && (id == UINT(-1) || it->second.second == id)) {
      if (m_hWnd) ::KillTimer(m_hWnd, it->first);
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
}

void SHostWnd::StartTimeline() {
  // Does nothing before the window exists; Create starts the timer later if widgets have already
  // joined.
  if (m_hWnd) ::SetTimer(m_hWnd, kTimelineTimer, 10, nullptr);
}

void SHostWnd::StopTimeline() {
  if (m_hWnd) ::KillTimer(m_hWnd, kTimelineTimer);
}

void SHostWnd::SetHostCapture(bool on) {
  if (!m_hWnd) return;
  if (on)
    ::SetCapture(m_hWnd);
  else if (::GetCapture() == m_hWnd)
    ::ReleaseCapture();
}

// The request is used up by one WM_MOUSELEAVE and has to be made again after it.
void SHostWnd::TrackHostLeave() {
  if (!m_hWnd) return;
  TRACKMOUSEEVENT tme{};
  tme.cbSize = sizeof(tme);
  tme.dwFlags = TME_LEAVE;
  tme.hwndTrack = m_hWnd;
  TrackMouseEvent(&tme);
}

}  // namespace dui
