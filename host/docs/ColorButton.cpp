/*
 * Draws a button as a flat square of one colour and shows a hand cursor over it. The setters store
 * colours and state and repaint only when a window exists, so they can be called before creation;
 * DrawItem then reads what they stored.
 */
#include "ColorButton.h"

#include "UiFont.h"

BEGIN_MESSAGE_MAP(CColorButton, CButton)
ON_WM_SETCURSOR()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CColorButton::CColorButton() { CreateUiFont(m_font, 20); }

CColorButton::~CColorButton() {
  if (m_hWnd) DestroyWindow();
}

void CColorButton::SetColors(COLORREF fill, COLORREF border, COLORREF text) {
  // The button type is a value in the low style bits, not a flag, so the old type is cleared
  // before owner-draw is set.
  if (m_hWnd) ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
  m_crFill = fill;
  m_crBorder = border;
  m_crText = text;
  m_nState = kStateNormal;
  if (m_hWnd) Invalidate();
}

void CColorButton::SetSelected(bool selected) {
  m_nState = selected ? kStateSelected : kStateNormal;
  if (m_hWnd) Invalidate();
}

void CColorButton::DrawItem(LPDRAWITEMSTRUCT item) {
  CDC* dc = CDC::FromHandle(item->hDC);
  CRect r(item->rcItem);
  CRect swatch = r;
  if (m_nState == kStateSelected) {
    // The frame runs along the edge; between it and the swatch the toolbar's
    // background shows.
    HBRUSH back = nullptr;
    if (CWnd* parent = GetParent())
      back = HBRUSH(parent->SendMessage(WM_CTLCOLORBTN, WPARAM(item->hDC), LPARAM(m_hWnd)));
    if (back)
      ::FillRect(item->hDC, &r, back);
    else
      dc->FillSolidRect(&r, RGB(38, 43, 48));
    CBrush grey(RGB(128, 128, 128));
    dc->FrameRect(&r, &grey);
    // Two pixels in from each side leave one for the grey frame and one for the background.
    swatch.DeflateRect(2, 2);
  }
  CBrush outline(m_crFill);
  dc->FrameRect(&swatch, &outline);
  swatch.DeflateRect(1, 1);
  dc->FillSolidRect(&swatch, m_crFill);
}

BOOL CColorButton::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(LoadCursorW(nullptr, IDC_HAND));
  return TRUE;
}

void CColorButton::OnMouseMove(UINT, CPoint) {
  if (!m_bTracking) {
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE | TME_HOVER, m_hWnd, 1};
    m_bTracking = TrackMouseEvent(&tme) != FALSE;
  }
  Default();
}
