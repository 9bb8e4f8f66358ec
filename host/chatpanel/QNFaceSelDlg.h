#pragma once
// The face picker: a small popup over the chat's button bar holding the
// face grid. A chosen face's path is kept and the chat view told; the picker
// closes once it loses activation after the mouse has left the grid.
#include <string>
#include <vector>

#include "QNFaceCtrl.h"
#include "afxwin.h"

constexpr UINT IDC_FACE_GRID = 72001;

class CQNFaceSelDlg : public CDialog {
 public:
  static constexpr int kWidth = 299;
  static constexpr int kHeight = 140;

  explicit CQNFaceSelDlg(CWnd* parent = nullptr);
  ~CQNFaceSelDlg() override;

  // What the bar's face button does: makes the picker (owned by `bar`) with
  // the face list when it has no window, then shows it 299 x 140 at
  // (B.left - 10, B.top - 140), B the bar's window rectangle.
  void ShowForBar(CWnd* bar, const std::vector<std::wstring>& faces);
  // Copies the list into the grid (only once the grid's window exists).
  void SetFaceList(const std::vector<std::wstring>& faces);
  const std::wstring& GetChosenFacePath() const { return m_strChosenPath; }
  CQNFaceCtrl& GetFaceCtrl() { return m_faceCtrl; }
  bool IsCloseWhenInactive() const { return m_bCloseWhenInactive; }
  // Gone (a pick, Escape, a message sent): made again by the next showing.
  void Close();
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  BOOL OnInitDialog() override;
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  LRESULT OnFaceCtrlSel(WPARAM, LPARAM index);
  LRESULT OnFaceSelShow(WPARAM, LPARAM);
  void OnActivate(UINT state, CWnd* other, BOOL minimized);
  void OnClose();
  void OnDestroy();
  void OnOK() override {}
  void OnCancel() override { Close(); }
  DECLARE_MESSAGE_MAP()

 private:
  CQNFaceCtrl m_faceCtrl;
  std::wstring m_strChosenPath;
  bool m_bCloseWhenInactive;
};
