/*
 * The constructor selects a bitmap of the area's size and the destructor copies it to the target,
 * which must therefore outlive this object.
 */
#include "MemoryDC.h"

CMemoryDC::CMemoryDC(CDC* target, CRect area)
    : m_pOldBitmap(nullptr), m_pTarget(target), m_rcArea(area) {
  CreateCompatibleDC(target);
  m_bitmap.CreateCompatibleBitmap(target, area.Width(), area.Height());
  m_pOldBitmap = SelectObject(&m_bitmap);
}

CMemoryDC::~CMemoryDC() {
  if (m_pTarget && m_hDC)
    m_pTarget->BitBlt(m_rcArea.left, m_rcArea.top, m_rcArea.Width(), m_rcArea.Height(), this,
                      m_rcArea.left, m_rcArea.top, SRCCOPY);
  // A bitmap cannot be deleted while it is selected into a DC.
  if (m_pOldBitmap) SelectObject(m_pOldBitmap);
  m_bitmap.DeleteObject();
  DeleteDC();
}
