/*
 * Asks whether to go on with a running broadcast or start a new one, and keeps the answer for the
 * caller to read after the modal run. OnInitDialog binds the controls, centres the box, adds the
 * caption bar, lays out the buttons and registers the box as the open popup; OnDestroy withdraws
 * it. The result stays -1 unless one of the two buttons is pressed, so closing from the caption
 * bar leaves it at -1.
 */
#include "TipCreateDlg.h"

#include "TipInfoDlg.h"
#include "UiFont.h"
#include "UiHost.h"

namespace {
constexpr UINT IDB_TIP_NEW_BROADCAST = 607;
constexpr UINT IDB_TIP_CONTINUE_BROADCAST = 606;
}  // namespace

BEGIN_MESSAGE_MAP(CTipCreateDlg, CDialogEx)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_TIP_CANCEL, OnContinueBroadcast)
ON_BN_CLICKED(IDC_TIP_OK, OnNewBroadcast)
END_MESSAGE_MAP()

CTipCreateDlg::CTipCreateDlg(CWnd* parent)
    : CDialogEx((RegisterTipDialogTemplates(), IDD_TIPCREATE_DLG), parent), m_nResult(-1) {
  CreateUiFont(m_font, 20);
}

CTipCreateDlg::~CTipCreateDlg() { m_brushBack.DeleteObject(); }

void CTipCreateDlg::DoDataExchange(CDataExchange* dx) {
  CDialogEx::DoDataExchange(dx);
  DDX_Control(dx, IDC_TIP_OK, m_btnOK);
  DDX_Control(dx, IDC_TIP_CANCEL, m_btnCancel);
}

BOOL CTipCreateDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  // This brush lives as long as the dialog because OnCtlColor hands it out at each repaint of the
  // text.
  m_brushBack.CreateSolidBrush(kTipBoxColor);
  if (CWnd* text = GetDlgItem(IDC_TIPCREATE_TEXT)) text->SetFont(m_font);
  tipbox::PlaceBox(this, tipbox::ReferenceRect(false));
  CreateTitleBar();
  UiLog(UiLogLevel::Debug, "CTipCreateDlg", "OnInitDialog");
  // The region is cut from the window's current size, so this has to follow PlaceBox.
  tipbox::RoundBox(this);
  tipbox::RegisterPopup(this);
  return FALSE;
}

void CTipCreateDlg::CreateTitleBar() {
  if (!m_titleView.Create(AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), nullptr,
                          WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, kTipBoxWidth, 26), this,
                          IDC_TIP_TITLE_VIEW))
    return;
  m_titleView.SetTitle(L"直播提示", this, 1);
  LayoutControls();
}

void CTipCreateDlg::LayoutControls() {
  // The images go in before the moves below, so the rectangles given here have the last word on
  // the buttons' sizes.
  m_btnOK.SetBitmaps(IDB_TIP_NEW_BROADCAST);
  m_btnCancel.SetBitmaps(IDB_TIP_CONTINUE_BROADCAST);
  if (CWnd* text = GetDlgItem(IDC_TIPCREATE_TEXT)) text->MoveWindow(CRect(1, 60, 313, 77), TRUE);
  m_btnOK.MoveWindow(CRect(53, 107, 153, 137), TRUE);
  m_btnCancel.MoveWindow(CRect(175, 107, 263, 137), TRUE);
}

BOOL CTipCreateDlg::PreTranslateMessage(MSG* msg) {
  if (ConsumeBoxKeys(msg)) return TRUE;
  return CDialogEx::PreTranslateMessage(msg);
}

// The template's cancel button carries the "continue" image, so this answer ends the dialog as a
// cancel; callers tell the answers apart by GetResult.
void CTipCreateDlg::OnContinueBroadcast() {
  m_nResult = 2;
  CDialogEx::OnCancel();
}

void CTipCreateDlg::OnNewBroadcast() {
  m_nResult = 1;
  CDialogEx::OnOK();
}

void CTipCreateDlg::OnDestroy() {
  tipbox::WithdrawPopup(this);
  CDialogEx::OnDestroy();
}

void CTipCreateDlg::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  tipbox::PaintBox(&dc, client);
}

HBRUSH CTipCreateDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CDialogEx::OnCtlColor(dc, wnd, ctlColor);
  if (wnd && wnd->GetDlgCtrlID() == IDC_TIPCREATE_TEXT) {
    dc->SetTextColor(RGB(255, 255, 255));
    // The text's background and the returned brush both match the fill of PaintBox, so the label
    // shows no box of its own.
    dc->SetBkColor(kTipBoxColor);
    return m_brushBack;
  }
  return brush;
}
