/*
 * Draws a list of picture files as a grid, tracks which cell the mouse is over and reports presses
 * and the mouse leaving to the parent window. Painting and hit testing both take their geometry
 * from CellRect and their range from LaidOutCount, so what is drawn is also what can be hit.
 * Pictures are decoded during painting and kept in a cache parallel to the path list. Mouse moves
 * change the hover index and ask for a repaint, which draws the frame.
 */
#include "QNFaceCtrl.h"

#include <algorithm>

#include "MemoryDC.h"
#include "Ostrel.h"
#include "WndMessages.h"

namespace {
constexpr char kTag[] = "CQNFaceCtrl";
}  // namespace

BEGIN_MESSAGE_MAP(CQNFaceCtrl, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_LBUTTONDOWN()
ON_WM_SETCURSOR()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CQNFaceCtrl::CQNFaceCtrl()
    : m_crBack(RGB(255, 255, 255)),
      m_crBorder(RGB(0, 0, 255)),
      m_nRows(8),
      m_nColumns(15),
      m_nCellWidth(28),
      m_nCellHeight(28),
      m_nHoverIndex(-1),
      m_bTracking(false) {}

CQNFaceCtrl::~CQNFaceCtrl() {
  if (m_hWnd) DestroyWindow();
}

// Both values are raised to at least 1, because CellRect divides by the column count.
void CQNFaceCtrl::SetGridShape(int rows, int columns) {
  m_nRows = rows > 0 ? rows : 1;
  m_nColumns = columns > 0 ? columns : 1;
}

void CQNFaceCtrl::SetCellSize(int width, int height) {
  m_nCellWidth = width > 0 ? width : 1;
  m_nCellHeight = height > 0 ? height : 1;
}

void CQNFaceCtrl::SetFaceList(const std::vector<std::wstring>& faces) {
  m_faces = faces;
  // Clearing before resizing drops the pictures of the old list; a bare resize would keep them
  // under the same indices. Picture relies on both vectors having equal length.
  m_pictures.clear();
  m_pictures.resize(m_faces.size());
  if (m_hWnd) Invalidate();
}

std::wstring CQNFaceCtrl::GetFacePath(int index) const {
  if (index < 0 || size_t(index) >= m_faces.size()) return std::wstring();
  return m_faces[size_t(index)];
}

// The walk stops after rows + 1 rows: one row more than the grid's shape.
int CQNFaceCtrl::LaidOutCount() const {
  // With 4 rows of 9 columns the reach is 5 * 9 = 45, so a list of 60 faces lays out 45 and a list
  // of 20 lays out 20.
  const long long reach = static_cast<long long>(m_nRows + 1) * m_nColumns;
  return int(std::min<long long>(reach, static_cast<long long>(m_faces.size())));
}

CRect CQNFaceCtrl::CellRect(int index) const {
  if (index < 0 || index >= LaidOutCount()) return CRect(0, 0, 0, 0);
  // With 9 columns and 22-pixel cells, index 10 is column 1, row 1, and its cell runs from 42 to
  // 64 both ways, since 10 + 1 * (22 + 10) = 42.
  const int col = index % m_nColumns, row = index / m_nColumns;
  const int x = kOrigin + col * (m_nCellWidth + kGap);
  const int y = kOrigin + row * (m_nCellHeight + kGap);
  return CRect(x, y, x + m_nCellWidth, y + m_nCellHeight);
}

int CQNFaceCtrl::HitTest(CPoint pt) const {
  const int n = LaidOutCount();
  // The gaps and the outer margin belong to no cell, so a point there gives -1.
  for (int i = 0; i < n; ++i)
    if (CellRect(i).PtInRect(pt)) return i;
  return -1;
}

Gdiplus::Bitmap* CQNFaceCtrl::Picture(int index) {
  auto& slot = m_pictures[size_t(index)];
  if (!slot) {
    // A file that cannot be decoded leaves the slot empty: OnPaint skips that cell, and the load
    // is tried again at the next paint.
    slot.reset(Gdiplus::Bitmap::FromFile(m_faces[size_t(index)].c_str()));
    if (slot && (slot->GetLastStatus() != Gdiplus::Ok || slot->GetWidth() == 0)) slot.reset();
  }
  return slot.get();
}

void CQNFaceCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect c;
  GetClientRect(&c);
  CMemoryDC mem(&dc, c);  // copied to the screen in one go when it goes
  mem.FillSolidRect(&c, m_crBack);
  {
    // The inner block ends the GDI+ object before GDI draws the frame on the same device context.
    Gdiplus::Graphics g(mem.GetSafeHdc());
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    const int n = LaidOutCount();
    for (int i = 0; i < n; ++i) {
      Gdiplus::Bitmap* picture = Picture(i);
      if (!picture) continue;
      const CRect r = CellRect(i);
      g.DrawImage(picture, Gdiplus::Rect(r.left, r.top, r.Width(), r.Height()));
    }
  }
  if (m_nHoverIndex >= 0) {
    CRect r = CellRect(m_nHoverIndex);
    r.left += 1;
    r.top += 1;
    CBrush border;
    border.CreateSolidBrush(m_crBorder);
    mem.FrameRect(&r, &border);
  }
}

void CQNFaceCtrl::OnMouseMove(UINT flags, CPoint pt) {
  // Windows drops a leave request once WM_MOUSELEAVE has been delivered, so the flag is cleared
  // there and the next move asks again.
  if (!m_bTracking) {
    TRACKMOUSEEVENT tme{};
    tme.cbSize = sizeof tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = m_hWnd;
    m_bTracking = ::TrackMouseEvent(&tme) != FALSE;
  }
  const int index = HitTest(pt);
  if (index != m_nHoverIndex) {
    m_nHoverIndex = index;
    Invalidate();
  }
  ::SetCursor(::LoadCursorW(nullptr, index >= 0 ? IDC_HAND : IDC_ARROW));
  CWnd::OnMouseMove(flags, pt);
}

BOOL CQNFaceCtrl::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(::LoadCursorW(nullptr, m_nHoverIndex >= 0 ? IDC_HAND : IDC_ARROW));
  return TRUE;
}

void CQNFaceCtrl::OnMouseLeave() {
  m_bTracking = false;
  m_nHoverIndex = -1;
  Invalidate();
  if (CWnd* parent = GetParent()) parent->SendMessage(WM_FACE_SEL_SHOW);
}

void CQNFaceCtrl::OnLButtonDown(UINT flags, CPoint pt) {
  const int index = HitTest(pt);
  if (index < 0) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnLButtonDown nIndex = %d", index);
  if (!GetFacePath(index).empty())
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_FACE_CTRL_SEL, 0, index);
  CWnd::OnLButtonDown(flags, pt);
}

void CQNFaceCtrl::OnDestroy() {
  m_nHoverIndex = -1;
  m_bTracking = false;
  CWnd::OnDestroy();
}
