#include "QNDocListView.h"

#include "DocMessages.h"
#include "Ostrel.h"
#include "QNWndMgr.h"

BEGIN_MESSAGE_MAP(CQNDocListView, CDocStandInPane)
ON_MESSAGE(WM_UPLOAD_DOC_FINISH, OnUploadDocFinish)
ON_MESSAGE(WM_UPLOAD_PICTURE_FINISH, OnUploadPictureFinish)
ON_MESSAGE(WM_DELETE_SHARE_FILE, CallBackDeleteShareFile)
ON_MESSAGE(WM_DOC_SHARE_CLOSED, CallBackCloseShareDoc)
ON_MESSAGE(WM_DOC_LIST_LOADED, OnDocListLoaded)
END_MESSAGE_MAP()

CQNDocListView::CQNDocListView() : CDocStandInPane(RGB(45, 49, 54)) {}

void CQNDocListView::OnPaneCreated() { CQNWndMgr::GetInstance()->SetDocListView(this); }

void CQNDocListView::CallBackGetShareFileDetailInfo(char*, int code) {
  standin::Record("CQNDocListView::CallBackGetShareFileDetailInfo " + std::to_string(code));
}

void CQNDocListView::CallBackStartShareFile(char*, int flag) {
  standin::Record("CQNDocListView::CallBackStartShareFile " + std::to_string(flag));
}

void CQNDocListView::DeleteClosedShareFile() {
  standin::Record("CQNDocListView::DeleteClosedShareFile");
}

void CQNDocListView::ResetList() { standin::Record("CQNDocListView::ResetList"); }

void CQNDocListView::RepositionProgressDlg() {
  standin::Record("CQNDocListView::RepositionProgressDlg");
}

void CQNDocListView::DeleteShareDoc(const char* docId, int) {
  if (!docId || !*docId) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CQNDocListView", "DeleteShareDoc docid = %s", docId);
  standin::Record("CQNDocListView::DeleteShareDoc " + std::string(docId));
}

LRESULT CQNDocListView::OnUploadDocFinish(WPARAM, LPARAM reply) {
  standin::Record("CQNDocListView::OnUploadDocFinish");
  delete[] reinterpret_cast<char*>(reply);
  return 0;
}

LRESULT CQNDocListView::OnUploadPictureFinish(WPARAM, LPARAM reply) {
  standin::Record("CQNDocListView::OnUploadPictureFinish");
  delete[] reinterpret_cast<char*>(reply);
  return 0;
}

LRESULT CQNDocListView::CallBackDeleteShareFile(WPARAM, LPARAM) {
  standin::Record("CQNDocListView::CallBackDeleteShareFile");
  return 0;
}

void CQNDocListView::SetCurrentDocId(const char* docid) {
  standin::Record("CQNDocListView::SetCurrentDocId " + std::string(docid ? docid : ""));
}

void CQNDocListView::StartSharingDocByAss() {
  standin::Record("CQNDocListView::StartSharingDocByAss");
}

void CQNDocListView::SelectDoc(const char* docid) {
  standin::Record("CQNDocListView::SelectDoc " + std::string(docid ? docid : ""));
}

void CQNDocListView::TransformResult(const FlatMap& action) {
  auto it = action.find("result");
  standin::Record("CQNDocListView::TransformResult " + (it == action.end() ? "" : it->second));
}

LRESULT CQNDocListView::CallBackCloseShareDoc(WPARAM, LPARAM docid) {
  return RecordDocId("CQNDocListView::CallBackCloseShareDoc", docid);
}

LRESULT CQNDocListView::OnDocListLoaded(WPARAM loaded, LPARAM) {
  standin::Record("CQNDocListView::OnDocListLoaded " + std::to_string(loaded));
  return 0;
}
