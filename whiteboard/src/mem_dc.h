#pragma once
// The board's memory device context: a DC that owns a 24-bit DIB section of a
// given rectangle and copies to and from other DCs with stretching,
// transparency or quarter-turn rotation. The framework has a double-buffer
// class of the same name, hence the library's namespace.
#include <string>

#include "afxmt.h"
#include "afxwin.h"

namespace drastelle {

// Larger surfaces are refused: sizes come from stored records as well, and a
// bitmap of that size would take more memory than any board needs.
constexpr int kMaxSurfaceSide = 8192;

class CMemDC : public CDC {
 public:
  CMemDC() = default;
  ~CMemDC() override;

  void Fill(COLORREF colour);
  BOOL CreateSurface(CDC* dc, int width, int height, COLORREF colour);
  BOOL Create(CDC* dc, COLORREF colour, RECT rect);
  void Release();
  void CopyToDC(CDC* dc, RECT rcSrc, RECT rcDes, BOOL bErase);
  void CopyFromDC(CDC* dc, RECT rcSrc, RECT rcDes);
  void RotateQuarter(CMemDC* dest, BOOL anticlockwise, int l, int t, int r, int b);
  void Rotate180(CMemDC* dest, int l, int t, int r, int b);

  RECT m_rcSurface{0, 0, 0, 0};
  CBitmap m_bitmap;
  // The bitmap file the surface was loaded from when no DIB section could be
  // made; empty otherwise. It goes with the object.
  std::string m_strTempFile;
  HGDIOBJ m_hOldBitmap = nullptr;
  int m_nOldStretchMode = 0;
  // The surface the last rotating or locked copy wrote to, and its rectangle.
  CMemDC* m_pLastPeer = nullptr;
  RECT m_rcLast{0, 0, 0, 0};

 private:
  friend class CLockedMemDC;
  void Blit(CMemDC* dest, const POINT (&corners)[3]);
  // Without a DIB section: a white bitmap file of the size is written to the
  // temporary folder and the surface made from it.
  BOOL CreateThroughFile(CDC* dc, int width, int height);
  void RemoveTempFile();
  // Selects `bitmap` (owned from now on) into the surface's DC, in halftone
  // stretch mode; without a bitmap the DC goes and FALSE is returned.
  BOOL Adopt(HBITMAP bitmap);
  // Remembers `peer` as the last copy's target; each side forgets the other
  // when it goes, so a later save never reads a destroyed surface.
  void RememberPeer(CMemDC* peer, const RECT& rect);
  CMemDC* m_pWatcher = nullptr;  // the surface whose last peer this is
};

// The shared board surface: every operation runs whole under the lock.
class CLockedMemDC {
 public:
  void RotateCopyTo(CMemDC* dest, int rotation);
  void CopyToDCLocked(CDC* dc, RECT rcSrc, RECT rcDes);
  RECT GetRect();
  BOOL SaveToFile(const std::string& path);
  void ReleaseLocked();

  CCriticalSection m_cs;
  CMemDC m_dc;
};

}  // namespace drastelle
