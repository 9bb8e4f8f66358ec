#pragma once
// Stand-ins for the mark toolbar, the thumbnail container and list and the
// video-and-document column until the documents work replaces them with the
// real windows: flat panes that register themselves.
#include "DocStandInPane.h"
#include "QNDocListView.h"
#include "QNVideoDocListView.h"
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
