#pragma once
// An image button whose second frame shows while the pointer is over it,
// with a tooltip that pops up once each time the pointer comes in.
#include "afxcmn.h"
#include "afxext.h"

class CBFHoverButton : public CBitmapButton {
 public:
  CBFHoverButton();
  ~CBFHoverButton() override;

  BOOL SetBitmaps(UINT bitmapId);
  void SetToolTipText(CString text, BOOL activate = TRUE);
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void OnMouseMove(UINT flags, CPoint point);
  LRESULT OnMouseLeave(WPARAM wp, LPARAM lp);
  LRESULT OnMouseHover(WPARAM wp, LPARAM lp);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  DECLARE_MESSAGE_MAP()

  bool m_bHover;
  bool m_bTracking;
  CBitmap m_bmpStrip;
  CSize m_sizeFrame;
  UINT m_nBitmapId;
  CToolTipCtrl* m_pToolTip;
  CString m_strToolTip;
};
