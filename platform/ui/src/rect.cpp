/*
 * Rectangle arithmetic on plain RECT values, with no shared state. Left and top belong to a
 * rectangle, right and bottom lie just outside it, and one without positive width and height
 * counts as empty. Null pointers give FALSE, except that IsRectEmpty calls a null rectangle empty.
 */
#include <algorithm>

#include "windef.h"

BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }

BOOL CopyRect(LPRECT dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}

BOOL IsRectEmpty(const RECT* r) {
  return (!r || r->right <= r->left || r->bottom <= r->top) ? TRUE : FALSE;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
  if (!a || !b) return FALSE;
  return (a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom)
             ? TRUE
             : FALSE;
}

BOOL PtInRect(const RECT* r, POINT pt) {
  if (!r) return FALSE;
  // {0,0,10,10} contains (0,0) and (9,9) but not (10,5).
  return (pt.x >= r->left && pt.x < r->right && pt.y >= r->top && pt.y < r->bottom) ? TRUE : FALSE;
}

BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}

BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}

BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // Built in a local first, so `dst` may be the same rectangle as `a` or `b`.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    SetRectEmpty(dst);
    return FALSE;
  }
  *dst = r;
  return TRUE;
}

BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // An empty rectangle is ignored, wherever it lies, so its coordinates do not stretch the result.
  if (IsRectEmpty(a)) {
    if (IsRectEmpty(b)) {
      SetRectEmpty(dst);
      return FALSE;
    }
    *dst = *b;
    return TRUE;
  }
  if (IsRectEmpty(b)) {
    *dst = *a;
    return TRUE;
  }
  *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
  return TRUE;
}

BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  RECT r = *a;
  RECT inter;
  if (IntersectRect(&inter, a, b)) {
    // Only a subtraction that leaves a rectangle changes it.
    if (inter.top == r.top && inter.bottom == r.bottom) {
      // {0,0,10,10} minus {6,0,20,10} overlaps in {6,0,10,10}, so the right edge moves to 6. A
      // band through the middle touches neither edge and leaves `a` whole.
      if (inter.left == r.left)
        r.left = inter.right;
      else if (inter.right == r.right)
        r.right = inter.left;
    } else if (inter.left == r.left && inter.right == r.right) {
      if (inter.top == r.top)
        r.top = inter.bottom;
      else if (inter.bottom == r.bottom)
        r.bottom = inter.top;
    }
  }
  *dst = r;
  return IsRectEmpty(&r) ? FALSE : TRUE;
}
