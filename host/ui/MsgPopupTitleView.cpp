#include "MsgPopupTitleView.h"

#include "TipTitleView.h"
#include "UiFont.h"

// A press on the bar gets the default handling only: the toast stays where
// the status bar put it.
BEGIN_MESSAGE_MAP(CMsgPopupTitleView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_CTLCOLOR()
ON_WM_PAINT()
// Command ids travel in 16 bits: the close button's 130002 arrives as 64466.
ON_BN_CLICKED(IDC_POPUP_TITLE_CLOSE & 0xFFFF, OnCloseClicked)
END_MESSAGE_MAP()

CMsgPopupTitleView::CMsgPopupTitleView()
    : m_look(kPopupCaptionColor, kPopupTitleText, kPopupCaptionLine) {
  CreateUiFont(m_font, 18);
}

CMsgPopupTitleView::~CMsgPopupTitleView() {
  // The children go before the logo bitmap they show.
  if (m_hWnd) DestroyWindow();
}

int CMsgPopupTitleView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // The bar paints its own flat caption: no frame of its creation style.
  ModifyStyle(WS_CAPTION | 0x200, 0);
  CreateChildren();
  return 0;
}

void CMsgPopupTitleView::CreateChildren() {
  if (!m_staticLogo.m_hWnd && m_staticLogo.Create(L"", WS_CHILD | WS_VISIBLE | SS_CENTER, CRect(),
                                                  this, IDC_POPUP_TITLE_LOGO)) {
    m_bmpLogo.LoadBitmap(IDB_POPUP_LOGO);
    // The type is a number in the low bits, not a flag: SS_BITMAP replaces
    // SS_CENTER.
    m_staticLogo.ModifyStyle(SS_TYPEMASK, SS_BITMAP | SS_CENTERIMAGE);
    m_staticLogo.SetBitmap(m_bmpLogo);
  }
  if (!m_staticTitle.m_hWnd && m_staticTitle.Create(L"维墨客户端", WS_CHILD | WS_VISIBLE, CRect(),
                                                    this, IDC_POPUP_TITLE_TEXT))
    m_staticTitle.SetFont(m_font);
  if (!m_btnClose.m_hWnd)
    CreateCaptionClose(m_btnClose, this, IDC_POPUP_TITLE_CLOSE, IDI_POPUP_CLOSE, m_look);
}

void CMsgPopupTitleView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  RepositionChildren();
}

void CMsgPopupTitleView::RepositionChildren() {
  CRect rc;
  GetClientRect(&rc);
  CRect logo(rc.left + 5, rc.top + 7, rc.left + 20, rc.top + 22);
  if (m_staticLogo.m_hWnd) m_staticLogo.MoveWindow(logo);
  if (m_staticTitle.m_hWnd)
    m_staticTitle.MoveWindow(CRect(logo.right + 5, rc.top + 5, logo.right + 85, rc.top + 22));
  if (m_btnClose.m_hWnd) {
    m_btnClose.MoveWindow(CRect(rc.right - 22, rc.top + 8, rc.right - 10, rc.top + 20));
    m_btnClose.SetTooltipText(L"关闭", TRUE);
  }
}

void CMsgPopupTitleView::OnPaint() { m_look.Paint(this); }

HBRUSH CMsgPopupTitleView::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CWnd::OnCtlColor(dc, wnd, ctlColor);
  if (wnd && wnd->m_hWnd == m_staticTitle.m_hWnd) return m_look.ColorText(dc);
  return brush;
}

void CMsgPopupTitleView::OnCloseClicked() {
  // The handler may destroy the toast, this bar with it: it runs from a copy.
  if (std::function<void()> onClose = m_onClose) onClose();
}
