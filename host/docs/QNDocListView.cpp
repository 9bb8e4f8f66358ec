#include "QNDocListView.h"

#include "Ostrel.h"
#include "QNWndMgr.h"
#include "WndMessages.h"

BEGIN_MESSAGE_MAP(CQNDocListView, CFlatColorPane)
ON_MESSAGE(WM_DOC_UPLOAD_RESULT_DOC, OnUploadDocFinish)
ON_MESSAGE(WM_DOC_UPLOAD_RESULT_PICTURE, OnUploadPictureFinish)
ON_MESSAGE(WM_DOC_DELETE_RESULT, CallBackDeleteShareFile)
END_MESSAGE_MAP()

CQNDocListView::CQNDocListView() : CFlatColorPane(RGB(45, 49, 54)) {}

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
