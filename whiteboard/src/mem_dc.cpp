/*
 * Keeps an off-screen bitmap selected into a memory DC and copies it to other surfaces stretched,
 * keyed on white, or turned. Create builds the surface, first from a DIB section and, if that
 * fails, through a bitmap file on disk; Release undoes it, and the destructor also deletes that
 * file. CLockedMemDC works on one shared surface under a critical section. Its copies record their
 * target as the last peer, which SaveToFile later writes out, and back links let a destroyed
 * target drop out of that record.
 */
#include "mem_dc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "Drastelle.h"
#include "atlimage.h"
#include "winbase/paths.h"

namespace drastelle {

namespace {
// Also the colour that CopyToDC treats as transparent when bErase is FALSE.
constexpr COLORREF kWhite = 0xFFFFFF;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }
}  // namespace

// The peer and its rectangle are reset together, so a surface that last copied here goes back to
// saving itself in SaveToFile.
CMemDC::~CMemDC() {
  if (m_pWatcher && m_pWatcher->m_pLastPeer == this) {
    m_pWatcher->m_pLastPeer = nullptr;
    ::SetRectEmpty(&m_pWatcher->m_rcLast);
  }
  if (m_pLastPeer && m_pLastPeer != this && m_pLastPeer->m_pWatcher == this)
    m_pLastPeer->m_pWatcher = nullptr;
  Release();
  RemoveTempFile();
}

void CMemDC::RemoveTempFile() {
  if (m_strTempFile.empty()) return;
  std::remove(m_strTempFile.c_str());
  m_strTempFile.clear();
}

void CMemDC::Fill(COLORREF colour) {
  if (!m_hDC) return;
  HBRUSH brush = ::CreateSolidBrush(colour);
  if (!brush) return;
  // The old brush goes back before the delete, because GDI does not delete an object still
  // selected into a DC.
  HGDIOBJ old = ::SelectObject(m_hDC, brush);
  ::FillRect(m_hDC, &m_rcSurface, brush);
  ::SelectObject(m_hDC, old);
  ::DeleteObject(brush);
}

// Expects Create to have released the old DC and set m_rcSurface, because Fill paints that
// rectangle, not width by height.
BOOL CMemDC::CreateSurface(CDC* dc, int width, int height, COLORREF colour) {
  if (!CreateCompatibleDC(dc)) return FALSE;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // positive: rows run bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib =
      ::CreateDIBSection(dc ? dc->m_hDC : nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!Adopt(dib)) return FALSE;
  Fill(colour);
  return TRUE;
}

BOOL CMemDC::Adopt(HBITMAP bitmap) {
  if (!bitmap) {
    DeleteDC();
    return FALSE;
  }
  m_bitmap.Attach(bitmap);
  // SetStretchBltMode returns the previous mode, or 0 on failure; Release restores it only when it
  // is above 0.
  m_nOldStretchMode = SetStretchBltMode(HALFTONE);
  m_hOldBitmap = ::SelectObject(m_hDC, bitmap);
  return TRUE;
}

// A rectangle that is empty or has a side above 8192 is refused before Release runs, so an
// existing surface survives the refusal.
BOOL CMemDC::Create(CDC* dc, COLORREF colour, RECT rect) {
  if (::IsRectEmpty(&rect) || Width(rect) > kMaxSurfaceSide || Height(rect) > kMaxSurfaceSide)
    return FALSE;
  // Only a surface that was really made can be refilled; after a failed
  // create the rectangle alone must not pass for one.
  if (m_hDC && ::EqualRect(&rect, &m_rcSurface)) {
    Fill(colour);
    return TRUE;
  }
  Release();
  // Release empties m_rcSurface, so this must follow it, yet precede CreateSurface, whose Fill
  // reads it.
  m_rcSurface = rect;
  if (CreateSurface(dc, Width(rect), Height(rect), colour)) return TRUE;  // filled already
  if (!CreateThroughFile(dc, Width(rect), Height(rect))) {
    ::SetRectEmpty(&m_rcSurface);
    return FALSE;
  }
  Fill(colour);
  return TRUE;
}

BOOL CMemDC::CreateThroughFile(CDC* dc, int width, int height) {
  RemoveTempFile();
  char folder[261] = {};
  if (!::GetTempPathA(sizeof(folder) - 1, folder)) return FALSE;
  // The name is easy to guess, so the file is made here first and only a
  // file that did not exist is written: a link planted under that name in a
  // shared temporary folder never redirects the write.
  std::string path;
  for (int attempt = 0; attempt < 8 && path.empty(); ++attempt) {
    char stem[64];
    std::snprintf(stem, sizeof(stem), "%ld_%ld", static_cast<long>(std::time(nullptr)),
                  static_cast<long>(std::rand() % 1000 + std::clock()));
    // Folder, stem and extension come to at most 260 + 63 + 4 characters, so 400 bytes hold them
    // and the terminator.
    char name[400];
    std::snprintf(name, sizeof(name), "%s%s.bmp", folder, stem);
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A failed open leaves path empty, so the loop tries another name, eight at most.
    if (fd < 0) continue;
    ::close(fd);
    path = name;
  }
  if (path.empty()) return FALSE;
  // Recorded before the steps that can fail, so the destructor or the next attempt still deletes
  // the file after an early return.
  m_strTempFile = path;

  CImage blank;
  if (!blank.Create(width, height, 24)) return FALSE;
  {
    HDC idc = blank.GetDC();
    RECT all{0, 0, width, height};
    ::FillRect(idc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    blank.ReleaseDC();
  }
  if (FAILED(blank.Save(path.c_str()))) return FALSE;
  blank.Destroy();

  CImage image;
  if (FAILED(image.Load(path.c_str()))) return FALSE;
  // The origin becomes 0,0 whatever rectangle was asked for, so a later Create with an offset
  // rectangle does not match and rebuilds the surface.
  m_rcSurface = RECT{0, 0, image.GetWidth(), image.GetHeight()};
  if (!CreateCompatibleDC(dc)) return FALSE;
  if (!Adopt(::CreateCompatibleBitmap(m_hDC, Width(m_rcSurface), Height(m_rcSurface))))
    return FALSE;
  image.BitBlt(m_hDC, 0, 0, SRCCOPY);
  Fill(kWhite);
  return TRUE;
}

void CMemDC::Release() {
  if (m_hDC) {
    // The DC's original bitmap is selected back first, since GDI does not delete a bitmap while it
    // is selected.
    if (m_hOldBitmap) ::SelectObject(m_hDC, m_hOldBitmap);
    m_bitmap.DeleteObject();
    if (m_nOldStretchMode > 0) SetStretchBltMode(m_nOldStretchMode);
    DeleteDC();
  }
  m_bitmap.DeleteObject();
  m_hOldBitmap = nullptr;
  m_nOldStretchMode = 0;
  ::SetRectEmpty(&m_rcSurface);
}

void CMemDC::CopyToDC(CDC* dc, RECT rcSrc, RECT rcDes, BOOL bErase) {
  DrastelleDebugLog(
      "DRASTELLE-SDK: CMemDC::CopyToDC(pDC = %p, rcSrc = %p, rcDes = %p, bErase = %d)",
      static_cast<void*>(dc), static_cast<void*>(&rcSrc), static_cast<void*>(&rcDes), bErase);
  if (!dc || !dc->m_hDC || !m_hDC) return;
  // StretchBlt overwrites the whole target rectangle; TransparentBlt skips white pixels, so what
  // the target already shows stays visible there.
  if (bErase)
    ::StretchBlt(dc->m_hDC, rcDes.left, rcDes.top, Width(rcDes), Height(rcDes), m_hDC, rcSrc.left,
                 rcSrc.top, Width(rcSrc), Height(rcSrc), SRCCOPY);
  else
    ::TransparentBlt(dc->m_hDC, rcDes.left, rcDes.top, Width(rcDes), Height(rcDes), m_hDC,
                     rcSrc.left, rcSrc.top, Width(rcSrc), Height(rcSrc), kWhite);
}

// The stretch mode of the receiving DC applies, so scaling here uses the halftone mode set by
// Adopt, while CopyToDC uses the target's own.
void CMemDC::CopyFromDC(CDC* dc, RECT rcSrc, RECT rcDes) {
  DrastelleDebugLog(
      "DRASTELLE-SDK: CMemDC::CopyFromDC(pDC = %p, rcSrc = %p, rcDes = %p, bErase = %d)",
      static_cast<void*>(dc), static_cast<void*>(&rcSrc), static_cast<void*>(&rcDes), TRUE);
  if (!dc || !dc->m_hDC || !m_hDC) return;
  ::StretchBlt(m_hDC, rcDes.left, rcDes.top, Width(rcDes), Height(rcDes), dc->m_hDC, rcSrc.left,
               rcSrc.top, Width(rcSrc), Height(rcSrc), SRCCOPY);
}

// PlgBlt is told where three source corners land and derives the fourth, so each rotation is just
// a choice of corners.
void CMemDC::Blit(CMemDC* dest, const POINT (&corners)[3]) {
  if (!dest || !dest->m_hDC || !m_hDC) return;
  ::PlgBlt(dest->m_hDC, corners, m_hDC, m_rcSurface.left, m_rcSurface.top, Width(m_rcSurface),
           Height(m_rcSurface), nullptr, 0, 0);
}

// For a 300 by 200 surface and a target of 0,0,200,300, anticlockwise sends the upper-left corner
// to 0,300 and the upper-right to 0,0.
void CMemDC::RotateQuarter(CMemDC* dest, BOOL anticlockwise, int l, int t, int r, int b) {
  // Where the upper-left, upper-right and lower-left corners land.
  if (anticlockwise)
    Blit(dest, {{l, b}, {l, t}, {r, b}});
  else
    Blit(dest, {{r, t}, {r, b}, {l, t}});
}

void CMemDC::Rotate180(CMemDC* dest, int l, int t, int r, int b) {
  Blit(dest, {{r, b}, {l, b}, {r, t}});
}

void CMemDC::RememberPeer(CMemDC* peer, const RECT& rect) {
  // The old peer's back link is cleared only if it still points here, as another surface may have
  // claimed it since.
  if (m_pLastPeer && m_pLastPeer != this && m_pLastPeer->m_pWatcher == this)
    m_pLastPeer->m_pWatcher = nullptr;
  m_pLastPeer = peer;
  m_rcLast = rect;
  if (peer && peer != this) peer->m_pWatcher = this;
}

void CLockedMemDC::RotateCopyTo(CMemDC* dest, int rotation) {
  CSingleLock lock(&m_cs, TRUE);
  // With the source as target, Create would wipe or release the pixels before they were copied.
  if (!dest || dest == &m_dc) return;
  const RECT s = m_dc.m_rcSurface;
  // 2 turns anticlockwise, 4 clockwise and 3 by half a turn; other values copy upright.
  const bool quarter = rotation == 2 || rotation == 4;
  // A quarter turn swaps the sides: the destination is as wide as the surface is high.
  const RECT d = quarter ? RECT{s.left, s.top, s.bottom, s.right} : s;
  if (dest->Create(&m_dc, kWhite, d)) {
    if (quarter)
      m_dc.RotateQuarter(dest, rotation == 2, d.left, d.top, d.right, d.bottom);
    else if (rotation == 3)
      m_dc.Rotate180(dest, d.left, d.top, d.right, d.bottom);
    else
      m_dc.CopyToDC(dest, s, d, TRUE);
  }
  m_dc.RememberPeer(dest, d);
}

void CLockedMemDC::CopyToDCLocked(CDC* dc, RECT rcSrc, RECT rcDes) {
  CSingleLock lock(&m_cs, TRUE);
  DrastelleDebugLog(
      "DRASTELLE-SDK: CMemDC::CopyToDC(pDC = %p, rcSrc = %p, rcDes = %p, bErase = %d)",
      static_cast<void*>(dc), static_cast<void*>(&rcSrc), static_cast<void*>(&rcDes), TRUE);
  if (dc && dc->m_hDC && m_dc.m_hDC)
    ::StretchBlt(dc->m_hDC, rcDes.left, rcDes.top, Width(rcDes), Height(rcDes), m_dc.m_hDC,
                 rcSrc.left, rcSrc.top, Width(rcSrc), Height(rcSrc), SRCCOPY);
  // Makes the board its own peer, so the next SaveToFile writes it and not an earlier rotated
  // copy.
  m_dc.RememberPeer(&m_dc, m_dc.m_rcSurface);
}

RECT CLockedMemDC::GetRect() {
  CSingleLock lock(&m_cs, TRUE);
  // The caller gets a copy, which may be out of date once the lock is released.
  return m_dc.m_rcSurface;
}

BOOL CLockedMemDC::SaveToFile(const std::string& path) {
  CSingleLock lock(&m_cs, TRUE);
  CMemDC* peer = m_dc.m_pLastPeer ? m_dc.m_pLastPeer : &m_dc;
  // Without a remembered rectangle the board's own is used; an empty result or a peer without a DC
  // makes the save fail.
  RECT r = ::IsRectEmpty(&m_dc.m_rcLast) ? m_dc.m_rcSurface : m_dc.m_rcLast;
  if (!peer->m_hDC || ::IsRectEmpty(&r)) return FALSE;
  CImage image;
  if (!image.Create(Width(r), Height(r), 24)) return FALSE;
  HDC idc = image.GetDC();
  ::BitBlt(idc, 0, 0, Width(r), Height(r), peer->m_hDC, 0, 0, SRCCOPY);
  image.ReleaseDC();
  return SUCCEEDED(image.Save(path.c_str())) ? TRUE : FALSE;
}

void CLockedMemDC::ReleaseLocked() {
  CSingleLock lock(&m_cs, TRUE);
  // The peer link stays, so SaveToFile can still write a separate peer that has its surface.
  m_dc.Release();
}

}  // namespace drastelle
