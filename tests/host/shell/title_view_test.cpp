// The title bar: placing the main window, maximise and restore, the button
// strip's layout, the room-name click and dragging.
#include <algorithm>

#include "QNDocContentView.h"
#include "QNTitleView.h"
#include "QNWndMgr.h"
#include "frame_fixture.h"
#include "winui/layer.h"

inline void PrintTo(const CRect& r, std::ostream* os) {
  *os << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
}

namespace {

using hosttest::FrameTest;

std::wstring Tip(CButtonST* b) { return b->GetTooltipText().GetString(); }

CRect WindowRect(CWnd* w) {
  CRect r;
  w->GetWindowRect(&r);
  return r;
}

CRect RectIn(CWnd* child, CWnd* parent) {
  CRect r = WindowRect(child);
  parent->ScreenToClient(&r);
  return r;
}

class TitleViewTest : public FrameTest {
 protected:
  CQNTitleView* Title() { return CQNWndMgr::GetInstance()->GetTitleView(); }
  CQNDocContentView* Page() { return CQNWndMgr::GetInstance()->GetDocContentView(); }
};

TEST_F(TitleViewTest, ShowPlacesTheFrameAndMaximiseRestoreGivesTheZoomBack) {
  MakeFrame();
  ASSERT_TRUE(Title() && Page());
  EXPECT_TRUE(Title()->IsMaximized());
  const double ratio = std::max(740.0 / 1040, 1280.0 / 1920);
  Title()->MainFrameWindowShow();
  EXPECT_EQ(WindowRect(frame_), CRect(320, 150, 1600, 890));
  EXPECT_DOUBLE_EQ(Page()->GetZoomFactor(), ratio);
  EXPECT_FALSE(Title()->IsMaximized());

  CButtonST* max = Title()->GetBtnView()->GetButton(IDC_TITLE_MAX);
  ASSERT_TRUE(max);
  EXPECT_EQ(Tip(max), L"最大化");
  Title()->GetBtnView()->MaxRestore();
  EXPECT_EQ(WindowRect(frame_), CRect(0, 0, 1920, 1040));
  EXPECT_TRUE(Title()->IsMaximized());
  EXPECT_EQ(Tip(max), L"还原");
  EXPECT_NEAR(Page()->GetZoomFactor(), 1.0, 1e-12);
  Title()->GetBtnView()->MaxRestore();
  EXPECT_EQ(WindowRect(frame_), CRect(320, 150, 1600, 890));
  EXPECT_NEAR(Page()->GetZoomFactor(), ratio, 1e-12);

  // A double click on the bar toggles the same way.
  test::DoubleClick(test::ScreenPoint(Title()->m_hWnd, {600, 25}));
  test::RunUntilIdle();
  EXPECT_TRUE(Title()->IsMaximized());
}

// The frame's own maximise and restore are the desktop's: the frame is
// maximised as a window (the window manager hears it), on the monitor it is
// on, and restored to the place it had; and a maximise or restore the
// window manager made (a system command) is followed by the layout and the
// button, so the button's next click does the opposite at once.
TEST_F(TitleViewTest, TheFramesOwnMaximiseIsTheDesktopsOnItsMonitorAndRestoreKeepsItsPlace) {
  winui::ConfigureMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}},
                            {RECT{1920, 0, 3520, 1000}, RECT{1920, 0, 3520, 970}}});
  MakeFrame();
  ASSERT_TRUE(Title() && Page());
  const double ratio = std::max(740.0 / 1040, 1280.0 / 1920);
  Title()->MainFrameWindowShow();
  // Dragged onto the right monitor.
  const CRect placed(2000, 100, 3280, 840);
  frame_->MoveWindow(placed);
  CButtonST* max = Title()->GetBtnView()->GetButton(IDC_TITLE_MAX);
  ASSERT_TRUE(max);

  Title()->GetBtnView()->MaxRestore();
  EXPECT_TRUE(frame_->IsZoomed());
  EXPECT_EQ(WindowRect(frame_), CRect(1920, 0, 3520, 970));
  EXPECT_TRUE(Title()->IsMaximized());
  EXPECT_EQ(Tip(max), L"还原");
  EXPECT_NEAR(Page()->GetZoomFactor(), 1.0, 1e-12);
  Title()->GetBtnView()->MaxRestore();
  EXPECT_FALSE(frame_->IsZoomed());
  EXPECT_EQ(WindowRect(frame_), placed);
  EXPECT_FALSE(Title()->IsMaximized());
  EXPECT_EQ(Tip(max), L"最大化");
  EXPECT_NEAR(Page()->GetZoomFactor(), ratio, 1e-12);

  // The window manager maximises it (the desktop's own button, a double
  // click on a panel): the layout follows, and the frame's button restores.
  frame_->SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  test::RunUntilIdle();
  EXPECT_TRUE(Title()->IsMaximized());
  EXPECT_EQ(Tip(max), L"还原");
  EXPECT_NEAR(Page()->GetZoomFactor(), 1.0, 1e-12);
  Title()->GetBtnView()->MaxRestore();
  EXPECT_FALSE(frame_->IsZoomed());
  EXPECT_EQ(WindowRect(frame_), placed);
  EXPECT_NEAR(Page()->GetZoomFactor(), ratio, 1e-12);
  // And restores it after the frame's own maximise.
  Title()->GetBtnView()->MaxRestore();
  frame_->SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  test::RunUntilIdle();
  EXPECT_FALSE(Title()->IsMaximized());
  EXPECT_EQ(WindowRect(frame_), placed);
  EXPECT_EQ(Tip(max), L"最大化");
  EXPECT_NEAR(Page()->GetZoomFactor(), ratio, 1e-12);
}

TEST_F(TitleViewTest, StripLayoutWithAndWithoutTheShareButton) {
  struct Case {
    bool roomLaunch;
  };
  for (Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.roomLaunch);
    app_->RoomLaunchMode = c.roomLaunch;
    MakeFrame();
    CQNTitleBtnView* strip = Title()->GetBtnView();
    CRect bar;
    Title()->GetClientRect(&bar);
    EXPECT_EQ(RectIn(strip, Title()), CRect(bar.right - 240, 0, bar.right, bar.bottom));
    // The strip is 240 wide: close at its right edge - 53, then leftwards.
    EXPECT_EQ(RectIn(strip->GetButton(IDC_TITLE_CLOSE), strip), CRect(187, 8, 220, 41));
    EXPECT_EQ(RectIn(strip->GetButton(IDC_TITLE_MAX), strip), CRect(151, 8, 184, 41));
    EXPECT_EQ(RectIn(strip->GetButton(IDC_TITLE_MIN), strip), CRect(114, 8, 147, 41));
    EXPECT_EQ(RectIn(strip->GetButton(IDC_TITLE_SETTINGS), strip), CRect(77, 8, 110, 41));
    CButtonST* share = strip->GetButton(IDC_TITLE_SHARE);
    if (c.roomLaunch)
      EXPECT_EQ(share, nullptr);
    else
      EXPECT_EQ(RectIn(share, strip), CRect(40, 8, 73, 41));
    frame_->DestroyWindow();
    delete frame_;
    frame_ = nullptr;
  }
}

TEST_F(TitleViewTest, RoomNameClickOpensTheRoomInfoUnlessSafeLogin) {
  for (int kind : {2, 1}) {
    SCOPED_TRACE(kind);
    app_->LoginKind = kind;
    MakeFrame();
    test::Click(Title()->m_hWnd, {120, 25});
    test::RunUntilIdle();
    CCreateWebCastDlg* dlg = frame_->GetCreateWebCastDlg();
    EXPECT_EQ(bool(dlg->IsWindowVisible()), kind == 1);
    EXPECT_EQ(dlg->m_isModify, kind == 1);
    frame_->DestroyWindow();
    delete frame_;
    frame_ = nullptr;
  }
}

TEST_F(TitleViewTest, DragMovesTheFrameOnlyWhenNotMaximised) {
  MakeFrame();
  const CRect before = WindowRect(frame_);
  auto drag = [&] {
    test::MoveTo(Title()->m_hWnd, {600, 20});
    test::Press();
    test::MoveTo(Title()->m_hWnd, {640, 40});
    test::Release();
    test::RunUntilIdle();
    test::Advance(1000);  // the next press is no double click
  };
  drag();  // still maximised as created
  EXPECT_EQ(WindowRect(frame_), before);
  Title()->MainFrameWindowShow();
  drag();
  EXPECT_EQ(WindowRect(frame_).TopLeft(), CPoint(360, 170));
}

}  // namespace
