#pragma once
// What the program's two image buttons share: a strip of two frames loaded
// from the resources, one frame copied onto the item, a tooltip made on
// demand, double clicks taken as presses and the hand cursor.
#include "afxcmn.h"
#include "afxext.h"

class CStripImageButton : public CBitmapButton {
 public:
  ~CStripImageButton() override;

  // Loads strip `bitmapId` (the old one gone first) and sizes the button to
  // one half of it without moving it. A missing bitmap leaves the strip empty
  // and the button's size alone. Always TRUE.
  BOOL SetBitmaps(UINT bitmapId);
  // Makes the tooltip on first use and sets its one tool's text; an empty
  // text does nothing.
  void SetToolTipText(CString text, BOOL activate = TRUE);
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  CStripImageButton() = default;
  // Copies frame `index` of the strip to the item's top-left corner.
  void DrawStripFrame(LPDRAWITEMSTRUCT item, int index);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  DECLARE_MESSAGE_MAP()

  UINT m_nBitmapId = 0;
  CBitmap m_bmpStrip;
  CSize m_sizeFrame{0, 0};
  CToolTipCtrl* m_pToolTip = nullptr;
  CString m_strToolTip;
};
