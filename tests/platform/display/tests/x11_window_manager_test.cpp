// The x11 display under a reparenting window manager (openbox), without and
// with a compositing manager: windows open where the layer places them and
// the layer's rectangles stay where X shows them, clicks through X land on
// the window X shows, the window manager's Alt+F4 leaves no Alt held, and a
// key remapped between keys (as xdotool types) gives the character of the
// mapping in force.
#include <X11/keysym.h>

#include "winbase/codepage.h"
#include "winui/controls.h"
#include "x11_session.h"

namespace x11test {
namespace {

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

HWND Make(const wchar_t* title, RECT r, HWND owner = nullptr, DWORD style = WS_POPUP) {
  static ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"X11WmTestWnd";
    return RegisterClassExW(&wc);
  }();
  (void)atom;
  HWND h = CreateWindowExW(0, L"X11WmTestWnd", title, style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, owner, nullptr, nullptr, nullptr);
  test::Fill(h, 0xFF3070C0u);
  return h;
}

// The desktop with openbox managing it, and the x11 display on it.
class X11WindowManager : public X11Session {
 protected:
  void SetUp() override {
    if (!Installed("openbox")) GTEST_SKIP() << "openbox not installed";
    std::string why = Unavailable(composited());
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(OpenDesktop(composited()));
    ASSERT_NO_FATAL_FAILURE(StartWindowManager());
    test::Init();
    StartDisplay();
  }

  // Waits until the layer's window and the X window showing it lie at the
  // same place, and that place is `want`.
  bool SettlesAt(HWND h, const RECT& want, std::string* seen) {
    wchar_t buf[64] = {};
    GetWindowTextW(h, buf, 64);
    std::string title = winbase::WideToUtf8(buf);
    RECT layer{}, shown{};
    bool ok = Until([&] {
      GetWindowRect(h, &layer);
      return FindTitled(title, &shown) && EqualRect(&layer, &shown) && EqualRect(&layer, &want);
    });
    *seen = "layer " + Text(layer) + ", X " + Text(shown);
    return ok;
  }
  static std::string Text(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
  }
  void Key(::KeySym sym, bool down) {
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, sym), down, CurrentTime);
    XFlush(x_);
  }
};

TEST_P(X11WindowManager, WindowsOpenWhereTheLayerPutsThemAndClicksLandOnThem) {
  HWND frame = Make(L"frame", RECT{200, 150, 1000, 750}, nullptr, WS_POPUP | WS_VISIBLE);
  std::string seen;
  ASSERT_TRUE(SettlesAt(frame, RECT{200, 150, 1000, 750}, &seen)) << seen;
  struct Case {
    const char* name;
    RECT first, then;
    // Moved: while shown before the window manager had seen it (a dialog
    // centred just after it showed at the corner), while hidden, or while
    // shown and managed.
    enum { Unseen, Hidden, Managed } when;
  };
  const Case cases[] = {
      {"centred just after it showed at the corner",
       {0, 0, 314, 156},
       {803, 462, 1117, 618},
       Case::Unseen},
      {"moved while hidden", {50, 60, 350, 260}, {600, 300, 900, 500}, Case::Hidden},
      {"moved while shown", {300, 200, 600, 400}, {700, 500, 1000, 700}, Case::Managed},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring title = L"box " + std::to_wstring(++n);
    HWND box = Make(title.c_str(), c.first, frame);
    if (c.when == Case::Unseen) PauseWindowManager();
    ShowWindow(box, SW_SHOW);
    if (c.when == Case::Unseen) {
      // The display makes and maps its window while the window manager
      // sleeps; the move goes to the window manager after the map.
      test::PumpUntil([] { return false; }, 300);
      SetWindowPos(box, nullptr, c.then.left, c.then.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      test::PumpUntil([] { return false; }, 300);
      ResumeWindowManager();
    } else {
      ASSERT_TRUE(SettlesAt(box, c.first, &seen)) << seen;
      if (c.when == Case::Hidden) {
        ShowWindow(box, SW_HIDE);
        test::PumpUntil([] { return false; }, 200);
      }
      SetWindowPos(box, nullptr, c.then.left, c.then.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      if (c.when == Case::Hidden) ShowWindow(box, SW_SHOW);
    }
    EXPECT_TRUE(SettlesAt(box, c.then, &seen)) << seen;
    // It stays there.
    test::PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(SettlesAt(box, c.then, &seen)) << seen;

    // A click where X shows the window lands on it, at that point of it.
    RECT shown{};
    ASSERT_NE(FindTitled(winbase::WideToUtf8(title), &shown), 0u);
    test::Spy spy(box, {WM_LBUTTONDOWN});
    EXPECT_TRUE(Until([&] {
      ClickAt(shown.left + 40, shown.top + 30);
      return test::PumpUntil([&] { return spy.Count(WM_LBUTTONDOWN) > 0; }, 500);
    }));
    if (spy.Count(WM_LBUTTONDOWN) > 0) EXPECT_EQ(spy.Messages()[0].lParam, MAKELPARAM(40, 30));
    DestroyWindow(box);
  }
  SaveRoot(composited() ? "x11_wm_composited.png" : "x11_wm.png");
}

TEST_P(X11WindowManager, AltF4ClosesABoxAndTheNextArrowIsAPlainKey) {
  HWND frame = Make(L"frame", RECT{200, 150, 1000, 750}, nullptr, WS_POPUP | WS_VISIBLE);
  HWND box = Make(L"box", RECT{450, 350, 750, 500}, frame, WS_POPUP | WS_VISIBLE);
  std::string seen;
  ASSERT_TRUE(SettlesAt(box, RECT{450, 350, 750, 500}, &seen)) << seen;
  RECT shown{};
  Window boxX = FindTitled("box", &shown);
  ASSERT_NE(boxX, 0u);
  ASSERT_TRUE(Until([&] { return Focus() == boxX && GetActiveWindow() == box; }));

  // The window manager's binding takes F4; Alt is let go of once the box
  // has gone, as a hand does.
  Key(XK_Alt_L, true);
  Key(XK_F4, true);
  Key(XK_F4, false);
  ASSERT_TRUE(Until([&] { return !IsWindow(box); }));
  test::PumpUntil([] { return false; }, 300);
  Key(XK_Alt_L, false);
  ASSERT_TRUE(Until([&] { return GetActiveWindow() == frame; }));

  test::Spy spy(frame, {WM_KEYDOWN, WM_SYSKEYDOWN});
  EXPECT_TRUE(Until([&] {
    Tap(XK_Right);
    return test::PumpUntil([&] { return spy.Messages().size() > 0; }, 500);
  }));
  ASSERT_FALSE(spy.Messages().empty());
  EXPECT_EQ(spy.Messages()[0].message, UINT(WM_KEYDOWN));
  EXPECT_EQ(spy.Messages()[0].wParam, WPARAM(VK_RIGHT));
  EXPECT_FALSE(GetKeyState(VK_MENU) & 0x8000);
}

TEST_P(X11WindowManager, KeysRemappedBetweenKeysTypeTheCharactersOfTheirMapping) {
  HWND frame = Make(L"frame", RECT{100, 100, 500, 300}, nullptr, WS_POPUP | WS_VISIBLE);
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 50, 300, 30,
                              frame, nullptr, nullptr, nullptr);
  std::string seen;
  ASSERT_TRUE(SettlesAt(frame, RECT{100, 100, 500, 300}, &seen)) << seen;
  SetForegroundWindow(frame);
  SetFocus(edit);
  RECT shown{};
  Window frameX = FindTitled("frame", &shown);
  ASSERT_TRUE(Until([&] { return Focus() == frameX && GetFocus() == edit; }));

  // A spare key, bound to each character in turn as xdotool does, then
  // given back.
  int first = 0, last = 0;
  XDisplayKeycodes(x_, &first, &last);
  int perKey = 0;
  KeySym* old = XGetKeyboardMapping(x_, KeyCode(last), 1, &perKey);
  std::vector<KeySym> saved(old, old + perKey);
  XFree(old);
  const std::wstring text = L"第二行 你好";
  std::wstring typed;
  for (wchar_t c : text) {
    std::vector<KeySym> syms(size_t(perKey), KeySym(0x1000000 + c));
    XChangeKeyboardMapping(x_, last, perKey, syms.data(), 1);
    XSync(x_, False);
    XTestFakeKeyEvent(x_, last, True, CurrentTime);
    XTestFakeKeyEvent(x_, last, False, CurrentTime);
    XSync(x_, False);
    typed += c;
    wchar_t buf[64] = {};
    EXPECT_TRUE(Until([&] {
      GetWindowTextW(edit, buf, 64);
      return std::wstring(buf).size() >= typed.size();
    }));
  }
  XChangeKeyboardMapping(x_, last, perKey, saved.data(), 1);
  XSync(x_, False);
  wchar_t buf[64] = {};
  GetWindowTextW(edit, buf, 64);
  EXPECT_EQ(winbase::WideToUtf8(buf), winbase::WideToUtf8(text));
}

INSTANTIATE_TEST_SUITE_P(Compositing, X11WindowManager, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Composited" : "Plain"; });

}  // namespace
}  // namespace x11test
