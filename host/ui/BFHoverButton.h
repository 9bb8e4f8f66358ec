#pragma once
// An image button whose second frame shows while the pointer is over it,
// with a tooltip that pops up once each time the pointer comes in.
#include "StripImageButton.h"

class CBFHoverButton : public CStripImageButton {
 public:
  CBFHoverButton() = default;

  void DrawItem(LPDRAWITEMSTRUCT item) override;

 protected:
  void OnMouseMove(UINT flags, CPoint point);
  LRESULT OnMouseLeave(WPARAM wp, LPARAM lp);
  LRESULT OnMouseHover(WPARAM wp, LPARAM lp);
  DECLARE_MESSAGE_MAP()

  bool m_bHover = false;
  bool m_bTracking = false;
};
