#include "QNDocPanes.h"

#include "QNWndMgr.h"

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

void CQNDocThumbListView::OnPaneCreated() { CQNWndMgr::GetInstance()->SetDocThumbListView(this); }

void CQNThumbnailView::RequestMarkViewActivation() {
  standin::Record("CQNThumbnailView::RequestMarkViewActivation");
}

void CQNVideoDocListView::OnPaneCreated() {
  CQNWndMgr::GetInstance()->SetVideoDocListView(this);
  // The frame asks the registered video view before it closes, starts or
  // resumes a broadcast: the column brings it as its first child.
  m_videoView.CreatePane(this, IDC_VIDEO_VIEW, CRect(0, 0, 250, 200));
}
