/*
 * Builds panes that report their calls in place of doing the work of a toolbar, a thumbnail strip
 * and a panel. Each button, page and document handler hands its own qualified name to the standin
 * recorder or to RecordDocId, and changes no page itself. The two OnPaneCreated methods register
 * their pane with the window manager.
 */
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
  // A change without a "docid" is still recorded, with nothing after the name and its space; with
  // the id "d1" the text is "CQNDocMarkView::TurnShareFile d1".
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
