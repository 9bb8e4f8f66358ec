#pragma once
// The program's standard image button: a strip of two frames side by side,
// each click shows the other one. The parent gets the ordinary BN_CLICKED.
#include "afxcmn.h"
#include "afxext.h"

class CDoubleStateButton : public CBitmapButton {
 public:
  CDoubleStateButton();
  ~CDoubleStateButton() override;

  BOOL SetBitmaps(UINT bitmapId);
  void SetToolTipText(CString text, BOOL activate = TRUE);
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void OnLButtonUp(UINT flags, CPoint point);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  DECLARE_MESSAGE_MAP()

  UINT m_nBitmapId;
  CBitmap m_bmpStrip;
  CSize m_sizeFrame;
  int m_nState;
  CToolTipCtrl* m_pToolTip;
  CString m_strToolTip;
};
