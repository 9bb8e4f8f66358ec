/*
 * Shows short notices in two forms that share one dialog base. The base sets the text, counts its
 * lines and paints through m_look. The toast places itself in the bottom right corner of the work
 * area, the banner near the top of the main window, and both add ExtraHeight to their window and
 * to their text box.
 */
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
  // Text given before the window exists is dropped, not kept for later.
  if (!m_hWnd) return;
  if (CWnd* item = GetDlgItem(IDC_TIPCREATE_TEXT)) item->SetWindowText(text);
  // Only line feeds count, not wrapped lines: empty text is one line, and a trailing line feed
  // adds another.
  int lines = 1;
  for (int i = 0; i < text.GetLength(); ++i)
    if (text[i] == L'\n') ++lines;
  // An unchanged line count needs no new size, so the window is left where it is.
  if (lines == m_lines) return;
  m_lines = lines;
  FitLines();
}

BOOL CMsgNoticeDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  // A tool window stays off the taskbar and out of the Alt+Tab list.
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  if (CWnd* text = GetDlgItem(IDC_TIPCREATE_TEXT)) text->SetFont(m_font);
  SetMsgText(L"网络状态不佳！");
  for (int id : {IDC_TIP_OK, IDC_TIP_CANCEL})
    if (CWnd* button = GetDlgItem(id)) button->ShowWindow(SW_HIDE);
  // FALSE keeps the dialog manager from giving the focus to a control.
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
  // The base's SetMsgText skips FitLines when the line count has not changed, so this call makes
  // sure the toast is placed.
  FitLines();
  if (!m_titleView.Create(AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), nullptr,
                          WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, kNoticeWidth, 30), this,
                          IDC_POPUP_TITLE_VIEW))
    return FALSE;
  LayoutControls();
  return FALSE;
}

// The toast stands on the work area's bottom edge and grows upwards.
void CMsgPopupView::FitLines() {
  CRect work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int height = kToastHeight + ExtraHeight();
  MoveWindow(work.right - kNoticeWidth, work.bottom - height, kNoticeWidth, height);
  // While the dialog is being set up the bar does not exist yet; OnInitDialog then lays out the
  // text itself after creating it.
  if (m_titleView.m_hWnd) LayoutControls();
}

// Without its caption bar the toast keeps the text where the template has it.
void CMsgPopupView::LayoutControls() {
  if (CWnd* text = GetDlgItem(IDC_TIPCREATE_TEXT))
    text->MoveWindow(CRect(1, 70, 249, 87 + ExtraHeight()));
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

// Reads the main window's rectangle at the moment of the call, so the banner needs another call
// after that window moves.
void CMsgTopPopupView::UpdatePosition() {
  // The banner only shows while the main window lives; without one it is
  // placed against an empty rectangle.
  CRect ref;
  if (CWnd* frame = UiMainWindow(); frame && frame->m_hWnd) frame->GetWindowRect(&ref);
  // Centred on the main window: with a left edge at 100 and a width of 1000 the middle is 600, and
  // the banner starts half of kNoticeWidth before it.
  MoveWindow(ref.left + ref.Width() / 2 - kNoticeWidth / 2, ref.top + 20, kNoticeWidth,
             kBannerHeight + ExtraHeight(), TRUE);
}

void CMsgTopPopupView::LayoutControls() {
  if (CWnd* text = GetDlgItem(IDC_TIPCREATE_TEXT))
    text->MoveWindow(CRect(1, 10, 249, 27 + ExtraHeight()));
}
