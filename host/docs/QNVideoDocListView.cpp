#include "QNVideoDocListView.h"

#include "QNWndMgr.h"

void CQNVideoDocListView::OnPaneCreated() {
  CQNWndMgr::GetInstance()->SetVideoDocListView(this);
  // The frame asks the registered video view before it closes, starts or
  // resumes a broadcast: the column brings it as its first child.
  m_videoView.CreatePane(this, IDC_VIDEO_VIEW, CRect(0, 0, 250, 200));
  CRect c;
  GetClientRect(&c);
  m_docList.CreatePane(this, IDC_DOC_LIST, DocListRect(c));
}

BEGIN_MESSAGE_MAP(CQNVideoDocListView, CFlatColorPane)
ON_WM_SIZE()
END_MESSAGE_MAP()

CRect CQNVideoDocListView::DocListRect(const CRect& c) {
  return CRect(c.left + 22, c.top + 244, c.right - 10, c.bottom - 20);
}

void CQNVideoDocListView::OnSize(UINT type, int cx, int cy) {
  CFlatColorPane::OnSize(type, cx, cy);
  CRect c(0, 0, cx, cy);
  if (m_videoView.m_hWnd) m_videoView.MoveWindow(c.left, c.top, c.Width(), 200);
  if (m_docList.m_hWnd) m_docList.MoveWindow(DocListRect(c));
}
