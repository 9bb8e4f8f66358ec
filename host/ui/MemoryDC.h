#pragma once
// A double buffer: drawing goes into a bitmap of the area, which reaches the
// target only when the object goes, in one copy, so a paint never flickers.
// The area keeps the target's coordinates inside the buffer; callers pass a
// rectangle at (0, 0), normally the client rectangle.
#include "afxwin.h"

class CMemoryDC : public CDC {
 public:
  CMemoryDC(CDC* target, CRect area);
  ~CMemoryDC() override;
  CMemoryDC(const CMemoryDC&) = delete;
  CMemoryDC& operator=(const CMemoryDC&) = delete;

 private:
  CBitmap m_bitmap;
  CBitmap* m_pOldBitmap;
  CDC* m_pTarget;
  CRect m_rcArea;
};
