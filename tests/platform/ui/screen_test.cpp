#include <string>
#include <vector>

#include "ui_fixture.h"
#include "winbase/paths.h"

namespace {

TEST_F(UiTest, ScreenMetricsMonitorsAndWorkArea) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.bottom, 1040);  // without the task bar
  MONITORINFO mi{sizeof mi, {}, {}, 0};
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi));
  EXPECT_EQ(mi.rcWork.bottom, 1040);
  EXPECT_EQ(mi.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
  EXPECT_EQ(MonitorFromPoint(POINT{5000, 5000}, MONITOR_DEFAULTTONULL), nullptr);

  test::InitOptions o;
  o.screen = {1280, 720};
  o.workArea = {0, 0, 1280, 680};
  test::Init(o);
  RECT far{5000, 10, 5100, 20};
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromRect(&far, MONITOR_DEFAULTTONEAREST), &mi));
  EXPECT_EQ(mi.rcMonitor.right, 1280);
  EXPECT_EQ(test::SnapshotScreen().width, 1280);
}

TEST_F(UiTest, NonClientMetricsGiveTheMenuFont) {
  NONCLIENTMETRICSW m{};
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 504, &m, 0));  // no size set
  m.cbSize = sizeof m;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0));
  LOGFONTW menu{};
  ASSERT_TRUE(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof menu, &menu));
  EXPECT_EQ(std::wstring(m.lfMenuFont.lfFaceName), std::wstring(menu.lfFaceName));
  EXPECT_EQ(m.lfMenuFont.lfHeight, menu.lfHeight);
  EXPECT_EQ(m.iMenuHeight, GetSystemMetrics(SM_CYMENU));
}

// The lines a wheel notch scrolls: three until the desktop's setting is
// changed, a page for WHEEL_PAGESCROLL, three again for the next test.
TEST_F(UiTest, WheelScrollLinesAreTheDesktopsSetting) {
  UINT lines = 0;
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, nullptr, 0));
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
  EXPECT_EQ(lines, 3u);
  for (UINT set : {5u, 0u, UINT(WHEEL_PAGESCROLL)}) {
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, set, nullptr, 0));
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
    EXPECT_EQ(lines, set);
  }
  test::Init(test::InitOptions{});
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
  EXPECT_EQ(lines, 3u);
}

TEST_F(UiTest, TopMostLayeredWindowBlendsOverANormalOneInTheSavedPng) {
  test::InitOptions small;  // a small screen keeps the PNG round trip quick
  small.screen = {640, 480};
  small.workArea = {0, 0, 640, 440};
  test::Init(small);
  WindowSpec s;
  s.rect = {100, 100, 300, 300};
  HWND normal = Make(s);
  test::Fill(normal, 0xFF0000FFu);  // opaque blue
  s.rect = {200, 200, 400, 400};
  s.exStyle = WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
  HWND overlay = Make(s);
  // Half-transparent red, premultiplied: 0x80 alpha, 0x80 red.
  std::vector<uint32_t> px(200 * 200, 0x80800000u);
  px[0] = 0x01000000u;  // the annotation's "alpha 1" background: nearly invisible
  winui::LayeredImage img{reinterpret_cast<const uint8_t*>(px.data()), 200, 200, 800, {0, 0}};
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(winui::UpdateLayeredWindowImage(overlay, nullptr, nullptr, img, 0, &bf, ULW_ALPHA));
  SetActiveWindow(normal);  // activation must not lift a normal window over the band

  std::string path = winbase::GetKnownFolder(winbase::KnownFolder::Temp) + "/screen.png";
  ASSERT_TRUE(test::SnapshotScreen().SavePng(path));
  test::Image png;
  ASSERT_TRUE(test::LoadPng(path, &png));
  ASSERT_EQ(png.width, 640);
  uint32_t desk = winui::kDesktopColor;
  EXPECT_EQ(png.Pixel(150, 150), 0xFF0000FFu);  // blue alone
  EXPECT_EQ(png.Pixel(250, 250), 0xFF80007Fu);  // red 50 % over blue
  uint32_t overDesk = 0xFF000000u | (0x80 + ((desk >> 16 & 0xFF) * 127 + 127) / 255) << 16 |
                      (((desk >> 8 & 0xFF) * 127 + 127) / 255) << 8 |
                      (((desk & 0xFF) * 127 + 127) / 255);
  EXPECT_EQ(png.Pixel(350, 350), overDesk);     // red 50 % over the desktop
  EXPECT_EQ(png.Pixel(200, 200), 0xFF0000FEu);  // alpha 1 leaves blue, one step darker
  EXPECT_EQ(png.Pixel(50, 50), desk);

  // The window's own snapshot keeps straight alpha.
  test::Image own = test::Snapshot(overlay);
  EXPECT_EQ(own.Pixel(10, 10), 0x80FF0000u);
}

TEST_F(UiTest, LayeredAttributesAndWindowRegionsShapeTheScreen) {
  test::InitOptions small;
  small.screen = {320, 240};
  small.workArea = {0, 0, 320, 200};
  test::Init(small);
  WindowSpec s;
  s.rect = {0, 0, 100, 100};
  HWND w = Make(s);
  test::Fill(w, 0xFFFFFFFFu);
  RECT key{0, 0, 50, 100};
  test::Fill(w, 0xFF00FF00u, &key);
  s.exStyle = WS_EX_LAYERED;
  HWND shown = Make(s);
  test::Fill(shown, 0xFF000000u);
  test::Image before = test::SnapshotScreen();
  EXPECT_EQ(before.Pixel(60, 10), 0xFFFFFFFFu) << "a layered window without content shows nothing";
  // Colour key: the black half vanishes; alpha 0x40 over what remains.
  RECT red{50, 0, 100, 100};
  test::Fill(shown, 0xFFFF0000u, &red);
  ASSERT_TRUE(SetLayeredWindowAttributes(shown, RGB(0, 0, 0), 0x40, LWA_COLORKEY | LWA_ALPHA));
  test::Image snap = test::SnapshotScreen();
  EXPECT_EQ(snap.Pixel(10, 10), 0xFF00FF00u);
  EXPECT_EQ(snap.Pixel(60, 10), 0xFFFFBFBFu);
  // Keyed pixels do not take clicks either.
  EXPECT_EQ(WindowFromPoint(POINT{10, 10}), w);
  EXPECT_EQ(WindowFromPoint(POINT{60, 10}), shown);
  DestroyWindow(shown);
  // A rounded region masks the corners of the picture and of hit testing.
  SetWindowRgn(w, CreateRoundRectRgn(0, 0, 100, 100, 20, 20), TRUE);
  snap = test::SnapshotScreen();
  EXPECT_EQ(snap.Pixel(0, 0), winui::kDesktopColor);
  EXPECT_EQ(snap.Pixel(50, 0), 0xFFFFFFFFu);
  EXPECT_EQ(WindowFromPoint(POINT{0, 0}), nullptr);
  EXPECT_EQ(WindowFromPoint(POINT{50, 50}), w);
}

}  // namespace
