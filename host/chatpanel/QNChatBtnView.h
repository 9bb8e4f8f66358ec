#pragma once
// The small button bar of the chat view: the face button and the list of
// face pictures the chat codes and the face picker use.
#include <memory>
#include <string>
#include <vector>

#include "BtnST.h"
#include "QNFaceSelDlg.h"
#include "afxwin.h"

constexpr UINT IDC_CHAT_BTN_VIEW = 70007;
constexpr UINT IDC_CHAT_FACE_BUTTON = 71001;

class CQNChatBtnView : public CWnd {
 public:
  CQNChatBtnView();
  ~CQNChatBtnView() override;

  // The face list entry; empty for an index outside the list.
  std::wstring GetFacePath(int index) const;
  const std::vector<std::wstring>& GetFaceList() const { return m_faceList; }
  // The face last chosen in the face picker; empty when none was.
  std::wstring GetChosenFacePath() const;
  // The face picker, once the face button has made it.
  CQNFaceSelDlg* GetFaceDlg() { return m_faceDlg.get(); }
  CButtonST* GetFaceButton() { return &m_btnFace; }

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnFaceButton();
  DECLARE_MESSAGE_MAP()

 private:
  CButtonST m_btnFace;
  std::vector<std::wstring> m_faceList;
  std::unique_ptr<CQNFaceSelDlg> m_faceDlg;
  CFont m_font;
};
