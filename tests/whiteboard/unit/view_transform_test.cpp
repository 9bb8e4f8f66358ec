#include "view_transform.h"

#include <gtest/gtest.h>

namespace drastelle {
namespace {

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

CViewTransform Make(int rotate, RECT doc, RECT view = {0, 0, 0, 0}, float zoom = 1.0f) {
  CViewTransform t;
  t.m_nRotate = rotate, t.m_rcDoc = doc, t.m_rcView = view, t.m_fZoom = zoom;
  return t;
}

TEST(ViewTransform, DefaultValueChangesNothing) {
  CViewTransform t;
  POINT p = t.ViewPointToDoc(37, -12);
  EXPECT_EQ(p.x, 37);
  EXPECT_EQ(p.y, -12);
  RECT r{3, 4, 50, 60};
  EXPECT_TRUE(Same(t.RotateRect(3, 4, 50, 60), r));
  EXPECT_TRUE(Same(t.UnrotateRect(3, 4, 50, 60), r));
}

TEST(ViewTransform, RotationTable) {
  const RECT doc{0, 0, 800, 600};
  struct Case {
    int rotate;
    RECT rotated;  // of 10,20,110,70
    POINT point;   // of view point 10,20
  } cases[] = {
      {1, {10, 20, 110, 70}, {10, 20}},      {2, {730, 10, 780, 110}, {780, 10}},
      {3, {690, 530, 790, 580}, {790, 580}}, {4, {20, 490, 70, 590}, {20, 590}},
      {7, {10, 20, 110, 70}, {10, 20}},  // unknown modes act as none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate);
    CViewTransform t = Make(c.rotate, doc);
    RECT r = t.RotateRect(10, 20, 110, 70);
    EXPECT_TRUE(Same(r, c.rotated)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    EXPECT_TRUE(Same(t.UnrotateRect(r.left, r.top, r.right, r.bottom), RECT{10, 20, 110, 70}));
    POINT p = t.ViewPointToDoc(10, 20);
    EXPECT_EQ(p.x, c.point.x);
    EXPECT_EQ(p.y, c.point.y);
  }
  EXPECT_TRUE(Same(Make(3, doc).RotateRect(0, 0, 100, 50), RECT{700, 550, 800, 600}));
}

TEST(ViewTransform, ZoomAndSlack) {
  // Zoomed document 800 wide in a 1000 view: 200 of slack, half on each side.
  CViewTransform t = Make(1, {0, 0, 400, 300}, {0, 0, 1000, 500}, 2.0f);
  POINT p = t.ViewPointToDoc(300, 100);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 50);
  EXPECT_TRUE(Same(t.DocRectInView(), RECT{100, 0, 900, 600}));
  EXPECT_TRUE(Same(t.VisibleDocRect(), RECT{100, 0, 900, 600}));

  // A slack of exactly 1 shifts nothing.
  CViewTransform one = Make(1, {0, 0, 400, 300}, {0, 0, 401, 300});
  EXPECT_EQ(one.ViewPointToDoc(50, 5).x, 50);
  EXPECT_EQ(one.DocRectInView().left, 0);
  EXPECT_EQ(one.DocRectInView().right, 402);

  // A document wider than the view: negative slack widens the rectangle.
  CViewTransform wide = Make(1, {0, 0, 1000, 300}, {0, 0, 800, 300});
  EXPECT_TRUE(Same(wide.DocRectInView(), RECT{0, 0, 1000, 300}));
  EXPECT_TRUE(Same(wide.VisibleDocRect(), RECT{0, 0, 800, 300}));

  // Scroll is added after the zoom; quarter turns swap the scroll window's sides.
  CViewTransform s = Make(2, {0, 0, 400, 300}, {0, 0, 300, 400});
  s.m_nScrollX = 7, s.m_nScrollY = 9;
  EXPECT_TRUE(Same(s.ScrollWindowRect(), RECT{7, 9, 307, 409}));
  p = s.ViewPointToDoc(0, 0);
  EXPECT_EQ(p.x, 400 - 9);
  EXPECT_EQ(p.y, 7);
}

}  // namespace
}  // namespace drastelle
