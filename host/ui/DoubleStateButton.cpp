#include "DoubleStateButton.h"

#include "ImageButtonParts.h"

BEGIN_MESSAGE_MAP(CDoubleStateButton, CBitmapButton)
ON_WM_LBUTTONUP()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CDoubleStateButton::CDoubleStateButton()
    : m_nBitmapId(0), m_sizeFrame(0, 0), m_nState(0), m_pToolTip(nullptr) {}

CDoubleStateButton::~CDoubleStateButton() { delete m_pToolTip; }

BOOL CDoubleStateButton::SetBitmaps(UINT bitmapId) {
  m_nBitmapId = bitmapId;
  imagebutton::LoadStrip(this, bitmapId, m_bmpStrip, m_sizeFrame);
  return TRUE;
}

void CDoubleStateButton::SetToolTipText(CString text, BOOL activate) {
  imagebutton::SetTip(this, m_pToolTip, m_strToolTip, text, activate);
}

void CDoubleStateButton::DrawItem(LPDRAWITEMSTRUCT item) {
  imagebutton::DrawFrame(item, m_bmpStrip, m_sizeFrame, m_nState);
}

BOOL CDoubleStateButton::PreTranslateMessage(MSG* msg) {
  imagebutton::PreTranslate(m_pToolTip, msg);
  return CBitmapButton::PreTranslateMessage(msg);
}

void CDoubleStateButton::OnLButtonUp(UINT, CPoint) {
  // Only a release that completes a click (the button is still pushed, so
  // BN_CLICKED follows) shows the other frame; one after a press dragged
  // off the button changes nothing.
  if (GetState() & BST_PUSHED) m_nState = 1 - m_nState;
  Default();
}

BOOL CDoubleStateButton::OnSetCursor(CWnd*, UINT, UINT) { return imagebutton::HandCursor(); }
