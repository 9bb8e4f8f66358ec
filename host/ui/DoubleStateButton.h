#pragma once
// The program's standard image button: a strip of two frames side by side,
// each click shows the other one. The parent gets the ordinary BN_CLICKED.
#include "StripImageButton.h"

class CDoubleStateButton : public CStripImageButton {
 public:
  CDoubleStateButton() = default;

  void DrawItem(LPDRAWITEMSTRUCT item) override;

 protected:
  void OnLButtonUp(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

  int m_nState = 0;
};
