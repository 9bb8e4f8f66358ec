#include "QNDocPanes.h"

#include "DocMessages.h"
#include "QNWndMgr.h"

BEGIN_MESSAGE_MAP(CDocStandInPane, CFlatColorPane)
ON_WM_DESTROY()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQNDocMarkView, CDocStandInPane)
ON_MESSAGE(WM_DOC_MARK_SHOW_DOC, OnShowMarkDoc)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQNDocThumbListView, CDocStandInPane)
ON_MESSAGE(WM_DOC_SHOW_THUMBNAIL, OnShowThumbnail)
ON_MESSAGE(WM_DOC_DELETE_THUMBNAIL, OnDeleteThumbnail)
END_MESSAGE_MAP()

void CQNDocMarkView::OnPaneCreated() { CQNWndMgr::GetInstance()->SetDocMarkView(this); }
void CQNDocMarkView::OnPicPrevButtonClick() {
  standin::Record("CQNDocMarkView::OnPicPrevButtonClick");
}
void CQNDocMarkView::OnPicNextButtonClick() {
  standin::Record("CQNDocMarkView::OnPicNextButtonClick");
}
void CQNDocMarkView::OnPicClearButtonClick() {
  standin::Record("CQNDocMarkView::OnPicClearButtonClick");
}
void CQNDocMarkView::ResetPageInfo() { standin::Record("CQNDocMarkView::ResetPageInfo"); }

void CQNDocMarkView::TurnShareFile(const FlatMap& action) {
  auto it = action.find("docid");
  standin::Record("CQNDocMarkView::TurnShareFile " + (it == action.end() ? "" : it->second));
}
LRESULT CQNDocMarkView::OnShowMarkDoc(WPARAM, LPARAM docid) {
  return RecordDocId("CQNDocMarkView::OnShowMarkDoc", docid);
}

LRESULT CQNDocThumbListView::OnShowThumbnail(WPARAM, LPARAM docid) {
  return RecordDocId("CQNDocThumbListView::OnShowThumbnail", docid);
}
LRESULT CQNDocThumbListView::OnDeleteThumbnail(WPARAM, LPARAM docid) {
  return RecordDocId("CQNDocThumbListView::OnDeleteThumbnail", docid);
}

void CQNDocThumbListView::OnPaneCreated() { CQNWndMgr::GetInstance()->SetDocThumbListView(this); }

void CQNThumbnailView::RequestMarkViewActivation() {
  standin::Record("CQNThumbnailView::RequestMarkViewActivation");
}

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
