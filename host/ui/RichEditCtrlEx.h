#pragma once
// The rich edit of the live-room dialog's introduction: plain-text pasting,
// a right-click edit menu and the dark box background.
#include "afxcmn.h"

class CRichEditCtrlEx : public CRichEditCtrl {
 public:
  CRichEditCtrlEx();

  // Start indent in twips; lines exactly 20 pixels apart.
  void SetParaFormat(int startIndent);
  CString GetAllText();
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void PreSubclassWindow() override;
  void PasteText();
  void OnDestroy();
  void OnTimer(UINT_PTR id);
  BOOL OnEraseBkgnd(CDC* dc);
  void OnRButtonDown(UINT flags, CPoint point);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  void OnUndo();
  void OnCut();
  void OnCopy();
  DECLARE_MESSAGE_MAP()

 private:
  bool m_bMenuOpen;
};
