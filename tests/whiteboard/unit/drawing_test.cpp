// Items drawn on small surfaces, checked pixel by pixel. DrawBody draws at the
// stored size whatever the surface; Draw chooses between it and DrawScaled.
#include <gtest/gtest.h>

#include "helpers.h"
#include "winui/test.h"

namespace drastelle {
namespace {

using namespace testing;

TEST(ItemDrawing, LinesFollowThePixelRules) {
  Surface s(20, 10);
  Item(kKindLine, {2, 3, 8, 3})->DrawBody(&s.dc);
  EXPECT_EQ(s.Count(kRed, {0, 0, 20, 10}), 6);  // 2..7: the end point stays out
  EXPECT_EQ(s.At(2, 3), kRed);
  EXPECT_EQ(s.At(8, 3), kWhite);
}

TEST(ItemDrawing, RectangleOutlineIgnoresCornerOrder) {
  Surface a(40, 40), b(40, 40);
  Item(kKindRectangle, {5, 6, 30, 25})->DrawBody(&a.dc);
  Item(kKindRectangle, {30, 25, 5, 6})->DrawBody(&b.dc);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(a.At(x, y), b.At(x, y)) << x << "," << y;
  EXPECT_EQ(a.At(5, 6), kRed);
  EXPECT_EQ(a.At(30, 25), kRed);
  EXPECT_EQ(a.At(17, 15), kWhite);  // not filled

  RECT bound;
  Item(kKindRectangle, {30, 25, 5, 6})->GetBoundRect(&bound);
  EXPECT_EQ(bound.left, 0);
  EXPECT_EQ(bound.top, 1);
  EXPECT_EQ(bound.right, 35);
  EXPECT_EQ(bound.bottom, 30);
}

TEST(ItemDrawing, EllipseIsAWholeUnfilledOutline) {
  Surface s(40, 40);
  Item(kKindEllipse, {4, 4, 36, 30})->DrawBody(&s.dc);
  EXPECT_EQ(s.At(20, 17), kWhite);
  EXPECT_GT(s.Count(kRed, {4, 4, 36, 8}), 0);    // top
  EXPECT_GT(s.Count(kRed, {4, 26, 36, 30}), 0);  // bottom
  EXPECT_GT(s.Count(kRed, {4, 4, 8, 30}), 0);    // left, where the arc starts and ends
  EXPECT_GT(s.Count(kRed, {32, 4, 36, 30}), 0);  // right
}

TEST(ItemDrawing, PenScalesOnlyWhenBothSidesDiffer) {
  auto pen = Pen(kKindPen, {{100, 100}, {300, 100}, {300, 200}}, kRed, 3);
  // Same width as stored: unscaled even though the heights differ.
  Surface same(800, 450);
  pen->Draw(&same.dc);
  EXPECT_EQ(same.At(200, 100), kRed);
  EXPECT_EQ(same.At(300, 150), kRed);
  // Half the size: everything at half coordinates.
  Surface half(400, 300);
  pen->Draw(&half.dc);
  EXPECT_EQ(half.At(100, 50), kRed);
  EXPECT_EQ(half.At(150, 75), kRed);
  EXPECT_EQ(half.At(200, 100), kWhite);
  EXPECT_EQ(half.Count(kRed, {0, 0, 40, 300}), 0);
}

TEST(ItemDrawing, ZeroStoredSizeDrawsUnscaled) {
  auto pen = Pen(kKindPen, {{10, 10}, {30, 10}}, kRed, 1);
  pen->m_record.width = 0;
  Surface s(400, 300);
  pen->Draw(&s.dc);
  EXPECT_EQ(s.At(20, 10), kRed);
  EXPECT_TRUE(pen->HitTest(20, 10, 400, 300));
}

TEST(ItemDrawing, HighlighterMasksTheBackground) {
  const COLORREF yellow = RGB(255, 255, 0), magenta = RGB(255, 0, 255);
  auto pen = Pen(kKindAlphaPen, {{2, 5}, {30, 5}}, magenta, 1);
  Surface s(800, 20, yellow);
  pen->Draw(&s.dc);
  EXPECT_EQ(s.At(10, 5), kRed);  // yellow AND magenta
  EXPECT_EQ(s.At(10, 6), yellow);
  // Scaled, it is drawn straight on the target with the same mix.
  Surface half(400, 300, yellow);
  pen->Draw(&half.dc);
  EXPECT_EQ(half.At(10, 2), kRed);
  EXPECT_EQ(half.At(20, 5), yellow);
}

TEST(ItemDrawing, ArrowTrimsItsTailAndDrawsTheHead) {
  auto arrow = Pen(kKindArrow, {{10, 20}, {60, 20}, {105, 20}, {110, 20}}, kRed, 1);
  Surface s(120, 40);
  arrow->DrawBody(&s.dc);
  auto* pen = static_cast<CItemPen*>(arrow.get());
  ASSERT_EQ(pen->m_pen.count, 3);
  EXPECT_EQ(pen->m_pen.points[2].x, 110);
  // The wings: 15 back from the tip, turned by the head's constants, truncated:
  // (95.5, 16.1) and (95.5, 23.9) become (95, 16) and (95, 23).
  EXPECT_EQ(s.At(95, 16), kRed);
  EXPECT_EQ(s.At(95, 23), kRed);
  EXPECT_EQ(s.At(95, 15), kWhite);
  EXPECT_EQ(s.At(95, 24), kWhite);
  EXPECT_EQ(s.At(100, 20), kRed);  // filled
  EXPECT_EQ(s.At(90, 17), kWhite);

  Surface none(20, 20);
  Pen(kKindArrow, {{5, 5}})->DrawBody(&none.dc);
  EXPECT_EQ(none.Count(kRed, {0, 0, 20, 20}), 0);
}

TEST(ItemDrawing, ArrowHeadFromTheOrigin) {
  // Toward zero: the wings of an arrow from 0,0 to 100,0 are at about (85, -3) and (85, 3).
  Surface s(120, 20);
  auto arrow = Pen(kKindArrow, {{0, 10}, {100, 10}}, kRed, 1);
  arrow->DrawBody(&s.dc);
  EXPECT_EQ(s.At(85, 6), kRed);
  EXPECT_EQ(s.At(85, 13), kRed);
}

class TextDrawing : public ::testing::Test {
 protected:
  void SetUp() override { test::UseFixedFont({6, 12, 10}); }
  void TearDown() override { test::UseFixedFont({}); }
};

TEST_F(TextDrawing, KeyColourNeverReachesTheTarget) {
  Surface s(60, 60, RGB(0, 128, 0));
  Text(u"ab", {10, 10, 40, 40})->DrawBody(&s.dc);
  EXPECT_GT(s.Count(kBlue, {10, 10, 40, 40}), 0);
  EXPECT_EQ(s.Count(kBlue, {0, 0, 60, 10}), 0);
  EXPECT_EQ(s.Count(0xFFFFFF - kBlue, {0, 0, 60, 60}), 0);
  EXPECT_EQ(s.At(38, 38), RGB(0, 128, 0));
}

TEST_F(TextDrawing, RotationsTurnTheText) {
  // The glyphs start in the upper-left corner; each turn carries them to another one.
  struct Case {
    int rotation;
    RECT corner;
  } cases[] = {
      {1, {10, 10, 20, 20}}, {2, {30, 10, 40, 20}}, {3, {30, 30, 40, 40}}, {4, {10, 30, 20, 40}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    Surface s(60, 60);
    Text(u"a", {10, 10, 40, 40}, kBlue, c.rotation)->DrawBody(&s.dc);
    EXPECT_GT(s.Count(kBlue, c.corner), 0);
    EXPECT_EQ(s.Count(kBlue, {10, 10, 40, 40}), s.Count(kBlue, c.corner));
  }
}

TEST(ItemHitTest, PointIsBroughtToTheStoredSize) {
  auto line = Item(kKindLine, {20, 20, 30, 30});  // stored at 800 x 600, bound 15..35
  struct Case {
    int x, y, w, h;
    bool hit;
  } cases[] = {
      {50, 50, 1600, 1200, true},                           // tests 25,25
      {50, 50, 1600, 600, false},                           // heights agree: tested as it is
      {50, 50, 800, 1200, false},                           // widths agree
      {14, 20, 800, 600, false},                            // just outside the grown rectangle
      {15, 20, 800, 600, true},     {50, 50, 0, 0, false},  // no surface size: as it is
      {2000000000, 0, 1, 1, false},                         // scaled far out of range
  };
  for (const Case& c : cases)
    EXPECT_EQ(bool(line->HitTest(c.x, c.y, c.w, c.h)), c.hit) << c.x << "," << c.w << "x" << c.h;
}

TEST(ItemTransform, ViewToDocConvertsCornersAndPoints) {
  CViewTransform t;
  t.m_rcDoc = {0, 0, 400, 300};
  t.m_rcView = {0, 0, 1000, 500};
  t.m_fZoom = 2.0f;
  auto line = Item(kKindLine, {300, 100, 500, 300});
  line->ViewToDoc(&t);
  EXPECT_EQ(line->m_record.rect.left, 100);
  EXPECT_EQ(line->m_record.rect.top, 50);
  EXPECT_EQ(line->m_record.rect.right, 200);
  EXPECT_EQ(line->m_record.rect.bottom, 150);

  auto pen = Pen(kKindPen, {{300, 100}, {500, 300}});
  pen->ViewToDoc(&t);
  EXPECT_EQ(static_cast<CItemPen*>(pen.get())->m_pen.points[1].x, 200);

  // A text box keeps its size: only its corner goes to the document.
  auto text = Text(u"x", {300, 100, 340, 120});
  text->ViewToDoc(&t);
  EXPECT_EQ(text->m_record.rect.left, 100);
  EXPECT_EQ(text->m_record.rect.top, 50);
  EXPECT_EQ(text->m_record.rect.right, 140);
  EXPECT_EQ(text->m_record.rect.bottom, 70);
}

TEST(ItemTransform, MovingAPenMovesItsPoints) {
  auto pen = Pen(kKindPen, {{10, 10}, {20, 30}});
  pen->SetItemRect(110, 60, 120, 80);
  auto* p = static_cast<CItemPen*>(pen.get());
  EXPECT_EQ(p->m_pen.points[0].x, 110);
  EXPECT_EQ(p->m_pen.points[1].y, 80);
}

}  // namespace
}  // namespace drastelle
