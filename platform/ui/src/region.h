#pragma once
// The region object behind HRGN: y-banded disjoint rectangles, each band's
// rectangles sorted by x and not touching. Kept in its own table so the GDI
// object table can adopt region handles as they are.
#include <vector>

#include "winrgn.h"

namespace winui {

struct Region {
  std::vector<RECT> rects;

  bool Contains(int x, int y) const;
  RECT Box() const;
  int Complexity() const;
  void Offset(int dx, int dy);
  static Region FromRect(const RECT& r);
  static Region Combine(const Region& a, const Region& b, int mode);
  // The x spans of row y, in order (for masks).
  void RowSpans(int y, std::vector<std::pair<int, int>>* spans) const;
};

// Handle table access (thread-safe). Get returns a copy; null handle -> false.
bool GetRegion(HRGN h, Region* out);
bool SetRegion(HRGN h, const Region& r);
HRGN NewRegion(Region r);
// Frees the region behind h (DeleteObject of the GDI layer calls this).
WINUI_API bool DeleteRegion(HRGN h);
WINUI_API bool IsRegionHandle(HRGN h);
// Regions alive now (counted with the drawing layer's objects).
size_t RegionCount();

}  // namespace winui
