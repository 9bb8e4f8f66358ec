/*
 * Builds the row of text controls in the bar and keeps them current from a one-second timer and
 * from messages sent to the window. Outage messages do not write the notice themselves: they
 * change the link table or the poor-network flag, and RefreshNotice rebuilds the text from that
 * state and shows or hides both notice windows. The bar enters the window manager's slot while it
 * is created and leaves it first when it is destroyed. The child controls exist only from OnCreate
 * on, so the updates test a control's handle before they write to it.
 */
#include "QNStatusBarView.h"

#include "Ostrel.h"
#include "QNWndMgr.h"
#include "UiFont.h"
#include "WndMessages.h"

namespace {

constexpr const char* kTag = "CQNStatusBarView";
constexpr COLORREF kBack = RGB(38, 43, 48);

CString Two(int n) {
  CString s;
  // Pads with one zero, so 7 gives "07". A value of 100 or more would widen the field; the clock's
  // hour limit keeps such values out.
  s.Format(n > 9 ? L"%d" : L"0%d", n);
  return s;
}

CString OnlineText(int count) {
  CString s;
  s.Format(L"当前直播间共有: %d人", count);
  return s;
}

CString RateText(double kiloBytesPerSecond) {
  CString s;
  s.Format(L"%.2f kB/s", kiloBytesPerSecond);
  return s;
}

}  // namespace

CString FormatLiveClock(int s) {
  if (s <= 0) return L"00 : 00 : 00";
  const int m = s / 60;
  // Below one hour the hour part is fixed text: 3599 seconds give m = 59 and "00 : 59 : 59".
  if (m <= 59) return L"00 : " + Two(m) + L" : " + Two(s % 60);
  const int h = m / 60;
  if (h > 99) return L"99:59:59";
  // For s = 3725, m is 62 and h is 1, so the parts are 1, 2 and 3725 - 3600 - 120 = 5: "01 : 02 :
  // 05".
  return Two(h) + L" : " + Two(m % 60) + L" : " + Two(s - 3600 * h - 60 * (m % 60));
}

BEGIN_MESSAGE_MAP(CQNStatusBarView, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_WM_CTLCOLOR()
ON_MESSAGE(WM_LIVE_NET_BAND, OnUpdateNetBand)
ON_MESSAGE(WM_LIVE_CPU_USAGE, OnUpdateCPU)
ON_MESSAGE(WM_RTMP_RECONNECT_COUNT, OnUpdateNetState)
ON_MESSAGE(WM_INTERFACE_TIMEOUT, OnInterfaceTimeOut)
ON_MESSAGE(WM_LINK_STATE, OnLinkState)
END_MESSAGE_MAP()

CQNStatusBarView::CQNStatusBarView() {
  // Both are made before the window and must outlive it: the statics use the font without owning
  // it, and OnCtlColor hands out the brush for each static drawn.
  m_brushBack.CreateSolidBrush(kBack);
  CreateUiFont(m_font, 18);
}

CQNStatusBarView::~CQNStatusBarView() {
  // Destroyed here, while the members are whole, so that OnDestroy of this class still runs; in
  // the base destructor it would be too late.
  if (m_hWnd) DestroyWindow();
  if (m_hLiveIcon) ::DeleteObject(m_hLiveIcon);
}

BOOL CQNStatusBarView::CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style) {
  // The window class has no background brush: erasing is answered with TRUE and OnPaint fills the
  // client area.
  return CreateEx(0, AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW)), L"", style, rect,
                  parent, id);
}

int CQNStatusBarView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  CQNWndMgr::GetInstance()->SetStatusBarView(this);
  ModifyStyle(WS_CAPTION, 0);
  const DWORD text = WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE;
  // Skips a control that already has its window. The empty rectangle is enough here because OnSize
  // places the controls.
  auto make = [this](CStatic& s, const CString& caption, DWORD style, UINT id) {
    if (s.m_hWnd) return;
    s.Create(caption, style, CRect(), this, id);
    s.SetFont(m_font);
  };
  make(m_staticOnline, OnlineText(0), text | SS_LEFT, IDC_STATUS_ONLINE);
  make(m_staticClock, L"正在直播 00 : 00 : 00", text | SS_LEFT, IDC_STATUS_CLOCK);
  if (!m_staticLiveIcon.m_hWnd) {
    // The badge needs its window before SetLiveIcon, which returns at once without one.
    m_staticLiveIcon.Create(L"", WS_CHILD | WS_VISIBLE | SS_BITMAP, CRect(), this,
                            IDC_STATUS_LIVE_ICON);
    SetLiveIcon(IDB_STATUS_IDLE);
  }
  make(m_staticRate, L"0 kB/s", text | SS_RIGHT, IDC_STATUS_RATE);
  make(m_staticCpu, L"CPU: 0%", text | SS_RIGHT, IDC_STATUS_CPU);
  // The notices are top-level windows of their own; they belong to the
  // running program, so only a bar inside the main frame makes them.
  if (CQNWndMgr::GetInstance()->GetMainFrame()) {
    if (!m_cornerNotice.m_hWnd && m_cornerNotice.Create(CMsgNoticeDlg::IDD, nullptr)) {
      // The handler may keep this because the notice is a member and goes with the bar. It hides
      // both windows, not just the corner one.
      m_cornerNotice.SetCloseHandler([this] { HideNotice(); });
      m_cornerNotice.ShowWindow(SW_HIDE);
    }
    if (!m_topNotice.m_hWnd && m_topNotice.Create(CMsgNoticeDlg::IDD, nullptr))
      m_topNotice.ShowWindow(SW_HIDE);
  }
  return 0;
}

// The engine's and the sampler's threads find the bar in its slot: it leaves
// the slot, and waits for them to be done with it, before it goes.
void CQNStatusBarView::OnDestroy() {
  CQNWndMgr::Withdraw(this);
  // Needs the window handle, so it runs before the base handler. It can show the notice once more
  // for a service or push link still down, which is why the notices are destroyed after it.
  ResetStatusBar();
  // Neither notice was created with the bar as parent, so destroying the bar would leave them
  // open.
  for (CDialog* notice : {static_cast<CDialog*>(&m_cornerNotice), static_cast<CDialog*>(&m_topNotice)})
    if (notice->m_hWnd) notice->DestroyWindow();
  CWnd::OnDestroy();
}

void CQNStatusBarView::SetLiveIcon(UINT bitmap) {
  if (!m_staticLiveIcon.m_hWnd) return;
  HBITMAP next = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(bitmap));
  if (!next) return;
  // The control gets the new bitmap before the old one is deleted, so it is not left with a dead
  // handle. A failed load returned earlier and keeps the old badge.
  m_staticLiveIcon.SetBitmap(next);
  if (m_hLiveIcon) ::DeleteObject(m_hLiveIcon);
  m_hLiveIcon = next;
}

void CQNStatusBarView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  CRect c;
  GetClientRect(&c);
  const int top = c.top + 10, bottom = c.bottom - 13;
  auto place = [](CWnd& w, const CRect& r) {
    if (w.m_hWnd) w.MoveWindow(r);
  };
  place(m_staticOnline, CRect(c.left + 24, top, c.left + 174, bottom));
  // The clock's text ("正在直播 HH : MM : SS") needs some 180 pixels at this
  // font: it starts well left of the badge so none of it is cut off.
  place(m_staticClock, CRect(c.left + 196, top, c.left + 392, bottom));
  place(m_staticLiveIcon, CRect(c.left + 398, c.top + 10, c.left + 460, c.top + 31));
  // Rate and CPU hang on the right edge: at a width of 1000 they span 788 to 868 and 888 to 968.
  // The left group ends at 460, so the two groups stay apart from a width of 672 on.
  place(m_staticCpu, CRect(c.right - 112, top, c.right - 32, bottom));
  place(m_staticRate, CRect(c.right - 212, top, c.right - 132, bottom));
  MoveTopNotice();
}

void CQNStatusBarView::OnPaint() {
  CPaintDC dc(this);
  CRect c;
  GetClientRect(&c);
  dc.FillSolidRect(&c, kBack);
}

HBRUSH CQNStatusBarView::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CWnd::OnCtlColor(dc, wnd, ctlColor);
  if (ctlColor != CTLCOLOR_STATIC) return brush;
  dc->SetTextColor(RGB(255, 255, 255));
  dc->SetBkMode(TRANSPARENT);
  // The system does not delete a brush returned here, so one member brush serves each call.
  return static_cast<HBRUSH>(m_brushBack.GetSafeHandle());
}

void CQNStatusBarView::StartLiveTime(int seconds) {
  if (!m_hWnd) return;
  // The clock's text first changes at the next tick: started with 0, it reads 00 : 00 : 01 after a
  // second. Calling again while the timer runs replaces it and does not add a second one.
  m_liveSeconds = seconds;
  SetTimer(STATUSBAR_LIVE_TIME_TIMER, 1000, nullptr);
  SetLiveIcon(IDB_STATUS_LIVE);
}

void CQNStatusBarView::ResetStatusBar() {
  if (!m_hWnd) return;
  // Only the timer and the text are reset; m_liveSeconds keeps the last running time until the
  // next start.
  KillTimer(STATUSBAR_LIVE_TIME_TIMER);
  SetLiveIcon(IDB_STATUS_IDLE);
  if (m_staticClock.m_hWnd) m_staticClock.SetWindowText(L"正在直播 00 : 00 : 00");
  UpdateOnlineCount(0);
  if (m_staticRate.m_hWnd) m_staticRate.SetWindowText(L"0 kB/s");
  // The stream's outage ends with the broadcast; the long push and the
  // service are links of the session, told as long as they are down.
  m_links[kLinkStream] = {};
  m_poorNetwork = false;
  RefreshNotice();
}

void CQNStatusBarView::UpdateOnlineCount(int count) {
  if (m_staticOnline.m_hWnd) m_staticOnline.SetWindowText(OnlineText(count));
}

void CQNStatusBarView::UpdateNetBand(double kiloBytesPerSecond) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "UpdateNetBand CallbackLiveWebCast netband = %.2f kB/s",
                 kiloBytesPerSecond);
  if (m_staticRate.m_hWnd) m_staticRate.SetWindowText(RateText(kiloBytesPerSecond));
}

void CQNStatusBarView::ShowClock() {
  if (m_staticClock.m_hWnd) m_staticClock.SetWindowText(L"正在直播 " + FormatLiveClock(m_liveSeconds));
}

void CQNStatusBarView::OnTimer(UINT_PTR id) {
  switch (id) {
    case STATUSBAR_LIVE_TIME_TIMER:
      if (!m_staticClock.m_hWnd) return;
      ++m_liveSeconds;
      ShowClock();
      break;
    default:
      CWnd::OnTimer(id);
  }
}

LRESULT CQNStatusBarView::OnUpdateNetBand(WPARAM delayMs, LPARAM bitsPerSecond) {
  // Bits per second to kilobytes of 1000 bytes: 800000 becomes 100.00 kB/s.
  const double rate = double(bitsPerSecond) / 1000.0 / 8.0;
  UpdateNetBand(rate);
  const long delay = long(delayMs);
  // The two limits lie apart so the notice does not flicker: a delay of 2500 sets the flag, 500
  // leaves it as it is, and only 0 clears it.
  if (delay > 2000 && !m_poorNetwork) {
    m_poorNetwork = true;
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "OnUpdateNetBand netband = %.2f kB/s, delay = %ld",
                   rate, delay);
    RefreshNotice();
  } else if (delay == 0 && m_poorNetwork) {
    m_poorNetwork = false;
    RefreshNotice();
  }
  return 0;
}

LRESULT CQNStatusBarView::OnUpdateCPU(WPARAM, LPARAM percent) {
  if (m_staticCpu.m_hWnd) {
    CString s;
    s.Format(L"CPU:  %d", int(percent));
    m_staticCpu.SetWindowText(s + L" %");
  }
  return 0;
}

// The stream's reconnect attempts so far (0: it is up again).
LRESULT CQNStatusBarView::OnUpdateNetState(WPARAM, LPARAM count) {
  const int n = int(count);
  if (n > 0) {
    UpdateNetBand(0);
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "OnUpdateNetState reconnect count = %d", n);
    SetLinkDown(kLinkStream, n);
  } else {
    SetLinkUp(kLinkStream);
  }
  return 0;
}

LRESULT CQNStatusBarView::OnInterfaceTimeOut(WPARAM, LPARAM show) {
  if (show) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "OnInterfaceTimeOut");
    SetLinkDown(kLinkService, 0);
  } else {
    SetLinkUp(kLinkService);
  }
  return 0;
}

// wParam the link, lParam its attempts while down, -1 once it is up.
LRESULT CQNStatusBarView::OnLinkState(WPARAM link, LPARAM attempts) {
  // The link number goes on unchecked; both callees ignore one outside the table.
  if (int(attempts) < 0)
    SetLinkUp(int(link));
  else
    SetLinkDown(int(link), int(attempts));
  return 0;
}

void CQNStatusBarView::SetLinkDown(int link, int attempts) {
  if (link < 0 || link >= kLinkCount) return;
  LinkOutage& l = m_links[link];
  // A repeat of the same state stops here, so it does not reopen a notice the presenter closed; a
  // new attempt count does.
  if (l.down && l.attempts == attempts) return;
  l.down = true;
  l.attempts = attempts;
  ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "SetLinkDown link = %d, attempts = %d", link, attempts);
  RefreshNotice();
}

void CQNStatusBarView::SetLinkUp(int link) {
  // An "up" for a link that was not down changes nothing and leaves the notice alone.
  if (link < 0 || link >= kLinkCount || !m_links[link].down) return;
  m_links[link] = {};
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "SetLinkUp link = %d", link);
  RefreshNotice();
}

bool CQNStatusBarView::IsLinkDown(int link) const {
  return link >= 0 && link < kLinkCount && m_links[link].down;
}

CString CQNStatusBarView::LinkNoticeText() const {
  CString text;
  // One line for each link down, in the order of the links.
  auto add = [&text](const CString& part) {
    if (!text.IsEmpty()) text += L"\n";
    text += part;
  };
  CString part;
  if (const LinkOutage& l = m_links[kLinkStream]; l.down) {
    // An outage reported with 0 attempts is told as the first reconnect.
    part.Format(L"推流失败，第%d次重连!", l.attempts > 0 ? l.attempts : 1);
    add(part);
  }
  if (const LinkOutage& l = m_links[kLinkService]; l.down) add(ServiceFaultText(l.attempts));
  if (const LinkOutage& l = m_links[kLinkPush]; l.down) {
    if (l.attempts > 0)
      part.Format(L"消息连接中断，第%d次重连!", l.attempts);
    else
      part = L"消息连接中断，正在重连!";
    add(part);
  }
  // A stream that is down already has its own line, so the weaker warning is left out.
  if (m_poorNetwork && !m_links[kLinkStream].down) add(L"网络状态不佳！");
  return text;
}

CString ServiceFaultText(int fault) {
  switch (fault) {
    case SERVICE_LINK_UNREACHABLE:
      return L"无法连接服务器！";
    case SERVICE_LINK_UNTRUSTED:
      return L"服务器证书不受信任！";
    case SERVICE_LINK_ERRORS:
      return L"服务器返回错误！";
    default:
      return L"接口请求超时！";
  }
}

// The notice shows while anything is down, with what is down now; it goes
// when the last outage ends. A change shows it again after its close box.
void CQNStatusBarView::RefreshNotice() {
  const CString text = LinkNoticeText();
  if (text.IsEmpty()) {
    HideNotice();
    return;
  }
  m_cornerNotice.SetMsgText(text);
  m_topNotice.SetMsgText(text);
  // Shown without activation, so the keyboard focus stays where the presenter is working.
  if (m_cornerNotice.m_hWnd) m_cornerNotice.ShowWindow(SW_SHOWNOACTIVATE);
  if (m_topNotice.m_hWnd) {
    // Moved before it is shown, so the banner does not appear at its former place first.
    m_topNotice.UpdatePosition();
    m_topNotice.ShowWindow(SW_SHOWNOACTIVATE);
  }
}

void CQNStatusBarView::HideNotice() {
  if (m_cornerNotice.m_hWnd) m_cornerNotice.ShowWindow(SW_HIDE);
  if (m_topNotice.m_hWnd) m_topNotice.ShowWindow(SW_HIDE);
}

void CQNStatusBarView::MoveTopNotice() {
  if (m_topNotice.m_hWnd) m_topNotice.UpdatePosition();
}
