/*
 * Exercises the whiteboard tool object, CFunction, against an 800 x 600 window. Local strokes go
 * in through LButtonDown, MouseMove and LButtonUp; changes from other boards go in as serialised
 * records through ViewerDoSignal. Both end in the item lists of m_pages, which the tests read back
 * by count, id and rectangle. A stroke takes its kind, colour and next id from the shared
 * m_record, so a test sets that before it draws. Where repaints or notices matter, a Spy is placed
 * on the window and the message queue is drained before counting.
 */
#include <algorithm>
// The tool object on a real (headless) window: strokes made with the mouse,
// keys, saving, and the signal records every change of the lists runs as.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "board_function.h"
#include "helpers.h"
#include "winbase/clock.h"
#include "winui/test.h"

namespace drastelle {
namespace {

using namespace testing;

struct BoardTest : ::testing::Test {
  BoardTest() {
    test::Init();
    wnd.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 600),
                 nullptr, 0);
    fn = std::make_unique<CFunction>();
    fn->InitWorkspace(L"gray");
    fn->Attach(&wnd, 0, 0, 800, 600);
    // Drains what creating the window queued, so that a Spy placed later does not count the first
    // paint.
    test::RunUntilIdle();
  }
  ~BoardTest() override {
    // The tool object goes first, while the window it was attached to still exists.
    fn.reset();
    wnd.DestroyWindow();
  }

  int Count(int page = 0) { return fn->m_pages.ItemCount(page); }
  std::vector<CBaseItem*> Items() {
    std::vector<CBaseItem*> out;
    // The pointers are borrowed from the page: collect them again after anything that clears or
    // replaces items. The tests rely on the oldest item coming first.
    fn->m_pages.ForEachCurrent([&](CBaseItem* i) { out.push_back(i); });
    return out;
  }
  // Releases at the last move, or at the start point when there are no moves. A failed ASSERT in
  // here leaves Drag alone; the calling test carries on.
  void Drag(POINT from, const std::vector<POINT>& moves, UINT upFlags = 0) {
    ASSERT_EQ(fn->LButtonDown(&wnd, MK_LBUTTON, CRect(0, 0, 800, 600), from.x, from.y), 1);
    for (POINT p : moves) fn->MouseMove(&wnd, p.x, p.y);
    POINT end = moves.empty() ? from : moves.back();
    fn->LButtonUp(&wnd, upFlags, end.x, end.y);
  }

  CWnd wnd;
  std::unique_ptr<CFunction> fn;
};

// A type-1 signal carrying `item` with the given owner and id.
std::unique_ptr<SITEM_ACTION> AddSignal(int page, const char* owner, int id,
                                        RECT rect = {10, 10, 60, 60}, int type = 1) {
  auto item = Item(kKindRectangle, rect);
  std::strcpy(item->m_record.owner, owner);
  item->m_record.ids[0] = id;
  auto s = std::make_unique<SITEM_ACTION>();
  std::memset(s.get(), 0, sizeof(SITEM_ACTION));
  s->type = type;
  s->page = page;
  // Owner and id have to be set by now, because the signal carries just the serialised bytes and
  // the item dies on return. SITEM_DATA lies at the start of payload.data, which lets a test alter
  // single fields afterwards.
  SaveItemToBuffer(item.get(), &s->payload);
  return s;
}

TEST_F(BoardTest, ALongPenStrokeKeepsItsLastPoint) {
  std::vector<POINT> moves;
  // The modulos keep the 3000 moves inside the board, x in 10..709 and y in 10..509. The last one,
  // i = 3000, is (10 + 200, 10 + 0) = (210, 10).
  for (int i = 1; i <= 3000; ++i) moves.push_back({10 + i % 700, 10 + i % 500});
  Drag({10, 10}, moves);
  auto items = Items();
  ASSERT_EQ(items.size(), 1u);
  auto* pen = static_cast<CItemPen*>(items[0]);
  ASSERT_EQ(pen->m_pen.count, kMaxPoints);
  // Once the array is full, a further move has to overwrite the last slot, so it ends as (210, 10)
  // and the stroke still reaches the place of release.
  EXPECT_EQ(pen->m_pen.points[kMaxPoints - 1].x, moves.back().x);
  EXPECT_EQ(pen->m_pen.points[kMaxPoints - 1].y, moves.back().y);
  EXPECT_EQ(pen->m_pen.points[0].x, 10);
  EXPECT_EQ(pen->m_record.width, 800);
}

TEST_F(BoardTest, OnlyShapesOfSomeSizeBecomeItems) {
  fn->m_record.kind = kKindRectangle;
  struct Case {
    POINT end;
    int items;
  } cases[] = {{{12, 40}, 1}, {{12, 11}, 0}, {{13, 10}, 1}};
  // One long enough side will do. From (10, 10), the end (12, 40) spans 2 by 30 and counts, (12,
  // 11) spans 2 by 1 and does not, (13, 10) spans 3 by 0 and does.
  for (const Case& c : cases) {
    fn->m_pages.ClearPage(0);
    Drag({10, 10}, {c.end});
    EXPECT_EQ(Count(), c.items) << c.end.x << "," << c.end.y;
  }
  // A single-point pen stroke makes nothing either.
  fn->m_record.kind = kKindPen;
  fn->m_pages.ClearPage(0);
  Drag({10, 10}, {});
  EXPECT_EQ(Count(), 0);
}

TEST_F(BoardTest, AStrayButtonUpAddsNothing) {
  Drag({10, 10}, {{50, 50}, {90, 90}});
  ASSERT_EQ(Count(), 1);
  // No stroke is open any more, so a release has nothing to store, whichever modifier it carries.
  for (UINT flags : {UINT(MK_SHIFT), UINT(MK_CONTROL), 0u}) fn->LButtonUp(&wnd, flags, 5, 5);
  EXPECT_EQ(Count(), 1);
}

TEST_F(BoardTest, LosingTheCaptureEndsTheStroke) {
  // Called directly and not through Drag, since the stroke must still be open when the capture
  // goes.
  ASSERT_EQ(fn->LButtonDown(&wnd, MK_LBUTTON, CRect(0, 0, 800, 600), 10, 10), 1);
  fn->MouseMove(&wnd, 40, 40);
  RECT clip;
  ::GetClipCursor(&clip);
  // While a stroke runs the cursor is confined to the rectangle given to LButtonDown.
  EXPECT_EQ(clip.right, 800);
  fn->CancelDrawing(&wnd);
  EXPECT_FALSE(fn->m_bDrawing);
  EXPECT_EQ(fn->m_nPoints, 0);
  ::GetClipCursor(&clip);
  EXPECT_GT(clip.right, 800);  // the whole screen again
  // The late release finds the stroke already dropped; its two points must not come back as an
  // item.
  fn->LButtonUp(&wnd, MK_SHIFT, 40, 40);
  EXPECT_EQ(Count(), 0);
}

TEST_F(BoardTest, HighlighterAvoidsNearBlackAndNearWhite) {
  struct Case {
    COLORREF in, out;
  } cases[] = {
      {0x101010, 0x2D2D2D}, {0xFAFAFA, 0xF5F5F5}, {0x10FA10, 0x10FA10}, {0x2D2D2D, 0x2D2D2D}};
  for (const Case& c : cases) {
    fn->m_record.kind = kKindAlphaPen;
    fn->m_record.color = c.in;
    // CreateCurrentPen writes the adjusted colour back into m_record. The colour is judged as a
    // whole: 0x101010 is raised to 0x2D2D2D, but 0x10FA10 stays although its channels lie beyond
    // both limits.
    fn->CreateCurrentPen();
    EXPECT_EQ(fn->m_record.color, c.out) << std::hex << c.in;
  }
  fn->m_record.kind = kKindPen;
  fn->m_record.color = 0x101010;
  fn->CreateCurrentPen();
  EXPECT_EQ(fn->m_record.color, 0x101010u);
}

TEST_F(BoardTest, CtrlSSavesUnderTheClockTimeWithoutOverwriting) {
  char dir[] = "/tmp/board_saveXXXXXX";
  // mkdtemp fills in the X characters in place, hence the writable array.
  ASSERT_TRUE(::mkdtemp(dir));
  fn->m_tempFolder = std::string(dir) + "/";
  Drag({10, 10}, {{200, 200}});
  // The high bit is how GetKeyState reports a held key, here Ctrl. The result is false even though
  // the file gets written, so it says nothing about the save.
  EXPECT_FALSE(fn->OnKeyDown(&wnd, 'S', SHORT(0x8000)));
  EXPECT_FALSE(fn->OnKeyDown(&wnd, 'S', SHORT(0x8000)));
  // Both saves fall in one second unless the clock turns between them; the
  // second save of a second takes "_1" and never overwrites the first.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // '.' sorts before '_', so within one second the plain name comes first and names[0] yields the
  // stem.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  const std::string stem = names[0].substr(0, names[0].size() - 4);
  ASSERT_EQ(stem.size(), 15u) << names[0];  // yyyymmdd_hhmmss
  const std::string first = fn->m_tempFolder + names[0];
  const std::string second = fn->m_tempFolder + names[1];
  // The suffix "_1" adds two characters. Equal lengths mean that the clock turned and both files
  // have plain names.
  if (names[1].size() == names[0].size() + 2) {
    EXPECT_EQ(names[1], stem + "_1.bmp");
  }
  // Three bytes a pixel make 1,440,000; the headers come on top, hence strictly greater.
  EXPECT_GT(std::filesystem::file_size(first), 800u * 600u * 3u);
  EXPECT_EQ(std::filesystem::file_size(second), std::filesystem::file_size(first));
  // A folder that cannot take the file reports failure.
  fn->m_tempFolder = std::string(dir) + "/missing/";
  EXPECT_FALSE(fn->SaveBoardAsBmp(""));
  std::filesystem::remove_all(dir);
}

TEST_F(BoardTest, KeysClearThePageAndRefuseTheRest) {
  Drag({10, 10}, {{200, 200}});
  Drag({300, 300}, {{400, 400}});
  // This is the id the next stroke would get. Clearing must leave it alone, because a signal is
  // matched by owner and id, and a reused id could be taken for an earlier item.
  const int32_t next = fn->m_record.ids[0];
  EXPECT_FALSE(fn->OnKeyDown(&wnd, 'X', SHORT(0x8000)));
  EXPECT_FALSE(fn->OnKeyDown(&wnd, 'D', 0));
  EXPECT_EQ(Count(), 2);
  EXPECT_TRUE(fn->OnKeyDown(&wnd, 'D', SHORT(0x8000)));
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(fn->m_record.ids[0], next);  // ids are never handed out twice
  EXPECT_TRUE(fn->OnKeyDown(&wnd, VK_RETURN, 0));
  EXPECT_FALSE(fn->OnKeyDown(&wnd, VK_DELETE, 0));  // nothing selected
}

TEST_F(BoardTest, CursorsComeFromTheProgramFolderOnce) {
  ASSERT_NE(fn->m_hPenCursor, nullptr);
  ASSERT_NE(fn->m_hDelCursor, nullptr);
  const HCURSOR pen = fn->m_hPenCursor;
  char cwd[] = "/tmp/board_cwdXXXXXX";
  ASSERT_TRUE(::mkdtemp(cwd));
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  // Initialises again from an empty working directory: the pen cursor must be the same handle as
  // before.
  fn->InitWorkspace(L"gray");
  // Goes back before the checks, so that a failing one cannot leave later tests in a deleted
  // folder.
  std::filesystem::current_path(old);
  std::filesystem::remove_all(cwd);
  EXPECT_EQ(fn->m_hPenCursor, pen);
  EXPECT_TRUE(fn->OnSetCursor(&wnd, HTCLIENT));
  EXPECT_EQ(::GetCursor(), pen);
}

TEST_F(BoardTest, NewItemsTakeSuccessiveIds) {
  const int32_t first = fn->m_record.ids[0];
  Drag({10, 10}, {{200, 200}});
  Drag({300, 300}, {{400, 400}});
  auto items = Items();
  ASSERT_EQ(items.size(), 2u);
  // m_record holds the id to hand out next: the stroke takes it as it stands, then the number goes
  // up by one.
  EXPECT_EQ(items[0]->m_record.ids[0], first);
  EXPECT_EQ(items[1]->m_record.ids[0], first + 1);
  EXPECT_STREQ(items[0]->m_record.owner, "gray");
  EXPECT_FALSE(fn->AddNewItem(&wnd, nullptr));
}

TEST_F(BoardTest, SignalsAddOnceAndReplaceOnlyChanges) {
  auto add = AddSignal(0, "anna", 5);
  EXPECT_TRUE(fn->ViewerDoSignal(add.get()));
  EXPECT_FALSE(fn->ViewerDoSignal(add.get()));
  EXPECT_EQ(Count(), 1);
  test::Spy spy(wnd.GetSafeHwnd(), {WM_PAINT});
  add->type = 3;
  EXPECT_FALSE(fn->ViewerDoSignal(add.get()));
  test::RunUntilIdle();
  // An identical replacement must not repaint. The zero also requires that the add above left no
  // paint pending.
  EXPECT_EQ(spy.Count(WM_PAINT), 0u);
  // Type 3 finds its target by owner and id, so the count stays at 1 while the left edge goes from
  // 10 to 100.
  auto moved = AddSignal(0, "anna", 5, {100, 100, 200, 200}, 3);
  EXPECT_TRUE(fn->ViewerDoSignal(moved.get()));
  ASSERT_EQ(Count(), 1);
  EXPECT_EQ(Items()[0]->m_record.rect.left, 100);
  for (int type : {-1, 4, 5, 7}) {
    auto bad = AddSignal(0, "anna", 9, {10, 10, 60, 60}, type);
    EXPECT_FALSE(fn->ViewerDoSignal(bad.get())) << type;
  }
  auto badPage = AddSignal(4, "anna", 9);
  EXPECT_FALSE(fn->ViewerDoSignal(badPage.get()));
  EXPECT_EQ(Count(), 1);
}

// Records from another board that the loader refuses: an add leaves the page
// as it was, and a replace keeps the item it would have replaced.
TEST_F(BoardTest, ARecordThatDoesNotLoadChangesNothing) {
  const struct {
    const char* name;
    // Runs on a finished signal, so a valid payload is spoilt in one respect per case.
    void (*spoil)(SITEM_ACTION*);
  } cases[] = {
      {"huge line width",
       [](SITEM_ACTION* s) {
         reinterpret_cast<SITEM_DATA*>(s->payload.data)->lineWidth = 1 << 30;
       }},
      {"no board size",
       [](SITEM_ACTION* s) { reinterpret_cast<SITEM_DATA*>(s->payload.data)->width = 0; }},
      {"rectangle off the board",
       [](SITEM_ACTION* s) {
         reinterpret_cast<SITEM_DATA*>(s->payload.data)->rect.right = 1 << 30;
       }},
      {"negative size", [](SITEM_ACTION* s) { s->payload.size = -1; }},
      {"cut short", [](SITEM_ACTION* s) { s->payload.size = int32_t(sizeof(SITEM_DATA)) - 1; }},
  };
  for (const auto& c : cases) {
    for (int type : {1, 3}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", type " << type);
      fn->m_pages.ClearPage(0);
      ASSERT_TRUE(fn->ViewerDoSignal(AddSignal(0, "anna", 5).get()));
      // An add takes the unused id 6, so it cannot be refused as a duplicate; a replace takes 5 to
      // hit the stored item. The left edge, 10 or 100, then tells which record is on the page.
      auto bad = AddSignal(0, "anna", type == 1 ? 6 : 5, {100, 100, 200, 200}, type);
      c.spoil(bad.get());
      EXPECT_FALSE(fn->ViewerDoSignal(bad.get()));
      auto items = Items();
      EXPECT_EQ(items.size(), 1u);
      // Stops here if the page is empty, as back() on an empty vector is undefined.
      ASSERT_FALSE(items.empty());
      EXPECT_EQ(items.back()->m_record.ids[0], 5);
      EXPECT_EQ(items.back()->m_record.rect.left, 10);
    }
  }
}

TEST_F(BoardTest, PageFullIsToldOnceAndRoomAgainOnce) {
  for (int i = 0; i < kMaxPageItems; ++i)
    ASSERT_TRUE(fn->ViewerDoSignal(AddSignal(0, "anna", i).get()));
  test::Spy spy(wnd.GetSafeHwnd(), {WM_BOARD_PAGE_FULL});
  // Ids 1000 and 1001 must lie above those used for filling, or they would be refused as
  // duplicates and not for lack of room.
  EXPECT_FALSE(fn->ViewerDoSignal(AddSignal(0, "anna", 1000).get()));
  EXPECT_FALSE(fn->ViewerDoSignal(AddSignal(0, "anna", 1001).get()));
  auto del = AddSignal(0, "anna", 3, {10, 10, 60, 60}, 2);
  EXPECT_TRUE(fn->ViewerDoSignal(del.get()));
  // The other items share this rectangle, yet the second delete finds nothing: type 2 goes by
  // owner and id, not by place.
  EXPECT_FALSE(fn->ViewerDoSignal(del.get()));
  test::RunUntilIdle();
  auto msgs = spy.Messages();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].wParam, 1u);
  EXPECT_EQ(msgs[1].wParam, 0u);
  EXPECT_TRUE(fn->ViewerDoSignal(AddSignal(0, "anna", 1000).get()));
}

TEST_F(BoardTest, ARefusedItemRecomposesTheBoard) {
  for (int i = 0; i < kMaxPageItems; ++i)
    ASSERT_TRUE(fn->ViewerDoSignal(AddSignal(0, "anna", i).get()));
  // Whatever the surface holds beyond the page's items goes with the refusal.
  ::SetPixel(fn->m_surface.m_dc.m_hDC, 700, 500, kRed);
  EXPECT_FALSE(fn->ViewerDoSignal(AddSignal(0, "anna", 1000, {650, 450, 750, 550}).get()));
  // The point lies inside the refused outline, not on it, so white proves that the surface was
  // rebuilt from the items.
  EXPECT_EQ(::GetPixel(fn->m_surface.m_dc.m_hDC, 700, 500), kWhite);
  // This one is on the refused item's left edge.
  EXPECT_EQ(::GetPixel(fn->m_surface.m_dc.m_hDC, 650, 500), kWhite);
  EXPECT_EQ(::GetPixel(fn->m_surface.m_dc.m_hDC, 10, 30), kRed);  // a stored item stays
}

TEST_F(BoardTest, ASignalForAnotherPageStaysThere) {
  test::Spy spy(wnd.GetSafeHwnd(), {WM_PAINT, WM_BOARD_PAGE_FULL});
  EXPECT_TRUE(fn->ViewerDoSignal(AddSignal(2, "anna", 1).get()));
  auto byIds = AddSignal(2, "anna", 1, {10, 10, 60, 60}, 6);
  EXPECT_EQ(Count(2), 1);
  EXPECT_EQ(Count(0), 0);
  // Type 6 deletes too. Page 2 is not the one on show, so neither change may paint or send a
  // notice.
  EXPECT_TRUE(fn->ViewerDoSignal(byIds.get()));
  EXPECT_EQ(Count(2), 0);
  test::RunUntilIdle();
  EXPECT_EQ(spy.Count(WM_PAINT), 0u);
  EXPECT_EQ(spy.Count(WM_BOARD_PAGE_FULL), 0u);
}

TEST_F(BoardTest, DeleteKeyRemovesTheSelection) {
  ASSERT_TRUE(fn->ViewerDoSignal(AddSignal(0, "anna", 1).get()));
  ASSERT_TRUE(fn->ViewerDoSignal(AddSignal(0, "anna", 2, {300, 300, 360, 360}).get()));
  // (30, 30) falls in the first box alone, and 800 x 600 is the stored size, so the point is not
  // scaled.
  ASSERT_TRUE(
      fn->m_pages.HitTestSelect(&fn->m_tracker, &fn->m_tracker.m_selection, 30, 30, 800, 600));
  EXPECT_TRUE(fn->OnKeyDown(&wnd, VK_DELETE, 0));
  ASSERT_EQ(Count(), 1);
  EXPECT_EQ(Items()[0]->m_record.ids[0], 2);
  // The tracker must let go of the item along with the page, or it would keep pointing at a
  // removed one.
  EXPECT_EQ(fn->m_tracker.GetCount(), 0);
}

}  // namespace
}  // namespace drastelle
