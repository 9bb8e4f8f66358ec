// The media-file list: deleting rows around the playing one, the next file,
// numbering, the delete icon and what it does in the media-file dialog, what
// it ignores, and a picture: skinlist_media.png.
#include <gtest/gtest.h>

#include <list>

#include "../ui/list_host.h"
#include "../ui/program_skin.h"
#include "../ui/ui_files.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "SkinListFileCtrl.h"
#include "VideoDocDlg.h"
#include "commctrl.h"
#include "temp_home.h"
#include "winbase/codepage.h"

namespace {

constexpr int kRow = 40;

// As the media-file dialog sets its list up.
void SetUpAsTheDialog(CSkinListFileCtrl& list, CVideoDocDlg* dialog) {
  list.SetOwnerDialog(dialog);
  list.SetHoverItemImage(L"ListCtrl\\listitem_even_wrod.png");
  list.SetSelectedItemImage(L"ListCtrl\\listitem_even_wrod.png");
  list.ShowHeader(FALSE);
  list.SetItemHeight(kRow);
  list.InsertColumn(L"", nullptr, DT_LEFT, 464);
  list.InsertColumn(L"", nullptr, DT_LEFT, 24);
}

class FileListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        uitest::MakeListOnParent(parent, list, CRect(0, 0, 600, 400), CRect(0, 0, 510, 360), 1002));
    // The dialog the list calls, with a window of its own (and its own,
    // empty, list) on a playlist file that does not exist.
    dialog.SetPlaylistPath(winbase::Utf8ToWide(home.path()) + L"/mediafilelst.xml");
    ASSERT_TRUE(dialog.Create(CVideoDocDlg::IDD, nullptr));
    SetUpAsTheDialog(list, &dialog);
  }
  void TearDown() override {
    CQNWndMgr::GetInstance()->SetVideoView(nullptr);
    list.DestroyWindow();  // before the dialog it calls
    dialog.DestroyWindow();
    uitest::EndListOnParent(parent, list);
  }
  // The broadcast's source, as the view tells the dialog.
  void SetVideoFileSource(bool on) {
    view.SetLiveSrcInfo(on ? 2 : 1, 0, false, 0, 0, 0, 0, 0, 0, 0, nullptr);
    CQNWndMgr::GetInstance()->SetVideoView(&view);
  }
  // Files /v/a.mp4, /v/b.mp4, ... labelled as the dialog labels them.
  void AddFiles(int n) {
    const CString icon((GetExeDirectory() + L"res/png/video_doc_delete.png").c_str());
    for (int i = 0; i < n; ++i) {
      const std::string path = std::string("/v/") + char('a' + i) + ".mp4";
      list.AddItem(L"", icon, FALSE, DT_LEFT, path.c_str());
    }
    list.RenumberItems();
    test::RunUntilIdle();
  }
  void ClickAt(POINT p, winui::MouseButton b = winui::MouseButton::Left) {
    uitest::ClickList(list, p, b);
  }
  void ClickRow(int row) { ClickAt({100, row * kRow + 20}); }
  void ClickDeleteIcon(int row) { ClickAt({480, row * kRow + 20}); }
  std::vector<std::wstring> Labels() {
    std::vector<std::wstring> out;
    for (int i = 0; i < list.GetItemCount(); ++i) out.push_back(list.GetItemText(i, 0).str());
    return out;
  }
  testsupport::TempHome home;
  uitest::ProgramSkin skin;
  uitest::CListParent parent;
  CQNVideoView view;
  CVideoDocDlg dialog;
  CSkinListFileCtrl list;
};

TEST_F(FileListTest, DeletingRowsAroundThePlayingOne) {
  struct Case {
    const char* what;
    int rows, play, select;  // play -1: the selected row is not playing
    int erase;
    int playing, selected;
  };
  const Case cases[] = {
      {"before the playing row", 5, 3, 3, 1, 2, 2},
      {"the playing row", 5, 3, 3, 3, 2, 2},
      {"the selected last row, none playing", 5, -1, 4, 4, -1, 3},
      {"the only row, none playing", 1, -1, 0, 0, -1, -1},
      {"after the playing row", 5, 1, 1, 3, 1, 1},
      {"the playing first row", 5, 0, 0, 0, 3, 0},
  };
  for (const Case& c : cases) {
    list.DeleteAllItems();
    AddFiles(c.rows);
    ClickRow(c.select);
    if (c.play == -1) list.SetPlayingFromSelection(-1);
    EXPECT_TRUE(list.DeleteItem(c.erase)) << c.what;
    EXPECT_EQ(list.GetPlayingItem(), c.playing) << c.what;
    EXPECT_EQ(list.GetSelectedItem(), c.selected) << c.what;
  }
  EXPECT_FALSE(list.DeleteItem(7));
  EXPECT_FALSE(list.DeleteItem(-1));
}

TEST_F(FileListTest, NextFileAfterThePlayingFirstFileWasDeleted) {
  AddFiles(5);
  ClickRow(0);
  ASSERT_STREQ(list.GetPlayingItemText(), "/v/a.mp4");
  list.DeleteItem(0);
  EXPECT_STREQ(list.GetNextItemText(), "/v/b.mp4");  // not c: nothing skipped
}

TEST_F(FileListTest, NextFileWrapsAndStops) {
  EXPECT_EQ(list.GetNextItemText(), nullptr);  // no rows
  AddFiles(5);
  EXPECT_EQ(list.GetNextItemText(), nullptr);  // nothing playing
  ClickRow(3);
  EXPECT_STREQ(list.GetNextItemText(), "/v/e.mp4");
  EXPECT_STREQ(list.GetNextItemText(), "/v/a.mp4");  // wraps
  EXPECT_STREQ(list.GetNextItemText(), "/v/b.mp4");
  ClickRow(4);
  list.DeleteAllItems();  // the playing row stays 4
  AddFiles(2);
  EXPECT_EQ(list.GetPlayingItemText(), nullptr);
  EXPECT_EQ(list.GetNextItemText(), nullptr);  // past the end: nothing changes
  EXPECT_EQ(list.GetPlayingItem(), 4);
  list.DeleteAllItems();
  AddFiles(1);
  EXPECT_STREQ(list.GetNextItemText(), "/v/a.mp4");  // one row: stays on it
  EXPECT_STREQ(list.GetNextItemText(), "/v/a.mp4");
}

TEST_F(FileListTest, DeleteIconRemovesAndRenumbers) {
  AddFiles(3);
  EXPECT_EQ(Labels(), (std::vector<std::wstring>{L"1.a.mp4", L"2.b.mp4", L"3.c.mp4"}));
  test::MoveTo(list.m_hWnd, {100, kRow + 20});  // the icon shows on the hovered row
  test::RunUntilIdle();
  // The dialog hears of each removal: rows left keep its clear button.
  dialog.GetClearButton()->EnableWindow(TRUE);
  ClickDeleteIcon(1);
  EXPECT_EQ(Labels(), (std::vector<std::wstring>{L"1.a.mp4", L"2.c.mp4"}));
  EXPECT_TRUE(dialog.GetClearButton()->IsWindowEnabled());
  // A path of the other system's kind is cut at its backslash.
  list.AddItem(L"", nullptr, FALSE, DT_LEFT, "D:\\v\\d.mp4");
  list.RenumberItems();
  EXPECT_EQ(list.GetItemText(2, 0), CString(L"3.d.mp4"));
  ClickDeleteIcon(0);
  ClickDeleteIcon(0);
  EXPECT_TRUE(dialog.GetClearButton()->IsWindowEnabled());
  ClickDeleteIcon(0);
  EXPECT_EQ(list.GetItemCount(), 0);
  // The last one: the dialog shows its hint and disables clearing.
  EXPECT_FALSE(dialog.GetClearButton()->IsWindowEnabled());
  EXPECT_TRUE(dialog.IsHintShown());
}

TEST_F(FileListTest, ThePlayingFileOfTheBroadcastIsNotDeleted) {
  AddFiles(3);
  ClickRow(1);
  EXPECT_EQ(list.GetPlayingItem(), 1);
  EXPECT_EQ(parent.codes, std::vector<UINT>{LVN_ITEMCHANGED});
  SetVideoFileSource(true);
  ClickDeleteIcon(1);
  EXPECT_EQ(list.GetItemCount(), 3);
  ASSERT_TRUE(dialog.GetToolTip()->IsShown());
  CString tip;
  dialog.GetToolTip()->GetWindowText(tip);
  EXPECT_EQ(tip, L"正在播放文件，无法进行删除！");
  // Another row, or the same one played only locally, goes.
  ClickDeleteIcon(2);
  EXPECT_EQ(list.GetItemCount(), 2);
  SetVideoFileSource(false);
  ClickDeleteIcon(1);
  EXPECT_EQ(list.GetItemCount(), 1);
}

TEST_F(FileListTest, DoubleClickKeysAndRightPressChangeNothing) {
  AddFiles(3);
  ClickRow(1);
  parent.codes.clear();
  test::Advance(1000);
  // The second press of the pair comes as the double click.
  test::DoubleClick(test::ScreenPoint(list.m_hWnd, {100, 2 * kRow + 20}));
  test::RunUntilIdle();
  const int afterDouble = list.GetSelectedItem();
  for (UINT vk : {VK_DOWN, VK_UP, VK_HOME, VK_END}) test::Key(vk);
  test::RunUntilIdle();
  EXPECT_EQ(list.GetSelectedItem(), afterDouble);
  ClickAt({100, 20}, winui::MouseButton::Right);
  EXPECT_EQ(list.GetSelectedItem(), afterDouble);
  EXPECT_EQ(CWnd::GetFocus(), &list);
  for (UINT code : parent.codes) EXPECT_EQ(code, UINT(LVN_ITEMCHANGED));
}

TEST_F(FileListTest, PathsPlayingAndSelection) {
  EXPECT_EQ(list.InsertItem(1, L"x", nullptr, FALSE, DT_LEFT, "/x"), -1);
  AddFiles(3);
  std::list<CString> all{L"before"};
  list.GetAllItemTexts(all);
  EXPECT_EQ(all, (std::list<CString>{L"before", L"/v/a.mp4", L"/v/b.mp4", L"/v/c.mp4"}));
  EXPECT_TRUE(list.FindItemText(L"/v/b.mp4"));
  EXPECT_FALSE(list.FindItemText(L"/v/b.mp"));
  list.SelectPlayingItem();  // none playing: row 0
  EXPECT_EQ(list.GetSelectedItem(), 0);
  list.SetPlayingFromSelection(0);
  EXPECT_STREQ(list.GetPlayingItemText(), "/v/a.mp4");
  list.SetPlayingFromSelection(5);  // neither 0 nor -1: nothing
  EXPECT_EQ(list.GetPlayingItem(), 0);
  list.SetPlayingFromSelection(-1);
  EXPECT_EQ(list.GetPlayingItemText(), nullptr);

  CSkinListFileCtrl single;
  single.InsertColumn(L"", nullptr, DT_LEFT, 464);
  char caller[] = "/v/z.mp4";
  EXPECT_EQ(single.AddItem(L"z", nullptr, FALSE, DT_LEFT, caller), -1);
  EXPECT_EQ(single.GetItemCount(), 0);
  EXPECT_STREQ(caller, "/v/z.mp4");
}

TEST_F(FileListTest, ScrollToBottomShowsTheLastFile) {
  AddFiles(4);  // 160 of 360 pixels: no bar, the offset stays 0 when painted
  list.ScrollToBottom();
  list.Invalidate();
  test::RunUntilIdle();
  EXPECT_EQ(list.GetVertOffset(), 0);
  list.DeleteAllItems();
  AddFiles(20);
  list.ScrollToBottom();
  EXPECT_EQ(list.GetVertOffset(), -(20 * kRow - 360));
  list.Invalidate();
  test::RunUntilIdle();
  EXPECT_EQ(list.GetVertOffset(), -(20 * kRow - 360));
}

TEST_F(FileListTest, OnlyTheHoveredRowShowsItsIconAndDarkerLine) {
  AddFiles(3);
  test::MoveTo(list.m_hWnd, {100, kRow + 20});
  test::RunUntilIdle();
  const test::Image shot = test::Snapshot(list.m_hWnd);
  auto iconPixels = [&](int row) {
    int n = 0;
    for (int y = row * kRow + 15; y < row * kRow + 26; ++y)
      for (int x = 464 + 15; x < 464 + 26; ++x) n += (shot.Pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    return n;
  };
  EXPECT_GT(iconPixels(1), 10);
  EXPECT_EQ(iconPixels(0), 0);
  EXPECT_EQ(iconPixels(2), 0);
  EXPECT_EQ(shot.Pixel(200, 2 * kRow - 1), 0xFFE8E8E8u);  // hovered row: 232
  EXPECT_EQ(shot.Pixel(200, kRow - 1), 0xFFF5F5F5u);      // the others: 245
  EXPECT_EQ(shot.Pixel(200, 3 * kRow - 1), 0xFFF5F5F5u);
  EXPECT_EQ(test::CurrentCursor(), LoadCursorW(nullptr, IDC_ARROW));
  test::MoveTo(list.m_hWnd, {470, kRow + 20});
  test::RunUntilIdle();
  EXPECT_EQ(test::CurrentCursor(), LoadCursorW(nullptr, IDC_HAND));
}

TEST(SkinListPicture, MediaFiles) {
  uitest::InitSmallScreen(640, 480);
  uitest::ProgramSkin skin;
  uitest::CListParent parent;
  ASSERT_TRUE(parent.Make(CRect(0, 0, 500, 300)));
  CVideoDocDlg dialog;  // no window: the list's calls reach an idle dialog
  CSkinListFileCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 500, 300), &parent, 1002));
  SetUpAsTheDialog(list, &dialog);
  const CString icon((GetExeDirectory() + L"res/png/video_doc_delete.png").c_str());
  const char* files[] = {"/home/teacher/视频/第一课 函数的概念.mp4",
                         "/home/teacher/视频/第二课 函数的图像与性质（上）.mp4",
                         "/home/teacher/视频/课间休息音乐.mp3",
                         "/home/teacher/视频/第三课 一次函数与二次函数的综合应用及课后习题讲解.mp4",
                         "/home/teacher/视频/实验演示.flv",
                         "/home/teacher/视频/第四课 反比例函数.mp4",
                         "/home/teacher/视频/复习.mp4",
                         "/home/teacher/视频/答疑.mp4"};
  for (const char* f : files) list.AddItem(L"", icon, FALSE, DT_LEFT, f);
  list.RenumberItems();
  test::RunUntilIdle();
  test::Click(list.m_hWnd, {100, kRow + 20});       // plays and selects the second file
  test::MoveTo(list.m_hWnd, {100, 3 * kRow + 20});  // hovers the fourth
  test::RunUntilIdle();
  const test::Image shot = test::Snapshot(parent.m_hWnd);
  EXPECT_TRUE(shot.SavePng(uitest::OutputFolder() + "/skinlist_media.png"));
  list.DestroyWindow();
  parent.DestroyWindow();
  test::Init();
}

}  // namespace
