#pragma once
// Stand-ins for the mark toolbar, the thumbnail container and list and the
// video-and-document column until the documents work replaces them with the
// real windows: flat panes that register themselves.
#include "DocStandInPane.h"
#include "QNDocListView.h"
#include "QNVideoView.h"
#include "StandIn.h"

class CQNDocMarkView : public CDocStandInPane {
 public:
  CQNDocMarkView() : CDocStandInPane(RGB(62, 68, 75)) {}
  void OnPicPrevButtonClick();
  void OnPicNextButtonClick();
  void OnPicClearButtonClick();
  void ResetPageInfo();
  // A pushed "change" of the shown page (on the GUI thread).
  void TurnShareFile(const FlatMap& action);

 protected:
  void OnPaneCreated() override;
  LRESULT OnShowMarkDoc(WPARAM, LPARAM docid);
  DECLARE_MESSAGE_MAP()
};

class CQNDocThumbListView : public CDocStandInPane {
 public:
  CQNDocThumbListView() : CDocStandInPane(RGB(54, 59, 65)) {}

 protected:
  void OnPaneCreated() override;
  LRESULT OnShowThumbnail(WPARAM, LPARAM docid);
  LRESULT OnDeleteThumbnail(WPARAM, LPARAM docid);
  DECLARE_MESSAGE_MAP()
};

// Pane 10005: the mark toolbar and the thumbnail list.
class CQNThumbnailView : public CFlatColorPane {
 public:
  CQNThumbnailView() : CFlatColorPane(RGB(54, 59, 65)) {}
  void RequestMarkViewActivation();
};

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
