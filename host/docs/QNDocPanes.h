#pragma once
// Stand-ins for the mark toolbar, the thumbnail container and list and the
// video-and-document column until the documents work replaces them with the
// real windows: flat panes that register themselves.
#include "QNVideoView.h"
#include "StandIn.h"

class CQNDocMarkView : public CFlatColorPane {
 public:
  CQNDocMarkView() : CFlatColorPane(RGB(62, 68, 75)) {}
  void OnPicPrevButtonClick();
  void OnPicNextButtonClick();
  void OnPicClearButtonClick();
  void ResetPageInfo();

 protected:
  void OnPaneCreated() override;
};

class CQNDocThumbListView : public CFlatColorPane {
 public:
  CQNDocThumbListView() : CFlatColorPane(RGB(54, 59, 65)) {}

 protected:
  void OnPaneCreated() override;
};

// Pane 10005: the mark toolbar and the thumbnail list.
class CQNThumbnailView : public CFlatColorPane {
 public:
  CQNThumbnailView() : CFlatColorPane(RGB(54, 59, 65)) {}
  void RequestMarkViewActivation();
};

// Pane 10002: the live video view (the real one, child 20001, on top of the
// 250-pixel column, 200 high) and below it the document list's place.
class CQNVideoDocListView : public CFlatColorPane {
 public:
  CQNVideoDocListView() : CFlatColorPane(RGB(45, 49, 54)) {}

 protected:
  void OnPaneCreated() override;

  CQNVideoView m_videoView;
};
