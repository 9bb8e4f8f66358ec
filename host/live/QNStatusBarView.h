#pragma once
// Stand-in for the live status bar until the live-video work replaces it
// with the real window: one flat pane that registers itself and records the
// notices it was asked to show.
#include "StandIn.h"

class CQNStatusBarView : public CFlatColorPane {
 public:
  CQNStatusBarView();
  void MoveTopNotice();
  void HideNotice();
  void StartLiveTime(int seconds);
  void ResetStatusBar();
  bool IsTimeOutNoticeShown() const { return m_timeOutShown; }

 protected:
  void OnPaneCreated() override;
  void OnDestroy();
  LRESULT OnInterfaceTimeOut(WPARAM, LPARAM show);
  DECLARE_MESSAGE_MAP()

 private:
  bool m_timeOutShown = false;
};
