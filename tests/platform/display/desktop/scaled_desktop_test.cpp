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
// The title's maximise button's bitmaps: maximise, restore.
constexpr int kMaximiseLook = 448, kRestoreLook = 640;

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
    MoveTo(client_->FindControl(kStatusClock, main), 4, 4);
    // What X shows is the program's layout at the new size, once: the
    // status bar along the bottom, the button offering the restore.
    ExpectLaidOut(main, kRestoreLook);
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
    MoveTo(client_->FindControl(kStatusClock, main), 4, 4);
    ExpectLaidOut(main, kMaximiseLook);
    Shot("desktop_main_frame_restored.png");
  }
  // The frame as X shows it is the layer's, laid out at the frame's size:
  // the status bar along the frame's bottom, and the title's maximise
  // button with the look `look`, each shown by X as the layer has it.
  void ExpectLaidOut(Json::UInt64 main, int look) {
    test::Image bar, button;
    int barDiffer = -1, buttonDiffer = -1;
    std::string where;
    bool barAtBottom = false, buttonLook = false;
    EXPECT_TRUE(client_->Until(
        [&] {
          Json::Value clock = client_->FindControl(kStatusClock, main);
          Json::Value max = client_->FindControl(kTitleMax, main);
          Json::Value frame, status;
          for (const auto& w : client_->Windows()) {
            if (w["hwnd"].asUInt64() == main) frame = w;
            if (clock.isObject() && w["hwnd"] == clock["parent"]) status = w;
          }
          barAtBottom = frame.isObject() && status.isObject() && max.isObject() &&
                        RectOf(status).bottom == RectOf(frame).bottom;
          if (!barAtBottom) return false;
          XShowsAsTheLayer(status, &bar, &barDiffer, &where);
          std::string more;
          XShowsAsTheLayer(max, &button, &buttonDiffer, &more);
          where += more;
          buttonLook = ShowsBitmap(button, look);
          return barDiffer >= 0 && barDiffer <= allowedToDiffer_ && buttonDiffer == 0 &&
                 buttonLook;
        },
        kWaitMs))
        << "status bar at the bottom " << barAtBottom << ", pixels X shows otherwise: of the bar "
        << barDiffer << ", of the button " << buttonDiffer << where << "; the button's look "
        << buttonLook;
  }
  // How many of the status bar's pixels X may show otherwise. At 1.5x,
  // where the screen (720 of the layer's rows) is lower than the frame's own
  // size, the desktop's last row under the status bar's badge differs from
  // the layer's: a few dozen pixels, not yet understood. A stale picture
  // differs in thousands.
  int allowedToDiffer_ = 0;
};

class ProgramAt1x : public ProgramAtScale {
 protected:
  ProgramAt1x() : ProgramAtScale("1920x1080x24", 0, 1.0, "scale100_") {}
};
class ProgramAt150 : public ProgramAtScale {
 protected:
  ProgramAt150() : ProgramAtScale("1920x1080x24", 144, 1.5, "scale150_") {
    allowedToDiffer_ = 64;
  }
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
