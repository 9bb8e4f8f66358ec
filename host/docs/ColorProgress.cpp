/*
 * Paints a progress bar from a total and a value in one pass: the parent's background, the track,
 * then the bar. The setters only store and invalidate; Layout works out the rectangles from plain
 * numbers, so it needs no window.
 */
#include "ColorProgress.h"

#include "RoundShapes.h"

BEGIN_MESSAGE_MAP(CColorProgress, CProgressCtrl)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CColorProgress::Geometry CColorProgress::Layout(int cx, int cy, int total, int value) {
  // The bottom line of the client area stays the parent's.
  const int w = cx, h = cy - 1;
  Geometry g;
  g.track = CRect(0, 0, w - 2, h);
  if (value <= 0 || total <= 0) return g;
  g.hasBar = true;
  // A full or overfull value takes the track's whole width. Otherwise the width is scaled in 64
  // bits so the product cannot overflow: cx 102 and value 50 of 100 give 51, a bar from x 1 to 52.
  if (value >= total)
    g.bar = CRect(0, 1, w - 2, h - 1);
  else
    g.bar = CRect(1, 1, 1 + int(int64_t(w) * value / total), h - 1);
  return g;
}

void CColorProgress::SetTotal(int total) {
  m_total = total;
  if (m_hWnd) Invalidate();
}

void CColorProgress::SetValue(int value) {
  m_value = value;
  if (m_hWnd) Invalidate();
}

void CColorProgress::SetBarColor(Gdiplus::ARGB colour) {
  m_barColour = colour;
  if (m_hWnd) Invalidate();
}

void CColorProgress::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  // The corners show the dialog behind the bar.
  if (CWnd* parent = GetParent()) {
    // Erasing is switched off, so this fill is what removes the previous bar.
    HBRUSH back = HBRUSH(parent->SendMessage(WM_CTLCOLORSTATIC, WPARAM(dc.m_hDC), LPARAM(m_hWnd)));
    if (back) ::FillRect(dc.m_hDC, &rc, back);
  }
  const Geometry g = Layout(rc.Width(), rc.Height(), m_total, m_value);
  FillRoundRectangle(dc.m_hDC, g.track.left, g.track.top, g.track.Width(), g.track.Height(), 3, 3,
                     Gdiplus::Color(m_trackColour));
  if (g.hasBar)
    FillRoundRectangle(dc.m_hDC, g.bar.left, g.bar.top, g.bar.Width(), g.bar.Height(), 2, 2,
                       Gdiplus::Color(m_barColour));
}
