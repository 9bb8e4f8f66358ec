// The connecting overlay the view shows over the main frame while the push
// connects.
#include "LiveDialogTemplates.h"
#include "QNVideoView.h"
#include "QNVideoViewInternal.h"

using videoview::kPaneFill;

BEGIN_MESSAGE_MAP(CQNVideoShadeDlg, CDialogEx)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CQNVideoShadeDlg::CQNVideoShadeDlg(CWnd* parent)
    : CDialogEx(IDD, parent), m_strText(L"正在连接服务器中...") {
  RegisterLiveDialogTemplates();
  m_font.CreateFont(22, 0, 0, 0, FW_NORMAL, FALSE, FALSE, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"微软雅黑");
  m_brush.CreateSolidBrush(kPaneFill);
}

BOOL CQNVideoShadeDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  // The tool style keeps the overlay off the taskbar, and the layered style must be set before the
  // next call, which fails without it. An alpha of 200 out of 255 lets the frame show through.
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW | WS_EX_LAYERED);
  SetLayeredWindowAttributes(0, 200, LWA_ALPHA);
  if (CWnd* text = GetDlgItem(IDC_VIDEO_SHADE_TEXT))
    text->SetFont(static_cast<HFONT>(m_font.GetSafeHandle()));
  return TRUE;
}

void CQNVideoShadeDlg::OnSize(UINT, int cx, int cy) {
  // A size message can come before the text control exists. At 800 x 600 the text starts at (370,
  // 330).
  if (CWnd* text = GetDlgItem(IDC_VIDEO_SHADE_TEXT))
    text->MoveWindow(cx / 2 - 30, cy / 2 + 30, 200, 40);
}

void CQNVideoShadeDlg::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(&r, kPaneFill);
  if (CWnd* text = GetDlgItem(IDC_VIDEO_SHADE_TEXT)) {
    CString now;
    text->GetWindowText(now);
    // Setting the text repaints the control, so it is done only when the text differs.
    if (now != m_strText) text->SetWindowText(m_strText);
  }
}

HBRUSH CQNVideoShadeDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT) {
  if (wnd && wnd->GetDlgCtrlID() == IDC_VIDEO_SHADE_TEXT) {
    dc->SetTextColor(RGB(255, 255, 255));
    dc->SetBkColor(kPaneFill);
  }
  // Used for the dialog and its controls alike; the dialog keeps ownership.
  return static_cast<HBRUSH>(m_brush.GetSafeHandle());
}
