/*
 * Builds a child window with a centred label and a close button, and passes mouse actions on to
 * the dialog given to SetTitle. Create the strip before calling SetTitle: the text goes straight
 * to the label and is otherwise lost. Creation, resizing and a new title all end in Reposition,
 * which places both children. Until a dialog is set, dragging and closing do nothing.
 */
#include "AnswerTitleView.h"

#include <algorithm>

#include "TipTitleView.h"
#include "UiFont.h"

BEGIN_MESSAGE_MAP(CAnswerTitleView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_WM_LBUTTONDOWN()
// Command ids travel in 16 bits: the close button's 130002 arrives as 64466.
ON_BN_CLICKED(IDC_CLOSE & 0xFFFF, OnCloseClicked)
END_MESSAGE_MAP()

CAnswerTitleView::CAnswerTitleView() : m_look(RGB(62, 68, 75), RGB(255, 255, 255)) {
  CreateUiFont(m_font, 22);
}

CAnswerTitleView::~CAnswerTitleView() {
  // Done here while the label, button and font still exist; the base destructor runs after they
  // are gone.
  if (m_hWnd) DestroyWindow();
}

BOOL CAnswerTitleView::CreateStrip(CWnd* parent, UINT id, const RECT& r) {
  return Create(AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"", WS_CHILD | WS_VISIBLE,
                r, parent, id);
}

int CAnswerTitleView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  SetWindowLongW(m_hWnd, GWL_STYLE, WS_CHILD | WS_VISIBLE);
  m_title.Create(L"提示", WS_CHILD | WS_VISIBLE | SS_CENTER, CRect(), this, IDC_TITLE);
  m_title.SetFont(m_font);
  CreateCaptionClose(m_btnClose, this, IDC_CLOSE, IDI_TIP_CLOSE, m_look);
  m_btnClose.SetTooltipText(L"关闭");
  Reposition();
  return 0;
}

void CAnswerTitleView::SetTitle(CString title, CDialog* parent, int parentKind) {
  if (m_title.m_hWnd) m_title.SetWindowText(title);
  m_pParent = parent;
  m_nParentKind = parentKind;
  Reposition();
}

void CAnswerTitleView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  Reposition();
}

void CAnswerTitleView::Reposition() {
  if (!m_title.m_hWnd) return;
  CRect rc;
  GetClientRect(&rc);
  // The title keeps its 50 pixels unless its text needs more.
  CString text;
  m_title.GetWindowText(text);
  CClientDC dc(this);
  CFont* old = dc.SelectObject(&m_font);
  // A text 80 pixels wide gives 84, so in a 490-pixel strip the label starts at 203.
  const int width = std::max<int>(50, dc.GetTextExtent(text).cx + 4);
  dc.SelectObject(old);
  const int left = (rc.Width() - width) / 2;
  m_title.MoveWindow(CRect(left, 5, left + width, std::max<LONG>(5, rc.bottom - 13)));
  const int top = (rc.Height() - 12) / 2;
  m_btnClose.MoveWindow(CRect(rc.right - 24, top, rc.right - 12, top + 12));
}

void CAnswerTitleView::OnPaint() { m_look.Paint(this); }

HBRUSH CAnswerTitleView::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CWnd::OnCtlColor(dc, wnd, ctlColor);
  if (wnd && wnd->m_hWnd == m_title.m_hWnd) return m_look.ColorText(dc);
  return brush;
}

void CAnswerTitleView::OnLButtonDown(UINT flags, CPoint point) {
  CWnd::OnLButtonDown(flags, point);
  if (m_pParent && m_pParent->m_hWnd) {
    // Non-client mouse messages carry screen coordinates; HTCAPTION then lets Windows move the
    // dialog as if by its own caption.
    ClientToScreen(&point);
    m_pParent->SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
  }
}

void CAnswerTitleView::OnCloseClicked() {
  if (!m_pParent || !m_pParent->m_hWnd) return;
  // A sideways cast from CDialog: it succeeds only for a dialog that also inherits Closer, and
  // then the kind is ignored.
  if (auto* closer = dynamic_cast<Closer*>(m_pParent))
    closer->OnTitleClose();
  else if (m_nParentKind == kParentSheet)
    m_pParent->EndDialog(IDCANCEL);
}
