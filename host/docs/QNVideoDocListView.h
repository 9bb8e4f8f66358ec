#pragma once
// Pane 10002, the left column of the main window: the live video view on
// top, then the documents' label and add button, and the document list. The
// add button is the presenter's way to upload: the chosen file is checked
// here and handed to the list.
#include <cstdint>
#include <string>

#include "BFHoverButton.h"
#include "PPToolTip.h"
#include "QNDocListView.h"
#include "QNVideoView.h"
#include "FlatColorPane.h"

inline constexpr UINT IDC_DOC_ADD_BUTTON = 20002;
inline constexpr UINT IDC_DOC_LABEL = 20005;
inline constexpr UINT IDB_DOC_ADD = 613;
// More rows than this (the whiteboard's included) take no more files.
inline constexpr int DOCLIST_MAX_DOC_COUNT = 10;
inline constexpr uint64_t DOCLIST_MAX_FILE_SIZE = 0xC800000;  // 200 MiB

// What an upload is checked against: the list's state and, once the file
// dialog has ended with a choice, the chosen file.
struct DocUploadCheck {
  int rows = 0;
  bool busy = false;
  bool chosen = false;
  std::wstring path;
  std::wstring extension;  // the dialog's, lower case
  uint64_t size = 0;       // the largest value when the file's status cannot be read
};

// The refusal the add button shows for `check`, empty when the upload may
// go on (without a chosen file: when the file dialog may open).
std::wstring DocUploadRefusal(const DocUploadCheck& check);

class CQNVideoDocListView : public CFlatColorPane {
 public:
  CQNVideoDocListView() : CFlatColorPane(RGB(38, 43, 48)) {}
  // The least height at which the document list below the video shows a
  // whole row.
  static int LeastHeight();
  // The list is busy with an upload, conversion or download.
  void SetBusy(bool busy) { m_bBusy = busy; }
  bool IsBusy() const { return m_bBusy; }
  CQNDocListView& DocList() { return m_docList; }
  CBFHoverButton& AddButton() { return m_addButton; }
  CPPToolTip& Balloon() { return m_balloon; }
  // The last refusal shown in the balloon.
  const CString& GetRefusal() const { return m_strRefusal; }

  void OnPicAddButtonClick();
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void OnPaneCreated() override;
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
  DECLARE_MESSAGE_MAP()

  void Layout(const CRect& client);
  void ShowRefusal(const std::wstring& text);

  CBrush m_brush;
  CFont m_labelFont;
  CQNVideoView m_videoView;
  CBFHoverButton m_addButton;
  CStatic m_label;
  CQNDocListView m_docList;
  CPPToolTip m_balloon;
  bool m_bBusy = false;
  CString m_strRefusal;
};
