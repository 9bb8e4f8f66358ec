#pragma once
// Stand-in for the document list until the documents work replaces it with
// the real window: a flat pane that registers itself, frees the replies it
// is posted and records what the shell asked of it.
#include "StandIn.h"

class CQNDocListView : public CFlatColorPane {
 public:
  CQNDocListView();
  void CallBackGetShareFileDetailInfo(char* text, int code);
  void CallBackStartShareFile(char* text, int flag);
  void DeleteClosedShareFile();
  void ResetList();
  bool IsProgressDlgVisible() const { return false; }
  void RepositionProgressDlg();
  void DeleteShareDoc(const char* docId, int flag);

 protected:
  void OnPaneCreated() override;
  LRESULT OnUploadDocFinish(WPARAM, LPARAM reply);
  LRESULT OnUploadPictureFinish(WPARAM, LPARAM reply);
  LRESULT CallBackDeleteShareFile(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()
};
