// The x11 display under a real (virtual) X server, once without and once
// with a compositing manager: each top-level window of the layer is an X
// window at its place with the desktop's hints, layered windows keep their
// alpha, and the desktop's input, focus and commands come back.
#include <X11/keysym.h>

#include <functional>
#include <thread>

#include "desktop_pieces.h"
#include "winbase/codepage.h"
#include "winui/automation.h"
#include "winui/controls.h"
#include "winui/layer.h"
#include "winui/toplevels.h"
#include "x11_session.h"
#include "xclip_helpers.h"
// Xlib's own declarations after the layer's: its macros would meet them.
#include "x11_errors.h"

namespace x11test {
namespace {

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The top 30 pixels are the window's own caption, as the program draws them.
  if (m == WM_NCHITTEST) {
    POINT pt{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    RECT r;
    GetWindowRect(h, &r);
    if (PtInRect(&r, pt) && pt.y < r.top + 30) return HTCAPTION;
  }
  return DefWindowProcW(h, m, w, l);
}

void RegisterTestClass() {
  static ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"X11TestWnd";
    return RegisterClassExW(&wc);
  }();
  (void)atom;
}

HWND Make(RECT r, DWORD ex = 0, HWND owner = nullptr, DWORD style = WS_POPUP | WS_VISIBLE) {
  RegisterTestClass();
  HWND h = CreateWindowExW(ex, L"X11TestWnd", L"Shown", style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, owner, nullptr, nullptr, nullptr);
  test::Fill(h, 0xFF3070C0u);
  test::RunUntilIdle();
  return h;
}

// A layered window showing `pixels` (premultiplied 0xAARRGGBB, w x h) at (x, y).
void ShowLayered(HWND h, int x, int y, int w, int hgt, const std::vector<uint32_t>& pixels) {
  winui::LayeredImage img;
  img.pixels = reinterpret_cast<const uint8_t*>(pixels.data());
  img.width = w;
  img.height = hgt;
  img.stride = w * 4;
  POINT dst{x, y};
  SIZE size{w, hgt};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(winui::UpdateLayeredWindowImage(h, &dst, &size, img, 0, &blend, ULW_ALPHA));
}

using X11Display = X11Session;

TEST_P(X11Display, EachTopLevelWindowIsADesktopWindowWithItsHints) {
  HWND main = Make(RECT{100, 100, 600, 450});
  SetWindowTextW(main, L"直播课堂 main");
  HWND dialog = Make(RECT{200, 150, 450, 330}, 0, main);
  HWND tip = Make(RECT{620, 100, 760, 130}, WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
  Window mainX = ShownWindow(main), dialogX = ShownWindow(dialog), tipX = ShownWindow(tip);
  ASSERT_NE(mainX, 0u);
  ASSERT_NE(dialogX, 0u);
  ASSERT_NE(tipX, 0u);

  // The owned window is transient for its owner and off the taskbar; the
  // taskbar window is neither; the tooltip is placed by us alone.
  Window transient = 0;
  EXPECT_TRUE(XGetTransientForHint(x_, dialogX, &transient));
  EXPECT_EQ(transient, mainX);
  EXPECT_TRUE(HasAtom(dialogX, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(HasAtom(dialogX, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG"));
  EXPECT_FALSE(HasAtom(mainX, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(HasAtom(mainX, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL"));
  EXPECT_TRUE(HasAtom(tipX, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_TOOLTIP"));
  EXPECT_TRUE(HasAtom(tipX, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(x_, tipX, &a));
  EXPECT_TRUE(a.override_redirect);
  ASSERT_TRUE(XGetWindowAttributes(x_, mainX, &a));
  EXPECT_FALSE(a.override_redirect);
  Atom netName = XInternAtom(x_, "_NET_WM_NAME", False);
  EXPECT_TRUE(Until([&] {
    XTextProperty p{};
    bool same = XGetTextProperty(x_, mainX, &p, netName) && p.value &&
                std::string(reinterpret_cast<char*>(p.value), p.nitems) == "直播课堂 main";
    XFree(p.value);
    return same;
  }));
  // The pixels are the window's own.
  EXPECT_TRUE(Until([&] { return RootPixel(300, 120) == 0x3070C0; }));

  // Moved, sized, hidden and destroyed as the layer's windows are.
  SetWindowPos(main, nullptr, 50, 60, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(Until([&] { return WindowAt(RECT{50, 60, 450, 360}) == mainX; }));
  ShowWindow(dialog, SW_HIDE);
  EXPECT_TRUE(
      Until([&] { return XGetWindowAttributes(x_, dialogX, &a) && a.map_state == IsUnmapped; }));
  DestroyWindow(tip);
  EXPECT_TRUE(Until([&] { return WindowAt(RECT{620, 100, 760, 130}) == 0; }));
}

TEST_P(X11Display, TopMostWindowStaysAboveAnotherProgramsWindow) {
  HWND top = Make(RECT{100, 100, 300, 300}, WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
  Window topX = ShownWindow(top);
  ASSERT_NE(topX, 0u);
  Window other = OtherWindow(RECT{50, 50, 400, 400}, 0x00FF00);
  auto above = [&] {
    Window r, p, *kids = nullptr;
    unsigned n = 0;
    XQueryTree(x_, root_, &r, &p, &kids, &n);
    int ours = -1, theirs = -1;
    for (unsigned i = 0; i < n; ++i) {
      if (kids[i] == topX) ours = static_cast<int>(i);
      if (kids[i] == other) theirs = static_cast<int>(i);
    }
    XFree(kids);
    return ours > theirs && theirs >= 0;
  };
  EXPECT_TRUE(Until(above));
  EXPECT_TRUE(Until([&] { return RootPixel(200, 200) == 0x3070C0; }));
  EXPECT_EQ(RootPixel(350, 350), 0x00FF00u);
}

TEST_P(X11Display, LayeredWindowShowsItsAlphaAndPassesClicksWhereItSaysSo) {
  Window other = OtherWindow(RECT{0, 0, 800, 600}, 0x0000FF);
  // An overlay as the annotation window makes it: the whole screen's width,
  // alpha 1 where nothing is drawn, an opaque red stroke and a half-covering
  // band.
  constexpr int kW = 400, kH = 300;
  RegisterTestClass();
  std::vector<uint32_t> px(kW * kH, 0x01000000u);
  for (int y = 100; y < 120; ++y)
    for (int x = 50; x < 350; ++x) px[y * kW + x] = 0xFFFF0000u;
  for (int y = 200; y < 220; ++y)
    for (int x = 50; x < 350; ++x) px[y * kW + x] = 0x40400000u;  // red at alpha 64
  HWND overlay =
      CreateWindowExW(WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_TOOLWINDOW, L"X11TestWnd", L"",
                      WS_POPUP, 100, 100, kW, kH, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowLayered(overlay, 100, 100, kW, kH, px));
  ShowWindow(overlay, SW_SHOWNA);
  test::Spy spy(overlay, {WM_LBUTTONDOWN});
  ASSERT_TRUE(Until([&] { return RootPixel(200, 210) == 0xFF0000; }));
  if (composited()) {
    // Blended by the compositing manager: a quarter of red over the blue.
    EXPECT_TRUE(Until([&] {
      uint32_t p = RootPixel(200, 310);
      return std::abs(int(p >> 16) - 64) <= 2 && std::abs(int(p & 0xFF) - 191) <= 2;
    })) << std::hex
        << RootPixel(200, 310);
    EXPECT_TRUE(Until([&] {
      uint32_t p = RootPixel(200, 160);
      return (p >> 16) <= 1 && std::abs(int(p & 0xFF) - 254) <= 1;
    })) << std::hex
        << RootPixel(200, 160);
  } else {
    // Shaped by alpha: the stroke shows, the faint band and the rest do not.
    EXPECT_EQ(RootPixel(200, 310), 0x0000FFu);
    EXPECT_EQ(RootPixel(200, 160), 0x0000FFu);
    Window shown = WindowAt(RECT{100, 100, 100 + kW, 100 + kH});
    int n = 0, order = 0;
    XRectangle* rects = XShapeGetRectangles(x_, shown, ShapeBounding, &n, &order);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(rects[0].x, 50);
    EXPECT_EQ(rects[0].y, 100);
    EXPECT_EQ(rects[0].width, 300);
    EXPECT_EQ(rects[0].height, 20);
    XFree(rects);
  }
  SaveRoot(composited() ? "x11_layered_composited.png" : "x11_layered_shaped.png");

  // Drawing mode: a click on the faint part is the overlay's.
  ClickAt(200, 160);
  ASSERT_TRUE(Until([&] { return spy.Count(WM_LBUTTONDOWN) == 1; }));
  EXPECT_EQ(ClicksOn(other), 0);
  // No tool: the overlay lets every click through to the program below.
  SetWindowLongW(overlay, GWL_EXSTYLE, GetWindowLongW(overlay, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
  int clicks = 0;
  ASSERT_TRUE(Until([&] {
    ClickAt(200, 160);
    clicks += ClicksOn(other);
    return clicks > 0;
  }));
  test::RunUntilIdle();
  EXPECT_EQ(spy.Count(WM_LBUTTONDOWN), 1u);
  DestroyWindow(overlay);
}

TEST_P(X11Display, CaptionDragMovesTheDesktopWindowWithTheLayersWindow) {
  HWND h = Make(RECT{200, 200, 500, 400});
  Window hx = ShownWindow(h);
  ASSERT_NE(hx, 0u);
  // The drag's move loop runs on this thread while the hand moves the mouse
  // on another one, with a connection of its own, as a person would.
  std::string display = xvfb_.display();
  std::thread hand([display, h] {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return;
    auto waitFor = [](const std::function<bool()>& pred) {
      for (int i = 0; i < 2000 && !pred(); ++i) usleep(5000);
    };
    XTestFakeMotionEvent(x, 0, 250, 210, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XFlush(x);
    waitFor([h] { return GetCapture() == h; });  // the move loop runs
    for (int i = 1; i <= 10; ++i)
      XTestFakeMotionEvent(x, 0, 250 + 10 * i, 210 + 5 * i, CurrentTime);
    XFlush(x);
    waitFor([h] {
      RECT r;
      GetWindowRect(h, &r);
      return r.left == 300 && r.top == 250;
    });
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XCloseDisplay(x);
  });
  EXPECT_TRUE(Until([&] {
    RECT r;
    GetWindowRect(h, &r);
    return r.left == 300 && r.top == 250 && GetCapture() == nullptr;
  }));
  hand.join();
  EXPECT_TRUE(Until([&] { return WindowAt(RECT{300, 250, 600, 450}) == hx; }));
}

TEST_P(X11Display, KeysTypedIntoTheDesktopWindowReachTheFocusedEdit) {
  HWND frame = Make(RECT{100, 100, 500, 300});
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 50, 300, 30,
                              frame, nullptr, nullptr, nullptr);
  ASSERT_NE(ShownWindow(frame), 0u);
  ClickAt(150, 165);  // into the edit: activates the frame and focuses the edit
  ASSERT_TRUE(Until([&] { return GetFocus() == edit; }));
  Tap(XK_h);
  Tap(XK_i);
  Tap(XK_exclam);
  wchar_t buf[32] = {};
  EXPECT_TRUE(Until([&] {
    GetWindowTextW(edit, buf, 32);
    return std::wstring(buf) == L"hi!" || std::wstring(buf) == L"hi1";
  })) << winbase::WideToUtf8(buf);
}

TEST_P(X11Display, ActivationGoesBothWays) {
  HWND a = Make(RECT{100, 100, 300, 300}), b = Make(RECT{400, 100, 600, 300});
  Window ax = ShownWindow(a), bx = ShownWindow(b);
  ASSERT_TRUE(ax && bx);
  // The desktop focuses a window: the layer activates it.
  XSetInputFocus(x_, ax, RevertToParent, CurrentTime);
  XFlush(x_);
  EXPECT_TRUE(Until([&] { return GetActiveWindow() == a; }));
  // A click activates too. Under a compositing manager on a loaded machine
  // the first click can meet the focus change above still settling and go
  // unseen, so it is repeated until one lands.
  EXPECT_TRUE(Until([&] {
    ClickAt(500, 200);
    return test::PumpUntil([&] { return GetActiveWindow() == b; }, 500);
  }));
  // The layer activates a window: the desktop raises and focuses it.
  SetForegroundWindow(a);
  EXPECT_TRUE(Until([&] {
    Window f = 0;
    int revert;
    XGetInputFocus(x_, &f, &revert);
    return f == ax;
  }));
}

TEST_P(X11Display, TheDesktopsCloseIsTheWindowsClose) {
  HWND h = Make(RECT{100, 100, 300, 300});
  Window hx = ShownWindow(h);
  ASSERT_NE(hx, 0u);
  test::Spy spy(h, {WM_CLOSE});
  displaytest::SendCloseRequest(x_, hx);
  EXPECT_TRUE(Until([&] { return spy.Count(WM_CLOSE) == 1; }));
}

TEST_P(X11Display, CaptureGrabsThePointerFromOtherPrograms) {
  Window other = OtherWindow(RECT{400, 0, 800, 400}, 0x00FF00);
  HWND h = Make(RECT{0, 0, 300, 300});
  ASSERT_NE(ShownWindow(h), 0u);
  test::Spy spy(h, {WM_LBUTTONDOWN});
  SetCapture(h);
  test::RunUntilIdle();
  // The grab follows the capture on the X thread: clicks until one is ours.
  ASSERT_TRUE(Until([&] {
    ClickAt(600, 200);
    return spy.Count(WM_LBUTTONDOWN) > 0;
  }));
  EXPECT_EQ(GET_X_LPARAM(spy.Messages()[0].lParam), 600);
  ClicksOn(other);  // the clicks before the grab took hold
  ClickAt(600, 200);
  ASSERT_TRUE(Until([&] { return spy.Count(WM_LBUTTONDOWN) >= 2; }));
  EXPECT_EQ(ClicksOn(other), 0);
  ReleaseCapture();
  EXPECT_TRUE(Until([&] {
    ClickAt(600, 200);
    return ClicksOn(other) > 0;
  }));
}

// After each change the desktop window shows the layer's pixels, and only
// what changed went up: a mark the test drew into the desktop window away
// from the change is still there.
TEST_P(X11Display, OnlyWhatChangedGoesUpAndTheWindowShowsTheLayersPixels) {
  HWND h = Make(RECT{100, 100, 500, 400});
  Window hx = ShownWindow(h);
  ASSERT_NE(hx, 0u);
  auto paint = [h](std::vector<RECT> parts, COLORREF c) {
    return [h, parts, c] { PaintParts(h, parts, c); };
  };
  struct Change {
    const char* what;
    std::function<void()> apply;
    RECT mark;  // where nothing changes (window coordinates); empty: all may
  };
  const std::vector<Change> changes = {
      {"two far corners at once",
       paint({{10, 10, 30, 30}, {370, 270, 390, 290}}, RGB(200, 30, 30)),
       {190, 140, 210, 160}},
      {"two full rows far apart",
       paint({{0, 20, 400, 24}, {0, 280, 400, 284}}, RGB(30, 200, 30)),
       {190, 140, 210, 160}},
      {"a square", paint({{150, 100, 250, 200}}, RGB(30, 30, 200)), {20, 250, 40, 270}},
      {"moved",
       [h] { SetWindowPos(h, nullptr, 130, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER); },
       {190, 140, 210, 160}},
      {"resized", [h] { SetWindowPos(h, nullptr, 0, 0, 420, 280, SWP_NOMOVE | SWP_NOZORDER); }, {}},
  };
  Marks marks;
  // The desktop window has the layer's window's size and pixels, but for the marks.
  auto shown = [&](std::string* first) {
    RECT wr;
    GetWindowRect(h, &wr);
    int w = wr.right - wr.left, ht = wr.bottom - wr.top;
    std::vector<uint32_t> layer(static_cast<size_t>(w) * ht);
    XWindowAttributes a;
    return XGetWindowAttributes(x_, hx, &a) && a.width == w && a.height == ht &&
           winui::ReadTopLevelPixels(h, RECT{0, 0, w, ht}, layer.data(), w, nullptr, 0) &&
           marks.WindowShows(x_, hx, layer, w, ht, first);
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    std::string first;
    ASSERT_TRUE(Until([&] { return shown(&first); })) << "first at " << first;
    if (!IsRectEmpty(&c.mark)) marks.Draw(x_, hx, c.mark);
    c.apply();
    EXPECT_TRUE(Until([&] { return shown(&first); })) << "first at " << first;
    if (!IsRectEmpty(&c.mark)) {
      EXPECT_TRUE(Marks::Shows(x_, hx, c.mark));
    }
  }
}

TEST_P(X11Display, TheVirtualScreenIsTheDesktop) {
  EXPECT_TRUE(Until([] { return GetSystemMetrics(SM_CXSCREEN) == 1920; }));
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  // A window manager's work area (a panel of 40 at the bottom).
  long area[4] = {0, 0, 1920, 1040};
  XChangeProperty(x_, root_, XInternAtom(x_, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
  XFlush(x_);
  RECT work{};
  EXPECT_TRUE(Until([&] {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work.bottom == 1040;
  }));
}

// Another part of the process put its own handler of X errors in place (one
// that hides every failure, or Xlib's, which ends the process) while no
// display ran: a display started then has its own back, so a failed request
// neither ends the process nor passes its trap.
TEST_P(X11Display, AStartedDisplayHandlesXErrorsAgain) {
  winui::display::Stop();
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  StartDisplay();
  winui::display::XErrorTrap trap(x_);
  XWindowAttributes a;
  XGetWindowAttributes(x_, 0x7FFFFFF, &a);  // no such window
  EXPECT_FALSE(trap.Passed());
}

INSTANTIATE_TEST_SUITE_P(Compositing, X11Display, ::testing::Values(false, true), CompositingName);

TEST_P(X11Display, PicturesAndHtmlGoBothWays) {
  if (std::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "xclip not installed";
  UINT html = RegisterClipboardFormatW(L"HTML Format");
  winui::RgbaImage pic = xcliptest::Quadrants();
  // Ours out: a picture, its HTML and text, as a copy from the chat gives.
  std::vector<uint8_t> dib = winui::RgbaToDib(pic);
  std::string cf = winui::display::CfHtml("<img src=\"a.png\"/>课");
  std::u16string text = u"课";
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_DIB, xcliptest::Block(dib.data(), dib.size()));
  SetClipboardData(html, xcliptest::Block(cf.c_str(), cf.size() + 1));
  SetClipboardData(CF_UNICODETEXT, xcliptest::Block(text.c_str(), (text.size() + 1) * 2));
  CloseClipboard();
  ASSERT_TRUE(test::PumpUntil(
      [] { return xcliptest::DesktopClipboard("TARGETS").find("image/png") != std::string::npos; },
      10000));
  std::string png = xcliptest::DesktopClipboard("image/png");
  winui::RgbaImage back;
  ASSERT_TRUE(winui::DecodePicture(png.data(), png.size(), &back));
  EXPECT_EQ(back.width, 5);
  EXPECT_EQ(back.rgba, pic.rgba);
  EXPECT_EQ(xcliptest::DesktopClipboard("text/html"), "<img src=\"a.png\"/>课");
  EXPECT_EQ(xcliptest::DesktopClipboard(), "课");

  // Another program's picture comes in as a bitmap block...
  {
    winui::RgbaImage other = xcliptest::Quadrants();
    other.rgba[0] = 0x10;  // a different picture
    std::vector<uint8_t> bytes = winui::EncodePng(other);
    xcliptest::XclipOwner owner(std::string(bytes.begin(), bytes.end()), "image/png");
    std::vector<uint8_t> block;
    winui::RgbaImage got;
    ASSERT_TRUE(test::PumpUntil(
        [&] {
          return CopyClipboardBytes(CF_DIB, &block) &&
                 winui::DibToRgba(block.data(), block.size(), &got) && got.rgba == other.rgba;
        },
        10000));
    EXPECT_EQ(GetClipboardOwner(), nullptr);
  }
  // ...and its HTML as "HTML Format" with the fragment marked.
  xcliptest::XclipOwner owner("<b>第三章</b>", "text/html");
  std::vector<uint8_t> block;
  ASSERT_TRUE(test::PumpUntil(
      [&] {
        return CopyClipboardBytes(html, &block) &&
               winui::display::HtmlFragment(std::string(block.begin(), block.end())) ==
                   "<b>第三章</b>";
      },
      10000));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
}

}  // namespace
}  // namespace x11test
