// A compositing manager that comes or goes while the program runs: the
// translucent overlay (as the screen annotation board is: alpha 1 where
// nothing is drawn, a stroke) changes with it, to a 32-bit window blended by
// the compositor or to a shaped one, and the screen keeps showing the
// program below it, never a black sheet.
#include <memory>
#include <string>
#include <vector>

#include "winui/automation.h"
#include "winui/layer.h"
#include "x11_session.h"

namespace x11test {
namespace {

using X11Compositing = X11Session;

constexpr RECT kOverlay{100, 100, 500, 400};
constexpr uint32_t kBlue = 0x0000FF;

TEST_P(X11Compositing, TranslucentOverlayFollowsACompositorThatComesAndGoes) {
  if (!Installed("xcompmgr")) GTEST_SKIP() << "xcompmgr not installed";
  OtherWindow(RECT{0, 0, 800, 600}, kBlue);
  constexpr int kW = kOverlay.right - kOverlay.left, kH = kOverlay.bottom - kOverlay.top;
  std::vector<uint32_t> px(kW * kH, 0x01000000u);
  for (int y = 100; y < 120; ++y)
    for (int x = 50; x < 350; ++x) px[y * kW + x] = 0xFFFF0000u;
  HWND overlay = MakeWindow(L"", kOverlay);
  SetWindowLongW(overlay, GWL_EXSTYLE, WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_TOOLWINDOW);
  winui::LayeredImage img;
  img.pixels = reinterpret_cast<const uint8_t*>(px.data());
  img.width = kW;
  img.height = kH;
  img.stride = kW * 4;
  POINT dst{kOverlay.left, kOverlay.top};
  SIZE size{kW, kH};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(winui::UpdateLayeredWindowImage(overlay, &dst, &size, img, 0, &blend, ULW_ALPHA));
  ShowWindow(overlay, SW_SHOWNA);

  Atom cm = XInternAtom(x_, "_NET_WM_CM_S0", False);
  // What the screen shows with or without a compositor: the stroke red, the
  // undrawn part the window below (blended at alpha 1, or passed over by
  // the shape), and our X window of the overlay of the matching depth.
  auto expectShown = [&](bool withCompositor, const char* png) {
    SCOPED_TRACE(withCompositor ? "with a compositor" : "without a compositor");
    int depth = 0;
    EXPECT_TRUE(Until([&] {
      Window w = WindowAt(kOverlay);
      XWindowAttributes a{};
      depth = w && XGetWindowAttributes(x_, w, &a) ? a.depth : 0;
      return depth == (withCompositor ? 32 : 24);
    })) << "depth "
        << depth;
    uint32_t undrawn = 0, stroke = 0;
    EXPECT_TRUE(Until([&] {
      undrawn = RootPixel(300, 160);
      stroke = RootPixel(300, 210);
      bool blueBelow = withCompositor
                           ? (undrawn >> 16) <= 1 && std::abs(int(undrawn & 0xFF) - 254) <= 1
                           : undrawn == kBlue;
      return blueBelow && stroke == 0xFF0000;
    })) << std::hex
        << "undrawn " << undrawn << ", stroke " << stroke;
    if (!withCompositor) {
      Window w = WindowAt(kOverlay);
      int n = 0, order = 0;
      XRectangle* rects = w ? XShapeGetRectangles(x_, w, ShapeBounding, &n, &order) : nullptr;
      EXPECT_EQ(n, 1) << "shaped by alpha: the stroke alone";
      XFree(rects);
    }
    SaveRoot(png);
  };
  const bool first = composited();
  const std::string tag = std::string("x11_compositor_") + (first ? "from_on_" : "from_off_");
  expectShown(first, (tag + "0.png").c_str());
  // Twice round: the compositor goes and comes (or comes and goes) again.
  for (int turn = 1; turn <= 2; ++turn) {
    bool now = (turn % 2 == 1) != first;
    if (now) {
      compositor_ = std::make_unique<Child>(std::vector<std::string>{"xcompmgr"});
      ASSERT_TRUE(Until([&] { return XGetSelectionOwner(x_, cm) != None; }));
    } else {
      compositor_.reset();
      ASSERT_TRUE(Until([&] { return XGetSelectionOwner(x_, cm) == None; }));
    }
    expectShown(now, (tag + std::to_string(turn) + ".png").c_str());
  }
  DestroyWindow(overlay);
}

INSTANTIATE_TEST_SUITE_P(Compositing, X11Compositing, ::testing::Values(false, true),
                         CompositingName);

}  // namespace
}  // namespace x11test
