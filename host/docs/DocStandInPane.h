#pragma once
// What the document panes that are not built yet share: a flat pane that
// takes the document id copies it is posted (recording what it was told) and
// frees those still queued when it goes.
#include <string>

#include "QNDocViewMgr.h"
#include "QNWndMgr.h"
#include "StandIn.h"

class CDocStandInPane : public CFlatColorPane {
 public:
  explicit CDocStandInPane(COLORREF colour) : CFlatColorPane(colour) {}

 protected:
  // Takes the id copy of a message and records "<call> <id>".
  LRESULT RecordDocId(const char* call, LPARAM lp) {
    std::unique_ptr<std::string> id = doccopy::TakeDocId(lp);
    standin::Record(std::string(call) + " " + (id ? *id : std::string()));
    return 0;
  }
  void OnDestroy() {
    CQNWndMgr::Withdraw(this);
    doccopy::DropQueuedDocMessages(m_hWnd);
    CFlatColorPane::OnDestroy();
  }
  DECLARE_MESSAGE_MAP()
};
