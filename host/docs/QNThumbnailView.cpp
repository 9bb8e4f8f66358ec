/*
 * Hosts the mark toolbar and the thumbnail list as two child windows and paints the background and
 * separator around them. Both children are created with empty rectangles and get their places in
 * OnSize. Mouse messages bound for the children pass through PreTranslateMessage first, which ends
 * text entry and rearms the toolbar's activation.
 */
#include "QNThumbnailView.h"


BEGIN_MESSAGE_MAP(CQNThumbnailView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CQNThumbnailView::CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style) {
  return CreateEx(0, AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW)), L"", style, rect,
                  parent, id);
}

int CQNThumbnailView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  SetWindowLongW(m_hWnd, GWL_EXSTYLE, 0);
  ModifyStyle(WS_BORDER | WS_CAPTION | WS_THICKFRAME, 0, SWP_FRAMECHANGED);
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER;
  const CRect none(0, 0, 0, 0);
  m_markView.CreatePane(this, IDC_MARK_VIEW, none, style);
  m_thumbList.CreatePane(this, IDC_THUMB_LIST, none, style);
  return 0;
}

void CQNThumbnailView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // With cx = 400 both children are 400 - 17 - 12 = 371 pixels wide.
  const int width = cx - kMarkRightMargin - kMarkLeft;
  // A size message may come while a child has no window yet, hence the handle checks.
  if (m_markView.m_hWnd) {
    m_markView.MoveWindow(kMarkLeft, 0, width, 58);
    // The blue and green swatches only where they do not meet the zoom.
    m_markView.ShowSmallSwatches(width >= CQNDocMarkView::LeastWidth(true));
  }
  if (m_thumbList.m_hWnd) m_thumbList.MoveWindow(kMarkLeft, 69, width, 188 - 69);
  Invalidate(FALSE);
}

void CQNThumbnailView::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kBackground);
  // Fills rows 59 and 60, in the gap between the toolbar's bottom (58) and the list's top (69).
  dc.FillSolidRect(CRect(kMarkLeft, 59, client.right - kMarkRightMargin, 61), kSeparator);
}

void CQNThumbnailView::RequestMarkViewActivation() { m_markView.RequestActivation(); }

BOOL CQNThumbnailView::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_LBUTTONDOWN) {
    CQNDocMarkView::CommitTextAndHidePopup();
  } else if (msg->message == WM_MOUSEMOVE && m_markView.m_hWnd) {
    CRect r;
    m_markView.GetWindowRect(&r);
    CPoint at;
    ::GetCursorPos(&at);
    // Both the rectangle and the cursor are in screen coordinates, so the test holds whichever
    // child the move was meant for.
    if (!r.PtInRect(at)) m_markView.RequestActivation();
  }
  return CWnd::PreTranslateMessage(msg);
}
