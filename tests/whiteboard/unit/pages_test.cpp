// The board's pages: which list an item joins, identity by owner and id,
// the item limit and hit tests through the stored size.
#include <gtest/gtest.h>

#include <cstring>

#include "board_pages.h"
#include "helpers.h"

namespace drastelle {
namespace {

using namespace testing;

// The caller owns the raw pointer until AddItem accepts it; after a refusal it must still free the
// item.
CBaseItem* NewItem(const char* owner, int id, RECT rect = {10, 10, 40, 40}) {
  auto item = Item(kKindRectangle, rect);
  std::strcpy(item->m_record.owner, owner);
  item->m_record.ids[0] = id;
  return item.release();
}

// Built from the same values as NewItem with its default rectangle, so it serves for ItemIdentical
// as well as for lookups by owner and id.
SITEM_DATA Key(const char* owner, int id) {
  SITEM_DATA r = Record(kKindRectangle, {10, 10, 40, 40});
  std::strcpy(r.owner, owner);
  r.ids[0] = id;
  return r;
}

struct PagesTest : ::testing::Test {
  PagesTest() {
    pages.SetOwnerName("gray", 4);
    pages.m_current = 0;
  }
  CBoardPages pages;
};

// Own items are told by owner name without regard to case, so "GRAY" counts as own on a board of
// "gray". Lookups and deletion compare the owner exactly and miss it under "gray".
TEST_F(PagesTest, OwnerCaseChoosesTheListButIdentityIsExact) {
  CBaseItem* upper = NewItem("GRAY", 1);
  EXPECT_TRUE(pages.IsOwnItem(upper));
  ASSERT_TRUE(pages.AddItem(0, upper));
  SITEM_DATA lower = Key("gray", 1);
  EXPECT_FALSE(pages.ItemExists(0, &lower));
  EXPECT_FALSE(pages.DeleteItem(0, &lower));
  SITEM_DATA exact = Key("GRAY", 1);
  EXPECT_TRUE(pages.ItemExists(0, &exact));
  EXPECT_TRUE(pages.DeleteItem(0, &exact));
  EXPECT_EQ(pages.ItemCount(0), 0);
  EXPECT_FALSE(pages.DeleteItem(0, nullptr));
}

TEST_F(PagesTest, ChecksLookAtTheNamedPage) {
  ASSERT_TRUE(pages.AddItem(2, NewItem("anna", 7)));
  SITEM_DATA key = Key("anna", 7);
  EXPECT_TRUE(pages.ItemExists(2, &key));
  EXPECT_FALSE(pages.ItemExists(0, &key));
  // More than owner and id is compared here: the same record passes, and a changed colour makes it
  // fail.
  EXPECT_TRUE(pages.ItemIdentical(2, &key));
  key.color = kBlue;
  EXPECT_FALSE(pages.ItemIdentical(2, &key));
}

TEST_F(PagesTest, PageIndexOutOfRangeIsRefused) {
  // One index below the range and one above it. The calls must refuse both, and ClearPage must
  // simply return.
  for (int page : {-1, 4}) {
    CBaseItem* item = NewItem("gray", 1);
    EXPECT_FALSE(pages.AddItem(page, item));
    delete item;
    SITEM_DATA key = Key("gray", 1);
    EXPECT_FALSE(pages.ItemExists(page, &key));
    EXPECT_FALSE(pages.DeleteItem(page, &key));
    EXPECT_FALSE(pages.DeleteItemsByIds(page, &key));
    pages.ClearPage(page);
  }
}

// Odd ids go in as "gray" and even ones as "anna", so the limit is reached by own and other items
// together. Deleting anna's item 0 makes room for the refused one.
TEST_F(PagesTest, TheItemLimitFreesOnDeletion) {
  for (int i = 0; i < kMaxPageItems; ++i)
    ASSERT_TRUE(pages.AddItem(0, NewItem(i % 2 ? "gray" : "anna", i)));
  std::unique_ptr<CBaseItem> refused(NewItem("gray", 999));
  EXPECT_FALSE(pages.AddItem(0, refused.get()));
  SITEM_DATA key = Key("anna", 0);
  ASSERT_TRUE(pages.DeleteItem(0, &key));
  EXPECT_TRUE(pages.AddItem(0, refused.release()));
}

TEST_F(PagesTest, DeleteByIdsMatchesOwnerAndId) {
  pages.AddItem(0, NewItem("gray", 5));
  pages.AddItem(0, NewItem("anna", 5));
  pages.AddItem(0, NewItem("anna", 6));
  // Key fills one id; the second needs idCount raised with it. Both of anna's items go, while
  // gray's 5 stays because the owner must match too.
  SITEM_DATA key = Key("anna", 5);
  key.ids[1] = 6;
  key.idCount = 2;
  EXPECT_TRUE(pages.DeleteItemsByIds(0, &key));
  EXPECT_EQ(pages.ItemCount(0), 1);
  EXPECT_FALSE(pages.DeleteItemsByIds(0, &key));
  SITEM_DATA own = Key("gray", 5);
  EXPECT_TRUE(pages.ItemExists(0, &own));
}

TEST_F(PagesTest, CollectIdsOwnFirstAndEmptyPage) {
  // Starts with one id, so an empty page has to reset the count to 0.
  SITEM_DATA out = Key("gray", 77);
  EXPECT_EQ(pages.CollectIds(&out), 0);
  EXPECT_EQ(out.idCount, 0);
  pages.AddItem(0, NewItem("anna", 1));
  pages.AddItem(0, NewItem("gray", 2));
  pages.AddItem(0, NewItem("gray", 3));
  // anna's item was added first, yet the own ids 2 and 3 lead, in the order they were added.
  ASSERT_EQ(pages.CollectIds(&out), 3);
  EXPECT_EQ(out.ids[0], 2);
  EXPECT_EQ(out.ids[1], 3);
  EXPECT_EQ(out.ids[2], 1);
  pages.ClearPage(0);
  EXPECT_EQ(pages.ItemCount(0), 0);
}

// The click at 50,50 in a 1600 x 1200 view is brought to the stored board size: for 800 x 600 it
// becomes 25,25 and hits. With 1600 x 900 the widths agree, so nothing is scaled and 50,50 misses.
TEST_F(PagesTest, HitTestScalesOnlyWhenBothSizesDiffer) {
  struct Case {
    int storedW, storedH;
    bool hit;
  } cases[] = {{800, 600, true}, {1600, 900, false}};
  // The item covers 20..30 (bound 15..35): (25, 25) is inside, (50, 50) is not.
  for (const Case& c : cases) {
    CBoardPages p;
    p.m_current = 0;
    CBaseItem* item = NewItem("gray", 1, {20, 20, 30, 30});
    item->m_record.width = c.storedW;
    item->m_record.height = c.storedH;
    p.AddItem(0, item);
    CItemTracker tracker;
    EXPECT_EQ(bool(p.HitTestSelect(&tracker, &tracker.m_selection, 50, 50, 1600, 1200)), c.hit)
        << c.storedW;
    EXPECT_EQ(tracker.GetCount(), c.hit ? 1 : 0);
  }
}

TEST_F(PagesTest, SelectionFollowsThePage) {
  pages.AddItem(0, NewItem("gray", 1, {30, 30, 10, 10}));
  pages.AddItem(0, NewItem("anna", 2));
  CItemTracker tracker;
  ASSERT_TRUE(pages.SelectById(&tracker, &tracker.m_selection, 1));
  ASSERT_TRUE(pages.SelectById(&tracker, &tracker.m_selection, 2));
  EXPECT_FALSE(pages.SelectById(&tracker, &tracker.m_selection, 3));
  SITEM_DATA key = Key("anna", 2);
  pages.DeleteItem(0, &key);
  // Only the item still on the page counts. Its entry takes the ordered rectangle, left 10 out of
  // {30, 30, 10, 10}, while the deleted item's entry stays in the list with its right edge at 0.
  EXPECT_EQ(pages.RefreshSelection(&tracker.m_selection), 1);
  EXPECT_EQ(tracker.m_selection[0].rect.left, 10);
  EXPECT_EQ(tracker.m_selection[1].rect.right, 0);
  EXPECT_EQ(pages.DeleteSelectedItems(&tracker.m_selection), 1);
  EXPECT_EQ(pages.ItemCount(0), 0);
}

}  // namespace
}  // namespace drastelle
