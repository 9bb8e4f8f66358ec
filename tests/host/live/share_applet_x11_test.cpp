// The screen-sharing applet on a real (virtual) X desktop, once without and
// once with a compositing manager: docked at the top edge as a desktop window
// of its own above another program's, and the annotation overlay over the
// whole screen drawing the pen's stroke where the desktop's pointer went.
#include "QNShareAppletDlg.h"
#include "live_fixture.h"
#include "winui/toplevels.h"
#include "x11_session.h"

namespace livetest {
namespace {

using x11test::Until;

class ShareAppletOnX11 : public LiveTest,
                         public ::testing::WithParamInterface<bool>,
                         protected x11test::X11Desktop {
 protected:
  void SetUp() override {
    std::string why = Unavailable(GetParam());
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(OpenDesktop(GetParam()));
    LiveTest::SetUp();
    StartDisplay();
  }
  void TearDown() override {
    winui::display::Stop();
    LiveTest::TearDown();
    CloseDesktop();
  }

  CQNShareAppletDlg* Applet() { return view_.GetShareApplet(); }
  HWND AppletWnd() { return Applet()->m_hWnd; }
  // The pixel at the top-left corner of one of the applet's buttons, as the
  // X screen shows it.
  uint32_t ButtonOnRoot(int id) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(AppletWnd(), id), &r);
    return RootPixel(r.left + 1, r.top + 1);
  }
  void Drag(const std::vector<POINT>& path) {
    XTestFakeMotionEvent(x_, 0, path[0].x, path[0].y, CurrentTime);
    XTestFakeButtonEvent(x_, 1, True, CurrentTime);
    for (const POINT& p : path) XTestFakeMotionEvent(x_, 0, p.x, p.y, CurrentTime);
    XTestFakeButtonEvent(x_, 1, False, CurrentTime);
    XFlush(x_);
  }
};

// One step per channel apart at most: the board lies over the whole screen
// in black at alpha 1, which a compositing manager blends in.
bool Near(uint32_t got, uint32_t want) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 1) return false;
  return true;
}

TEST_P(ShareAppletOnX11, DockedAboveTheDesktopWhileThePenDrawsOnTheXScreen) {
  // Another program's window, where the stroke goes and under the applet.
  OtherWindow(RECT{1000, 150, 1900, 700}, 0x6A8F3C);
  CreateView();
  view_.SendMessage(WM_COMMAND, ID_VIDEO_SOURCE_SCREEN);
  test::RunUntilIdle();
  ctl::Settle();
  ASSERT_TRUE(Applet()->IsSharing());
  for (int i = 0; i < 40; ++i) test::Advance(kShareSlideMs);  // into its place

  // The applet: docked at the top edge, a desktop window of its own at the
  // layer's rectangle, off the taskbar and above other programs.
  CRect docked;
  ::GetWindowRect(AppletWnd(), &docked);
  EXPECT_EQ(docked.top, -2);
  EXPECT_EQ(docked.right, 1920 - 30);
  EXPECT_EQ(Applet()->GetDockSide(), 1);
  Window appletX = ShownWindow(AppletWnd());
  ASSERT_NE(appletX, 0u);
  EXPECT_TRUE(HasAtom(appletX, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(HasAtom(appletX, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));
  // No board over the desktop while the mouse tool is chosen.
  EXPECT_EQ(AnnotationBoard(), nullptr);

  // The pen, chosen on the applet.
  test::Advance(kShareTopMostMs);
  ClickItem(AppletWnd(), IDC_SHARE_PEN_BTN);
  test::RunUntilIdle();
  ASSERT_EQ(Applet()->GetCurrentTool(), 1);
  test::Advance(kShareTopMostMs);
  // The board: a layered desktop window over the whole screen.
  HWND board = AnnotationBoard();
  ASSERT_NE(board, nullptr);
  ASSERT_NE(ShownWindow(board), 0u);

  // A stroke with the desktop's pointer over the other program: red on the
  // layer's screen and on the X screen, the other program's window beside it.
  Drag({{1100, 450}, {1300, 450}, {1500, 450}, {1700, 450}});
  EXPECT_TRUE(Until([&] { return test::SnapshotScreen().Pixel(1400, 450) == 0xFFFF0000u; }));
  EXPECT_TRUE(Until([&] { return RootPixel(1400, 450) == 0xFF0000u; }))
      << std::hex << RootPixel(1400, 450);
  EXPECT_TRUE(Until([&] { return Near(RootPixel(1400, 550), 0x6A8F3Cu); }))
      << std::hex << RootPixel(1400, 550);
  // The applet shows above the board on the X screen, the pen's button lit
  // (once the pointer has left it), the others not.
  EXPECT_TRUE(Until([&] { return Near(ButtonOnRoot(IDC_SHARE_PEN_BTN), 0x314365u); }))
      << std::hex << ButtonOnRoot(IDC_SHARE_PEN_BTN);
  EXPECT_TRUE(Near(ButtonOnRoot(IDC_SHARE_MOUSE_BTN), 0x4D6082u))
      << std::hex << ButtonOnRoot(IDC_SHARE_MOUSE_BTN);

  // The picture: the preview showing the screen, the applet at the top
  // right, the stroke across the other program's window.
  for (int i = 0; i < 3; ++i) {
    test::Advance(1000 / 15);
    ctl::Settle();
  }
  SaveRoot(GetParam() ? "share_applet_x11_composited.png" : "share_applet_x11.png");
}

INSTANTIATE_TEST_SUITE_P(Compositing, ShareAppletOnX11, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Composited" : "Plain"; });

}  // namespace
}  // namespace livetest
