// The x11 display under a window manager (openbox) that sizes the program's
// windows itself, as a user dragging a border does (another client's
// request, as xdotool's windowsize makes one): each size it gives is taken,
// also one the program or the window manager had given before, and the
// screen shows the window drawn at that size; a window that names its least
// size is never shown smaller.
#include <map>

#include "winbase/codepage.h"
#include "x11_session.h"

namespace x11test {
namespace {

// Its colour at a size: a picture left from another size shows.
COLORREF ColourOfSize(int cx, int cy) { return RGB((cx / 4) & 0xFF, (cy / 4) & 0xFF, 0xA0); }

// A window that fills itself with the colour of its size; `least`, when
// given, is the least size it takes.
HWND SizedWindow(const wchar_t* title, const RECT& r, DWORD style, const SIZE* least = nullptr) {
  static std::map<HWND, SIZE> leasts;
  static ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpszClassName = L"X11ResizeTestWnd";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT c{};
        GetClientRect(h, &c);
        HBRUSH b = CreateSolidBrush(ColourOfSize(c.right, c.bottom));
        FillRect(dc, &c, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        return 0;
      }
      if (m == WM_GETMINMAXINFO && leasts.count(h)) {
        auto* mm = reinterpret_cast<MINMAXINFO*>(l);
        mm->ptMinTrackSize = POINT{leasts[h].cx, leasts[h].cy};
        return 0;
      }
      return DefWindowProcW(h, m, w, l);
    };
    return RegisterClassExW(&wc);
  }();
  (void)atom;
  HWND h = CreateWindowExW(0, L"X11ResizeTestWnd", title, style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
  if (least) leasts[h] = *least;
  return h;
}

class X11Resize : public X11Session {
 protected:
  X11Resize() : X11Session(/*managed=*/true) {}

  std::string Text(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
  }
  // Waits until the layer's window and the X window showing it lie at the
  // same place, of size cx x cy, and the screen shows the window's picture
  // of that size across it.
  bool SettlesAtSize(HWND h, const std::string& title, int cx, int cy, std::string* seen) {
    RECT layer{}, shown{};
    uint32_t middle = 0, corner = 0;
    const COLORREF want = ColourOfSize(cx, cy);
    const uint32_t rgb = (GetRValue(want) << 16) | (GetGValue(want) << 8) | GetBValue(want);
    bool ok = Until([&] {
      GetWindowRect(h, &layer);
      if (!FindTitled(title, &shown) || !EqualRect(&layer, &shown) ||
          shown.right - shown.left != cx || shown.bottom - shown.top != cy)
        return false;
      middle = RootPixel((shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2);
      corner = RootPixel(shown.right - 3, shown.bottom - 3);
      return middle == rgb && corner == rgb;
    });
    char pixels[64];
    std::snprintf(pixels, sizeof pixels, "; middle %06X, corner %06X, want %06X", middle, corner,
                  rgb);
    *seen = "layer " + Text(layer) + ", X " + Text(shown) + pixels;
    return ok;
  }
  // Another client asks for the window's size, which the window manager
  // carries out.
  void SizeFromOutside(Window w, int cx, int cy) {
    XResizeWindow(x_, w, static_cast<unsigned>(cx), static_cast<unsigned>(cy));
    XSync(x_, False);
  }
};

// Away and back to each earlier size: the program's own first size, then
// one the window manager gave before.
TEST_P(X11Resize, EachSizeTheWindowManagerGivesIsTakenAlsoAnEarlierOne) {
  HWND h = SizedWindow(L"sized", RECT{200, 150, 1000, 750}, WS_POPUP | WS_VISIBLE);
  std::string seen;
  ASSERT_TRUE(SettlesAtSize(h, "sized", 800, 600, &seen)) << seen;
  RECT shown{};
  Window w = FindTitled("sized", &shown);
  ASSERT_NE(w, 0u);
  struct Step {
    int cx, cy;
  };
  for (Step s : {Step{640, 480}, Step{800, 600}, Step{640, 480}, Step{720, 500}, Step{800, 600}}) {
    SCOPED_TRACE(std::to_string(s.cx) + " x " + std::to_string(s.cy));
    SizeFromOutside(w, s.cx, s.cy);
    EXPECT_TRUE(SettlesAtSize(h, "sized", s.cx, s.cy, &seen)) << seen;
    // And it stays so once the window manager is done.
    test::PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(SettlesAtSize(h, "sized", s.cx, s.cy, &seen)) << seen;
  }
  DestroyWindow(h);
}

// A frame that names its least size: the window manager is told it, sizes
// the window no smaller, and a size above it is taken.
TEST_P(X11Resize, TheWindowManagerSizesAFrameNoSmallerThanItsLeastSize) {
  const SIZE least{500, 400};
  HWND h = SizedWindow(L"least", RECT{200, 150, 1000, 750}, 0, &least);
  // Placed as the program places its frame, then shown.
  SetWindowPos(h, nullptr, 200, 150, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(h, SW_SHOW);
  std::string seen;
  ASSERT_TRUE(SettlesAtSize(h, "least", 800, 600, &seen)) << seen;
  RECT shown{};
  Window w = FindTitled("least", &shown);
  ASSERT_NE(w, 0u);
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(x_, w, &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 500);
  EXPECT_EQ(hints.min_height, 400);

  // Every size the X window takes from here on, as the server reports it.
  XSelectInput(x_, w, StructureNotifyMask);
  XSync(x_, False);
  SizeFromOutside(w, 300, 200);
  ASSERT_TRUE(SettlesAtSize(h, "least", 500, 400, &seen)) << seen;
  test::PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(SettlesAtSize(h, "least", 500, 400, &seen)) << seen;
  XSync(x_, False);
  XEvent e;
  while (XCheckTypedWindowEvent(x_, w, ConfigureNotify, &e)) {
    EXPECT_GE(e.xconfigure.width, 500);
    EXPECT_GE(e.xconfigure.height, 400);
  }
  XSelectInput(x_, w, NoEventMask);
  SizeFromOutside(w, 600, 450);
  EXPECT_TRUE(SettlesAtSize(h, "least", 600, 450, &seen)) << seen;
  SaveRoot(composited() ? "x11_resize_least_composited.png" : "x11_resize_least.png");
  DestroyWindow(h);
}

INSTANTIATE_TEST_SUITE_P(Compositing, X11Resize, ::testing::Values(false, true), CompositingName);

}  // namespace
}  // namespace x11test
