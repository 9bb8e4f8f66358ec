#include <gtest/gtest.h>

#include "atltypes.h"

TEST(Rect, IntersectUnionSubtractAndHit) {
  CRect a(0, 0, 10, 10), b(5, 5, 20, 20);
  EXPECT_EQ(a & b, CRect(5, 5, 10, 10));
  EXPECT_EQ(a | b, CRect(0, 0, 20, 20));
  EXPECT_TRUE((a & CRect(10, 0, 20, 10)).IsRectEmpty());  // edges touch: no overlap
  EXPECT_TRUE(a.PtInRect(CPoint(9, 9)));
  EXPECT_FALSE(a.PtInRect(CPoint(10, 5)));  // right edge excluded
  CRect s;
  s.SubtractRect(&a, CRect(5, 0, 10, 10));
  EXPECT_EQ(s, CRect(0, 0, 5, 10));
  s.SubtractRect(&a, CRect(2, 2, 4, 4));  // a hole leaves the rectangle whole
  EXPECT_EQ(s, a);
  CRect m(1, 2, 4, 6);
  m.MoveToXY(10, 20);
  EXPECT_EQ(m, CRect(10, 20, 13, 24));
  EXPECT_EQ(CPoint(MAKELPARAM(-3, 7)), CPoint(-3, 7));
}
