// The program on a desktop scaled as teachers' laptops are (1x, 1.5x on a
// 1920x1080 panel at 144 DPI, 2x on a 2560x1600 one at 192 DPI, the
// session's Xft.dpi saying so), driven by X input alone: every window at
// the desktop's scale where the layer has it, clicks landing on what they
// aim at (the account link, the fields, the more tab's menu), and the
// frame's own maximise and restore asked of the window manager, which
// holds the frame maximised on the whole monitor and then where it was.
#include "program_desktop.h"

namespace x11test {
namespace {

constexpr int kTitleMax = 31003;

class ProgramAtScale : public ProgramOnADesktop {
 protected:
  ProgramAtScale(const char* screen, int dpi, double factor, const char* prefix) {
    screen_ = screen;
    dpi_ = dpi;
    scale_.f = factor;
    shotPrefix_ = prefix;
  }
  // The walk at the scale: the login dialog, the main frame with the more
  // tab's menu open, the frame's own maximise and restore.
  void Walk() {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    Json::UInt64 main = 0;
    ASSERT_NO_FATAL_FAILURE(LogIn(&main));
    EXPECT_NE(run_->Output().find(scale_.one() ? "the desktop's scale is 1 "
                                               : "every window shown at it"),
              std::string::npos);
    Json::Value more = client_->FindControl(kMoreTab, main);
    ASSERT_TRUE(more.isObject());
    ClickMiddle(more);
    Json::Value popup = WaitFor([&](const Json::Value& w) {
      return w["class"] == "#32770" && w["title"] == "" && RectOf(w).right - RectOf(w).left == 75;
    });
    ASSERT_TRUE(popup.isObject());
    ExpectWhereXShowsIt(popup);
    for (const auto& w : client_->Windows()) {
      if (w["parent"] == popup["hwnd"] && w["class"] == "BUTTON" && w["visible"].asBool()) {
        EXPECT_TRUE(client_->WaitLogged(w, "WM_PAINT", 0, kWaitMs));
      }
    }
    Shot("desktop_main_frame_menu.png");
    ClickMiddle(client_->FindControl(kStatusClock, main));  // the menu goes
    ASSERT_TRUE(Gone(popup));

    // The frame's own maximise: the window manager holds it maximised over
    // the monitor; its restore, back where it was.
    Json::Value frame;
    for (const auto& w : client_->Windows())
      if (w["hwnd"].asUInt64() == main) frame = w;
    RECT before{};
    ASSERT_TRUE(ShownAt(frame, &before));
    Window frameX = 0;
    for (const Shown& s : OurWindows())
      if (EqualRect(&s.rect, &before) && s.title == kCaption) frameX = s.window;
    ASSERT_NE(frameX, 0u);
    Json::Value max = client_->FindControl(kTitleMax, main);
    ASSERT_TRUE(max.isObject());
    ClickMiddle(max);
    const int screenW = DisplayWidth(x_, 0);
    RECT shown{};
    EXPECT_TRUE(client_->Until(
        [&] {
          shown = XPlaceOf(frameX);
          return HasAtom(frameX, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_HORZ") &&
                 shown.right - shown.left == screenW;
        },
        kWaitMs))
        << Text(shown);
    ExpectWhereXShowsIt(frame);
    Shot("desktop_main_frame_maximised.png");
    max = client_->FindControl(kTitleMax, main);
    ClickMiddle(max);
    EXPECT_TRUE(client_->Until(
        [&] {
          shown = XPlaceOf(frameX);
          return !HasAtom(frameX, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_HORZ") &&
                 SamePlace(shown, before);
        },
        kWaitMs))
        << Text(shown) << " not " << Text(before);
  }
};

class ProgramAt1x : public ProgramAtScale {
 protected:
  ProgramAt1x() : ProgramAtScale("1920x1080x24", 0, 1.0, "scale100_") {}
};
class ProgramAt150 : public ProgramAtScale {
 protected:
  ProgramAt150() : ProgramAtScale("1920x1080x24", 144, 1.5, "scale150_") {}
};
class ProgramAt2x : public ProgramAtScale {
 protected:
  ProgramAt2x() : ProgramAtScale("2560x1600x24", 192, 2.0, "scale200_") {}
};

TEST_P(ProgramAt1x, WindowsClicksAndTheFramesMaximise) { Walk(); }
TEST_P(ProgramAt150, WindowsClicksAndTheFramesMaximise) { Walk(); }
TEST_P(ProgramAt2x, WindowsClicksAndTheFramesMaximise) { Walk(); }

INSTANTIATE_TEST_SUITE_P(Desktop, ProgramAt1x, ::testing::Values(false), CompositingName);
INSTANTIATE_TEST_SUITE_P(Desktop, ProgramAt150, ::testing::Values(false), CompositingName);
INSTANTIATE_TEST_SUITE_P(Desktop, ProgramAt2x, ::testing::Values(false), CompositingName);

}  // namespace
}  // namespace x11test
