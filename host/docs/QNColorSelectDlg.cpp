/*
 * Hosts a grid of cells in a small popup and turns the grid's messages into choices posted to the
 * toolbar. CreatePicker records the receiver and creates the dialog; OnInitDialog then dresses the
 * grid and creates it inside a two-pixel frame. OnFaceCtrlSel filters what the grid reports and
 * forwards it. m_bMouseLeft ties the handlers together: a choice clears it, the pointer leaving
 * the grid sets it, and OnActivate closes the popup only while it is set.
 */
#include "QNColorSelectDlg.h"

#include "DocPopupTemplate.h"
#include "FaceCtrl.h"
#include "Ostrel.h"

namespace {
UINT RegisterPickerTemplate() {
  RegisterDocPopupTemplate(CQNColorSelectDlg::IDD, 164, 25);
  return CQNColorSelectDlg::IDD;
}
}  // namespace

BEGIN_MESSAGE_MAP(CQNColorSelectDlg, CDialog)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_ACTIVATE()
ON_WM_CLOSE()
ON_MESSAGE(WM_FACECTRL_SELECT, OnFaceCtrlSel)
ON_MESSAGE(WM_FACECTRL_LEAVE, OnFaceCtrlLeave)
END_MESSAGE_MAP()

CQNColorSelectDlg::CQNColorSelectDlg()
    : CDialog(RegisterPickerTemplate(), nullptr), m_faceCtrl(new CFaceCtrl) {}

void CQNColorSelectDlg::SetItems(const std::vector<CString>& items) {
  m_items = items;
  m_faceCtrl->SetItems(items);
}

void CQNColorSelectDlg::SetCurSel(int colourIndex, int size) {
  m_faceCtrl->SetCurSel(colourIndex, size);
}

CQNColorSelectDlg::~CQNColorSelectDlg() {
  if (m_hWnd) DestroyWindow();
}

BOOL CQNColorSelectDlg::CreatePicker(CWnd* toolbar) {
  m_hToolbar = toolbar ? toolbar->m_hWnd : nullptr;
  m_bMouseLeft = 1;
  return Create(IDD, toolbar);
}

BOOL CQNColorSelectDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_faceCtrl->SetBkColor(RGB(234, 238, 245));
  m_faceCtrl->SetLineColor(RGB(192, 192, 192));
  m_faceCtrl->SetFrameColor(RGB(128, 128, 128));
  m_faceCtrl->SetGridSize(2, 8);
  m_faceCtrl->SetItemSize(13, 13);
  m_faceCtrl->SetMode(m_nMode);
  CRect client;
  GetClientRect(&client);
  client.DeflateRect(2, 2);
  m_faceCtrl->Create(AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"",
                     WS_CHILD | WS_VISIBLE, client, this, IDC_GRID);
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  return TRUE;
}

void CQNColorSelectDlg::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  CRgn rgn;
  // One pixel more each way, because CreateRoundRectRgn leaves out the right and bottom edges it
  // is given.
  rgn.CreateRoundRectRgn(0, 0, cx + 1, cy + 1, 2, 2);
  SetWindowRgn(HRGN(rgn.Detach()), TRUE);
  // WM_SIZE can arrive while the dialog is still being created, before OnInitDialog has given the
  // grid a window.
  if (m_faceCtrl->m_hWnd) m_faceCtrl->MoveWindow(2, 2, cx - 4, cy - 4);
}

void CQNColorSelectDlg::OnPaint() {
  // The grid covers the popup but for a frame in its own background.
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(234, 238, 245));
}

LRESULT CQNColorSelectDlg::OnFaceCtrlSel(WPARAM mode, LPARAM value) {
  // A cell is passed on when it has a picture (the pen widths' included); a
  // font size is no cell of the grid and goes as it is.
  const bool cell =
      value >= 0 && value < LPARAM(m_items.size()) && !m_items[size_t(value)].IsEmpty();
  if (mode != 2 && !cell) return 0;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CQNColorSelectDlg", "OnFaceCtrlSel nSelIndex = %d", int(value));
  if (m_hToolbar) ::PostMessageW(m_hToolbar, MarkColorSelectedMessage(), mode, value);
  // Keeps OnActivate from closing the popup when a choice moves the activation elsewhere; the
  // grid's next leave message arms it again.
  m_bMouseLeft = 0;
  return 0;
}

LRESULT CQNColorSelectDlg::OnFaceCtrlLeave(WPARAM, LPARAM) {
  m_bMouseLeft = 1;
  SetActiveWindow();
  return 0;
}

void CQNColorSelectDlg::OnActivate(UINT state, CWnd* other, BOOL minimized) {
  CDialog::OnActivate(state, other, minimized);
  if (state == WA_INACTIVE && m_bMouseLeft) PostMessage(WM_CLOSE);
}

void CQNColorSelectDlg::OnClose() { DestroyWindow(); }
