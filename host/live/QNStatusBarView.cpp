#include "QNStatusBarView.h"

#include "QNWndMgr.h"
#include "WndMessages.h"

BEGIN_MESSAGE_MAP(CQNStatusBarView, CFlatColorPane)
ON_MESSAGE(WM_INTERFACE_TIMEOUT, OnInterfaceTimeOut)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CQNStatusBarView::CQNStatusBarView() : CFlatColorPane(RGB(62, 68, 75)) {}

void CQNStatusBarView::OnPaneCreated() { CQNWndMgr::GetInstance()->SetStatusBarView(this); }

// The engine's and the sampler's threads find the bar in its slot: it leaves
// the slot, and waits for them to be done with it, before it goes.
void CQNStatusBarView::OnDestroy() {
  CQNWndMgr::Withdraw(this);
  CFlatColorPane::OnDestroy();
}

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
