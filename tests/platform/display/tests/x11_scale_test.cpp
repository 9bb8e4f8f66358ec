// The x11 display on a desktop scaled 2x and 1.5x: the scale read from the
// desktop, every window at the scaled size and place, what the desktop
// reports brought back, and a click on a small button landing on it.
#include <X11/keysym.h>

#include <cstdio>
#include <cstring>

#include "wingdi.h"
#include "winui/layer.h"
#include "x11_session.h"
// Xlib's own declarations after the test's: its macros would meet them.
#include "x11_scale.h"

namespace x11test {
namespace {

using winui::display::QuarterStep;
using winui::display::Resampler;
using winui::display::XftDpiOfResources;
using winui::display::XftDpiOfXSettings;
using winui::display::XScale;

// ---- what the desktop says, read without a desktop ----

// An XSETTINGS property: a string, a colour and Xft/DPI (an integer).
std::vector<unsigned char> XSettingsBytes(int dpiTimes1024, bool msb) {
  std::vector<unsigned char> out;
  auto u8 = [&](unsigned v) { out.push_back(static_cast<unsigned char>(v)); };
  auto u16 = [&](unsigned v) {
    if (msb) u8(v >> 8), u8(v & 0xFF);
    else u8(v & 0xFF), u8(v >> 8);
  };
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(msb ? (v >> (24 - 8 * i)) & 0xFF : (v >> (8 * i)) & 0xFF);
  };
  auto name = [&](const std::string& n) {
    u16(static_cast<unsigned>(n.size()));
    for (char c : n) u8(static_cast<unsigned char>(c));
    while (out.size() % 4) u8(0);
    u32(7);  // the setting's serial
  };
  u8(msb ? 1 : 0), u8(0), u8(0), u8(0);
  u32(3);  // the property's serial
  u32(3);
  u8(1), u8(0), name("Net/ThemeName");
  u32(6);
  for (char c : std::string("Adwait")) u8(static_cast<unsigned char>(c));
  while (out.size() % 4) u8(0);
  u8(2), u8(0), name("Gtk/Colour");
  for (int i = 0; i < 4; ++i) u16(0x1234);
  u8(0), u8(0), name("Xft/DPI");
  u32(static_cast<uint32_t>(dpiTimes1024));
  return out;
}

TEST(DesktopScale, ReadFromWhatTheDesktopSays) {
  struct Case {
    double in, step;
  } steps[] = {{1, 1},     {0.5, 1},   {1.1, 1},   {1.25, 1.25}, {1.3, 1.25},
               {1.5, 1.5}, {1.75, 1.75}, {2, 2},   {2.5, 2.5},   {9, 4},
               {0, 0},     {-2, 0}};
  for (const Case& c : steps) EXPECT_EQ(QuarterStep(c.in), c.step) << c.in;
  EXPECT_EQ(XftDpiOfResources("Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n"), 192);
  EXPECT_EQ(XftDpiOfResources("Xft.dpi: 144\n"), 144);
  EXPECT_EQ(XftDpiOfResources("Xcursor.size:\t48\n"), 0);
  EXPECT_EQ(XftDpiOfResources("Xft.dpi:\tlarge\n"), 0);
  for (bool msb : {false, true}) {
    auto bytes = XSettingsBytes(192 * 1024, msb);
    EXPECT_EQ(XftDpiOfXSettings(bytes.data(), bytes.size()), 192) << msb;
    // Cut anywhere, it says nothing rather than read past its end.
    for (size_t n = 0; n < bytes.size(); ++n)
      EXPECT_EQ(XftDpiOfXSettings(bytes.data(), n), 0) << n;
  }
}

TEST(DesktopScale, EveryLayerValueComesBackFromTheDesktops) {
  for (double f : {1.0, 1.25, 1.5, 1.75, 2.0}) {
    XScale k{f};
    for (int v = -50; v < 3000; ++v) ASSERT_EQ(k.ToLayer(k.ToX(v)), v) << f;
    RECT r{333, 17, 333 + 491, 17 + 305};
    RECT x = k.WindowToX(r);
    RECT back = k.WindowToLayer(x);
    EXPECT_TRUE(EqualRect(&r, &back)) << f;
    // A window keeps its desktop size wherever it goes.
    RECT moved = r;
    OffsetRect(&moved, 1, 1);
    RECT xm = k.WindowToX(moved);
    EXPECT_EQ(xm.right - xm.left, x.right - x.left);
  }
}

TEST(DesktopScale, PicturesAreFilteredNotBlocky) {
  // A black and white edge at 2x: the pixels at the edge mix both.
  std::vector<uint32_t> src = {0xFF000000u, 0xFFFFFFFFu};
  std::vector<uint32_t> dst(4 * 2);
  Resampler r;
  r.Size(2, 1, 4, 2);
  r.Run(src.data(), 2, dst.data(), 4, 0, 0, 4, 2);
  EXPECT_EQ(dst[0], 0xFF000000u);
  EXPECT_EQ(dst[3], 0xFFFFFFFFu);
  uint32_t mid = dst[1] & 0xFF, mid2 = dst[2] & 0xFF;
  EXPECT_GT(mid, 0x20u);
  EXPECT_LT(mid, 0x80u);
  EXPECT_GT(mid2, 0x80u);
  EXPECT_LT(mid2, 0xE0u);
  EXPECT_EQ(dst[4], dst[0]);  // the second row is the first
}

// ---- the display on a scaled desktop ----

struct ScaleCase {
  const char* name;
  const char* screen;
  int dpi;
  double factor;
  int layerW, layerH;  // the virtual screen the program sees
};

const ScaleCase kScales[] = {{"Double", "2560x1600x24", 192, 2.0, 1280, 800},
                             {"Half", "1920x1080x24", 144, 1.5, 1280, 720}};

// A small button: a red child of `parent` at `r`.
HWND SmallButton(HWND parent, RECT r) {
  HWND b = MakeWindow(L"", r, parent, WS_CHILD | WS_VISIBLE);
  test::Fill(b, 0xFFE02020u);
  return b;
}

class X11Scaled : public ::testing::TestWithParam<ScaleCase>, protected X11Desktop {
 protected:
  void SetUp() override {
    std::string why = Unavailable(false, managed_);
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(OpenDesktop(false, GetParam().screen, GetParam().dpi));
    if (managed_) {
      ASSERT_NO_FATAL_FAILURE(StartWindowManager());
    }
    test::Init();
    StartDisplay();
  }
  void TearDown() override {
    winui::display::Stop();
    CloseDesktop();
    test::Init();
  }
  XScale scale() const { return XScale{GetParam().factor}; }
  // The X window of ours at the desktop's rectangle of layer window `h`.
  Window ScaledWindow(HWND h) {
    Window w = 0;
    Until([&] {
      RECT r{};
      GetWindowRect(h, &r);
      return (w = WindowAt(scale().WindowToX(r))) != 0;
    });
    return w;
  }
  bool managed_ = false;
};

std::string ScaleName(const ::testing::TestParamInfo<ScaleCase>& info) { return info.param.name; }

TEST_P(X11Scaled, WindowsShowAtTheDesktopsScaleAndClicksLand) {
  const ScaleCase& c = GetParam();
  const XScale k = scale();
  // The program sees the desktop at its own 96-DPI pixels.
  EXPECT_TRUE(Until([&] { return GetSystemMetrics(SM_CXSCREEN) == c.layerW; }));
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.layerH);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  ReleaseDC(nullptr, screen);

  // The login dialog's size at an odd place.
  HWND main = MakeWindow(L"scaled", RECT{101, 77, 101 + 490, 77 + 306});
  ShowWindow(main, SW_SHOWNA);
  HWND button = SmallButton(main, RECT{200, 150, 212, 162});
  test::Spy spy(button, {WM_LBUTTONDOWN});
  // A line of text, as the dialog's labels draw theirs.
  HDC dc = GetDC(main);
  HFONT font = CreateFontW(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"微软雅黑");
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  const wchar_t* line = L"账号登录 Talvenor 直播课堂";
  SIZE extent{};
  GetTextExtentPoint32W(dc, line, static_cast<int>(wcslen(line)), &extent);
  TextOutW(dc, 20, 20, line, static_cast<int>(wcslen(line)));
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(main, dc);

  Window shown = ScaledWindow(main);
  ASSERT_NE(shown, 0u) << "no X window at the scaled place";
  RECT xr = k.WindowToX(RECT{101, 77, 101 + 490, 77 + 306});
  EXPECT_TRUE(Until([&] { return RootPixel(xr.left + 10, xr.bottom - 10) == 0x3070C0; }));

  // The line of text as the desktop shows it: its dark pixels' extent.
  int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
  Until([&] {
    left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
    XImage* img = XGetImage(x_, root_, xr.left, xr.top, xr.right - xr.left, k.ToX(60), AllPlanes,
                            ZPixmap);
    if (!img) return false;
    for (int y = 0; y < img->height; ++y)
      for (int x = 0; x < img->width; ++x)
        if ((XGetPixel(img, x, y) & 0xFF) < 0x60) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    XDestroyImage(img);
    return right >= 0 && right - left + 1 >= k.ToX(extent.cx) - 4;
  });
  int shownW = right - left + 1;
  std::printf("[ scale %g ] text line: %dx%d layer pixels, %dx%d on the desktop\n", c.factor,
              int(extent.cx), int(extent.cy), shownW, bottom - top + 1);
  RecordProperty("text_line_desktop_width", shownW);
  EXPECT_NEAR(shownW, extent.cx * c.factor, 3 * c.factor);
  SaveRoot(std::string("x11_scale_") + c.name + ".png");

  // The small button's middle on the desktop, clicked there.
  RECT b{101 + 200, 77 + 150, 101 + 212, 77 + 162};
  RECT bx = k.AreaToX(b);
  ClickAt((bx.left + bx.right) / 2, (bx.top + bx.bottom) / 2);
  ASSERT_TRUE(Until([&] { return spy.Count(WM_LBUTTONDOWN) == 1; }));
  LPARAM at = spy.Messages().back().lParam;
  EXPECT_NEAR(GET_X_LPARAM(at), 6, 1);
  EXPECT_NEAR(GET_Y_LPARAM(at), 6, 1);
  // Beside it, on the desktop's pixel just off its edge: not the button's.
  ClickAt(bx.right + 1, (bx.top + bx.bottom) / 2);
  test::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(spy.Count(WM_LBUTTONDOWN), 1u);
  DestroyWindow(main);
}

TEST_P(X11Scaled, AWindowMovedOnTheLayerMovesAtScaleAndItsChangesGoUpThere) {
  const XScale k = scale();
  HWND h = MakeWindow(L"moved", RECT{40, 40, 240, 140});
  ShowWindow(h, SW_SHOWNA);
  ASSERT_NE(ScaledWindow(h), 0u);
  SetWindowPos(h, nullptr, 333, 211, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
  Window w = ScaledWindow(h);
  ASSERT_NE(w, 0u);
  RECT xr = k.WindowToX(RECT{333, 211, 533, 311});
  // Its last column and row show the window's own colour.
  EXPECT_TRUE(Until([&] { return RootPixel(xr.right - 1, xr.bottom - 1) == 0x3070C0; }));
  // A changed part goes up where it shows on the desktop.
  PaintParts(h, {RECT{100, 50, 110, 60}}, RGB(0, 255, 0));
  RECT px = k.AreaToX(RECT{333 + 100, 211 + 50, 333 + 110, 211 + 60});
  EXPECT_TRUE(Until([&] {
    return RootPixel((px.left + px.right) / 2, (px.top + px.bottom) / 2) == 0x00FF00;
  }));
  DestroyWindow(h);
}

INSTANTIATE_TEST_SUITE_P(Scales, X11Scaled, ::testing::ValuesIn(kScales), ScaleName);

// Under a window manager: what it does to a window comes back in the
// layer's pixels.
class X11ScaledManaged : public X11Scaled {
 protected:
  X11ScaledManaged() { managed_ = true; }
};

TEST_P(X11ScaledManaged, TheWindowManagersPlacesComeBackInTheLayersPixels) {
  const ScaleCase& c = GetParam();
  const XScale k = scale();
  HWND h = MakeWindow(L"managed", RECT{100, 100, 500, 400}, nullptr, WS_POPUP | WS_CAPTION);
  ShowWindow(h, SW_SHOW);
  Window w = 0;
  RECT where{};
  ASSERT_TRUE(Until([&] { return (w = FindTitled("managed", &where)) != 0; }));
  EXPECT_EQ(where.right - where.left, k.ToX(400));
  EXPECT_EQ(where.bottom - where.top, k.ToX(300));
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(x_, "_NET_WM_STATE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;
  e.xclient.data.l[1] = static_cast<long>(XInternAtom(x_, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  e.xclient.data.l[2] = static_cast<long>(XInternAtom(x_, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  e.xclient.data.l[3] = 2;  // the user's (a pager's) ask
  XSendEvent(x_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(x_);
  // Maximised by the window manager over the whole monitor: the layer's
  // window covers the layer's monitor.
  RECT r{};
  EXPECT_TRUE(Until([&] {
    GetWindowRect(h, &r);
    return r.right - r.left >= c.layerW - 2 && r.bottom - r.top >= c.layerH - 40;
  })) << r.left << "," << r.top << " " << r.right << "," << r.bottom;
  EXPECT_TRUE(IsZoomed(h));
  EXPECT_LE(r.right, c.layerW);
  EXPECT_LE(r.bottom, c.layerH);
  DestroyWindow(h);
}

INSTANTIATE_TEST_SUITE_P(Scales, X11ScaledManaged, ::testing::ValuesIn(kScales), ScaleName);

// The scale follows the desktop's: its resources changed, or a settings
// daemon saying otherwise, or the environment the program started in.
class X11ScaleFollows : public ::testing::Test, protected X11Desktop {
 protected:
  void SetUp() override {
    std::string why = Unavailable(false);
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(OpenDesktop(false));
    test::Init();
  }
  void TearDown() override {
    winui::display::Stop();
    unsetenv("GDK_SCALE");
    CloseDesktop();
    test::Init();
  }
  bool ShowsAt(HWND h, double f) {
    return Until([&] {
      RECT r{};
      GetWindowRect(h, &r);
      return WindowAt(XScale{f}.WindowToX(r)) != 0;
    });
  }
};

TEST_F(X11ScaleFollows, TheResourceTheSettingsDaemonAndTheEnvironment) {
  StartDisplay();
  HWND h = MakeWindow(L"follows", RECT{50, 50, 250, 150});
  ShowWindow(h, SW_SHOWNA);
  EXPECT_TRUE(ShowsAt(h, 1));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  // The session says 192 DPI.
  SetXftDpi(192);
  EXPECT_TRUE(ShowsAt(h, 2));
  EXPECT_TRUE(Until([] { return GetSystemMetrics(SM_CXSCREEN) == 960; }));
  // A settings daemon says 144: it rules over the resource.
  Window owner = XCreateSimpleWindow(x_, root_, -10, -10, 1, 1, 0, 0, 0);
  auto bytes = XSettingsBytes(144 * 1024, false);
  XChangeProperty(x_, owner, XInternAtom(x_, "_XSETTINGS_SETTINGS", False),
                  XInternAtom(x_, "_XSETTINGS_SETTINGS", False), 8, PropModeReplace, bytes.data(),
                  static_cast<int>(bytes.size()));
  XSetSelectionOwner(x_, XInternAtom(x_, "_XSETTINGS_S0", False), owner, CurrentTime);
  XSync(x_, False);
  EXPECT_TRUE(ShowsAt(h, 1.5));
  // And its change is followed.
  bytes = XSettingsBytes(96 * 1024, false);
  XChangeProperty(x_, owner, XInternAtom(x_, "_XSETTINGS_SETTINGS", False),
                  XInternAtom(x_, "_XSETTINGS_SETTINGS", False), 8, PropModeReplace, bytes.data(),
                  static_cast<int>(bytes.size()));
  XSync(x_, False);
  EXPECT_TRUE(ShowsAt(h, 1));
  DestroyWindow(h);
  winui::display::Stop();
  // GDK_SCALE rules over both.
  setenv("GDK_SCALE", "2", 1);
  StartDisplay();
  h = MakeWindow(L"follows", RECT{50, 50, 250, 150});
  ShowWindow(h, SW_SHOWNA);
  EXPECT_TRUE(ShowsAt(h, 2));
  DestroyWindow(h);
  XDestroyWindow(x_, owner);
}

}  // namespace
}  // namespace x11test
