#pragma once
// A display backend on a private Xvfb, and the test's own X connection that
// types, clicks and reads pixels through XTest and XGetImage as a desktop does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "winbase/process.h"
#include "winui/display.h"
#include "winui/test.h"
#include "xvfb.h"
// Xlib last: its macros would otherwise meet the layer's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

namespace displaytest {

// TALVENOR_TEST_OUTPUT names the folder; else test-output in the build tree.
inline std::string OutputFolder() {
  const char* env = std::getenv("TALVENOR_TEST_OUTPUT");
  std::string folder =
      env && *env ? std::string(env) : winbase::ProgramFolder() + "/../test-output";
  std::filesystem::create_directories(folder);
  return folder;
}

// What a window manager sends when the desktop's close button of `w` is pressed.
inline void SendCloseRequest(Display* x, Window w) {
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = w;
  close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, w, False, NoEventMask, &close);
  XFlush(x);
}

// Pumps this (the GUI) thread until pred holds; the backend and the X server
// run on their own, so the wait is on a condition with a generous bound: on a
// busy machine the X server, the window manager and the compositor may take
// many seconds to show a window, as they do for the program runs.
inline bool Until(const std::function<bool()>& pred) { return test::PumpUntil(pred, 60000); }

// Draws `parts` (window coordinates) of `h` in one colour through one DC, as
// a window's controls repainting at once: the display sees them together.
inline void PaintParts(HWND h, const std::vector<RECT>& parts, COLORREF c) {
  HDC dc = GetDC(h);
  HBRUSH b = CreateSolidBrush(c);
  for (const RECT& r : parts) FillRect(dc, &r, b);
  DeleteObject(b);
  ReleaseDC(h, dc);
}

// A mark the test draws straight into a desktop window (magenta), where a
// display that sends only what changed leaves it.
class Marks {
 public:
  void Draw(Display* x, Window w, const RECT& r) {
    GC gc = XCreateGC(x, w, 0, nullptr);
    XSetForeground(x, gc, kMark);
    XFillRectangle(x, w, gc, r.left, r.top, r.right - r.left, r.bottom - r.top);
    XFreeGC(x, gc);
    XSync(x, False);
    marks_.push_back(r);
  }
  // The mark at `r` is whole on the window.
  static bool Shows(Display* x, Window w, const RECT& r) {
    XImage* img =
        XGetImage(x, w, r.left, r.top, r.right - r.left, r.bottom - r.top, AllPlanes, ZPixmap);
    bool all = img != nullptr;
    for (int y = 0; all && y < img->height; ++y)
      for (int i = 0; all && i < img->width; ++i) all = (XGetPixel(img, i, y) & 0xFFFFFF) == kMark;
    if (img) XDestroyImage(img);
    return all;
  }
  // The window shows `want` (BGRA words, width x height from its top-left)
  // but where a mark was drawn; `first` gets the first point that differs.
  bool WindowShows(Display* x, Window w, const std::vector<uint32_t>& want, int width, int height,
                   std::string* first) const {
    XImage* img = XGetImage(x, w, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!img) return false;
    bool same = true;
    for (int y = 0; y < height && same; ++y)
      for (int i = 0; i < width && same; ++i) {
        POINT p{i, y};
        if (std::any_of(marks_.begin(), marks_.end(),
                        [&](const RECT& m) { return PtInRect(&m, p) != FALSE; }))
          continue;
        if ((XGetPixel(img, i, y) & 0xFFFFFF) != (want[size_t(y) * width + i] & 0xFFFFFF)) {
          same = false;
          *first = "(" + std::to_string(i) + ", " + std::to_string(y) + ")";
        }
      }
    XDestroyImage(img);
    return same;
  }

 private:
  static constexpr unsigned long kMark = 0xFF00FF;
  std::vector<RECT> marks_;
};

class XSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::Xvfb::Installed()) GTEST_SKIP() << testsupport::kNoXvfb;
    ASSERT_TRUE(xvfb_.Start());
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // Plain X drawing: no GL driver threads on a small CI machine.
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    test::Init();
    winui::display::Options o;
    o.mode = winui::display::Mode::Screen;
    o.screenWidth = screenWidth_;
    o.screenHeight = screenHeight_;
    ASSERT_EQ(winui::display::Start(o), winui::display::Mode::Screen);
    x_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(x_, nullptr);
    ASSERT_TRUE(Until([&] { return (window_ = FindTalvenor()) != 0; }));
    XWindowAttributes a;
    ASSERT_TRUE(
        Until([&] { return XGetWindowAttributes(x_, window_, &a) && a.map_state == IsViewable; }));
  }

  void TearDown() override {
    winui::display::Stop();
    if (x_) XCloseDisplay(x_);
    test::Init();
  }

  // The backend's top-level X window (its WM_CLASS is the program's).
  Window FindTalvenor() {
    Window root = DefaultRootWindow(x_), parent, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(x_, root, &root, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      XClassHint hint{};
      if (XGetClassHint(x_, kids[i], &hint)) {
        if (hint.res_class && std::string(hint.res_class) == "Talvenor") found = kids[i];
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
    }
    XFree(kids);
    return found;
  }

  // A point of the real window on the X screen.
  POINT RootPoint(int x, int y) {
    int rx, ry;
    Window child;
    XTranslateCoordinates(x_, window_, DefaultRootWindow(x_), x, y, &rx, &ry, &child);
    return POINT{rx, ry};
  }

  void MovePointer(int x, int y) {
    POINT p = RootPoint(x, y);
    XTestFakeMotionEvent(x_, 0, p.x, p.y, CurrentTime);
    XFlush(x_);
  }
  void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(x_, button, down, CurrentTime);
    XFlush(x_);
  }
  void Key(::KeySym sym, bool down) {
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, sym), down, CurrentTime);
    XFlush(x_);
  }
  void Tap(::KeySym sym) {
    Key(sym, true);
    Key(sym, false);
  }

  // 0xRRGGBB of a pixel of the real window.
  uint32_t RealPixel(int x, int y) {
    XImage* img = XGetImage(x_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0xFFFFFFFFu;
    uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }

  testsupport::Xvfb xvfb_;
  Display* x_ = nullptr;
  Window window_ = 0;
  int screenWidth_ = 0;
  int screenHeight_ = 0;
};

}  // namespace displaytest
