/*
 * Converts points and rectangles between document and view coordinates and computes where the
 * zoomed document sits in the window. Slack supplies the spare width behind the centring, and
 * rotations 2 and 4 swap the document's sides throughout.
 */
#include "view_transform.h"

#include <cstdlib>

namespace drastelle {

// Negative when the zoomed document is wider than the view.
int CViewTransform::Slack() const {
  int x = QuarterTurned() ? DocHeight() : DocWidth();
  return (m_rcView.right - m_rcView.left) - Zoom(x);
}

// Maps turned coordinates back to the document: with width 100 and rotation 2, 20,70,40,90 gives
// 10,20,30,40, which UnrotateRect reverses.
RECT CViewTransform::RotateRect(int l, int t, int r, int b) const {
  const int w = DocWidth(), h = DocHeight();
  switch (m_nRotate) {
    case 2:
      return {w - b, l, w - t, r};
    case 3:
      return {w - r, h - b, w - l, h - t};
    case 4:
      return {t, h - r, b, h - l};
    default:
      return {l, t, r, b};
  }
}

RECT CViewTransform::UnrotateRect(int l, int t, int r, int b) const {
  const int w = DocWidth(), h = DocHeight();
  switch (m_nRotate) {
    case 2:
      return {t, w - r, b, w - l};
    case 3:
      return {w - r, h - b, w - l, h - t};
    case 4:
      return {h - b, l, h - t, r};
    default:
      return {l, t, r, b};
  }
}

POINT CViewTransform::ViewPointToDoc(int x, int y) const {
  const int s = Slack();
  // Centring is removed before unzooming because it is in window pixels; scroll is added
  // afterwards, in unzoomed units.
  if (s > 1) x -= s / 2;
  x = Unzoom(x) + m_nScrollX;
  y = Unzoom(y) + m_nScrollY;
  switch (m_nRotate) {
    case 2:
      return {m_rcDoc.right - y, x};
    case 3:
      return {m_rcDoc.right - x, m_rcDoc.bottom - y};
    case 4:
      return {y, m_rcDoc.bottom - x};
    default:
      return {x, y};
  }
}

RECT CViewTransform::VisibleDocRect() const {
  const int s = Slack();
  const int y = QuarterTurned() ? DocWidth() : DocHeight();
  RECT r;
  r.left = s > 1 ? m_rcView.left + s / 2 : m_rcView.left;
  r.top = m_rcView.top;
  r.right = m_rcView.right - r.left;
  r.bottom = m_rcView.top + Zoom(y);
  return r;
}

RECT CViewTransform::DocRectInView() const {
  const int s = Slack();
  const int y = QuarterTurned() ? DocWidth() : DocHeight();
  RECT r;
  // A view 500 wide with slack 200 gives 100 to 400; slack -200 gives 0 to 700, past the view's
  // edge.
  if (s >= 2) {
    r.left = m_rcView.left + s / 2;
    r.right = m_rcView.right - m_rcView.left - s / 2;
  } else {
    r.left = m_rcView.left;
    r.right = m_rcView.right - m_rcView.left + std::abs(s);
  }
  r.top = m_rcView.top;
  r.bottom = m_rcView.top + Zoom(y);
  return r;
}

RECT CViewTransform::ScrollWindowRect() const {
  const int w = DocWidth(), h = DocHeight();
  if (QuarterTurned()) return {m_nScrollX, m_nScrollY, m_nScrollX + h, m_nScrollY + w};
  return {m_nScrollX, m_nScrollY, m_nScrollX + w, m_nScrollY + h};
}

}  // namespace drastelle
