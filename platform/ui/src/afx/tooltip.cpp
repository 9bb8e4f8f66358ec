// The balloon tip: a top-most tool window that never takes the focus.
#include <algorithm>

#include "PPToolTip.h"

IMPLEMENT_DYNAMIC(CPPToolTip, CWnd)

namespace {
constexpr UINT_PTR kAutoPopTimer = 1;
constexpr int kPad = 6;
constexpr int kPointX = 12;  // the balloon's point sits this far in from its left
constexpr COLORREF kBack = RGB(255, 255, 225);
constexpr COLORREF kBorder = RGB(118, 118, 118);
}  // namespace

BOOL CPPToolTip::Create(CWnd* parent, BOOL balloon) {
  balloon_ = balloon != FALSE;
  LPCWSTR cls = AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
  return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, cls, L"", WS_POPUP,
                  CRect(0, 0, 0, 0), parent, 0);
}

void CPPToolTip::SetDelayTime(DWORD which, DWORD ms) {
  if (which == TTDT_AUTOPOP) autoPop_ = ms;
}

void CPPToolTip::ShowHelpTooltip(LPPOINT pt, LPCWSTR text, HICON) {
  if (!m_hWnd || !pt) return;
  text_ = text ? text : L"";
  SetWindowText(text_);
  CRect box(0, 0, 0, 0);
  {
    CClientDC dc(this);
    HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
    dc.DrawText(text_, &box, DT_CALCRECT | DT_NOPREFIX);
    dc.SelectObject(old);
  }
  int w = box.Width() + 2 * kPad, h = box.Height() + 2 * kPad;
  // Below the point, the point near the left end; kept on the screen.
  int x = pt->x - (balloon_ ? kPointX : 0), y = pt->y;
  x = std::clamp(x, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - w));
  y = std::clamp(y, 0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - h));
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  Invalidate();
  KillTimer(kAutoPopTimer);
  if (autoPop_) SetTimer(kAutoPopTimer, autoPop_);
}

void CPPToolTip::HideTooltip() {
  if (!m_hWnd) return;
  KillTimer(kAutoPopTimer);
  ShowWindow(SW_HIDE);
}

LRESULT CPPToolTip::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_TIMER:
      if (wp != kAutoPopTimer) break;
      HideTooltip();
      return 0;
    case WM_LBUTTONDOWN:  // a click on the tip dismisses it
      HideTooltip();
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      CPaintDC dc(this);
      CRect r;
      GetClientRect(&r);
      dc.FillSolidRect(&r, kBack);
      CBrush border;
      border.CreateSolidBrush(kBorder);
      dc.FrameRect(&r, &border);
      r.DeflateRect(kPad, kPad);
      HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
      dc.SetBkMode(TRANSPARENT);
      dc.SetTextColor(RGB(0, 0, 0));
      dc.DrawText(text_, &r, DT_NOPREFIX);
      dc.SelectObject(old);
      return 0;
    }
  }
  return CWnd::DefWindowProc(msg, wp, lp);
}
