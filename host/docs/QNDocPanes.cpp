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

void CQNVideoDocListView::OnPaneCreated() { CQNWndMgr::GetInstance()->SetVideoDocListView(this); }
