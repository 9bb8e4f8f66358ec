// The rules of stacking, focus, activation and window state the x11 display
// keeps with a window manager, as one table run under the window manager
// TALVENOR_TEST_WM names (openbox, xfwm4, mutter or kwin_x11; openbox when
// unset): one X server and one window manager for the whole run, the layer's
// windows beside a window of another program (the test's own connection),
// driven by X input alone. Each rule writes the root as a PNG named after the
// window manager.
#include <X11/keysym.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <set>

#include "display_internal.h"
#include "winbase/codepage.h"
#include "x11_session.h"

namespace x11test {
namespace {

using testsupport::WindowManager;

WindowManager::Kind ChosenManager() {
  const char* name = std::getenv("TALVENOR_TEST_WM");
  WindowManager::Kind k = WindowManager::Openbox;
  if (name && *name && !WindowManager::Named(name, &k))
    ADD_FAILURE() << "no such window manager: " << name;
  return k;
}

// The X server and the window manager every rule of the run shares.
class SharedDesktop : public X11Desktop {
 public:
  void Open(WindowManager::Kind k) {
    ASSERT_NO_FATAL_FAILURE(OpenDesktop(false));
    ASSERT_NO_FATAL_FAILURE(StartWindowManager(k));
    opened_ = true;
  }
  void Close() {
    CloseDesktop();
    xvfb_.Stop();
  }
  bool opened() const { return opened_; }
  // The window manager holds every request until released (a loaded
  // machine's window manager, far behind its clients).
  void Hold(bool on) { on ? PauseWindowManager() : ResumeWindowManager(); }
  const std::string& display() const { return xvfb_.display(); }

 private:
  bool opened_ = false;
};

SharedDesktop* g_desktop = nullptr;

class WindowManagerRules : public ::testing::Test, protected X11Desktop {
 protected:
  static void SetUpTestSuite() {
    if (!testsupport::Xvfb::Installed() || !WindowManager::Installed(ChosenManager())) return;
    g_desktop = new SharedDesktop;
    g_desktop->Open(ChosenManager());
  }
  static void TearDownTestSuite() {
    if (g_desktop) g_desktop->Close();
    delete g_desktop;
    g_desktop = nullptr;
  }

  void SetUp() override {
    if (!testsupport::Xvfb::Installed()) GTEST_SKIP() << testsupport::kNoXvfb;
    if (!WindowManager::Installed(ChosenManager()))
      GTEST_SKIP() << WindowManager::Name(ChosenManager()) << " not installed";
    ASSERT_TRUE(g_desktop && g_desktop->opened());
    // Each rule's own connection: what the other program made goes with it.
    x_ = XOpenDisplay(g_desktop->display().c_str());
    ASSERT_NE(x_, nullptr);
    root_ = DefaultRootWindow(x_);
    setenv("DISPLAY", g_desktop->display().c_str(), 1);
    test::Init();
    StartDisplay();
  }
  void TearDown() override {
    winui::display::Stop();
    if (x_) XCloseDisplay(x_);
    x_ = nullptr;
    test::Init();
  }

  std::string Manager() const { return WindowManager::Name(ChosenManager()); }
  void Shot(const std::string& rule) { SaveRoot("wm_" + Manager() + "_" + rule + ".png"); }

  static std::string Text(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
  }
  static std::wstring TextOf(HWND h) {
    wchar_t buf[128] = {};
    GetWindowTextW(h, buf, 128);
    return buf;
  }
  // The layer's window and the X window showing it lie at the same place,
  // and that place is `want`.
  bool SettlesAt(HWND h, const RECT& want, std::string* seen) {
    std::string title = winbase::WideToUtf8(TextOf(h));
    RECT layer{}, shown{};
    bool ok = Until([&] {
      GetWindowRect(h, &layer);
      return FindTitled(title, &shown) && EqualRect(&layer, &shown) && EqualRect(&layer, &want);
    });
    *seen = title + ": layer " + Text(layer) + ", X " + Text(shown);
    return ok;
  }
  // X shows no window of ours titled `title`.
  bool NotShown(const std::string& title) {
    RECT r{};
    return Until([&] { return FindTitled(title, &r) == 0; });
  }
  void Key(::KeySym sym, bool down) {
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, sym), down, CurrentTime);
    XFlush(x_);
  }
  // Lets the window manager and the display act on what went before, for
  // a state that must hold once they are done.
  static void Settle(int ms = 400) {
    test::PumpUntil([] { return false; }, ms);
  }

  // A frame of the program with an edit holding the layer's focus and the
  // desktop's.
  void FocusedEdit(const RECT& at, HWND* frame, HWND* edit, Window* frameX) {
    *frame = MakeWindow(L"frame", at, nullptr, WS_POPUP | WS_VISIBLE);
    *edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 50, 300, 30,
                            *frame, nullptr, nullptr, nullptr);
    std::string seen;
    ASSERT_TRUE(SettlesAt(*frame, at, &seen)) << seen;
    SetForegroundWindow(*frame);
    SetFocus(*edit);
    RECT shown{};
    *frameX = FindTitled("frame", &shown);
    ASSERT_TRUE(Until([&] { return Focus() == *frameX && GetFocus() == *edit; }))
        << "X focus " << Focus() << " (frame " << *frameX << ")";
  }

  // A window of another program (a terminal, say), managed by the window
  // manager, taking keys and clicks: shown, framed and focused by it.
  Window OtherProgram(const RECT& r, unsigned long rgb) {
    XSetWindowAttributes a{};
    a.background_pixel = rgb;
    a.event_mask = ButtonPressMask | KeyPressMask | ExposureMask | StructureNotifyMask;
    Window w =
        XCreateWindow(x_, root_, r.left, r.top, r.right - r.left, r.bottom - r.top, 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
    XStoreName(x_, w, "other");
    XSizeHints size{};
    size.flags = USPosition | USSize;
    size.x = r.left;
    size.y = r.top;
    size.width = r.right - r.left;
    size.height = r.bottom - r.top;
    XSetWMNormalHints(x_, w, &size);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(x_, w, &hints);
    XMapWindow(x_, w);
    XSync(x_, False);
    EXPECT_TRUE(Until([&] {
      XWindowAttributes at;
      return XGetWindowAttributes(x_, w, &at) && at.map_state == IsViewable && TopOf(w) != w;
    })) << "the window manager never framed the other program's window";
    return w;
  }
  // Keys the other program got since the last look.
  int KeysOn(Window w) {
    int n = 0;
    XSync(x_, False);
    XEvent e;
    while (XCheckTypedWindowEvent(x_, w, KeyPress, &e)) ++n;
    return n;
  }
  // The child of the root holding `w` (its frame, or itself).
  Window TopOf(Window w) {
    for (int depth = 0; depth < 16; ++depth) {
      Window rootRet = 0, parent = 0, *kids = nullptr;
      unsigned n = 0;
      if (!XQueryTree(x_, w, &rootRet, &parent, &kids, &n)) return 0;
      if (kids) XFree(kids);
      if (parent == root_ || parent == 0) return w;
      w = parent;
    }
    return w;
  }
  // Where `w`'s frame lies among the root's children, bottom first.
  int StackIndex(Window w) {
    Window top = TopOf(w);
    Window rootRet = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    int at = -1;
    if (XQueryTree(x_, root_, &rootRet, &parent, &kids, &n))
      for (unsigned i = 0; i < n; ++i)
        if (kids[i] == top) at = static_cast<int>(i);
    if (kids) XFree(kids);
    return at;
  }
  Window ActiveWindow() {
    Atom type;
    int format;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    Window w = 0;
    if (XGetWindowProperty(x_, root_, XInternAtom(x_, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &n, &rest, &data) == Success &&
        data && n == 1)
      w = *reinterpret_cast<Window*>(data);
    XFree(data);
    return w;
  }
  // The state the window manager gives the window (ICCCM's WM_STATE).
  long WmState(Window w) {
    Atom type;
    int format;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    long state = WithdrawnState;
    Atom wmState = XInternAtom(x_, "WM_STATE", False);
    if (XGetWindowProperty(x_, w, wmState, 0, 2, False, wmState, &type, &format, &n, &rest,
                           &data) == Success &&
        data && n >= 1)
      state = reinterpret_cast<long*>(data)[0];
    XFree(data);
    return state;
  }
  bool Viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(x_, w, &a) && a.map_state == IsViewable;
  }
  // A small owned window the program shows by itself (the chat's tip: a
  // translucent tool window).
  HWND Tip(HWND owner, const RECT& r, const wchar_t* title = L"tip") {
    HWND tip = MakeWindow(title, r, owner, WS_POPUP);
    SetWindowLongW(tip, GWL_EXSTYLE, WS_EX_TOOLWINDOW | WS_EX_LAYERED);
    SetLayeredWindowAttributes(tip, 0, 200, LWA_ALPHA);
    test::Fill(tip, 0xFFE0C020u);
    return tip;
  }
  // A small owned button window the program shows by itself (a page's side
  // arrow).
  HWND Arrow(HWND owner, const RECT& r) {
    HWND arrow = MakeWindow(L"arrow", r, owner, WS_POPUP);
    SetWindowLongW(arrow, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    test::Fill(arrow, 0xFFE07020u);
    return arrow;
  }
  // The overlay the pen draws on, at `r`: a top-most layered window of
  // its own, faint (alpha 1) all over but for a drawn stroke along its top.
  HWND Overlay(const RECT& r, const wchar_t* title) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    HWND overlay = MakeWindow(title, r, nullptr, WS_POPUP);
    SetWindowLongW(overlay, GWL_EXSTYLE, WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_TOOLWINDOW);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<uint32_t*>(bits);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px[y * w + x] = y >= 10 && y < 20 ? 0xFFFF0000u : 0x01000000u;
    HGDIOBJ old = SelectObject(mem, bmp);
    POINT pos{r.left, r.top}, src{0, 0};
    SIZE size{w, h};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(overlay, screen, &pos, &size, mem, &src, 0, &blend, ULW_ALPHA);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return overlay;
  }
  // What a taskbar does: the window iconified, and activated again.
  void TaskbarMinimise(Window w) {
    XIconifyWindow(x_, w, DefaultScreen(x_));
    XSync(x_, False);
  }
  void TaskbarActivate(Window w) {
    AskWindowManager(w, "_NET_ACTIVE_WINDOW", {2 /* a pager's request */, CurrentTime});
  }
  // What a pager (or a double click on a title) does: the window maximised
  // or restored by the window manager.
  void PagerMaximise(Window w, bool on) {
    AskWindowManager(w, "_NET_WM_STATE",
                     {on ? 1 : 0 /* add, remove */,
                      static_cast<long>(XInternAtom(x_, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                      static_cast<long>(XInternAtom(x_, "_NET_WM_STATE_MAXIMIZED_HORZ", False)),
                      2 /* a pager's request */});
  }
  // An EWMH request about `w` to the window manager.
  void AskWindowManager(Window w, const char* type, std::initializer_list<long> data) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x_, type, False);
    e.xclient.format = 32;
    int i = 0;
    for (long d : data) e.xclient.data.l[i++] = d;
    XSendEvent(x_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(x_, False);
  }
  bool WmMaximised(Window w) {
    return HasAtom(w, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT") &&
           HasAtom(w, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_HORZ");
  }
  // The window's _NET_WM_STATE, named.
  std::string WmStateText(Window w) {
    std::string out;
    for (Atom a : Atoms(w, "_NET_WM_STATE")) {
      char* name = XGetAtomName(x_, a);
      out += (out.empty() ? "" : " ") + std::string(name ? name : "?");
      XFree(name);
    }
    return "[" + out + "]";
  }
};

// A window shown without activation (the chat's tip over the chat input as
// lines arrive) is never focused or activated by the window manager, and
// no key typed meanwhile goes elsewhere than the edit: not to the tip, not
// to another program's window behind the frame.
TEST_F(WindowManagerRules, AWindowShownWithoutActivationNeverTakesTheKeyboard) {
  Window other = OtherProgram(RECT{40, 40, 1000, 800}, 0x208040);
  HWND frame = nullptr, edit = nullptr;
  Window frameX = 0;
  ASSERT_NO_FATAL_FAILURE(FocusedEdit(RECT{100, 100, 700, 500}, &frame, &edit, &frameX));
  KeysOn(other);
  HWND tip = Tip(frame, RECT{160, 330, 420, 370});
  std::wstring typed;
  std::set<Window> active;
  auto type = [&](::KeySym sym) {
    Key(sym, true);
    Key(sym, false);
    typed += wchar_t(sym);
    active.insert(ActiveWindow());
  };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ShowWindow(tip, SW_SHOWNOACTIVATE);
    // Typed as it shows, and once it is up.
    type(XK_a);
    std::string seen;
    ASSERT_TRUE(SettlesAt(tip, RECT{160, 330, 420, 370}, &seen)) << seen;
    type(XK_b);
    Settle(200);
    active.insert(ActiveWindow());
    type(XK_c);
    ShowWindow(tip, SW_HIDE);
    type(XK_d);
    ASSERT_TRUE(NotShown("tip"));
    EXPECT_TRUE(Until([&] { return TextOf(edit) == typed; }))
        << winbase::WideToUtf8(TextOf(edit)) << ", X focus " << Focus() << " (frame " << frameX
        << ")";
  }
  Shot("tip_never_takes_the_keyboard");
  EXPECT_EQ(KeysOn(other), 0);
  EXPECT_EQ(Focus(), frameX);
  EXPECT_EQ(GetActiveWindow(), frame);
  for (Window w : active) EXPECT_EQ(w, frameX) << "_NET_ACTIVE_WINDOW was " << w;
  DestroyWindow(tip);
  DestroyWindow(frame);
}

// Another program's window clicked takes the keyboard from the program as a
// whole: no field of ours keeps it (no second caret blinks in the chat's
// input), nothing typed there reaches us; the frame clicked again has its
// edit back with the keys.
TEST_F(WindowManagerRules, AnotherProgramTakingTheKeyboardLeavesNoFieldOfOursWithIt) {
  Window other = OtherProgram(RECT{720, 100, 1000, 500}, 0x208040);
  HWND frame = nullptr, edit = nullptr;
  Window frameX = 0;
  ASSERT_NO_FATAL_FAILURE(FocusedEdit(RECT{100, 100, 700, 500}, &frame, &edit, &frameX));
  KeysOn(other);
  ClickAt(860, 300);
  EXPECT_TRUE(Until([&] { return GetFocus() == nullptr && GetActiveWindow() == nullptr; }))
      << "X focus " << Focus() << " (other " << other << ")";
  Key(XK_x, true);
  Key(XK_x, false);
  EXPECT_TRUE(Until([&] { return KeysOn(other) == 1; }));
  Shot("another_program_has_the_keys");
  ClickAt(400, 300);
  EXPECT_TRUE(Until([&] { return GetFocus() == edit && Focus() == frameX; }))
      << "X focus " << Focus() << " (frame " << frameX << ")";
  Key(XK_y, true);
  Key(XK_y, false);
  EXPECT_TRUE(Until([&] { return TextOf(edit) == L"y"; })) << winbase::WideToUtf8(TextOf(edit));
  DestroyWindow(frame);
}

// Owned windows hide with their owner minimised from the taskbar and come
// back with it as they were (a hidden one stays hidden), none of them
// minimised on its own, and the keys go back to the owner's edit.
TEST_F(WindowManagerRules, OwnedWindowsFollowTheirMinimisedOwner) {
  HWND frame = nullptr, edit = nullptr;
  Window frameX = 0;
  ASSERT_NO_FATAL_FAILURE(FocusedEdit(RECT{100, 100, 900, 600}, &frame, &edit, &frameX));
  HWND arrow = Arrow(frame, RECT{850, 300, 890, 360});
  ShowWindow(arrow, SW_SHOWNOACTIVATE);
  HWND tip = Tip(frame, RECT{160, 430, 420, 470});
  ShowWindow(tip, SW_SHOWNOACTIVATE);
  HWND hidden = MakeWindow(L"hidden", RECT{300, 200, 500, 300}, frame, WS_POPUP);
  std::string seen;
  ASSERT_TRUE(SettlesAt(arrow, RECT{850, 300, 890, 360}, &seen)) << seen;
  ASSERT_TRUE(SettlesAt(tip, RECT{160, 430, 420, 470}, &seen)) << seen;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TaskbarMinimise(frameX);
    EXPECT_TRUE(Until([&] { return WmState(frameX) == IconicState; }));
    EXPECT_TRUE(Until([&] { return IsIconic(frame) != FALSE; }));
    EXPECT_TRUE(NotShown("arrow"));
    EXPECT_TRUE(NotShown("tip"));
    Settle();
    if (round == 0) Shot("owned_windows_minimised");
    EXPECT_TRUE(NotShown("tip"));
    TaskbarActivate(frameX);
    EXPECT_TRUE(Until([&] { return WmState(frameX) == NormalState && Viewable(frameX); }));
    EXPECT_TRUE(Until([&] { return !IsIconic(frame); }));
    EXPECT_TRUE(SettlesAt(arrow, RECT{850, 300, 890, 360}, &seen)) << seen;
    EXPECT_TRUE(SettlesAt(tip, RECT{160, 430, 420, 470}, &seen)) << seen;
    Settle();
    for (HWND h : {arrow, tip}) {
      EXPECT_TRUE(IsWindowVisible(h));
      EXPECT_FALSE(IsIconic(h));
    }
    // Shown again by the program, not asking for the user: no window
    // manager marks them as demanding attention.
    for (const char* title : {"arrow", "tip"}) {
      RECT r{};
      Window w = FindTitled(title, &r);
      ASSERT_NE(w, 0u) << title;
      EXPECT_FALSE(HasAtom(w, "_NET_WM_STATE", "_NET_WM_STATE_DEMANDS_ATTENTION"))
          << title << " " << WmStateText(w);
      XWMHints* hints = XGetWMHints(x_, w);
      EXPECT_FALSE(hints && (hints->flags & XUrgencyHint)) << title;
      if (hints) XFree(hints);
    }
    EXPECT_FALSE(IsWindowVisible(hidden));
    EXPECT_TRUE(Until([&] { return Focus() == frameX && GetActiveWindow() == frame; }))
        << "X focus " << Focus() << " (frame " << frameX << ")";
    EXPECT_EQ(GetFocus(), edit);
    std::wstring before = TextOf(edit);
    Key(XK_x, true);
    Key(XK_x, false);
    EXPECT_TRUE(Until([&] { return TextOf(edit) == before + L"x"; }))
        << winbase::WideToUtf8(TextOf(edit));
  }
  Shot("owned_windows_restored");
  DestroyWindow(frame);
}

// The program's own restacking (a side arrow shown and hidden, a menu, a
// tip) never moves its windows relative to another program's: the frame
// stays above the window it was above, and a click there reaches it.
TEST_F(WindowManagerRules, RestackingLeavesOtherProgramsWindowsWhereTheyAre) {
  Window other = OtherProgram(RECT{500, 300, 1300, 900}, 0x208040);
  HWND frame = nullptr, edit = nullptr;
  Window frameX = 0;
  ASSERT_NO_FATAL_FAILURE(FocusedEdit(RECT{100, 100, 900, 700}, &frame, &edit, &frameX));
  ASSERT_TRUE(Until([&] { return StackIndex(frameX) > StackIndex(other); }));
  HWND arrow = Arrow(frame, RECT{850, 300, 890, 360});
  HWND menu = MakeWindow(L"menu", RECT{600, 200, 800, 400}, frame, WS_POPUP);
  SetWindowLongW(menu, GWL_EXSTYLE, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST);
  test::Fill(menu, 0xFFC040C0u);
  HWND tip = Tip(frame, RECT{160, 430, 420, 470});
  std::string seen;
  struct Step {
    HWND h;
    bool show;
  };
  const Step steps[] = {{arrow, true},  {menu, true},  {tip, true},   {menu, false},
                        {arrow, false}, {arrow, true}, {tip, false},  {menu, true},
                        {menu, false},  {tip, true},   {arrow, false}};
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(++n);
    ShowWindow(step.h, step.show ? SW_SHOWNOACTIVATE : SW_HIDE);
    std::string title = winbase::WideToUtf8(TextOf(step.h));
    if (step.show) {
      RECT r{};
      GetWindowRect(step.h, &r);
      ASSERT_TRUE(SettlesAt(step.h, r, &seen)) << seen;
    } else {
      ASSERT_TRUE(NotShown(title));
    }
    Settle(200);
    EXPECT_GT(StackIndex(frameX), StackIndex(other)) << "the other program's window went above";
  }
  Settle();
  Shot("restacking_keeps_other_programs_below");
  EXPECT_GT(StackIndex(frameX), StackIndex(other));
  EXPECT_EQ(GetActiveWindow(), frame);
  // Where both lie, the frame takes the click.
  ClicksOn(other);
  test::Spy spy(frame, {WM_LBUTTONDOWN});
  ClickAt(850, 650);
  EXPECT_TRUE(Until([&] { return spy.Count(WM_LBUTTONDOWN) > 0; }));
  EXPECT_EQ(ClicksOn(other), 0);
  DestroyWindow(frame);
}

// Another program's window raised over the chat's tip takes the clicks
// there: what catches the tip's clicks (a window of its own without a
// compositing manager) goes down with the tip.
TEST_F(WindowManagerRules, AWindowRaisedOverTheTipTakesItsClicks) {
  HWND frame = nullptr, edit = nullptr;
  Window frameX = 0;
  ASSERT_NO_FATAL_FAILURE(FocusedEdit(RECT{100, 100, 900, 600}, &frame, &edit, &frameX));
  HWND tip = Tip(frame, RECT{160, 430, 420, 470});
  ShowWindow(tip, SW_SHOWNOACTIVATE);
  std::string seen;
  ASSERT_TRUE(SettlesAt(tip, RECT{160, 430, 420, 470}, &seen)) << seen;
  test::Spy spy(tip, {WM_LBUTTONDOWN});
  // The tip takes a click while nothing covers it.
  ClickAt(290, 450);
  EXPECT_TRUE(Until([&] { return spy.Count(WM_LBUTTONDOWN) == 1; }));
  Window other = OtherProgram(RECT{120, 380, 700, 560}, 0x208040);
  TaskbarActivate(other);
  ASSERT_TRUE(Until([&] { return StackIndex(other) > StackIndex(frameX); }));
  Settle();
  ClicksOn(other);
  ClickAt(290, 450);
  EXPECT_TRUE(Until([&] { return ClicksOn(other) == 1; }));
  Settle(200);
  EXPECT_EQ(spy.Count(WM_LBUTTONDOWN), 1u);
  Shot("a_window_raised_over_the_tip");
  DestroyWindow(frame);
}

// A modal box on a loaded machine keeps the keyboard when its owner is
// clicked (it takes the activation back), and once closed with the window
// manager's Alt+F4 the key tapped as soon as it is gone goes where the
// owner keeps its focus (its edit), not to the owner itself, each time.
TEST_F(WindowManagerRules, AModalBoxKeepsTheKeyboardAndGivesItBackToItsOwnersFocus) {
  HWND frame = nullptr, edit = nullptr;
  Window frameX = 0;
  ASSERT_NO_FATAL_FAILURE(FocusedEdit(RECT{100, 100, 900, 600}, &frame, &edit, &frameX));
  // Busy processes beside the program, as on a teacher's busy laptop.
  std::vector<std::unique_ptr<Child>> load;
  for (int i = 0; i < 6; ++i)
    load.push_back(
        std::make_unique<Child>(std::vector<std::string>{"sh", "-c", "while :; do :; done"}));
  static HWND owner;
  owner = frame;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    HWND box = MakeWindow(L"box", RECT{350, 250, 650, 400}, frame, WS_POPUP | WS_VISIBLE);
    // Closed as a dialog ends: its owner enabled again, then the box gone.
    SetWindowLongPtrW(
        box, GWLP_WNDPROC,
        reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
          if (m == WM_CLOSE) {
            EnableWindow(owner, TRUE);
            DestroyWindow(h);
            return 0;
          }
          return DefWindowProcW(h, m, w, l);
        }));
    EnableWindow(frame, FALSE);
    std::string seen;
    ASSERT_TRUE(SettlesAt(box, RECT{350, 250, 650, 400}, &seen)) << seen;
    RECT shown{};
    Window boxX = FindTitled("box", &shown);
    ASSERT_TRUE(Until([&] { return Focus() == boxX && GetActiveWindow() == box; }));
    // A click on the owner while the box is up: the box keeps (takes back)
    // the activation and the keyboard.
    ClickAt(200, 500);
    Settle();
    EXPECT_TRUE(Until([&] { return Focus() == boxX && GetActiveWindow() == box; }))
        << "X focus " << Focus() << " (box " << boxX << ", frame " << frameX << "), active "
        << GetActiveWindow() << " (box " << box << ")";
    test::Spy onEdit(edit, {WM_KEYDOWN}), onFrame(frame, {WM_KEYDOWN});
    Key(XK_Alt_L, true);
    Key(XK_F4, true);
    Key(XK_F4, false);
    Key(XK_Alt_L, false);
    ASSERT_TRUE(Until([&] { return !IsWindow(box); }));
    Key(XK_Right, true);
    Key(XK_Right, false);
    EXPECT_TRUE(Until([&] { return onEdit.Count(WM_KEYDOWN) + onFrame.Count(WM_KEYDOWN) > 0; }));
    Settle(200);
    EXPECT_EQ(onEdit.Count(WM_KEYDOWN), 1u);
    EXPECT_EQ(onFrame.Count(WM_KEYDOWN), 0u);
    EXPECT_EQ(GetFocus(), edit);
  }
  load.clear();
  Shot("modal_box_gives_the_keyboard_back");
  DestroyWindow(frame);
}

// A window takes the clicks on it from the moment X shows it: a click placed
// on it as soon as it shows (the pointer moved there in the same step as the
// press, nothing hovered before) is its own, not the frame's under it, for
// an ordinary popup, a translucent one (the tip's kind, which without a
// compositing manager X shows shaped by its alpha) and the overlay the pen
// draws on (faint all over).
TEST_F(WindowManagerRules, AShownWindowTakesTheClickOnItAtOnce) {
  HWND frame = nullptr, edit = nullptr;
  Window frameX = 0;
  ASSERT_NO_FATAL_FAILURE(FocusedEdit(RECT{100, 100, 1100, 700}, &frame, &edit, &frameX));
  enum Kind { Ordinary, Translucent, PenOverlay };
  struct Case {
    const char* title;
    Kind kind;
  };
  const Case cases[] = {{"popup", Ordinary}, {"translucent", Translucent}, {"overlay", PenOverlay}};
  const RECT at{600, 150, 900, 400};
  for (const Case& c : cases) {
    std::wstring title = winbase::Utf8ToWide(c.title);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(c.title) + ", round " + std::to_string(round));
      HWND popup = nullptr;
      if (c.kind == Ordinary) {
        popup = MakeWindow(title.c_str(), at, frame, WS_POPUP);
        SetWindowLongW(popup, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
        test::Fill(popup, 0xFF7040C0u);
      } else if (c.kind == Translucent) {
        popup = Tip(frame, at, title.c_str());
      } else {
        popup = Overlay(at, title.c_str());
      }
      test::Spy onPopup(popup, {WM_LBUTTONDOWN}), onFrame(frame, {WM_LBUTTONDOWN});
      ShowWindow(popup, c.kind == Ordinary ? SW_SHOW : SW_SHOWNOACTIVATE);
      RECT shown{};
      ASSERT_TRUE(Until([&] { return FindTitled(c.title, &shown) != 0; }));
      ClickAt((at.left + at.right) / 2, (at.top + at.bottom) / 2);
      EXPECT_TRUE(Until([&] {
        return onPopup.Count(WM_LBUTTONDOWN) + onFrame.Count(WM_LBUTTONDOWN) > 0;
      })) << "the click reached neither window";
      Settle(100);
      EXPECT_EQ(onPopup.Count(WM_LBUTTONDOWN), 1u);
      EXPECT_EQ(onFrame.Count(WM_LBUTTONDOWN), 0u);
      if (round == 0) Shot(std::string("first_click_") + c.title);
      DestroyWindow(popup);
      ASSERT_TRUE(NotShown(c.title));
      SetForegroundWindow(frame);
      Settle(200);
    }
  }
  DestroyWindow(frame);
}

// A top-most window outside the taskbar (an owned palette) hidden and shown
// again is each time what it was to the desktop: above other programs'
// windows, out of the taskbar and the pager.
TEST_F(WindowManagerRules, AWindowShownAgainKeepsItsBandAndTaskbarStates) {
  HWND frame = nullptr, edit = nullptr;
  Window frameX = 0;
  ASSERT_NO_FATAL_FAILURE(FocusedEdit(RECT{100, 100, 900, 600}, &frame, &edit, &frameX));
  const RECT at{600, 150, 850, 400};
  HWND palette = MakeWindow(L"palette", at, frame, WS_POPUP);
  test::Fill(palette, 0xFFC040C0u);
  SetWindowPos(palette, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Window other = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ShowWindow(palette, SW_SHOWNOACTIVATE);
    std::string seen;
    ASSERT_TRUE(SettlesAt(palette, at, &seen)) << seen;
    RECT shown{};
    Window paletteX = FindTitled("palette", &shown);
    EXPECT_TRUE(Until([&] {
      return HasAtom(paletteX, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE") &&
             HasAtom(paletteX, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR") &&
             HasAtom(paletteX, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_PAGER");
    })) << WmStateText(paletteX);
    // Another program's window raised over the frame stays below the palette.
    if (!other) other = OtherProgram(RECT{400, 50, 1200, 700}, 0x208040);
    TaskbarActivate(other);
    EXPECT_TRUE(Until([&] {
      return StackIndex(other) > StackIndex(frameX) && StackIndex(paletteX) > StackIndex(other);
    })) << "palette "
        << StackIndex(paletteX) << ", other " << StackIndex(other) << ", frame "
        << StackIndex(frameX);
    // And the screen shows it so (a compositing manager in its own time).
    EXPECT_TRUE(Until([&] {
      return RootPixel(700, 250) == 0xC040C0 && RootPixel(500, 500) == 0x208040;
    })) << std::hex
        << RootPixel(700, 250) << " " << RootPixel(500, 500);
    if (round == 2) Shot("a_palette_shown_again_stays_on_top");
    ShowWindow(palette, SW_HIDE);
    ASSERT_TRUE(NotShown("palette"));
    TaskbarActivate(frameX);
    ASSERT_TRUE(Until([&] { return StackIndex(frameX) > StackIndex(other); }));
  }
  DestroyWindow(frame);
}

// The layer's maximised state and the window manager's agree both ways: a
// maximise or restore the window manager makes (a pager's) shows in the
// layer, laid out at the new size; the program's own maximise and restore
// are asked of the window manager, which holds the window maximised (never
// full-screen) and gives it back its own size. A frame that sizes itself to
// the monitor and back (its own title bar's maximise) gets its size back,
// also where the window manager took it for a full-screen window. Clicks
// land where X shows the window each time.
TEST_F(WindowManagerRules, MaximisedAndRestoredAlikeInTheLayerAndTheWindowManager) {
  HWND frame = nullptr, edit = nullptr;
  Window frameX = 0;
  const RECT normal{200, 150, 1000, 750};
  ASSERT_NO_FATAL_FAILURE(FocusedEdit(normal, &frame, &edit, &frameX));
  MONITORINFO mi{sizeof mi, {}, {}, 0};
  GetMonitorInfoW(MonitorFromWindow(frame, MONITOR_DEFAULTTONEAREST), &mi);
  const RECT work = mi.rcWork;
  enum By { kWindowManager, kProgram, kProgramSizing };
  struct Step {
    const char* what;
    By by;
    bool large;  // maximised, or sized to the work area
  };
  const Step steps[] = {
      {"the window manager maximises", kWindowManager, true},
      {"the program restores", kProgram, false},
      {"the program maximises", kProgram, true},
      {"the window manager restores", kWindowManager, false},
      {"the window manager maximises", kWindowManager, true},
      {"the window manager restores", kWindowManager, false},
      {"the program maximises", kProgram, true},
      {"the program restores", kProgram, false},
      {"the program sizes itself to the work area", kProgramSizing, true},
      {"the program sizes itself back", kProgramSizing, false},
  };
  test::Spy sizes(frame, {WM_SIZE});
  test::Spy clicks(edit, {WM_LBUTTONDOWN});
  test::Spy frameClicks(frame, {WM_LBUTTONDOWN});
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const RECT want = step.large ? work : normal;
    if (step.by == kWindowManager)
      PagerMaximise(frameX, step.large);
    else if (step.by == kProgram)
      ShowWindow(frame, step.large ? SW_MAXIMIZE : SW_RESTORE);
    else
      MoveWindow(frame, want.left, want.top, want.right - want.left, want.bottom - want.top, TRUE);
    const bool maximised = step.large && step.by != kProgramSizing;
    RECT layer{}, shown{};
    bool agree = Until([&] {
      GetWindowRect(frame, &layer);
      bool found = FindTitled("frame", &shown) != 0;
      return WmMaximised(frameX) == maximised && (IsZoomed(frame) != FALSE) == maximised && found &&
             EqualRect(&layer, &shown) && EqualRect(&layer, &want);
    });
    EXPECT_TRUE(agree) << "window manager " << WmStateText(frameX) << ", layer "
                       << (IsZoomed(frame) ? "maximised " : "restored ") << Text(layer) << ", X "
                       << Text(shown);
    if (step.by != kProgramSizing || !step.large) {
      EXPECT_FALSE(HasAtom(frameX, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"));
    }
    if (!agree) break;
    // Laid out at the size it has, as maximised or not.
    std::vector<MSG> heard = sizes.Messages();
    ASSERT_FALSE(heard.empty());
    const MSG& last = heard.back();
    EXPECT_EQ(LOWORD(last.lParam), want.right - want.left);
    EXPECT_EQ(HIWORD(last.lParam), want.bottom - want.top);
    EXPECT_EQ(last.wParam, WPARAM(maximised ? SIZE_MAXIMIZED : SIZE_RESTORED));
    // The screen shows the frame where it lies (a compositing manager in its
    // own time): over the work area's corner when it covers the work area.
    EXPECT_TRUE(Until([&] {
      return RootPixel(want.left + 400, want.top + 300) == 0x3070C0 &&
             (RootPixel(100, 100) == 0x3070C0) == step.large;
    }));
    if (maximised && step.by == kWindowManager) Shot("maximised_by_the_window_manager");
    // A click on the edit lands on it.
    size_t before = clicks.Count(WM_LBUTTONDOWN);
    ClickAt(want.left + 100, want.top + 65);
    EXPECT_TRUE(Until([&] { return clicks.Count(WM_LBUTTONDOWN) == before + 1; }))
        << "clicks on the edit " << clicks.Count(WM_LBUTTONDOWN) - before << ", on the frame "
        << frameClicks.Count(WM_LBUTTONDOWN);
  }
  Shot("restored_by_the_program");
  DestroyWindow(frame);
}

// A window the program shows and at once hides again, while the window
// manager is far behind (it takes the map request after the window has
// been withdrawn): the window stays hidden, and a window shown again
// afterwards shows.
TEST_F(WindowManagerRules, AWindowShownAndHiddenAtOnceStaysHiddenHoweverLateTheWindowManager) {
  HWND frame = MakeWindow(L"frame", RECT{100, 100, 900, 700}, nullptr, WS_POPUP | WS_VISIBLE);
  std::string seen;
  ASSERT_TRUE(SettlesAt(frame, RECT{100, 100, 900, 700}, &seen)) << seen;
  HWND overlay = MakeWindow(L"connecting", RECT{100, 100, 900, 700}, frame, WS_POPUP);
  g_desktop->Hold(true);
  ShowWindow(overlay, SW_SHOWNA);
  Settle(300);  // mapped by the display: the request waits in the window manager
  ShowWindow(overlay, SW_HIDE);
  Settle(300);  // withdrawn by the display
  g_desktop->Hold(false);
  Settle(1500);
  EXPECT_TRUE(NotShown("connecting"));
  Shot("shown_and_hidden_at_once");
  ShowWindow(overlay, SW_SHOWNA);
  RECT r{};
  EXPECT_TRUE(Until([&] { return FindTitled("connecting", &r) != 0; }));
  ShowWindow(overlay, SW_HIDE);
  EXPECT_TRUE(NotShown("connecting"));
  DestroyWindow(overlay);
  DestroyWindow(frame);
}

}  // namespace
}  // namespace x11test
