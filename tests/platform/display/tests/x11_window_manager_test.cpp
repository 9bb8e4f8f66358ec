// The x11 display under a reparenting window manager (openbox), without and
// with a compositing manager: windows open where the layer places them and
// the layer's rectangles stay where X shows them, clicks through X land on
// the window X shows, the window manager's Alt+F4 leaves no Alt held, and a
// key remapped between keys (as xdotool types) gives the character of the
// mapping it was pressed with, however late the display reads it; the wheel
// turns the window under the pointer; a window shown without activation
// leaves the keys where they were.
#include <X11/keysym.h>

#include <map>

#include "display_internal.h"
#include "winbase/codepage.h"
#include "winui/controls.h"
#include "x11_session.h"

namespace x11test {
namespace {

// The desktop with openbox managing it, and the x11 display on it.
class X11WindowManager : public X11Session {
 protected:
  X11WindowManager() : X11Session(/*managed=*/true) {}

  // Waits until the layer's window and the X window showing it lie at the
  // same place, and that place is `want`.
  bool SettlesAt(HWND h, const RECT& want, std::string* seen) {
    wchar_t buf[64] = {};
    GetWindowTextW(h, buf, 64);
    std::string title = winbase::WideToUtf8(buf);
    RECT layer{}, shown{};
    bool ok = Until([&] {
      Serve();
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
  static std::wstring TextOf(HWND h) {
    wchar_t buf[64] = {};
    GetWindowTextW(h, buf, 64);
    return buf;
  }
  // An edit in a window of its own, with the desktop's focus and the layer's.
  void FocusedEdit(HWND* edit) {
    HWND frame = MakeWindow(L"frame", RECT{100, 100, 500, 300}, nullptr, WS_POPUP | WS_VISIBLE);
    *edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 50, 300, 30,
                            frame, nullptr, nullptr, nullptr);
    std::string seen;
    ASSERT_TRUE(SettlesAt(frame, RECT{100, 100, 500, 300}, &seen)) << seen;
    SetForegroundWindow(frame);
    SetFocus(*edit);
    RECT shown{};
    Window frameX = FindTitled("frame", &shown);
    ASSERT_TRUE(Until([&] { return Focus() == frameX && GetFocus() == *edit; }));
  }
  // A window manager the test plays takes its requests meanwhile.
  virtual void Serve() {}
};

// The test's own connection as the window manager, each of its steps in the
// test's hands: a reparenting one that frames a window where it lies when
// it is mapped, reports each place as ICCCM has it (a synthetic
// ConfigureNotify in root terms), and carries out the requests it holds
// when the test says.
class X11ScriptedWindowManager : public X11WindowManager {
 protected:
  void SetUp() override {
    std::string why = Unavailable(false);
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(OpenDesktop(false));
    XSelectInput(x_, root_, SubstructureRedirectMask | SubstructureNotifyMask);
    Window check = XCreateSimpleWindow(x_, root_, -10, -10, 1, 1, 0, 0, 0);
    Atom supporting = XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False);
    for (Window w : {root_, check})
      XChangeProperty(x_, w, supporting, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&check), 1);
    XSync(x_, False);
    test::Init();
    StartDisplay();
  }

  // The requests that came since the last look, in their order.
  void Take() {
    XSync(x_, False);
    while (XPending(x_)) {
      XEvent e;
      XNextEvent(x_, &e);
      if (e.type == MapRequest || e.type == ConfigureRequest) held_.push_back(e);
    }
  }
  // Waits for a request of `type` among those held.
  bool Holds(int type) {
    return Until([&] {
      Take();
      return std::any_of(held_.begin(), held_.end(),
                         [&](const XEvent& e) { return e.type == type; });
    });
  }
  // Carries out the held requests in their order.
  void Serve() override {
    Take();
    std::vector<XEvent> now;
    now.swap(held_);
    for (const XEvent& e : now)
      if (e.type == MapRequest)
        Frame(e.xmaprequest.window);
      else
        Configure(e.xconfigurerequest);
  }
  // Frames `w` where it lies, as openbox does: the frame made at its place,
  // `w` at the frame's origin (the server reports that place, in the
  // frame), then the window manager's report of the place on the screen.
  void Frame(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(x_, w, &a)) return;
    Window frame = XCreateSimpleWindow(x_, root_, a.x, a.y, a.width, a.height, 0, 0, 0);
    XSelectInput(x_, frame, SubstructureRedirectMask);
    XReparentWindow(x_, w, frame, 0, 0);
    XMapWindow(x_, w);
    XMapWindow(x_, frame);
    XMoveResizeWindow(x_, w, 0, 0, a.width, a.height);
    frames_[w] = frame;
    Report(w, RECT{a.x, a.y, a.x + a.width, a.y + a.height});
  }
  void Configure(const XConfigureRequestEvent& r) {
    auto it = frames_.find(r.window);
    if (it == frames_.end()) {
      XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
      XConfigureWindow(x_, r.window, static_cast<unsigned>(r.value_mask), &c);
      return;
    }
    XWindowAttributes a;
    if (!XGetWindowAttributes(x_, it->second, &a)) return;
    RECT to{a.x, a.y, a.x + a.width, a.y + a.height};
    if (r.value_mask & CWX) OffsetRect(&to, r.x - to.left, 0);
    if (r.value_mask & CWY) OffsetRect(&to, 0, r.y - to.top);
    if (r.value_mask & CWWidth) to.right = to.left + r.width;
    if (r.value_mask & CWHeight) to.bottom = to.top + r.height;
    XMoveResizeWindow(x_, it->second, to.left, to.top, to.right - to.left, to.bottom - to.top);
    XResizeWindow(x_, r.window, to.right - to.left, to.bottom - to.top);
    Report(r.window, to);
  }
  void Report(Window w, const RECT& r) {
    XEvent e{};
    e.xconfigure.type = ConfigureNotify;
    e.xconfigure.event = w;
    e.xconfigure.window = w;
    e.xconfigure.x = r.left;
    e.xconfigure.y = r.top;
    e.xconfigure.width = r.right - r.left;
    e.xconfigure.height = r.bottom - r.top;
    XSendEvent(x_, w, False, StructureNotifyMask, &e);
    XSync(x_, False);
  }

  std::vector<XEvent> held_;
  std::map<Window, Window> frames_;
};

TEST_P(X11WindowManager, WindowsOpenWhereTheLayerPutsThemAndClicksLandOnThem) {
  HWND frame = MakeWindow(L"frame", RECT{200, 150, 1000, 750}, nullptr, WS_POPUP | WS_VISIBLE);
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
    HWND box = MakeWindow(title.c_str(), c.first, frame);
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
    if (spy.Count(WM_LBUTTONDOWN) > 0) {
      EXPECT_EQ(spy.Messages()[0].lParam, MAKELPARAM(40, 30));
    }
    DestroyWindow(box);
  }
  SaveRoot(composited() ? "x11_wm_composited.png" : "x11_wm.png");
}

// The wheel turns what X shows under the pointer, an inactive window's
// pane as well as one beside the focus, and the keyboard's focus stays.
TEST_P(X11WindowManager, TheWheelTurnsTheWindowUnderThePointerAndTheFocusStays) {
  HWND other = MakeWindow(L"other", RECT{600, 100, 900, 400}, nullptr, WS_POPUP | WS_VISIBLE);
  std::string seen;
  ASSERT_TRUE(SettlesAt(other, RECT{600, 100, 900, 400}, &seen)) << seen;
  HWND edit = nullptr;
  ASSERT_NO_FATAL_FAILURE(FocusedEdit(&edit));
  HWND frame = GetParent(edit);
  HWND pane = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 20, 110, 300, 60, frame,
                              nullptr, nullptr, nullptr);
  test::Spy onEdit(edit, {WM_MOUSEWHEEL}), onFrame(frame, {WM_MOUSEWHEEL}),
      onOther(other, {WM_MOUSEWHEEL});
  RECT frameShown{}, otherShown{};
  ASSERT_NE(FindTitled("frame", &frameShown), 0u);
  ASSERT_NE(FindTitled("other", &otherShown), 0u);
  // Over the other window: up, then down.
  MovePointer(otherShown.left + 150, otherShown.top + 150);
  Button(4, true);
  Button(4, false);
  Button(5, true);
  Button(5, false);
  ASSERT_TRUE(Until([&] { return onOther.Count(WM_MOUSEWHEEL) == 2; }));
  auto m = onOther.Messages();
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(m[0].wParam), 120);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(m[1].wParam), -120);
  // Over the pane beside the edit: the pane does not take it, so its parent
  // does.
  MovePointer(frameShown.left + 40, frameShown.top + 130);
  Button(5, true);
  Button(5, false);
  ASSERT_TRUE(Until([&] { return onFrame.Count(WM_MOUSEWHEEL) == 1; }));
  EXPECT_EQ(onEdit.Count(WM_MOUSEWHEEL), 0u);
  EXPECT_EQ(onOther.Count(WM_MOUSEWHEEL), 2u);
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(GetActiveWindow(), frame);
  EXPECT_EQ(Focus(), FindTitled("frame", &frameShown));
  DestroyWindow(pane);
  DestroyWindow(other);
}

TEST_P(X11WindowManager, AltF4ClosesABoxAndTheNextArrowIsAPlainKey) {
  HWND frame = MakeWindow(L"frame", RECT{200, 150, 1000, 750}, nullptr, WS_POPUP | WS_VISIBLE);
  std::string seen;
  ASSERT_TRUE(SettlesAt(frame, RECT{200, 150, 1000, 750}, &seen)) << seen;
  // Alt let go of once the box has gone, or while F4 is still down: the
  // window manager holds the keyboard from F4's press to its release, and
  // the program never sees that Alt go up.
  for (bool altFirst : {false, true}) {
    SCOPED_TRACE(altFirst ? "Alt up before F4" : "Alt up after the box went");
    HWND box = MakeWindow(L"box", RECT{450, 350, 750, 500}, frame, WS_POPUP | WS_VISIBLE);
    ASSERT_TRUE(SettlesAt(box, RECT{450, 350, 750, 500}, &seen)) << seen;
    RECT shown{};
    Window boxX = FindTitled("box", &shown);
    ASSERT_NE(boxX, 0u);
    ASSERT_TRUE(Until([&] { return Focus() == boxX && GetActiveWindow() == box; }))
        << "X focus " << Focus() << " (box " << boxX << ", frame " << FindTitled("frame", &shown)
        << "), active " << GetActiveWindow() << " (box " << box << ")";

    Key(XK_Alt_L, true);
    Key(XK_F4, true);
    if (altFirst) Key(XK_Alt_L, false);
    Key(XK_F4, false);
    ASSERT_TRUE(Until([&] { return !IsWindow(box); }));
    test::PumpUntil([] { return false; }, 300);
    if (!altFirst) Key(XK_Alt_L, false);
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
}

// A box closed with Alt+F4 gives the activation back to its owner, as the
// page view's frame needs for its arrow keys, though a small owned button
// window (the page view's floating ones) was shown while the box had the
// focus: the window manager's own choice after the box went is that button,
// and the program asks for its frame knowing of no key later than Alt's
// press (the window manager took F4).
TEST_P(X11WindowManager, AltF4OnABoxGivesTheActivationBackToItsOwner) {
  HWND frame = MakeWindow(L"frame", RECT{200, 150, 1000, 750}, nullptr, WS_POPUP | WS_VISIBLE);
  std::string seen;
  ASSERT_TRUE(SettlesAt(frame, RECT{200, 150, 1000, 750}, &seen)) << seen;
  HWND box = MakeWindow(L"box", RECT{450, 350, 750, 500}, frame, WS_POPUP | WS_VISIBLE);
  ASSERT_TRUE(SettlesAt(box, RECT{450, 350, 750, 500}, &seen)) << seen;
  RECT shown{};
  Window boxX = FindTitled("box", &shown);
  ASSERT_TRUE(Until([&] { return Focus() == boxX && GetActiveWindow() == box; }))
      << "X focus " << Focus() << " (box " << boxX << ", frame " << FindTitled("frame", &shown)
      << "), active " << GetActiveWindow() << " (box " << box << ")";
  HWND button = MakeWindow(L"button", RECT{920, 420, 970, 470}, frame, WS_POPUP);
  SetWindowLongW(button, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
  ShowWindow(button, SW_SHOWNOACTIVATE);
  ASSERT_TRUE(SettlesAt(button, RECT{920, 420, 970, 470}, &seen)) << seen;
  ASSERT_EQ(GetActiveWindow(), box);

  Key(XK_Alt_L, true);
  Key(XK_F4, true);
  Key(XK_Alt_L, false);
  Key(XK_F4, false);
  ASSERT_TRUE(Until([&] { return !IsWindow(box); }));
  Window frameX = FindTitled("frame", &shown);
  EXPECT_TRUE(Until([&] { return Focus() == frameX && GetActiveWindow() == frame; }))
      << "X focus " << Focus() << " (frame " << frameX << "), active " << GetActiveWindow()
      << " (frame " << frame << ", button " << button << ")";
  // It stays so once the window manager is done.
  test::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(GetActiveWindow(), frame);
  DestroyWindow(button);
}

// A small owned window the program shows by itself over a focused edit (a
// tip as a chat line arrives) is not the window manager's to focus: the
// frame keeps the desktop's focus and the edit every key typed while it
// shows, hides and shows again. One the program activates and then hides
// gives the keys back to the edit, not to its frame.
TEST_P(X11WindowManager, AWindowShownWithoutActivationLeavesTheKeysInTheEdit) {
  HWND edit = nullptr;
  ASSERT_NO_FATAL_FAILURE(FocusedEdit(&edit));
  HWND frame = GetParent(edit);
  RECT shown{};
  const Window frameX = FindTitled("frame", &shown);
  HWND tip = MakeWindow(L"tip", RECT{210, 330, 310, 355}, frame, WS_POPUP);
  SetWindowLongW(tip, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
  std::string seen;
  std::wstring typed;
  auto type = [&](::KeySym sym, wchar_t c) {
    Key(sym, true);
    Key(sym, false);
    typed += c;
    EXPECT_TRUE(Until([&] { return TextOf(edit) == typed; }))
        << winbase::WideToUtf8(TextOf(edit)) << " X focus " << Focus() << " (frame " << frameX
        << ")";
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ShowWindow(tip, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(SettlesAt(tip, RECT{210, 330, 310, 355}, &seen)) << seen;
    type(XK_a, L'a');
    EXPECT_EQ(Focus(), frameX);
    EXPECT_EQ(GetActiveWindow(), frame);
    EXPECT_EQ(GetFocus(), edit);
    ShowWindow(tip, SW_HIDE);
    type(XK_b, L'b');
  }
  ShowWindow(tip, SW_SHOW);
  Window tipX = 0;
  ASSERT_TRUE(Until([&] {
    tipX = FindTitled("tip", &shown);
    return tipX && Focus() == tipX && GetActiveWindow() == tip;
  }));
  ShowWindow(tip, SW_HIDE);
  ASSERT_TRUE(Until([&] { return Focus() == frameX && GetActiveWindow() == frame; }));
  EXPECT_EQ(GetFocus(), edit);
  type(XK_c, L'c');
  DestroyWindow(tip);
}

TEST_P(X11WindowManager, KeysRemappedBetweenKeysTypeTheCharactersOfTheirMapping) {
  HWND edit = nullptr;
  ASSERT_NO_FATAL_FAILURE(FocusedEdit(&edit));

  // A spare key, bound to each character in turn as xdotool does, then
  // given back; the program has each character before its key goes up.
  const std::wstring text = L"第二行 你好";
  TypeAsXdotool(text, [&](size_t typed) {
    EXPECT_TRUE(Until([&] { return TextOf(edit).size() >= typed; }));
  });
  EXPECT_EQ(winbase::WideToUtf8(TextOf(edit)), winbase::WideToUtf8(text));
}

// The same typed without waiting for the program while the display's thread
// is busy (a long frame): it reads the keys only after the tool has bound its
// spare key to later characters and given it back, yet each key is the
// character of the mapping it was pressed with, and they come in order.
TEST_P(X11WindowManager, KeysRemappedWhileTheDisplayIsBusyTypeTheCharactersOfTheirMapping) {
  HWND edit = nullptr;
  ASSERT_NO_FATAL_FAILURE(FocusedEdit(&edit));
  const std::wstring text = L"第二行 line two 你好";
  // Each key is held a little longer than xdotool holds it, so that a
  // machine loaded far beyond its cores still lets the program's key reader
  // run meanwhile; the display's thread is held for all of them.
  winui::display::HoldX11Thread(1500);
  TypeAsXdotool(text, nullptr, 40);
  EXPECT_TRUE(Until([&] { return TextOf(edit).size() >= text.size(); }));
  EXPECT_EQ(winbase::WideToUtf8(TextOf(edit)), winbase::WideToUtf8(text));
}

// A box placed at the corner, shown, and centred before the window manager
// framed it (it was busy: a drop-down's popup and a tooltip came first). The
// window manager frames it at the corner, reports that place, and only then
// carries out the move: the box ends where the program centred it, the
// layer has it where X shows it, and a click there lands on it.
TEST_P(X11ScriptedWindowManager, AWindowMovedBeforeItWasFramedStaysWhereTheProgramPutIt) {
  const RECT corner{0, 0, 314, 156}, centred{803, 462, 1117, 618};
  HWND box = MakeWindow(L"box", corner);
  ShowWindow(box, SW_SHOW);
  ASSERT_TRUE(Holds(MapRequest));
  SetWindowPos(box, nullptr, centred.left, centred.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ASSERT_TRUE(Holds(ConfigureRequest));
  std::vector<XEvent> moves;
  moves.swap(held_);
  for (const XEvent& e : moves)
    if (e.type == MapRequest) Frame(e.xmaprequest.window);
  // The display hears of the frame and of the corner before the move.
  test::PumpUntil([] { return false; }, 500);
  for (const XEvent& e : moves)
    if (e.type == ConfigureRequest) Configure(e.xconfigurerequest);
  std::string seen;
  EXPECT_TRUE(SettlesAt(box, centred, &seen)) << seen;
  test::PumpUntil([&] { return Serve(), false; }, 300);
  EXPECT_TRUE(SettlesAt(box, centred, &seen)) << seen;

  RECT shown{};
  ASSERT_NE(FindTitled("box", &shown), 0u);
  test::Spy spy(box, {WM_LBUTTONDOWN});
  EXPECT_TRUE(Until([&] {
    ClickAt(shown.left + 40, shown.top + 30);
    return test::PumpUntil([&] { return spy.Count(WM_LBUTTONDOWN) > 0; }, 500);
  }));
  if (spy.Count(WM_LBUTTONDOWN) > 0) {
    EXPECT_EQ(spy.Messages()[0].lParam, MAKELPARAM(40, 30));
  }
}

INSTANTIATE_TEST_SUITE_P(Plain, X11ScriptedWindowManager, ::testing::Values(false),
                         CompositingName);

INSTANTIATE_TEST_SUITE_P(Compositing, X11WindowManager, ::testing::Values(false, true),
                         CompositingName);

}  // namespace
}  // namespace x11test
