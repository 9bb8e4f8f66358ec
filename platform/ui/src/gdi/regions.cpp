// Regions on device contexts: clip regions and region fills. The regions
// themselves belong to the window layer's table (region.h).
#include "gdi/gdi_core.h"
#include "region.h"

using namespace winui::gdi;
using winui::Region;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Rebuilds a Region by OR-ing in one rectangle at a time, so the result comes out of
// Region::Combine instead of being a raw copy of the list. An empty list gives an empty region.
Region FromList(const RectList& list) {
  Region r;
  for (const RECT& rc : list) r = Region::Combine(r, Region::FromRect(rc), RGN_OR);
  return r;
}

// No clip and an empty clip are opposites. Without a clip nothing is cut off, which reports as
// SIMPLEREGION; an empty list lets nothing through and reports as NULLREGION.
int Complexity(const std::optional<RectList>& clip) {
  if (!clip || clip->empty()) return clip ? NULLREGION : SIMPLEREGION;
  return clip->size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The pixels of `r` within w and h of its edge (a 4-neighbour erosion).
Region Frame(const Region& r, int w, int h) {
  // A pixel stays in `inner` if the pixels w to its left and right and h above and below it are in
  // `r` too. For the square (0,0)-(10,10) with w = h = 1 that leaves (1,1)-(9,9), and the final
  // RGN_DIFF gives the one-pixel ring.
  Region inner = r;
  const POINT shifts[] = {{w, 0}, {-w, 0}, {0, h}, {0, -h}};
  for (POINT s : shifts) {
    Region moved = r;
    moved.Offset(s.x, s.y);
    inner = Region::Combine(inner, moved, RGN_AND);
  }
  return Region::Combine(r, inner, RGN_DIFF);
}

}  // namespace

int ExtSelectClipRgn(HDC h, HRGN rgn, int mode) {
  Region given;
  bool has = rgn && winui::GetRegion(rgn, &given);
  if (rgn && !has) return ERROR;
  // A null region has a meaning for RGN_COPY alone, where it removes the clip.
  if (!has && mode != RGN_COPY) return ERROR;
  if (mode < RGN_AND || mode > RGN_COPY) return ERROR;
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc) return ERROR;
  if (!has) {
    dc->st.clip.reset();
    return SIMPLEREGION;
  }
  // Region coordinates are device units from the DC's own corner.
  given.Offset(dc->outsideOrigin.x, dc->outsideOrigin.y);
  Region current;
  if (mode != RGN_COPY) {
    if (dc->st.clip) {
      current = FromList(*dc->st.clip);
    } else {
      // Combining needs a region to start from, and a DC without a clip counts as its whole
      // surface. The Target is made just to learn that size.
      Target t(dc, false, &kNoPixels);
      current = Region::FromRect(RECT{0, 0, t.width(), t.height()});
    }
  }
  Region result = mode == RGN_COPY ? given : Region::Combine(current, given, mode);
  dc->st.clip = result.rects;
  return Complexity(dc->st.clip);
}

int SelectClipRgn(HDC h, HRGN rgn) { return ExtSelectClipRgn(h, rgn, RGN_COPY); }

// Returns 1 with the clip copied into `rgn`, 0 when the DC has no clip (`rgn` is then left alone),
// and -1 on error. The offset undoes the one ExtSelectClipRgn added.
int GetClipRgn(HDC h, HRGN rgn) {
  Guard g(Lock());
  DC* dc = GetDCObj(h);
  if (!dc || !winui::IsRegionHandle(rgn)) return -1;
  if (!dc->st.clip) return 0;
  Region r = FromList(*dc->st.clip);
  r.Offset(-dc->outsideOrigin.x, -dc->outsideOrigin.y);
  return winui::SetRegion(rgn, r) ? 1 : -1;
}

BOOL FillRgn(HDC h, HRGN rgn, HBRUSH brush) {
  Region r;
  if (!winui::GetRegion(rgn, &r)) return FALSE;
  Guard g(Lock());
  // The first rectangle that fails ends the fill, and those before it stay painted.
  for (const RECT& rc : r.rects)
    if (!FillRect(h, &rc, brush)) return FALSE;
  return TRUE;
}

BOOL PaintRgn(HDC h, HRGN rgn) {
  Guard g(Lock());
  HBRUSH brush = static_cast<HBRUSH>(GetCurrentObject(h, OBJ_BRUSH));
  // FillRgn takes the same lock again, which works because the mutex is recursive.
  return brush && FillRgn(h, rgn, brush);
}

BOOL FrameRgn(HDC h, HRGN rgn, HBRUSH brush, int w, int hgt) {
  Region r;
  if (w <= 0 || hgt <= 0 || !winui::GetRegion(rgn, &r)) return FALSE;
  Guard g(Lock());
  for (const RECT& rc : Frame(r, w, hgt).rects)
    if (!FillRect(h, &rc, brush)) return FALSE;
  return TRUE;
}

BOOL InvertRgn(HDC h, HRGN rgn) {
  Region r;
  if (!winui::GetRegion(rgn, &r)) return FALSE;
  Guard g(Lock());
  // This relies on the region's rectangles not overlapping: a pixel covered twice would be
  // inverted back to its old value.
  for (const RECT& rc : r.rects)
    if (!InvertRect(h, &rc)) return FALSE;
  return TRUE;
}
