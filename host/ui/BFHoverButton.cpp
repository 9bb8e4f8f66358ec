#include "BFHoverButton.h"

BEGIN_MESSAGE_MAP(CBFHoverButton, CStripImageButton)
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
ON_MESSAGE(WM_MOUSEHOVER, OnMouseHover)
END_MESSAGE_MAP()

namespace {
enum Frame { kNormal = 0, kHover = 1 };
}  // namespace

void CBFHoverButton::DrawItem(LPDRAWITEMSTRUCT item) {
  if (!item) return;
  // The button is one half of its strip wide, so a strip holds two frames,
  // normal and hover: pressed shows the hover frame, disabled the normal
  // one (frames of their own would lie beyond the strip).
  int index = kNormal;
  if ((item->itemState & ODS_SELECTED) || m_bHover) index = kHover;
  DrawStripFrame(item, index);
}

void CBFHoverButton::OnMouseMove(UINT, CPoint) {
  if (!m_bTracking) {
    // Hover fires once per request and the request is renewed only after
    // the pointer has left: one tooltip per entry.
    TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, m_hWnd, 1};
    m_bTracking = TrackMouseEvent(&tme) != FALSE;
  }
  Default();
}

LRESULT CBFHoverButton::OnMouseHover(WPARAM, LPARAM) {
  Invalidate();
  delete m_pToolTip;
  m_pToolTip = nullptr;
  SetToolTipText(m_strToolTip, TRUE);
  m_bHover = true;
  if (m_pToolTip && m_pToolTip->GetSafeHwnd()) m_pToolTip->Popup();
  return 0;
}

LRESULT CBFHoverButton::OnMouseLeave(WPARAM, LPARAM) {
  m_bTracking = false;
  m_bHover = false;
  Invalidate();
  return 0;
}
