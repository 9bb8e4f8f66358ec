// CRectTracker: a rectangle with handles that the mouse moves and resizes
// in a nested loop, and the rubber band that drags out a new one.
#include "afxwin.h"

namespace {
// Lets the mouse move or resize a rectangle, with m_rect as both the working state and the result.
// Track asks HitTest which handle was pressed and passes it to TrackHandle, which runs a nested
// message loop until the button is released or the drag is cancelled. TrackRubberBand uses the
// same loop, starting from an empty rectangle. During the loop an XOR outline marks m_rect, so it
// must be drawn again at the old place before m_rect changes.
bool Resizable(UINT style) {
  return (style & (CRectTracker::resizeInside | CRectTracker::resizeOutside)) != 0;
}

// Which sides a handle moves: left, top, right, bottom.
struct Sides {
  bool l, t, r, b;
};
Sides SidesOf(int handle) {
  switch (handle) {
    case CRectTracker::hitTopLeft:
      return {true, true, false, false};
    case CRectTracker::hitTopRight:
      return {false, true, true, false};
    case CRectTracker::hitBottomRight:
      return {false, false, true, true};
    case CRectTracker::hitBottomLeft:
      return {true, false, false, true};
    case CRectTracker::hitTop:
      return {false, true, false, false};
    case CRectTracker::hitRight:
      return {false, false, true, false};
    case CRectTracker::hitBottom:
      return {false, false, false, true};
    case CRectTracker::hitLeft:
      return {true, false, false, false};
  }
  return {true, true, true, true};  // hitMiddle moves the whole rectangle
}

// Tracking feedback drawn with XOR, so drawing it twice takes it away.
void Feedback(CWnd* wnd, const CRect& r) {
  CClientDC dc(wnd);
  CRect n = r;
  n.NormalizeRect();
  // An empty rectangle is skipped both when drawing and when erasing, so the two calls still
  // cancel out.
  if (n.Width() > 0 && n.Height() > 0) dc.DrawFocusRect(&n);
}
}  // namespace

// One bit for each of the eight handles; the callers here test it only for zero.
int CRectTracker::HandleMask() const { return Resizable(m_nStyle) ? 0xFF : 0; }

// For 10,10,110,60 and a size of 6, inside handles start at x 10, 57 or 104 and y 10, 32 or 54.
// Outside ones start at x 4, 57 or 110 and y 4, 32 or 60.
void CRectTracker::HandleRect(int handle, CRect* out) const {
  CRect r = m_rect;
  r.NormalizeRect();
  int s = m_nHandleSize;
  bool outside = (m_nStyle & resizeOutside) != 0;
  // Corner handles sit inside the corners, or just outside them.
  int x0 = outside ? r.left - s : r.left, x1 = outside ? r.right : r.right - s;
  int y0 = outside ? r.top - s : r.top, y1 = outside ? r.bottom : r.bottom - s;
  int xm = (r.left + r.right - s) / 2, ym = (r.top + r.bottom - s) / 2;
  int x = x0, y = y0;
  switch (handle) {
    case hitTopLeft:
      x = x0, y = y0;
      break;
    case hitTopRight:
      x = x1, y = y0;
      break;
    case hitBottomRight:
      x = x1, y = y1;
      break;
    case hitBottomLeft:
      x = x0, y = y1;
      break;
    case hitTop:
      x = xm, y = y0;
      break;
    case hitRight:
      x = x1, y = ym;
      break;
    case hitBottom:
      x = xm, y = y1;
      break;
    case hitLeft:
      x = x0, y = ym;
      break;
  }
  out->SetRect(x, y, x + s, y + s);
}

void CRectTracker::GetTrueRect(LPRECT out) const {
  CRect r = m_rect;
  r.NormalizeRect();
  if ((m_nStyle & resizeOutside) && m_nHandleSize > 0) r.InflateRect(m_nHandleSize, m_nHandleSize);
  *out = r;
}

int CRectTracker::HitTest(CPoint pt) const {
  // Handles are tried before the interior because inside handles lie within the rectangle. The
  // loop needs the eight handle constants to be consecutive, and where handles overlap on a small
  // rectangle the lowest constant wins.
  if (HandleMask() && m_nHandleSize > 0)
    for (int h = hitTopLeft; h <= hitLeft; ++h) {
      CRect hr;
      HandleRect(h, &hr);
      if (hr.PtInRect(pt)) return h;
    }
  CRect r = m_rect;
  r.NormalizeRect();
  return r.PtInRect(pt) ? int(hitMiddle) : int(hitNothing);
}

BOOL CRectTracker::SetCursor(CWnd* wnd, UINT hitTest) const {
  if (!wnd || hitTest != HTCLIENT) return FALSE;
  CPoint pt;
  ::GetCursorPos(&pt);
  wnd->ScreenToClient(&pt);
  LPCWSTR id = nullptr;
  switch (HitTest(pt)) {
    case hitTopLeft:
    case hitBottomRight:
      id = IDC_SIZENWSE;
      break;
    case hitTopRight:
    case hitBottomLeft:
      id = IDC_SIZENESW;
      break;
    case hitTop:
    case hitBottom:
      id = IDC_SIZENS;
      break;
    case hitLeft:
    case hitRight:
      id = IDC_SIZEWE;
      break;
    case hitMiddle:
      id = IDC_SIZEALL;
      break;
    default:
      return FALSE;
  }
  ::SetCursor(::LoadCursorW(nullptr, id));
  return TRUE;
}

void CRectTracker::Draw(CDC* dc) const {
  if (!dc) return;
  CRect r = m_rect;
  r.NormalizeRect();
  int saved = dc->SaveDC();
  if (m_nStyle & (solidLine | dottedLine)) {
    CPen pen((m_nStyle & dottedLine) ? PS_DOT : PS_SOLID, 1, RGB(0, 0, 0));
    dc->SelectObject(&pen);
    dc->SelectStockObject(NULL_BRUSH);
    dc->SetBkMode(OPAQUE);
    dc->SetBkColor(RGB(255, 255, 255));
    dc->Rectangle(&r);
    // Restoring here takes the pen out of the DC before the block ends and destroys it. A new save
    // follows so the final restore has a state to return to.
    dc->RestoreDC(saved);
    saved = dc->SaveDC();
  }
  if (m_nStyle & hatchedBorder) {
    CRect outer = r;
    outer.InflateRect(m_nHandleSize, m_nHandleSize);
    CBrush b(RGB(128, 128, 128));
    dc->FrameRect(&outer, &b);
  }
  if (HandleMask() && m_nHandleSize > 0)
    for (int h = hitTopLeft; h <= hitLeft; ++h) {
      CRect hr;
      HandleRect(h, &hr);
      dc->FillSolidRect(&hr, RGB(0, 0, 0));
    }
  dc->RestoreDC(saved);
}

BOOL CRectTracker::TrackHandle(int handle, CWnd* wnd, CPoint start, CWnd* clipTo) {
  if (!wnd || !wnd->m_hWnd) return FALSE;
  // Every move starts again from this copy and the whole distance dragged, so clipping and
  // AdjustRect do not build up from move to move. It is also what a cancelled drag returns to.
  CRect original = m_rect;
  Sides sides = SidesOf(handle);
  wnd->SetCapture();
  Feedback(wnd, m_rect);
  BOOL done = FALSE;
  CRect clip;
  if (clipTo) {
    clipTo->GetClientRect(&clip);
    clipTo->ClientToScreen(&clip);
    // The clip area ends up in wnd's client coordinates, the same as m_rect and the mouse points.
    wnd->ScreenToClient(&clip);
  }
  winui::RunTrackingLoop([&](MSG& m) {
    if (::GetCapture() != wnd->m_hWnd) return winui::TrackStep::End;  // taken away
    switch (m.message) {
      case WM_MOUSEMOVE:
      case WM_LBUTTONUP: {
        CPoint pt(GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam));
        if (m.hwnd != wnd->m_hWnd) ::MapWindowPoints(m.hwnd, wnd->m_hWnd, &pt, 1);
        CSize d = pt - start;
        CRect old = m_rect;
        // Erases the outline while m_rect still holds the place it was drawn at. OnChangedRect
        // therefore runs with no outline on the screen, and the new one is drawn after it.
        Feedback(wnd, m_rect);
        m_rect = original;
        if (sides.l) m_rect.left += d.cx;
        if (sides.t) m_rect.top += d.cy;
        if (sides.r) m_rect.right += d.cx;
        if (sides.b) m_rect.bottom += d.cy;
        // Resizing is not clipped. For a clip from 0 to 200, a rectangle dragged to -15..35 is
        // shifted by 15 to 0..50, and one at 170..220 by -20 to 150..200. AdjustRect comes
        // afterwards, so its changes are not clipped again.
        if (clipTo && handle == hitMiddle) {
          // A moved rectangle stays inside the clip window.
          int dx = std::max<LONG>(0, clip.left - m_rect.left) -
                   std::max<LONG>(0, m_rect.right - clip.right);
          int dy = std::max<LONG>(0, clip.top - m_rect.top) -
                   std::max<LONG>(0, m_rect.bottom - clip.bottom);
          m_rect.OffsetRect(dx, dy);
        }
        AdjustRect(handle, &m_rect);
        if (m_rect != old) OnChangedRect(old);
        Feedback(wnd, m_rect);
        // The release has gone through the same steps as a move, so the point where the button
        // came up counts.
        if (m.message == WM_LBUTTONUP) {
          done = TRUE;
          return winui::TrackStep::End;
        }
        return winui::TrackStep::Drop;
      }
      case WM_KEYDOWN:
        // Ending without done set makes the code after the loop put the original rectangle back.
        if (m.wParam == VK_ESCAPE) return winui::TrackStep::End;
        return winui::TrackStep::Drop;
      case WM_RBUTTONDOWN:
      case WM_CANCELMODE:
        return winui::TrackStep::End;
      default:
        return winui::TrackStep::Dispatch;
    }
  });
  // Takes away the last outline, and so must come before m_rect is restored.
  Feedback(wnd, m_rect);
  if (::GetCapture() == wnd->m_hWnd) ::ReleaseCapture();
  if (!done) m_rect = original;
  return done;
}

BOOL CRectTracker::Track(CWnd* wnd, CPoint pt, BOOL allowInvert, CWnd* clipTo) {
  int handle = HitTest(pt);
  if (handle == hitNothing) return FALSE;
  BOOL ok = TrackHandle(handle, wnd, pt, clipTo);
  // Sides may cross during the drag; they are put in order only here, after it has succeeded.
  if (ok && !allowInvert) m_rect.NormalizeRect();
  return ok;
}

BOOL CRectTracker::TrackRubberBand(CWnd* wnd, CPoint pt, BOOL allowInvert) {
  // The previous rectangle is lost at this point: a cancelled band leaves m_rect empty at pt.
  // Dragging the bottom right handle then stretches it from there.
  m_rect.SetRect(pt.x, pt.y, pt.x, pt.y);
  BOOL ok = TrackHandle(hitBottomRight, wnd, pt, nullptr);
  if (!allowInvert) m_rect.NormalizeRect();
  // An empty band is no band.
  return ok && !m_rect.IsRectEmpty() ? TRUE : FALSE;
}
