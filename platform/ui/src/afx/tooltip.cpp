// The balloon tip: a top-most tool window that never takes the focus.
#include <algorithm>

#include "PPToolTip.h"

IMPLEMENT_DYNAMIC(CPPToolTip, CWnd)

namespace {
constexpr UINT_PTR kAutoPopTimer = 1;
// Sent to the tip by the press observer, from whichever thread saw it.
constexpr UINT kHideRequest = WM_USER + 0x7A1;
// Posted by the same observer when a window went out of sight or away: the
// tip looks whether its tool is still shown once that has happened.
constexpr UINT kToolCheck = WM_USER + 0x7A2;
constexpr int kPad = 6;
constexpr int kPointX = 12;  // the balloon's point sits this far in from its left
constexpr COLORREF kBack = RGB(255, 255, 225);
constexpr COLORREF kBorder = RGB(118, 118, 118);

SIZE IconSize(HICON icon) {
  ICONINFO info{};
  BITMAP bm{};
  if (!icon || !GetIconInfo(icon, &info) || !GetObjectW(info.hbmColor, sizeof bm, &bm))
    return SIZE{0, 0};
  return SIZE{bm.bmWidth, bm.bmHeight};
}
}  // namespace

bool CPPToolTip::IsPress(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
      return true;
  }
  return false;
}

CPPToolTip::~CPPToolTip() { StopWatching(); }

CPPToolTip::CPPToolTip() : back_(kBack) {}

BOOL CPPToolTip::Create(CWnd* parent, BOOL balloon) {
  return CreateTip(parent, balloon, AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), 0);
}

BOOL CPPToolTip::CreateTip(CWnd* parent, BOOL balloon, LPCWSTR cls, DWORD exStyle) {
  balloon_ = balloon != FALSE;
  tool_ = parent ? parent->GetSafeHwnd() : nullptr;
  return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | exStyle, cls, L"", WS_POPUP,
                  CRect(0, 0, 0, 0), parent, 0);
}

void CPPToolTip::SetDelayTime(DWORD which, DWORD ms) {
  if (which == TTDT_AUTOPOP) autoPop_ = ms;
}

void CPPToolTip::ShowHelpTooltip(LPPOINT pt, LPCWSTR text, HICON icon) {
  if (!m_hWnd || !pt) return;
  text_ = text ? text : L"";
  icon_ = icon;
  iconSize_ = IconSize(icon);
  if (iconSize_.cx <= 0) icon_ = nullptr;
  SetWindowText(text_);
  int iconW = icon_ ? iconSize_.cx + kPad : 0;
  CRect box(0, 0, maxWidth_ > 0 ? std::max(1, maxWidth_ - iconW - 2 * kPad) : 0, 0);
  {
    CClientDC dc(this);
    HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
    dc.DrawText(text_, &box, DT_CALCRECT | TextFormat());
    dc.SelectObject(old);
  }
  int w = box.Width() + iconW + 2 * kPad;
  int h = std::max(box.Height(), icon_ ? int(iconSize_.cy) : 0) + 2 * kPad;
  // Below the point, the point near the left end; kept on the screen.
  int x = pt->x - (balloon_ ? kPointX : 0), y = pt->y;
  x = std::clamp(x, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - w));
  y = std::clamp(y, 0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - h));
  // A tip shown for a window out of sight (a notice about a hidden view)
  // is left to its other ends.
  toolShown_ = tool_ && ::IsWindowVisible(tool_);
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  Invalidate();
  KillTimer(kAutoPopTimer);
  if (autoPop_) SetTimer(kAutoPopTimer, autoPop_);
  if (!watch_) {
    // A press anywhere in the program dismisses the tip, as the user expects
    // of a passing warning; a tip never outlives its tool's window on the
    // screen (a window hidden under the pointer says nothing to the tool).
    HWND self = m_hWnd;
    watch_ = winui::AddMessageObserver(nullptr, [self](HWND, UINT msg, WPARAM wp, LPARAM lp) {
      if (IsPress(msg)) {
        SendNotifyMessageW(self, kHideRequest, 0, 0);
      } else if ((msg == WM_SHOWWINDOW && !wp) || msg == WM_DESTROY ||
                 (msg == WM_WINDOWPOSCHANGED && lp &&
                  (reinterpret_cast<const WINDOWPOS*>(lp)->flags & SWP_HIDEWINDOW))) {
        ::PostMessageW(self, kToolCheck, 0, 0);
      }
    });
  }
}

UINT CPPToolTip::TextFormat() const { return DT_NOPREFIX | (maxWidth_ > 0 ? DT_WORDBREAK : 0); }

void CPPToolTip::StopWatching() {
  if (watch_) winui::RemoveMessageObserver(watch_);
  watch_ = 0;
}

void CPPToolTip::HideTooltip() {
  StopWatching();
  if (!m_hWnd) return;
  KillTimer(kAutoPopTimer);
  ShowWindow(SW_HIDE);
}

void CPPToolTip::RelayEvent(MSG* msg) {
  if (msg && IsPress(msg->message) && IsShown()) HideTooltip();
}

LRESULT CPPToolTip::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_TIMER:
      if (wp != kAutoPopTimer) break;
      HideTooltip();
      return 0;
    case kHideRequest:
    case WM_LBUTTONDOWN:  // a click on the tip dismisses it
      HideTooltip();
      return 0;
    case kToolCheck:
      if (toolShown_ && IsShown() && !(::IsWindow(tool_) && ::IsWindowVisible(tool_)))
        HideTooltip();
      return 0;
    case WM_DESTROY:
      StopWatching();
      break;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      CPaintDC dc(this);
      CRect r;
      GetClientRect(&r);
      dc.FillSolidRect(&r, back_);
      CBrush border;
      border.CreateSolidBrush(kBorder);
      dc.FrameRect(&r, &border);
      r.DeflateRect(kPad, kPad);
      if (icon_) {
        DrawIconEx(dc, r.left, r.top, icon_, 0, 0, 0, nullptr, DI_NORMAL);
        r.left += iconSize_.cx + kPad;
      }
      HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
      dc.SetBkMode(TRANSPARENT);
      dc.SetTextColor(RGB(0, 0, 0));
      dc.DrawText(text_, &r, TextFormat());
      dc.SelectObject(old);
      return 0;
    }
  }
  return CWnd::DefWindowProc(msg, wp, lp);
}
