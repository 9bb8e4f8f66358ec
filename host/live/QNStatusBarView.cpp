#include "QNStatusBarView.h"

#include "QNWndMgr.h"
#include "WndMessages.h"

BEGIN_MESSAGE_MAP(CQNStatusBarView, CFlatColorPane)
ON_MESSAGE(WM_INTERFACE_TIMEOUT, OnInterfaceTimeOut)
END_MESSAGE_MAP()

CQNStatusBarView::CQNStatusBarView() : CFlatColorPane(RGB(62, 68, 75)) {}

void CQNStatusBarView::OnPaneCreated() { CQNWndMgr::GetInstance()->SetStatusBarView(this); }

void CQNStatusBarView::MoveTopNotice() { standin::Record("CQNStatusBarView::MoveTopNotice"); }

void CQNStatusBarView::HideNotice() {
  standin::Record("CQNStatusBarView::HideNotice");
  m_timeOutShown = false;
}

LRESULT CQNStatusBarView::OnInterfaceTimeOut(WPARAM, LPARAM show) {
  m_timeOutShown = show == 1;
  standin::Record(std::string("CQNStatusBarView::OnInterfaceTimeOut ") +
                  (m_timeOutShown ? "1" : "0"));
  return 0;
}

void CQNStatusBarView::StartLiveTime(int seconds) {
  standin::Record("CQNStatusBarView::StartLiveTime " + std::to_string(seconds));
}

void CQNStatusBarView::ResetStatusBar() { standin::Record("CQNStatusBarView::ResetStatusBar"); }
