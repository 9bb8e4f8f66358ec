// The skinned list as the participant list: scrolling, notifications to the
// parent, the calls into the participant view, its records, the look of a
// hovered row, and a picture of it: skinlist_participants.png.
#include <gtest/gtest.h>

#include <cstring>

#include "SkinListCtrl.h"
#include "commctrl.h"
#include "list_host.h"
#include "program_skin.h"
#include "temp_home.h"
#include "ui_files.h"

namespace {

using uitest::CListParent;

constexpr uint32_t kActionPixel = 0xFF0094D1u;  // COLORREF 0xD19400 on screen

// The presses on the action cells as a participant view would hear them.
struct ActorCalls {
  std::vector<std::string> calls;
};
void HandActionsTo(CSkinListCtrl& list, ActorCalls& view) {
  list.SetActorHandler([&view](const char* userId, int column) {
    view.calls.push_back(std::string(userId) + " " + std::to_string(column));
  });
}

// As the participant view sets its list up.
void SetUpAsTheParticipantView(CSkinListCtrl& list) {
  list.SetHoverItemImage(L"ListCtrl\\listitem_even.png");
  list.SetSelectedItemImage(L"ListCtrl\\listitem_even.png");
  list.ShowHeader(FALSE);
  list.SetItemHeight(28);
  list.SetImageSize(30, 15);
  list.InsertColumn(L"", nullptr, DT_LEFT, 180);
  list.InsertColumn(L"禁止发言", nullptr, DT_CENTER, 62);
  list.InsertColumn(L"", nullptr, DT_CENTER, 30);
}

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        uitest::MakeListOnParent(parent, list, CRect(0, 0, 400, 300), CRect(0, 0, 300, 200), 1001));
    SetUpAsTheParticipantView(list);
    list.SetItemHeight(20);
  }
  void TearDown() override { uitest::EndListOnParent(parent, list); }
  void AddRows(int n) {
    for (int i = 0; i < n; ++i) {
      const std::string id = "u" + std::to_string(i + 1);
      list.AddItem(CString(id.c_str()), L"禁止发言", L"踢", nullptr, FALSE, DT_LEFT, id.c_str());
    }
    test::RunUntilIdle();
  }
  void ClickAt(POINT p, winui::MouseButton b = winui::MouseButton::Left) {
    uitest::ClickList(list, p, b);
  }
  uitest::ProgramSkin skin;
  CListParent parent;
  CSkinListCtrl list;
};

TEST_F(ListTest, VerticalScrollingByLineWheelAndPage) {
  AddRows(100);
  CSkinScrollBar& bar = list.GetVertBar();
  ASSERT_TRUE(bar.IsVisible());
  EXPECT_EQ(bar.GetRange(), 1800);
  EXPECT_FALSE(list.GetHorzBar().IsVisible());

  list.SetFocus();
  // A notch scrolls the desktop's lines a notch in rows (three rows of 20
  // unless set), at most the ten rows the list shows whole.
  struct Turn {
    UINT lines;
    int delta;
    int offset;
  } turns[] = {
      {3, -120, -60},                  // one notch towards the user
      {3, -360, -240},                 // three notches in one message
      {3, 120, -180},                  // and one back
      {1, 120, -160},                  // the desktop set to a line a notch
      {WHEEL_PAGESCROLL, -120, -360},  // a page a notch
      {0, -120, -360},                 // the wheel set to scroll nothing
  };
  for (const Turn& t : turns) {
    SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, t.lines, nullptr, 0);
    test::Wheel(t.delta);
    test::RunUntilIdle();
    EXPECT_EQ(list.GetVertOffset(), t.offset) << t.lines << " " << t.delta;
  }
  SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, 3, nullptr, 0);
  list.SendMessage(WM_VSCROLL, SB_PAGEUP, 1);
  EXPECT_EQ(list.GetVertOffset(), -160);  // the rows rectangle's height
  list.SendMessage(WM_VSCROLL, SB_LINEDOWN, 1);
  EXPECT_EQ(list.GetVertOffset(), -180);
  list.SendMessage(WM_VSCROLL, 7, 1);  // not a scroll code
  EXPECT_EQ(list.GetVertOffset(), -180);

  // Making the selection visible: VK_DOWN from row 0 at the top scrolls back.
  ClickAt({50, 25});  // row 10
  EXPECT_EQ(list.GetSelectedItem(), 10);
  list.SendMessage(WM_VSCROLL, SB_PAGEUP, 1);
  list.SendMessage(WM_VSCROLL, SB_PAGEUP, 1);
  test::Key(VK_DOWN);
  test::RunUntilIdle();
  EXPECT_EQ(list.GetSelectedItem(), 11);
  EXPECT_EQ(list.GetVertOffset(), -(12 * 20 - 200));
}

// The participant list is filled while another tab shows it hidden, and
// refreshed while it shows: its rows scroll at once, before the list has
// painted them, and a refresh (the rows emptied and filled again in one go)
// keeps the place the teacher scrolled to.
TEST_F(ListTest, RowsSetBeforeAnyPaintScrollAtOnce) {
  auto fill = [&](int rows) {
    for (int i = 0; i < rows; ++i) {
      const std::string id = "u" + std::to_string(i + 1);
      list.AddItem(CString(id.c_str()), L"禁止发言", L"踢", nullptr, FALSE, DT_LEFT, id.c_str());
    }
  };
  auto wheel = [&](int delta) { list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(delta)), 0); };
  list.ShowWindow(SW_HIDE);
  test::RunUntilIdle();
  fill(100);
  list.ShowWindow(SW_SHOW);  // its paint still to come
  wheel(-120);
  EXPECT_EQ(list.GetVertOffset(), -60);
  EXPECT_TRUE(list.GetVertBar().IsVisible());
  EXPECT_EQ(list.GetVertBar().GetRange(), 1800);

  list.DeleteAllItems();
  fill(100);
  wheel(-120);
  EXPECT_EQ(list.GetVertOffset(), -120);

  // Down to ten rows, which the list shows whole: back at the top, no bar.
  list.DeleteAllItems();
  fill(10);
  list.SendMessage(WM_VSCROLL, SB_LINEDOWN, 1);
  EXPECT_EQ(list.GetVertOffset(), 0);
  EXPECT_FALSE(list.GetVertBar().IsVisible());
}

TEST_F(ListTest, PagingStopsWhenAnotherWindowTakesTheMouse) {
  AddRows(100);
  test::MoveTo(list.m_hWnd, {293, 150});  // the vertical bar, below its thumb
  test::Press();
  test::RunUntilIdle();
  ASSERT_EQ(list.GetVertOffset(), -200);
  CWnd box;  // a prompt or a menu taking the mouse
  ASSERT_TRUE(box.CreateEx(0, AfxRegisterWndClass(0), L"box", WS_POPUP | WS_VISIBLE,
                           CRect(500, 0, 600, 100), nullptr, 0));
  box.SetCapture();
  test::RunUntilIdle();
  for (int i = 0; i < 20; ++i) test::Advance(USER_TIMER_MINIMUM);
  EXPECT_EQ(list.GetVertOffset(), -200);
  ReleaseCapture();
  test::Release();
  box.DestroyWindow();
  test::RunUntilIdle();
}

TEST_F(ListTest, ScrolledSidewaysClicksActOnTheCellsDrawnThere) {
  ActorCalls view;
  HandActionsTo(list, view);
  list.InsertColumn(L"", nullptr, DT_LEFT, 400);  // wider than the list
  list.AddItem(L"张三", L"禁止发言", L"踢", nullptr, FALSE, DT_LEFT, "u1");
  test::RunUntilIdle();
  ASSERT_TRUE(list.GetHorzBar().IsVisible());
  for (int i = 0; i < 8; ++i) list.SendMessage(WM_HSCROLL, SB_LINERIGHT, 2);
  ASSERT_EQ(list.GetHorzOffset(), -160);
  // Column 1 is drawn at 20..82 and column 2 at 82..112 now.
  ClickAt({30, 10});
  ClickAt({100, 10});
  ClickAt({150, 10});  // the wide fourth column: nothing
  EXPECT_EQ(view.calls, (std::vector<std::string>{"u1 1", "u1 2"}));
}

TEST_F(ListTest, NotificationsToTheParent) {
  AddRows(5);
  struct Step {
    const char* what;
    std::function<void()> act;
    int selected;
    std::vector<UINT> codes;
  };
  const Step steps[] = {
      {"left press on row 2",
       [&] {
         ClickAt({50, 50});
       },
       2,
       {LVN_ITEMCHANGED}},
      {"left press on it again",
       [&] {
         ClickAt({50, 50});
       },
       2,
       {}},
      {"below the rows",
       [&] {
         ClickAt({50, 150});
       },
       -1,
       {LVN_ITEMCHANGED}},
      {"right press",
       [&] {
         ClickAt({50, 70}, winui::MouseButton::Right);
       },
       3,
       {NM_RCLICK}},
      {"double click",
       [&] {
         test::Advance(1000);
         test::DoubleClick(test::ScreenPoint(list.m_hWnd, {50, 30}));
         test::RunUntilIdle();
       },
       1,
       {LVN_ITEMCHANGED, NM_DBLCLK}},
  };
  for (const Step& s : steps) {
    parent.codes.clear();
    s.act();
    EXPECT_EQ(list.GetSelectedItem(), s.selected) << s.what;
    EXPECT_EQ(parent.codes, s.codes) << s.what;
    EXPECT_EQ(parent.fromId, 1001u) << s.what;
  }
}

TEST_F(ListTest, ArrowKeysMoveTheSelectionUnnotified) {
  AddRows(3);
  list.SetFocus();
  struct Key {
    UINT vk;
    int selected;
  };
  // VK_UP with nothing selected does nothing; VK_DOWN selects row 0.
  const Key keys[] = {{VK_UP, -1},  {VK_DOWN, 0}, {VK_UP, 0},  {VK_DOWN, 1}, {VK_DOWN, 2},
                      {VK_DOWN, 2}, {VK_HOME, 2}, {VK_END, 2}, {VK_UP, 1}};
  parent.codes.clear();
  for (const Key& k : keys) {
    test::Key(k.vk);
    test::RunUntilIdle();
    EXPECT_EQ(list.GetSelectedItem(), k.selected) << k.vk;
  }
  EXPECT_TRUE(parent.codes.empty());
}

TEST_F(ListTest, ActionColumnsCallTheParticipantView) {
  ActorCalls view;
  AddRows(2);
  list.AddItem(L"无名", L"禁止发言", L"踢", nullptr, FALSE, DT_LEFT, nullptr);
  list.AddItem(L"空", L"禁止发言", L"踢", nullptr, FALSE, DT_LEFT, "");
  test::RunUntilIdle();
  ClickAt({200, 10});  // before the view handed its handler
  HandActionsTo(list, view);
  ClickAt({200, 10});  // u1, column 1
  ClickAt({260, 30});  // u2, column 2
  ClickAt({50, 30});   // column 0
  ClickAt({200, 50});  // no data
  ClickAt({200, 70});  // empty data
  EXPECT_EQ(view.calls, (std::vector<std::string>{"u1 1", "u2 2"}));
}

// A participant view whose confirmation lets the periodic refresh replace
// every row, as the modal prompt's loop does.
class CRefreshingList : public CSkinListCtrl {
 public:
  std::vector<std::string> seen;

 protected:
  void OprateActor(const char* userId, int column) override {
    DeleteAllItems();
    AddItem(L"新来的", L"禁止发言", L"踢", nullptr, FALSE, DT_LEFT, "u7");
    seen.push_back(std::string(userId) + " " + std::to_string(column));
  }
};

TEST_F(ListTest, RefreshDuringTheConfirmationLeavesTheIdIntact) {
  CRefreshingList refreshing;
  ASSERT_TRUE(refreshing.Create(WS_CHILD | WS_VISIBLE, CRect(0, 210, 300, 290), &parent, 1002));
  refreshing.ShowHeader(FALSE);
  for (int w : {180, 62, 30}) refreshing.InsertColumn(L"", nullptr, DT_LEFT, w);
  for (const char* id : {"u1", "u2", "u3"})
    refreshing.AddItem(CString(id), L"禁止发言", L"踢", nullptr, FALSE, DT_LEFT, id);
  test::RunUntilIdle();
  test::Click(refreshing.m_hWnd, {200, 50});  // u3, column 1
  test::RunUntilIdle();
  EXPECT_EQ(refreshing.seen, std::vector<std::string>{"u3 1"});
  EXPECT_EQ(refreshing.GetItemCount(), 1);
  EXPECT_EQ(refreshing.GetSelectedItem(), 2);  // kept, and checked wherever used
  refreshing.Invalidate();
  test::RunUntilIdle();
  refreshing.DestroyWindow();
}

TEST_F(ListTest, RowsKeepCopiesOfTheirData) {
  char id[] = "u1";
  EXPECT_EQ(list.AddItem(L"张三", L"禁止发言", L"踢", nullptr, FALSE, DT_LEFT, id), 0);
  const char* kept = list.GetItemData(0, 0);
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept, id);
  EXPECT_STREQ(kept, "u1");
  EXPECT_EQ(list.GetItemData(0, 1), nullptr);
  EXPECT_EQ(list.GetItemData(5, 0), nullptr);
  EXPECT_EQ(list.GetItemText(0, 9), CString());
  EXPECT_FALSE(list.SetItemText(3, 0, L"x"));
  EXPECT_EQ(list.InsertItem(3, L"a", L"b", L"c", nullptr, FALSE, DT_LEFT, "u9"), -1);

  // Fewer than three columns: nothing kept, the caller's buffer untouched.
  CSkinListCtrl narrow;
  narrow.InsertColumn(L"", nullptr, DT_LEFT, 100);
  narrow.InsertColumn(L"", nullptr, DT_LEFT, 100);
  char caller[] = "u2";
  EXPECT_EQ(narrow.AddItem(L"李四", L"", L"", nullptr, FALSE, DT_LEFT, caller), -1);
  EXPECT_EQ(narrow.GetItemCount(), 0);
  EXPECT_STREQ(caller, "u2");
  CSkinListCtrl bare;
  EXPECT_EQ(bare.AddItem(L"李四", L"", L"", nullptr, FALSE, DT_LEFT, caller), -1);

  // A column added later gives every row an empty cell.
  EXPECT_EQ(list.InsertColumn(L"", nullptr, DT_LEFT, 10), 3);
  EXPECT_TRUE(list.SetItemText(0, 3, L"x"));
}

TEST_F(ListTest, MuteTextFollowsTheUser) {
  AddRows(3);
  list.SetItemMuteText(L"u2", true);
  EXPECT_EQ(list.GetItemText(1, 1), CString(L"取消禁言"));
  EXPECT_EQ(list.GetItemText(0, 1), CString(L"禁止发言"));
  list.SetItemMuteText(L"u2", false);
  EXPECT_EQ(list.GetItemText(1, 1), CString(L"禁止发言"));
  list.SetItemMuteText(L"nobody", true);  // no row: nothing changes
  EXPECT_EQ(list.GetItemText(2, 1), CString(L"禁止发言"));
}

TEST_F(ListTest, DeleteAllItemsKeepsTheSelectedIndex) {
  AddRows(4);
  ClickAt({50, 50});
  ASSERT_EQ(list.GetSelectedItem(), 2);
  list.DeleteAllItems();
  EXPECT_EQ(list.GetSelectedItem(), 2);
  list.Invalidate();
  test::RunUntilIdle();  // paints with the index beyond the rows
  AddRows(3);
  EXPECT_EQ(list.GetSelectedItem(), 2);
}

TEST_F(ListTest, HoveredRowShowsItsActionCells) {
  list.SetItemHeight(28);
  AddRows(3);
  test::MoveTo(list.m_hWnd, {50, 40});  // row 1
  test::RunUntilIdle();
  EXPECT_EQ(list.GetHoverItem(), 1);
  const test::Image shot = test::Snapshot(list.m_hWnd);
  auto actionPixels = [&](int row) {
    int n = 0;
    for (int y = row * 28; y < row * 28 + 28; ++y)
      for (int x = 180; x < 272; ++x) n += shot.Pixel(x, y) == kActionPixel;
    return n;
  };
  EXPECT_GT(actionPixels(1), 20);
  EXPECT_EQ(actionPixels(0), 0);
  EXPECT_EQ(actionPixels(2), 0);
  // The hand over an action cell.
  test::MoveTo(list.m_hWnd, {200, 40});
  test::RunUntilIdle();
  EXPECT_EQ(test::CurrentCursor(), LoadCursorW(nullptr, IDC_HAND));
  test::MoveTo(parent.m_hWnd, {350, 250});
  test::RunUntilIdle();
  EXPECT_EQ(list.GetHoverItem(), -1);
}

TEST_F(ListTest, CellImagesAreScaledAndGreyed) {
  testsupport::TempHome home;
  const std::string png = home.path() + "/red.png";
  ASSERT_TRUE(uitest::WriteSolidPng(png, 40, 40, 200, 100, 50));
  list.SetImageSize(30, 15);
  list.SetItemHeight(28);
  const CString path(png.c_str());
  list.AddItem(L"彩色", L"", L"", path, FALSE, DT_LEFT, "c");
  list.AddItem(L"灰色", L"", L"", path, TRUE, DT_LEFT, "g");
  list.AddItem(L"坏图", L"", L"", L"/no/such.png", TRUE, DT_LEFT, "b");
  EXPECT_EQ(list.GetItemCount(), 3);  // a picture that fails does not fail the row
  test::RunUntilIdle();
  const test::Image shot = test::Snapshot(list.m_hWnd);
  // The picture follows the text; find its colours on each row.
  auto count = [&](int row, uint32_t argb) {
    int n = 0;
    for (int y = row * 28; y < row * 28 + 28; ++y)
      for (int x = 0; x < 180; ++x) n += shot.Pixel(x, y) == argb;
    return n;
  };
  // Grey: 0.1 * 50 + 0.2 * 100 + 0.7 * 200 = 165 = 0xA5.
  EXPECT_EQ(count(0, 0xFFC86432u), 30 * 15);
  EXPECT_EQ(count(1, 0xFFA5A5A5u), 30 * 15);
  EXPECT_EQ(count(2, 0xFFA5A5A5u) + count(2, 0xFFC86432u), 0);
}

TEST(SkinListPicture, Participants) {
  uitest::InitSmallScreen(640, 480);
  uitest::ProgramSkin skin;
  CListParent parent;
  ASSERT_TRUE(parent.Make(CRect(0, 0, 300, 330)));
  CSkinListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 330), &parent, 1001));
  SetUpAsTheParticipantView(list);
  const wchar_t* names[] = {
      L"李明", L"张晓雨", L"陈思远", L"刘一凡", L"赵子涵", L"孙悦", L"周杰伦粉丝团团长",
      L"吴敏", L"郑浩然", L"冯雪",   L"何晨",   L"许嘉宁"};
  int i = 1;
  for (const wchar_t* n : names) {
    const std::string id = "s" + std::to_string(i++);
    list.AddItem(n, L"禁止发言", L"踢出", nullptr, FALSE, DT_LEFT, id.c_str());
  }
  list.SetItemMuteText(L"s3", true);
  test::RunUntilIdle();
  test::Click(list.m_hWnd, {60, 28 * 2 + 10});   // selects 陈思远 (muted)
  test::MoveTo(list.m_hWnd, {60, 28 * 5 + 10});  // hovers 孙悦
  test::RunUntilIdle();
  const test::Image shot = test::Snapshot(parent.m_hWnd);
  EXPECT_TRUE(shot.SavePng(uitest::OutputFolder() + "/skinlist_participants.png"));
  list.DestroyWindow();
  parent.DestroyWindow();
  test::Init();
}

}  // namespace
