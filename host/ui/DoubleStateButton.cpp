#include "DoubleStateButton.h"

BEGIN_MESSAGE_MAP(CDoubleStateButton, CStripImageButton)
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

void CDoubleStateButton::DrawItem(LPDRAWITEMSTRUCT item) { DrawStripFrame(item, m_nState); }

void CDoubleStateButton::OnLButtonUp(UINT, CPoint) {
  // Only a release that completes a click (the button is still pushed, so
  // BN_CLICKED follows) shows the other frame; one after a press dragged
  // off the button changes nothing.
  if (GetState() & BST_PUSHED) m_nState = 1 - m_nState;
  Default();
}
