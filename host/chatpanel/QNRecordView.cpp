#include "QNRecordView.h"

#include "Ostrel.h"
#include "QNWndMgr.h"
#include "WndMessages.h"

BEGIN_MESSAGE_MAP(CQNRecordView, CFlatColorPane)
ON_MESSAGE(WM_RECORD_LIST_RESULT, OnGetRecordListResult)
END_MESSAGE_MAP()

CQNRecordView::CQNRecordView() : CFlatColorPane(RGB(236, 238, 241)) {}

void CQNRecordView::OnPaneCreated() { CQNWndMgr::GetInstance()->SetRecordView(this); }

void CQNRecordView::RequestPlayBackList() {
  standin::Record("CQNRecordView::RequestPlayBackList");
  COstrel::getRoomPlayBack(COstrel::getUserRoomID());
}

LRESULT CQNRecordView::OnGetRecordListResult(WPARAM, LPARAM reply) {
  standin::Record("CQNRecordView::OnGetRecordListResult");
  delete[] reinterpret_cast<char*>(reply);
  return 0;
}
