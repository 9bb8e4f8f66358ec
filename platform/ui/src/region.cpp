/*
 * Does set arithmetic on pixel areas and exposes it through the HRGN functions. Combine cuts two
 * areas into horizontal bands, CombineSpans works out each band along x, and FromBands joins equal
 * bands back together. The handles lead into one process-wide table guarded by one mutex. The HRGN
 * functions that change or query an area copy it out with GetRegion, compute on the copy without
 * the lock, and store a result with SetRegion, so a change to a copy shows only once it is stored.
 */
#include "region.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "wm_internal.h"

namespace winui {
namespace {

// std::mutex is not recursive, so a function that holds this lock must not call another one that
// takes it.
std::mutex& RegionMutex() {
  static std::mutex m;
  return m;
}
HandleTable<Region>& Regions() {
  static HandleTable<Region> t;
  return t;
}

using Spans = std::vector<std::pair<int, int>>;

bool Op(int mode, bool a, bool b) {
  switch (mode) {
    case RGN_AND:
      return a && b;
    case RGN_OR:
      return a || b;
    case RGN_XOR:
      return a != b;
    case RGN_DIFF:
      return a && !b;
    default:
      return a;
  }
}

// Combines two sorted span lists of one band.
Spans CombineSpans(const Spans& a, const Spans& b, int mode) {
  // Between two neighbouring cut points neither list has an edge, so testing the left end decides
  // the whole piece. With a = [0,10) and b = [5,15) the cuts are 0, 5, 10, 15: RGN_XOR keeps [0,5)
  // and [10,15), while RGN_OR keeps all three pieces and joins them into [0,15).
  std::vector<int> xs;
  for (auto& s : a) xs.insert(xs.end(), {s.first, s.second});
  for (auto& s : b) xs.insert(xs.end(), {s.first, s.second});
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  auto in = [](const Spans& s, int x) {
    for (auto& p : s)
      if (x >= p.first && x < p.second) return true;
    return false;
  };
  Spans out;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    if (!Op(mode, in(a, xs[i]), in(b, xs[i]))) continue;
    if (!out.empty() && out.back().second == xs[i])
      out.back().second = xs[i + 1];
    else
      out.push_back({xs[i], xs[i + 1]});
  }
  return out;
}

// Builds a banded region from rows of spans [y0, y1) -> spans, merging equal
// neighbouring bands.
Region FromBands(const std::vector<std::pair<std::pair<int, int>, Spans>>& bands) {
  Region r;
  // prevStart and prevCount mark the rectangles written for the last band. They stay put while
  // bands merge, so a third equal band stretches the same rectangles again.
  size_t prevStart = 0, prevCount = 0;
  int prevBottom = INT32_MIN;
  const Spans* prevSpans = nullptr;
  for (auto& band : bands) {
    const Spans& sp = band.second;
    if (sp.empty()) {
      prevSpans = nullptr;
      continue;
    }
    // Both conditions are needed: bands with equal spans but a gap between them must stay apart.
    // Bands [0,5) and [5,9), each with span [0,10), become one rectangle with top 0 and bottom 9.
    if (prevSpans && prevBottom == band.first.first && *prevSpans == sp) {
      for (size_t i = prevStart; i < prevStart + prevCount; ++i)
        r.rects[i].bottom = band.first.second;
    } else {
      prevStart = r.rects.size();
      prevCount = sp.size();
      for (auto& s : sp)
        r.rects.push_back({s.first, band.first.first, s.second, band.first.second});
    }
    prevBottom = band.first.second;
    prevSpans = &sp;
  }
  return r;
}

}  // namespace

bool Region::Contains(int x, int y) const {
  for (const RECT& rc : rects)
    if (x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom) return true;
  return false;
}

RECT Region::Box() const {
  if (rects.empty()) return RECT{0, 0, 0, 0};
  // Starts from a real rectangle, since starting from zeros would pull the box of a distant region
  // to the origin.
  RECT b = rects[0];
  for (const RECT& rc : rects) {
    b.left = std::min(b.left, rc.left);
    b.top = std::min(b.top, rc.top);
    b.right = std::max(b.right, rc.right);
    b.bottom = std::max(b.bottom, rc.bottom);
  }
  return b;
}

// Counts rectangles, so a plain rectangle reports SIMPLEREGION only because FromBands and
// RoundRect merge equal rows.
int Region::Complexity() const {
  return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

void Region::Offset(int dx, int dy) {
  for (RECT& rc : rects) OffsetRect(&rc, dx, dy);
}

Region Region::FromRect(const RECT& r) {
  Region g;
  // A rectangle without area is never stored; it gives an empty region instead.
  if (r.right > r.left && r.bottom > r.top) g.rects.push_back(r);
  return g;
}

void Region::RowSpans(int y, std::vector<std::pair<int, int>>* spans) const {
  spans->clear();
  for (const RECT& rc : rects)
    if (y >= rc.top && y < rc.bottom) spans->push_back({rc.left, rc.right});
}

// The rows between two neighbouring y edges all look alike, so the row at ys[i] stands for its
// whole band. Heights 0..10 and 5..15 give the bands [0,5), [5,10) and [10,15). Bands left without
// spans are dropped by FromBands, and two empty inputs give no bands at all.
Region Region::Combine(const Region& a, const Region& b, int mode) {
  std::vector<int> ys;
  for (auto* g : {&a, &b})
    for (const RECT& rc : g->rects) ys.insert(ys.end(), {rc.top, rc.bottom});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<std::pair<std::pair<int, int>, Spans>> bands;
  Spans sa, sb;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    a.RowSpans(ys[i], &sa);
    b.RowSpans(ys[i], &sb);
    bands.push_back({{ys[i], ys[i + 1]}, CombineSpans(sa, sb, mode)});
  }
  return FromBands(bands);
}

// The copy is made under the lock; on an unknown handle out is left as it was.
bool GetRegion(HRGN h, Region* out) {
  std::lock_guard<std::mutex> lk(RegionMutex());
  Region* r = Regions().Get(reinterpret_cast<uintptr_t>(h));
  if (!r) return false;
  *out = *r;
  return true;
}

bool SetRegion(HRGN h, const Region& g) {
  std::lock_guard<std::mutex> lk(RegionMutex());
  Region* r = Regions().Get(reinterpret_cast<uintptr_t>(h));
  if (!r) return false;
  *r = g;
  return true;
}

HRGN NewRegion(Region r) {
  std::lock_guard<std::mutex> lk(RegionMutex());
  return reinterpret_cast<HRGN>(Regions().Add(std::make_unique<Region>(std::move(r))));
}

bool DeleteRegion(HRGN h) {
  std::lock_guard<std::mutex> lk(RegionMutex());
  return Regions().Remove(reinterpret_cast<uintptr_t>(h)) != nullptr;
}

size_t RegionCount() {
  std::lock_guard<std::mutex> lk(RegionMutex());
  size_t n = 0;
  Regions().ForEach([&n](const Region*) { ++n; });
  return n;
}

bool IsRegionHandle(HRGN h) {
  std::lock_guard<std::mutex> lk(RegionMutex());
  return Regions().Get(reinterpret_cast<uintptr_t>(h)) != nullptr;
}

}  // namespace winui

using winui::Region;

HRGN CreateRectRgn(int l, int t, int r, int b) {
  // Corners may come in any order; the edges are sorted because FromRect would turn a reversed
  // rectangle into an empty region.
  RECT rc{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
  return winui::NewRegion(Region::FromRect(rc));
}

HRGN CreateRectRgnIndirect(const RECT* r) {
  return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}

// Rows of an ellipse-cornered rectangle: each row's inset from the side comes
// from the corner ellipse's width at that row's centre.
static Region RoundRect(int l, int t, int r, int b, int ew, int eh) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  int w = r - l, h = b - t;
  // ew and eh are full ellipse axes, cut to the rectangle's size so that opposite corners cannot
  // overlap. At full size no straight side is left, which is how CreateEllipticRgn gets its
  // ellipse.
  ew = std::min(std::abs(ew), w);
  eh = std::min(std::abs(eh), h);
  std::vector<std::pair<std::pair<int, int>, std::vector<std::pair<int, int>>>> bands;
  double rx = ew / 2.0, ry = eh / 2.0;
  for (int y = 0; y < h; ++y) {
    int inset = 0;
    if (ry > 0 && rx > 0) {
      // Stays negative for rows between the corners, which keep inset 0. For a 4 by 4 ellipse, row
      // 0 has cy = 1.5 and half about 1.32, so the inset rounds to 1 and the row covers [1,3); row
      // 1 has cy = 0.5 and inset 0.
      double cy = -1;
      if (y < ry)
        cy = ry - (y + 0.5);
      else if (y >= h - ry)
        cy = (y + 0.5) - (h - ry);
      if (cy > 0) {
        double f = 1.0 - (cy * cy) / (ry * ry);
        double half = f > 0 ? rx * std::sqrt(f) : 0;
        inset = static_cast<int>(std::lround(rx - half));
      }
    }
    // Insets that meet leave no pixels, and a rectangle of zero or negative width must not get in.
    if (w - 2 * inset <= 0) continue;
    bands.push_back({{t + y, t + y + 1}, {{l + inset, r - inset}}});
  }
  Region g;
  // merge equal rows
  for (auto& band : bands) {
    auto& s = band.second[0];
    if (!g.rects.empty() && g.rects.back().bottom == band.first.first &&
        g.rects.back().left == s.first && g.rects.back().right == s.second)
      g.rects.back().bottom = band.first.second;
    else
      g.rects.push_back({s.first, band.first.first, s.second, band.first.second});
  }
  return g;
}

HRGN CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
  return winui::NewRegion(RoundRect(l, t, r, b, w, h));
}

HRGN CreateEllipticRgn(int l, int t, int r, int b) {
  return winui::NewRegion(RoundRect(l, t, r, b, std::abs(r - l), std::abs(b - t)));
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  Region ra, rb;
  // Both sources are copied before dst is written, so dst may be one of them. RGN_COPY never looks
  // at b, and dst must already be a live handle.
  if (!winui::GetRegion(a, &ra)) return ERROR;
  if (mode != RGN_COPY && !winui::GetRegion(b, &rb)) return ERROR;
  if (mode < RGN_AND || mode > RGN_COPY) return ERROR;
  Region out = mode == RGN_COPY ? ra : Region::Combine(ra, rb, mode);
  int c = out.Complexity();
  return winui::SetRegion(dst, out) ? c : ERROR;
}

BOOL PtInRegion(HRGN h, int x, int y) {
  Region r;
  return winui::GetRegion(h, &r) && r.Contains(x, y);
}

BOOL RectInRegion(HRGN h, const RECT* rc) {
  Region r;
  if (!rc || !winui::GetRegion(h, &r)) return FALSE;
  RECT tmp;
  for (const RECT& p : r.rects)
    if (IntersectRect(&tmp, &p, rc)) return TRUE;
  return FALSE;
}

int GetRgnBox(HRGN h, LPRECT out) {
  Region r;
  if (!out || !winui::GetRegion(h, &r)) return ERROR;
  *out = r.Box();
  return r.Complexity();
}

int OffsetRgn(HRGN h, int dx, int dy) {
  Region r;
  if (!winui::GetRegion(h, &r)) return ERROR;
  r.Offset(dx, dy);
  winui::SetRegion(h, r);
  return r.Complexity();
}

BOOL EqualRgn(HRGN a, HRGN b) {
  Region ra, rb;
  if (!winui::GetRegion(a, &ra) || !winui::GetRegion(b, &rb)) return FALSE;
  // Nothing is left of the XOR exactly when both cover the same points, so two empty regions are
  // equal.
  return Region::Combine(ra, rb, RGN_XOR).rects.empty();
}

BOOL SetRectRgn(HRGN h, int l, int t, int r, int b) {
  RECT rc{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
  return winui::SetRegion(h, Region::FromRect(rc));
}
