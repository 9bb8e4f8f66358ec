/*
 * Shows a text in a small popup after a delay and takes it away again, driven by two timers and by
 * the mouse messages its owner relays. Setting a text starts the show timer; when that fires, the
 * popup is measured, placed and shown, and the hide timer starts. Relayed moves restart the delay
 * or hide the tip, and clicks hide it. The window must exist before a text is set, since the
 * timers belong to it.
 */
#include "SRTTipCtrl.h"

#include "UiFont.h"

namespace {
// The block a text is wrapped into before the tip takes its size.
constexpr int kMeasureWidth = 500;
constexpr int kMeasureHeight = 1000;
constexpr int kPadding = 5;
constexpr COLORREF kFrameColour = 0x808080;
}  // namespace

BEGIN_MESSAGE_MAP(SRTTipCtrl, CWnd)
ON_WM_PAINT()
ON_WM_TIMER()
END_MESSAGE_MAP()

SRTTipCtrl::SRTTipCtrl() : m_nShowDelay(200), m_nHideDelay(2000) {}

SRTTipCtrl::~SRTTipCtrl() {
  // Destroyed here, while this class's members still exist, and before the font the painting uses.
  if (m_hWnd) DestroyWindow();
  m_font.DeleteObject();
}

BOOL SRTTipCtrl::Create(CWnd* parent) {
  LPCWSTR cls = AfxRegisterWndClass(0);
  // Created with no size; ShowTip gives it one each time. The class has no background brush, so
  // OnPaint fills the whole area.
  BOOL made = CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, cls, nullptr, WS_POPUP | 0x1, 0, 0, 0, 0,
                       parent ? parent->GetSafeHwnd() : nullptr, nullptr);
  if (!m_font.m_hObject) CreateUiFont(m_font, 18);
  return made;
}

void SRTTipCtrl::SetTipText(CRect hot, CString text) {
  m_rcHot = hot;
  m_strText = text;
  m_strText.Replace(L"\\n", L"\n");
  KillTimer(kShowTimer);
  SetTimer(kShowTimer, m_nShowDelay);
}

void SRTTipCtrl::HideTip() { ShowTip(false); }

// RelayEvent also calls this directly with kHideTimer to hide at once. Windows timers repeat, so
// each is killed when it first fires.
void SRTTipCtrl::OnTimer(UINT_PTR id) {
  if (id == kShowTimer) {
    KillTimer(kShowTimer);
    ShowTip(true);
    SetTimer(kHideTimer, m_nHideDelay);
  } else if (id == kHideTimer) {
    ShowTip(false);
    KillTimer(kHideTimer);
  }
}

void SRTTipCtrl::ShowTip(bool show) {
  if (!show) {
    ShowWindow(SW_HIDE);
    // Hiding also disarms the tip: a show timer still running then finds no text and shows nothing
    // until SetTipText is called again.
    m_rcHot.SetRectEmpty();
    m_strText.Empty();
    return;
  }
  if (m_strText.IsEmpty()) return;
  // DT_CALCRECT draws nothing; it fits the block to the wrapped text. A block of 200 by 40 makes a
  // tip of 210 by 50 with the padding on both sides.
  CRect block(0, 0, kMeasureWidth, kMeasureHeight);
  SIZE line{};
  HDC screen = ::GetDC(nullptr);
  // Measured in the font OnPaint draws with, or the text would not fit the window.
  HGDIOBJ oldFont = ::SelectObject(screen, m_font.m_hObject);
  ::DrawTextW(screen, m_strText, m_strText.GetLength(), &block, DT_CALCRECT | DT_WORDBREAK);
  ::GetTextExtentPoint32W(screen, m_strText, m_strText.GetLength(), &line);
  ::SelectObject(screen, oldFont);
  ::ReleaseDC(nullptr, screen);

  CRect tip = m_rcHot;
  tip.right = tip.left + block.Width() + 2 * kPadding;
  tip.bottom = tip.top + block.Height() + 2 * kPadding;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ::GetMonitorInfoW(::MonitorFromRect(&tip, MONITOR_DEFAULTTONEAREST), &info);
  const CRect work = info.rcWork;
  if (tip.right > work.right) tip.OffsetRect(work.right - tip.right, 0);
  if (tip.bottom > work.bottom) tip.OffsetRect(0, work.bottom - tip.bottom);
  POINT cursor{};
  ::GetCursorPos(&cursor);
  int x = cursor.x;
  if (x + line.cx > work.right) x = work.right - line.cx - 2 * kPadding;
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, x, tip.top + 80, tip.Width(), tip.Height(),
                 SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
}

BOOL SRTTipCtrl::PreTranslateMessage(MSG* msg) {
  RelayEvent(msg);
  return CWnd::PreTranslateMessage(msg);
}

void SRTTipCtrl::RelayEvent(MSG* msg) {
  if (!msg || msg->message < WM_MOUSEMOVE || msg->message > WM_MBUTTONUP) return;
  switch (msg->message) {
    case WM_MOUSEMOVE: {
      // The point is the message window's client point, set against the
      // hot rectangle as it is.
      CPoint point(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam));
      if (!m_rcHot.PtInRect(point)) {
        OnTimer(kHideTimer);
      } else if (!m_strText.IsEmpty()) {
        // Each move inside the hot rectangle starts the delay again, so the tip appears once the
        // pointer rests; meanwhile the window is carried along below the pointer.
        KillTimer(kShowTimer);
        SetTimer(kShowTimer, m_nShowDelay);
        ::ClientToScreen(msg->hwnd, &point);
        ::SetWindowPos(m_hWnd, nullptr, point.x, point.y + 24, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      break;
    }
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      OnTimer(kHideTimer);
      break;
  }
}

void SRTTipCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  HBRUSH back = ::CreateSolidBrush(::GetSysColor(COLOR_INFOBK));
  CPen frame(PS_SOLID, 1, kFrameColour);
  HGDIOBJ oldBrush = dc.SelectObject(back);
  CPen* oldPen = dc.SelectObject(&frame);
  dc.Rectangle(&rc);
  dc.SelectObject(oldPen);
  dc.SelectObject(oldBrush);
  ::DeleteObject(back);
  // Takes off the padding ShowTip added, so the text wraps in the block it was measured for.
  rc.DeflateRect(kPadding, kPadding);
  dc.SetBkMode(TRANSPARENT);
  CFont* oldFont = dc.SelectObject(&m_font);
  dc.DrawText(m_strText, &rc, DT_WORDBREAK);
  dc.SelectObject(oldFont);
}
