// The display backend under a real (virtual) X server: the picture reaches the
// real window, and the desktop's input comes back as the layer's.
#include <X11/keysym.h>

#include "winbase/codepage.h"
#include "winui/controls.h"
#include "x_session.h"

namespace displaytest {
namespace {

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

HWND Popup(RECT r, DWORD ex = 0) {
  static ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"DisplayTestWnd";
    return RegisterClassExW(&wc);
  }();
  (void)atom;
  HWND h = CreateWindowExW(ex, L"DisplayTestWnd", L"Shown", WS_POPUP | WS_VISIBLE, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
  SetActiveWindow(h);
  SetFocus(h);
  test::RunUntilIdle();
  return h;
}

constexpr uint32_t kRed = 0xFF0000;

using Backend = XSession;

TEST_F(Backend, RedWindowShowsRedInTheRealWindow) {
  HWND h = Popup(RECT{100, 100, 400, 300});
  test::Fill(h, 0xFFFF0000u);
  InvalidateRect(h, nullptr, FALSE);  // nothing paints it over: the fill is the content
  ASSERT_TRUE(Until([&] { return RealPixel(150, 150) == kRed; }));
  EXPECT_EQ(RealPixel(399, 299), kRed);
  EXPECT_EQ(RealPixel(400, 300), winui::kDesktopColor & 0xFFFFFF);
  EXPECT_EQ(RealPixel(99, 99), winui::kDesktopColor & 0xFFFFFF);

  // The real window as the desktop shows it, for the eye.
  XWindowAttributes a;
  XGetWindowAttributes(x_, window_, &a);
  XImage* img = XGetImage(x_, window_, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  test::Image out;
  out.width = a.width;
  out.height = a.height;
  out.rgba.resize(static_cast<size_t>(a.width) * a.height * 4);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      uint8_t* o = &out.rgba[(static_cast<size_t>(y) * a.width + x) * 4];
      o[0] = (p >> 16) & 0xFF;
      o[1] = (p >> 8) & 0xFF;
      o[2] = p & 0xFF;
      o[3] = 0xFF;
    }
  XDestroyImage(img);
  EXPECT_TRUE(out.SavePng(OutputFolder() + "/display_red_window.png"));
}

TEST_F(Backend, ClickLandsAtTheClientPoint) {
  HWND h = Popup(RECT{200, 150, 500, 450});
  test::Spy spy(h, {WM_LBUTTONDOWN, WM_LBUTTONUP});
  MovePointer(230, 190);
  Button(1, true);
  Button(1, false);
  ASSERT_TRUE(Until([&] { return spy.Count(WM_LBUTTONUP) == 1; }));
  auto m = spy.Messages();
  ASSERT_EQ(m[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(GET_X_LPARAM(m[0].lParam), 30);
  EXPECT_EQ(GET_Y_LPARAM(m[0].lParam), 40);
}

TEST_F(Backend, WheelNotchIs120) {
  HWND h = Popup(RECT{0, 0, 300, 300});
  test::Spy spy(h, {WM_MOUSEWHEEL});
  MovePointer(50, 50);
  Button(4, true);  // away from the user
  Button(4, false);
  Button(5, true);
  Button(5, false);
  ASSERT_TRUE(Until([&] { return spy.Count(WM_MOUSEWHEEL) == 2; }));
  auto m = spy.Messages();
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(m[0].wParam), 120);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(m[1].wParam), -120);
}

TEST_F(Backend, KeysAndTextGiveOneCharacterEach) {
  HWND h = Popup(RECT{0, 0, 300, 300});
  test::Spy spy(h, {WM_CHAR, WM_KEYDOWN});
  Tap(XK_a);
  Key(XK_Shift_L, true);
  Tap(XK_a);
  Key(XK_Shift_L, false);
  Tap(XK_Return);
  Tap(XK_F5);
  ASSERT_TRUE(Until([&] { return spy.Count(WM_KEYDOWN) >= 5; }));
  test::RunUntilIdle();
  std::wstring chars;
  for (auto& m : spy.Messages())
    if (m.message == WM_CHAR) chars += static_cast<wchar_t>(m.wParam);
  EXPECT_EQ(chars, L"aA\r");
}

TEST_F(Backend, CtrlVPastesIntoAnEdit) {
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_POPUP | WS_VISIBLE | WS_BORDER, 10, 10, 200, 30,
                              nullptr, nullptr, nullptr, nullptr);
  SetActiveWindow(edit);
  SetFocus(edit);
  winui::SetClipboardText(L"粘贴 paste");
  test::RunUntilIdle();
  Key(XK_Control_L, true);
  Tap(XK_v);
  Key(XK_Control_L, false);
  wchar_t buf[64] = {};
  ASSERT_TRUE(Until([&] {
    GetWindowTextW(edit, buf, 64);
    return std::wstring(buf) == L"粘贴 paste";
  })) << winbase::WideToUtf8(buf);
}

TEST_F(Backend, FocusLossReleasesAHeldButton) {
  HWND h = Popup(RECT{0, 0, 300, 300});
  test::Spy spy(h, {WM_LBUTTONDOWN, WM_LBUTTONUP});
  MovePointer(20, 20);
  Button(1, true);
  ASSERT_TRUE(Until([&] { return spy.Count(WM_LBUTTONDOWN) == 1; }));
  SetCapture(h);
  // Another client takes the keyboard focus, as switching to another program does.
  Window other = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 10, 10, 0, 0, 0);
  XMapWindow(x_, other);
  XSync(x_, False);
  XSetInputFocus(x_, other, RevertToParent, CurrentTime);
  XFlush(x_);
  ASSERT_TRUE(Until([&] { return spy.Count(WM_LBUTTONUP) == 1; }));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_FALSE(GetKeyState(VK_LBUTTON) & 0x8000);
  Button(1, false);
}

}  // namespace
}  // namespace displaytest
