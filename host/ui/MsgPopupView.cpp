#include "MsgPopupView.h"

#include "TipInfoDlg.h"
#include "UiFont.h"
#include "UiHost.h"

// ---------------------------------------------------------------- both

BEGIN_MESSAGE_MAP(CMsgNoticeDlg, CDialogEx)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CMsgNoticeDlg::CMsgNoticeDlg(CWnd* parent, COLORREF back, COLORREF text)
    : CDialogEx((RegisterTipDialogTemplates(), IDD), parent), m_look(back, text) {
  CreateUiFont(m_font, 20);
}

CMsgNoticeDlg::~CMsgNoticeDlg() = default;

void CMsgNoticeDlg::SetMsgText(CString text) {
  if (!m_hWnd) return;
  if (CWnd* item = GetDlgItem(IDC_TIPCREATE_TEXT)) item->SetWindowText(text);
}

BOOL CMsgNoticeDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  if (CWnd* text = GetDlgItem(IDC_TIPCREATE_TEXT)) text->SetFont(m_font);
  SetMsgText(L"网络状态不佳！");
  for (int id : {IDC_TIP_OK, IDC_TIP_CANCEL})
    if (CWnd* button = GetDlgItem(id)) button->ShowWindow(SW_HIDE);
  return FALSE;
}

BOOL CMsgNoticeDlg::PreTranslateMessage(MSG* msg) {
  if (ConsumeBoxKeys(msg)) return TRUE;
  return CDialogEx::PreTranslateMessage(msg);
}

void CMsgNoticeDlg::OnPaint() { m_look.Paint(this); }

HBRUSH CMsgNoticeDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CDialogEx::OnCtlColor(dc, wnd, ctlColor);
  if (wnd && wnd->GetDlgCtrlID() == IDC_TIPCREATE_TEXT) return m_look.ColorText(dc);
  return brush;
}

// ---------------------------------------------------------------- toast

CMsgPopupView::CMsgPopupView(CWnd* parent) : CMsgNoticeDlg(parent, kToastBackground, kToastText) {}

BOOL CMsgPopupView::OnInitDialog() {
  CMsgNoticeDlg::OnInitDialog();
  CRect work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  MoveWindow(work.right - kNoticeWidth, work.bottom - kToastHeight, kNoticeWidth, kToastHeight);
  LayoutControls();
  return FALSE;
}

void CMsgPopupView::LayoutControls() {
  // Without its caption bar the toast keeps the text where the template
  // has it.
  if (!m_titleView.Create(AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), nullptr,
                          WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, kNoticeWidth, 30), this,
                          IDC_POPUP_TITLE_VIEW))
    return;
  if (CWnd* text = GetDlgItem(IDC_TIPCREATE_TEXT)) text->MoveWindow(CRect(1, 70, 249, 87));
}

// ---------------------------------------------------------------- banner

CMsgTopPopupView::CMsgTopPopupView(CWnd* parent)
    : CMsgNoticeDlg(parent, kBannerBackground, kBannerText) {}

BOOL CMsgTopPopupView::OnInitDialog() {
  CMsgNoticeDlg::OnInitDialog();
  UpdatePosition();
  LayoutControls();
  return FALSE;
}

void CMsgTopPopupView::UpdatePosition() {
  // The banner only shows while the main window lives; without one it is
  // placed against an empty rectangle.
  CRect ref;
  if (CWnd* frame = UiMainWindow(); frame && frame->m_hWnd) frame->GetWindowRect(&ref);
  MoveWindow(ref.left + ref.Width() / 2 - kNoticeWidth / 2, ref.top + 20, kNoticeWidth,
             kBannerHeight, TRUE);
}

void CMsgTopPopupView::LayoutControls() {
  if (CWnd* text = GetDlgItem(IDC_TIPCREATE_TEXT)) text->MoveWindow(CRect(1, 10, 249, 27));
}
