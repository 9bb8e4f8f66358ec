#pragma once
// Stand-ins for the list of past broadcasts and the side panel until the
// chat-panel work replaces them with the real windows.
#include "StandIn.h"

class CQNRecordView : public CFlatColorPane {
 public:
  CQNRecordView();
  void RequestPlayBackList();

 protected:
  void OnPaneCreated() override;
  LRESULT OnGetRecordListResult(WPARAM, LPARAM reply);
  DECLARE_MESSAGE_MAP()
};

// The side panel (pane 10006) that holds the participant list, the chat
// view and the record list.
class CQNConfChatView : public CFlatColorPane {
 public:
  CQNConfChatView() : CFlatColorPane(RGB(240, 242, 245)) {}
};
