/*
 * Builds and runs the caption bar that the boxes place along their top edge. Creating the bar
 * creates the title and the close button without a size, and each size message then puts them in
 * place. SetTitle comes after creation and names the dialog that drags and closes act on; until
 * then both do nothing to a dialog.
 */
#include "TipTitleView.h"

#include "TipInfoDlg.h"
#include "UiFont.h"

void CreateCaptionClose(CButtonST& button, CWnd* bar, UINT id, int icon,
                        const CCaptionStripLook& look) {
  // On failure the button has no window, which is why the bar checks m_hWnd before it moves it.
  if (!button.Create(L"关闭", WS_CHILD | WS_VISIBLE, CRect(), bar, id)) return;
  button.SetIcon(icon, icon);
  look.DressButton(button);
  button.SetWindowText(L"");
}

BEGIN_MESSAGE_MAP(CTipTitleView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_CTLCOLOR()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
// Command ids travel in 16 bits: the close button's 130002 arrives as 64466.
ON_BN_CLICKED(IDC_TIP_TITLE_CLOSE & 0xFFFF, OnCloseClicked)
END_MESSAGE_MAP()

CTipTitleView::CTipTitleView()
    : m_look(kTipCaptionColor, RGB(255, 255, 255)), m_pOwner(nullptr), m_nOwnerKind(0) {
  CreateUiFont(m_font, 18);
}

CTipTitleView::~CTipTitleView() {
  if (m_hWnd) DestroyWindow();
}

// The owner is kept as a plain pointer and must outlive its use here. Pass kind 0 only for a real
// CTipInfoDlg, because OnCloseClicked casts on the strength of it.
void CTipTitleView::SetTitle(CString title, CDialog* owner, int ownerKind) {
  if (m_staticTitle.m_hWnd) m_staticTitle.SetWindowText(title);
  m_pOwner = owner;
  m_nOwnerKind = ownerKind;
}

int CTipTitleView::OnCreate(LPCREATESTRUCT cs) {
  // Returning -1 makes the creation of the window fail.
  if (CWnd::OnCreate(cs) == -1) return -1;
  CreateChildren();
  // The bar paints its own flat caption; the border of the creation style
  // goes.
  SetWindowLongW(m_hWnd, GWL_STYLE, 0);
  return 0;
}

void CTipTitleView::CreateChildren() {
  if (!m_staticTitle.m_hWnd) {
    m_staticTitle.Create(L"提示", WS_CHILD | WS_VISIBLE, CRect(), this, IDC_TIP_TITLE_TEXT);
    m_staticTitle.SetFont(m_font);
  }
  if (!m_btnClose.m_hWnd)
    CreateCaptionClose(m_btnClose, this, IDC_TIP_TITLE_CLOSE, IDI_TIP_CLOSE, m_look);
}

void CTipTitleView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  RepositionChildren();
}

void CTipTitleView::RepositionChildren() {
  CRect rc;
  GetClientRect(&rc);
  if (m_staticTitle.m_hWnd)
    m_staticTitle.MoveWindow(CRect(rc.left + 15, rc.top + 3, rc.left + 165, rc.bottom - 5));
  if (m_btnClose.m_hWnd) {
    // The button hangs on the right edge: in a client area 300 wide and 26 high it spans 278 to
    // 290 across and 3 to 21 down.
    m_btnClose.MoveWindow(CRect(rc.right - 22, rc.top + 3, rc.right - 10, rc.bottom - 5));
    m_btnClose.SetTooltipText(L"关闭", TRUE);
  }
}

void CTipTitleView::OnPaint() { m_look.Paint(this); }

HBRUSH CTipTitleView::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CWnd::OnCtlColor(dc, wnd, ctlColor);
  if (wnd && wnd->m_hWnd == m_staticTitle.m_hWnd) return m_look.ColorText(dc);
  return brush;
}

void CTipTitleView::OnLButtonDown(UINT flags, CPoint point) {
  // The owner is then told that its caption was pressed, which starts the system's own window move
  // although the dialog has no caption.
  CWnd::OnLButtonDown(flags, point);
  if (m_pOwner && m_pOwner->m_hWnd)
    m_pOwner->SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}

void CTipTitleView::OnCloseClicked() {
  if (!m_pOwner) return;
  // A message box has to record result 2 for this button, while other dialogs are simply
  // cancelled.
  if (m_nOwnerKind == 0)
    static_cast<CTipInfoDlg*>(m_pOwner)->OnCaptionClose();
  else
    m_pOwner->OnCancel();
}
