// The selection tracker: entries, conversions and the frames it draws.
#include <gtest/gtest.h>

#include "helpers.h"
#include "item_tracker.h"

namespace drastelle {
namespace {

using namespace testing;

// The colour in which the tests below look for the frame and the handles.
constexpr COLORREF kBlack = 0;

// A line keeps its start and end, as sorting the corners would lose its direction; the rectangle
// comes out with left 10. Only the rectangle is marked resizable, not the line or the pen stroke.
TEST(ItemTracker, EntriesKeepLinesAndNormaliseTheRest) {
  CItemTracker tracker;
  auto line = Item(kKindLine, {100, 100, 10, 10});
  auto rect = Item(kKindRectangle, {100, 100, 10, 10});
  auto pen = Pen(kKindPen, {{1, 1}, {5, 5}});
  tracker.AddToList(&tracker.m_selection, line.get(), 100, 100, 10, 10);
  tracker.AddToList(&tracker.m_selection, rect.get(), 100, 100, 10, 10);
  tracker.AddToList(&tracker.m_selection, pen.get(), 5, 5, 1, 1);
  ASSERT_EQ(tracker.GetCount(), 3);
  const RECT& l = tracker.m_selection[0].rect;
  EXPECT_EQ(l.left, 100);
  EXPECT_EQ(l.bottom, 10);
  EXPECT_EQ(tracker.m_selection[1].rect.left, 10);
  EXPECT_EQ(tracker.m_selection[0].resizable, 0);
  EXPECT_EQ(tracker.m_selection[1].resizable, 1);
  EXPECT_EQ(tracker.m_selection[2].resizable, 0);
  // Returns how many entries went. The items stay with their unique_ptrs; the tracker only points
  // to them.
  EXPECT_EQ(tracker.ClearSelection(), 3);
  EXPECT_EQ(tracker.GetCurrent(), nullptr);
}

TEST(ItemTracker, HandlesOnlyForResizableItemsInResizeMode) {
  auto rect = Item(kKindRectangle, {20, 20, 60, 50});
  auto line = Item(kKindLine, {20, 20, 60, 50});
  // Handles need both a resizable item and resize mode. A corner handle is 5 x 5 = 25 black
  // pixels, and the frame is drawn in all three cases.
  struct Case {
    CBaseItem* item;
    BOOL resizeMode;
    bool handles;
  } cases[] = {{rect.get(), TRUE, true}, {rect.get(), FALSE, false}, {line.get(), TRUE, false}};
  for (const Case& c : cases) {
    CItemTracker tracker;
    tracker.m_bResizeMode = c.resizeMode;
    tracker.AddToList(&tracker.m_selection, c.item, 20, 20, 60, 50);
    Surface s(100, 100);
    // A default transform changes nothing, so the pixels below sit at the entry's own coordinates.
    CViewTransform identity;
    EXPECT_EQ(tracker.DrawSelection(&s.dc, &identity), 1);
    EXPECT_GT(s.Count(kBlack, {20, 20, 60, 21}), 0);  // the dotted frame
    // The corner handle sits just outside the upper-left corner.
    EXPECT_EQ(s.Count(kBlack, {15, 15, 20, 20}), c.handles ? 25 : 0);
    EXPECT_EQ(tracker.GetCurrent(), &tracker.m_selection[0]);
  }
}

TEST(ItemTracker, ZeroRectangleIsSkipped) {
  auto rect = Item(kKindRectangle, {20, 20, 60, 50});
  CItemTracker tracker;
  tracker.AddToList(&tracker.m_selection, rect.get(), 0, 0, 0, 0);
  Surface s(30, 30);
  CViewTransform identity;
  // The entry still counts in the result although nothing is drawn: all 30 * 30 = 900 pixels stay
  // white.
  EXPECT_EQ(tracker.DrawSelection(&s.dc, &identity), 1);
  EXPECT_EQ(s.Count(kWhite, {0, 0, 30, 30}), 900);
}

// Zoomed, the document is 800 x 600, so the 1000 wide view has 200 to spare, 100 on each side.
// Left 120 becomes (120 - 100) / 2 + 4 = 14; the top has no such margin, and 40 becomes 40 / 2 + 6
// = 26.
TEST(ItemTracker, SelectionGoesToTheViewAndBack) {
  CViewTransform t;
  t.m_rcDoc = {0, 0, 400, 300};
  t.m_rcView = {0, 0, 1000, 700};
  t.m_fZoom = 2.0f;
  t.m_nScrollX = 4, t.m_nScrollY = 6;
  // The entries take the rectangles passed to AddToList; the empty ones of the items play no part.
  auto a = Item(kKindEllipse, {0, 0, 0, 0});
  auto b = Item(kKindLine, {0, 0, 0, 0});
  CItemTracker tracker;
  tracker.AddToList(&tracker.m_selection, a.get(), 120, 40, 320, 240);
  tracker.AddToList(&tracker.m_selection, b.get(), 320, 240, 120, 40);
  CSelectList view;
  EXPECT_EQ(tracker.CopySelectionTo(&view, &t), 2);
  // Left of the zoomed document (100) off, halved, scrolled.
  EXPECT_EQ(view[0].rect.left, 14);
  EXPECT_EQ(view[0].rect.top, 26);
  EXPECT_EQ(view[0].rect.right, 114);
  EXPECT_EQ(view[0].rect.bottom, 126);

  CItemTracker other;
  // The steps run backwards here: (114 - 4) * 2 + 100 = 320. The line keeps its direction, and the
  // last entry added becomes current and sets m_rect.
  EXPECT_EQ(other.AddSelection(&view, &t), 2);
  ASSERT_EQ(other.GetCount(), 2);
  EXPECT_EQ(other.m_selection[1].rect.left, 320);
  EXPECT_EQ(other.m_selection[1].rect.bottom, 40);
  EXPECT_EQ(other.GetCurrent(), &other.m_selection[1]);
  EXPECT_EQ(other.m_rect.left, 320);
}

TEST(ItemTracker, RemoveFindsTheItemById) {
  auto a = Item(kKindLine, {0, 0, 5, 5});
  auto b = Item(kKindLine, {0, 0, 5, 5});
  auto stranger = Item(kKindLine, {0, 0, 5, 5});
  b->m_record.ids[0] = 2;
  stranger->m_record.ids[0] = 99;
  CItemTracker tracker;
  tracker.AddToList(&tracker.m_selection, a.get(), 0, 0, 5, 5);
  tracker.AddToList(&tracker.m_selection, b.get(), 0, 0, 5, 5);
  CSelectList one;
  tracker.AddToList(&one, stranger.get(), 0, 0, 5, 5);
  // The result is the number of entries left, so an item that is not selected leaves 2.
  EXPECT_EQ(tracker.RemoveFromSelection(&one), 2);
  EXPECT_EQ(tracker.GetCount(), 2);
  one[0].item = b.get();
  EXPECT_EQ(tracker.RemoveFromSelection(&one), 1);
  EXPECT_EQ(tracker.GetCount(), 1);
  EXPECT_EQ(tracker.m_selection[0].item, a.get());
}

}  // namespace
}  // namespace drastelle
