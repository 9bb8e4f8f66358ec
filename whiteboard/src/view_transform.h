#pragma once
// Relates the board's document to the window that shows it: quarter-turn
// rotation, zoom, scroll position and horizontal centring of a document that
// is narrower than the view. A plain value; every conversion is computed.
#include "windef.h"

namespace drastelle {

class CViewTransform {
 public:
  RECT m_rcDoc{0, 0, 0, 0};   // the document (board surface)
  RECT m_rcView{0, 0, 0, 0};  // the window's client rectangle
  int m_nRotate = 1;          // 1 none, 2, 3, 4; anything else acts as 1
  float m_fZoom = 1.0f;
  int m_nScrollX = 0;
  int m_nScrollY = 0;

  RECT RotateRect(int l, int t, int r, int b) const;
  RECT UnrotateRect(int l, int t, int r, int b) const;
  POINT ViewPointToDoc(int x, int y) const;
  RECT VisibleDocRect() const;
  RECT DocRectInView() const;
  RECT ScrollWindowRect() const;

  // Zoom scaling applies only when the zoom is not exactly 1; float results
  // are truncated toward zero.
  bool Zoomed() const { return m_fZoom != 1.0f; }
  int Unzoom(int v) const { return Zoomed() ? int(float(v) / m_fZoom) : v; }
  int Zoom(int v) const { return Zoomed() ? int(float(v) * m_fZoom) : v; }

 private:
  int DocWidth() const { return m_rcDoc.right - m_rcDoc.left; }
  int DocHeight() const { return m_rcDoc.bottom - m_rcDoc.top; }
  bool QuarterTurned() const { return m_nRotate == 2 || m_nRotate == 4; }
  int Slack() const;
};

}  // namespace drastelle
