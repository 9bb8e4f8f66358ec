#pragma once
// Stand-in for the document list until the documents work replaces it with
// the real window: a flat pane that registers itself, frees the replies it
// is posted and records what the shell asked of it.
#include "DocStandInPane.h"

class CQNDocListView : public CDocStandInPane {
 public:
  CQNDocListView();
  void CallBackGetShareFileDetailInfo(char* text, int code);
  void CallBackStartShareFile(char* text, int flag);
  void DeleteClosedShareFile();
  void ResetList();
  bool IsProgressDlgVisible() const { return false; }
  void RepositionProgressDlg();
  void DeleteShareDoc(const char* docId, int flag);
  // The pushed document actions, on the GUI thread.
  void SetCurrentDocId(const char* docid);
  void StartSharingDocByAss();
  void SelectDoc(const char* docid);
  void TransformResult(const FlatMap& action);

 protected:
  void OnPaneCreated() override;
  LRESULT OnUploadDocFinish(WPARAM, LPARAM reply);
  LRESULT OnUploadPictureFinish(WPARAM, LPARAM reply);
  LRESULT CallBackDeleteShareFile(WPARAM, LPARAM);
  LRESULT CallBackCloseShareDoc(WPARAM, LPARAM docid);
  LRESULT OnDocListLoaded(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()
};
