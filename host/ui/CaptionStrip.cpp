/*
 * Paints a flat strip and colours its child controls from colours and one brush fixed at
 * construction.
 */
#include "CaptionStrip.h"

CCaptionStripLook::CCaptionStripLook(COLORREF back, COLORREF text,
                                     std::optional<COLORREF> bottomLine)
    : m_crBack(back), m_crText(text), m_crBottomLine(bottomLine) {
  m_brushBack.CreateSolidBrush(back);
}

void CCaptionStripLook::Paint(CWnd* strip) const {
  // Constructing the CPaintDC validates the update region; without it WM_PAINT would keep coming.
  CPaintDC dc(strip);
  CRect rc;
  strip->GetClientRect(&rc);
  dc.FillSolidRect(&rc, m_crBack);
  if (m_crBottomLine)
    dc.FillSolidRect(CRect(rc.left, rc.bottom - 1, rc.right, rc.bottom), *m_crBottomLine);
}

HBRUSH CCaptionStripLook::ColorText(CDC* dc) const {
  dc->SetTextColor(m_crText);
  dc->SetBkColor(m_crBack);
  dc->SetBkMode(TRANSPARENT);
  // The brush stays owned by this object, which must therefore outlive the controls painted with
  // it.
  return m_brushBack;
}

void CCaptionStripLook::DressButton(CButtonST& button) const {
  button.SetColor(CButtonST::BTNST_COLOR_BK_IN, m_crBack);
  button.SetColor(CButtonST::BTNST_COLOR_BK_OUT, m_crBack);
  button.SetColor(CButtonST::BTNST_COLOR_BK_FOCUS, m_crBack);
}
