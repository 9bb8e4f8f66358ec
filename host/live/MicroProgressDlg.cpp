/*
 * Sets up a small see-through window with one slider in it and places it directly above an anchor
 * rectangle. SetAnchor has to come before the window is created or shown, because both
 * OnInitDialog and ShowAt compute the position from it.
 */
#include "MicroProgressDlg.h"

#include "LiveDialogTemplates.h"

namespace {
constexpr COLORREF kPopupFill = RGB(38, 43, 48);
}

BEGIN_MESSAGE_MAP(CMicroProgressDlg, CDialogEx)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CMicroProgressDlg::CMicroProgressDlg(CWnd* parent) : CDialogEx(IDD, parent) {
  RegisterLiveDialogTemplates();
}

void CMicroProgressDlg::SetAnchor(int left, int top, int right, int bottom) {
  m_anchor.SetRect(left, top, right, bottom);
}

// Fully above the button, even when that puts it partly off the screen.
void CMicroProgressDlg::Place() {
  // An anchor with left 500 and top 700 puts the popup's corner at 497, 665, so its bottom edge is
  // at 685.
  SetWindowPos(nullptr, m_anchor.left - 3, m_anchor.top - 15 - kHeight, kWidth, kHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CMicroProgressDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW | WS_EX_LAYERED);
  SetLayeredWindowAttributes(0, 200, LWA_ALPHA);
  Place();
  // The system owns the region after this call, so it is not deleted here.
  SetWindowRgn(::CreateRoundRectRgn(0, 0, kWidth + 1, kHeight + 1, 3, 3), TRUE);
  if (!m_slider.m_hWnd) {
    CRect client;
    GetClientRect(&client);
    CRect r(client.left + 5, client.top + 2, client.right - 5, client.bottom - 4);
    m_slider.Create(AfxRegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE, r, this,
                    IDC_MICRO_PROGRESS_SLIDER);
    m_slider.SetBkColor(kPopupFill);
    m_slider.SetMode(0);
    m_slider.SetRange(100);
    m_slider.SetPos(100);
  }
  return TRUE;
}

void CMicroProgressDlg::ShowAt() {
  Place();
  SetActiveWindow();
  ShowWindow(SW_SHOW);
}

void CMicroProgressDlg::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(&r, kPopupFill);
}
