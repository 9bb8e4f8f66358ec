#pragma once
// Pane 10002, the left column of the main window: the live video view on
// top and the document list below it.
#include "QNDocListView.h"
#include "QNVideoView.h"
#include "StandIn.h"

// Pane 10002: the live video view (the real one, child 20001, on top of the
// 250-pixel column, 200 high) and below it the document list (child 20004).
class CQNVideoDocListView : public CFlatColorPane {
 public:
  CQNVideoDocListView() : CFlatColorPane(RGB(45, 49, 54)) {}
  // The list is busy with an upload, conversion or download.
  void SetBusy(bool busy) { m_bBusy = busy; }
  bool IsBusy() const { return m_bBusy; }
  CQNDocListView& DocList() { return m_docList; }

 protected:
  void OnPaneCreated() override;
  void OnSize(UINT type, int cx, int cy);
  // x = l + 22, y = t + 244, (r - l) - 32 wide, (b - t) - 264 high.
  static CRect DocListRect(const CRect& client);
  DECLARE_MESSAGE_MAP()

  CQNVideoView m_videoView;
  CQNDocListView m_docList;
  bool m_bBusy = false;
};
