// The side panel's pages, and the face picker driven by the mouse: its
// grid, hover, choice and closing, and its picture: face_picker.png.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../shell/frame_fixture.h"
#include "chat_view_fixture.h"
#include "QNChatBtnView.h"
#include "QNChatView.h"
#include "QNConfChatView.h"
#include "QNFaceSelDlg.h"
#include "QNWndMgr.h"
#include "WndMessages.h"
#include "winbase/codepage.h"

namespace {

using hosttest::OutputFolder;
using hosttest::ScreenPart;

using SidePanelTest = hosttest::FrameTest;

TEST_F(SidePanelTest, MakesThreePagesThatFillIt) {
  MakeFrame();
  CQNWndMgr* m = CQNWndMgr::GetInstance();
  ASSERT_NE(m->GetActorView(), nullptr);
  CWnd* panel = m->GetActorView()->GetParent();
  ASSERT_NE(panel, nullptr);
  // Each page once, in order, and the registry knows each.
  std::vector<UINT> ids;
  for (HWND c = ::GetWindow(panel->m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
    ids.push_back(UINT(::GetDlgCtrlID(c)));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<UINT>{IDC_SIDE_CHAT_PAGE, IDC_SIDE_ACTOR_PAGE, IDC_SIDE_RECORD_PAGE}));
  EXPECT_EQ(m->GetChatView()->GetParent(), panel);
  EXPECT_EQ(m->GetRecordView()->GetParent(), panel);
  EXPECT_FALSE(panel->GetStyle() & WS_CAPTION);
  EXPECT_FALSE(panel->GetExStyle() & WS_EX_CLIENTEDGE);
  for (CSize size : {CSize(300, 580), CSize(420, 300)}) {
    panel->SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    test::RunUntilIdle();
    CRect client;
    panel->GetClientRect(&client);
    for (UINT id : ids) {
      CRect r;
      ::GetWindowRect(::GetDlgItem(panel->m_hWnd, int(id)), &r);
      panel->ScreenToClient(&r);
      EXPECT_EQ(r, client) << id;
    }
  }
}

constexpr int kFaces = 34;

// A face of its own colour, so the picture shows which cell holds which.
uint32_t FaceColour(int i) { return 0xFF000000u | uint32_t((i * 97) % 200 + 40) << 16 |
                                    uint32_t((i * 53) % 200 + 40) << 8 | uint32_t((i * 29) % 200 + 40); }

class FacePickerTest : public chatviewtest::ChatViewTest {
 protected:
  void SetUp() override {
    ChatViewTest::SetUp();
    folder_ = std::filesystem::path(::testing::TempDir()) / ("faces_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    for (int i = 0; i < kFaces; ++i) {
      std::vector<uint8_t> px;
      const uint32_t c = FaceColour(i);
      for (int p = 0; p < 24 * 24; ++p)
        px.insert(px.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255});
      const std::string path = (folder_ / (std::to_string(i) + ".png")).string();
      ASSERT_TRUE(test::Image(24, 24, px).SavePng(path));
      faces_.push_back(winbase::Utf8ToWide(path));
    }
    // The chat page (which hears of the choice) beside the button bar.
    Start();
    ASSERT_TRUE(bar_.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE,
                              CRect(610, 600, 890, 630), nullptr, 0));
    test::RunUntilIdle();
  }
  void TearDown() override {
    picker_.reset();
    if (bar_.m_hWnd) bar_.DestroyWindow();
    std::filesystem::remove_all(folder_);
    ChatViewTest::TearDown();
  }
  CQNFaceCtrl& Grid() { return picker_->GetFaceCtrl(); }
  void Open() {
    if (!picker_) picker_ = std::make_unique<CQNFaceSelDlg>();
    picker_->ShowForBar(&bar_, faces_);
    test::RunUntilIdle();
  }

  std::filesystem::path folder_;
  std::vector<std::wstring> faces_;
  CWnd bar_;
  std::unique_ptr<CQNFaceSelDlg> picker_;
};

TEST_F(FacePickerTest, ShowsTheFacesInFourRowsOfNine) {
  Open();
  ASSERT_NE(picker_->m_hWnd, nullptr);
  CRect r;
  picker_->GetWindowRect(&r);
  EXPECT_EQ(r, CRect(600, 460, 899, 600));
  EXPECT_TRUE(picker_->GetExStyle() & WS_EX_TOOLWINDOW);
  CRect grid;
  Grid().GetWindowRect(&grid);
  EXPECT_EQ(grid, CRect(602, 462, 897, 598))
      << grid.left << "," << grid.top << "," << grid.right << "," << grid.bottom;

  // Each face in its cell: (10 + 32 col, 10 + 32 row), 22 pixels square.
  test::Image shot = test::Snapshot(Grid().m_hWnd);
  for (int i = 0; i < kFaces; ++i) {
    const int col = i % 9, row = i / 9;
    const CRect cell(10 + 32 * col, 10 + 32 * row, 32 + 32 * col, 32 + 32 * row);
    EXPECT_EQ(Grid().CellRect(i), cell) << i;
    EXPECT_EQ(shot.Pixel(cell.CenterPoint().x, cell.CenterPoint().y), FaceColour(i)) << i;
    EXPECT_EQ(shot.Pixel(cell.left - 5, cell.top + 5), 0xFFFFFFFFu) << i;
  }
  EXPECT_EQ(Grid().CellRect(kFaces), CRect(0, 0, 0, 0));
  EXPECT_EQ(Grid().HitTest({10 + 32 * 6 + 5, 10 + 32 * 3 + 5}), 33);  // the last row's seventh
  EXPECT_EQ(Grid().HitTest({10 + 32 * 7 + 5, 10 + 32 * 3 + 5}), -1);

  // The hover frame, one pixel in from the cell's top and left.
  test::MoveTo(Grid().m_hWnd, {10 + 32 * 5 + 11, 10 + 11});
  test::RunUntilIdle();
  EXPECT_EQ(Grid().GetHoverIndex(), 5);
  shot = test::Snapshot(Grid().m_hWnd);
  const CRect five = Grid().CellRect(5);
  EXPECT_EQ(shot.Pixel(five.left + 1, five.top + 8), 0xFF0000FFu);
  EXPECT_EQ(shot.Pixel(five.left + 8, five.top + 1), 0xFF0000FFu);
  EXPECT_EQ(shot.Pixel(five.right - 1, five.top + 8), 0xFF0000FFu);
  EXPECT_EQ(test::CurrentCursor(), ::LoadCursorW(nullptr, IDC_HAND));
  test::MoveTo(Grid().m_hWnd, {10 + 32 * 5 + 27, 10 + 11});  // the gap
  test::RunUntilIdle();
  EXPECT_EQ(Grid().GetHoverIndex(), -1);
  EXPECT_EQ(test::CurrentCursor(), ::LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(FacePickerTest, TheChatBarsFaceButtonOpensThePickerAndTheFaceGoesIntoTheInputBox) {
  CQNChatBtnView* bar = view_.GetChatBtnView();
  test::Click(bar->GetFaceButton()->m_hWnd, {5, 5});
  test::RunUntilIdle();
  CQNFaceSelDlg* picker = bar->GetFaceDlg();
  ASSERT_NE(picker, nullptr);
  ASSERT_NE(picker->m_hWnd, nullptr);
  CRect b, r;
  bar->GetWindowRect(&b);
  picker->GetWindowRect(&r);
  EXPECT_EQ(r, CRect(b.left - 10, b.top - 140, b.left + 289, b.top));

  // Face 12 (row 1, column 3): kept by the bar, put into the input box.
  CWnd* grid = &picker->GetFaceCtrl();
  test::MoveTo(grid->m_hWnd, {10 + 32 * 3 + 11, 10 + 32 + 11});
  test::RunUntilIdle();
  // The picture: the chat page with the picker open over its bar, a face
  // under the mouse.
  CRect v;
  view_.GetWindowRect(&v);
  EXPECT_TRUE(ScreenPart(CRect(std::min(v.left, r.left) - 4, std::min(v.top, r.top) - 4,
                               std::max(v.right, r.right) + 4, v.bottom + 4))
                  .SavePng(OutputFolder() + "/face_picker.png"));
  test::Click(grid->m_hWnd, {10 + 32 * 3 + 11, 10 + 32 + 11});
  test::RunUntilIdle();
  EXPECT_EQ(bar->GetChosenFacePath(), bar->GetFacePath(12));
  EXPECT_EQ(view_.GetRichEidtMgr()->GetSendText(), L"~:b2~");
}

// A line sent while the picker is open closes it: it would cover the line.
TEST_F(FacePickerTest, SendingALineClosesThePicker) {
  CQNChatBtnView* bar = view_.GetChatBtnView();
  test::Click(bar->GetFaceButton()->m_hWnd, {5, 5});
  test::RunUntilIdle();
  CQNFaceSelDlg* picker = bar->GetFaceDlg();
  ASSERT_NE(picker, nullptr);
  ASSERT_NE(picker->m_hWnd, nullptr);
  view_.GetRichEidtMgr()->SetInputFocus();
  test::Type(L"hello");
  test::Key(VK_RETURN);
  test::RunUntilIdle();
  EXPECT_EQ(picker->m_hWnd, nullptr);
}

TEST_F(FacePickerTest, AChoiceIsKeptAndClosesThePickerWhichElseStaysUntilLeftAndInactive) {
  Open();
  test::Spy told(view_.m_hWnd, {WM_FACE_DLG_SEL});
  // Between cells: nothing.
  test::Click(Grid().m_hWnd, {10 + 22 + 4, 10 + 5});
  test::RunUntilIdle();
  EXPECT_EQ(told.Count(WM_FACE_DLG_SEL), 0u);
  EXPECT_TRUE(picker_->GetChosenFacePath().empty());

  // Face 12: row 1, column 3. Picked, the picker goes, as a picker does,
  // uncovering the chat's newest lines.
  test::Click(Grid().m_hWnd, {10 + 32 * 3 + 11, 10 + 32 + 11});
  test::RunUntilIdle();
  EXPECT_EQ(picker_->GetChosenFacePath(), faces_[12]);
  EXPECT_EQ(told.Count(WM_FACE_DLG_SEL), 1u);
  EXPECT_EQ(picker_->m_hWnd, nullptr);
  // Escape closes it too.
  Open();
  ASSERT_NE(picker_->m_hWnd, nullptr);
  picker_->SetActiveWindow();
  test::Key(VK_ESCAPE);
  test::RunUntilIdle();
  EXPECT_EQ(picker_->m_hWnd, nullptr);
  Open();
  ASSERT_NE(picker_->m_hWnd, nullptr);
  test::MoveTo(Grid().m_hWnd, {10 + 5, 10 + 5});
  test::RunUntilIdle();

  // Another window takes the activation while the mouse is on the grid: the
  // picker stays.
  view_.SetActiveWindow();
  test::RunUntilIdle();
  ASSERT_NE(picker_->m_hWnd, nullptr);
  EXPECT_TRUE(picker_->IsWindowVisible());

  // The mouse leaves: the picker takes the activation back, and goes once
  // it loses it.
  test::MoveTo(POINT{100, 100});
  test::RunUntilIdle();
  EXPECT_TRUE(picker_->IsCloseWhenInactive());
  EXPECT_EQ(::GetActiveWindow(), picker_->m_hWnd);
  view_.SetActiveWindow();
  test::RunUntilIdle();
  EXPECT_EQ(picker_->m_hWnd, nullptr);
  EXPECT_EQ(Grid().m_hWnd, nullptr);

  // The next click of the face button makes a new one.
  Open();
  ASSERT_NE(picker_->m_hWnd, nullptr);
  EXPECT_TRUE(picker_->GetChosenFacePath().empty());
  EXPECT_EQ(Grid().GetFacePath(33), faces_[33]);
  EXPECT_EQ(Grid().GetFacePath(34), L"");
}

}  // namespace
