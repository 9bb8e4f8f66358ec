#pragma once
// The x11 display on a private Xvfb, with or without a compositing manager
// (xcompmgr), and the test's own X connection playing the desktop and the
// other programs on it: their windows, the pointer and keys through XTest,
// and the pixels of the root.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "x_session.h"
// Xlib last: its macros would otherwise meet the layer's names.
#include <X11/XKBlib.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

namespace x11test {

using displaytest::Marks;
using displaytest::OutputFolder;
using displaytest::PaintParts;
using displaytest::Until;

// A program of the test's, run on the X server until the test ends.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      kill(pid_, SIGCONT);  // a program held stopped hears it too
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A window of the test's, `style` at `r` (screen terms) and filled with one
// colour, its class's procedure the default one.
inline HWND MakeWindow(const wchar_t* title, RECT r, HWND owner = nullptr, DWORD style = WS_POPUP) {
  static ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); };
    wc.lpszClassName = L"X11TestWnd";
    return RegisterClassExW(&wc);
  }();
  (void)atom;
  HWND h = CreateWindowExW(0, L"X11TestWnd", title, style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, owner, nullptr, nullptr, nullptr);
  test::Fill(h, 0xFF3070C0u);
  return h;
}

inline bool Installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The X server, the compositing manager when asked for, and the test's
// connection, with what a test reads and does through it. The backend is
// started after the layer's own start.
class X11Desktop {
 protected:
  // A fixture calls it under ASSERT_NO_FATAL_FAILURE.
  // `screen` and `dpi` as Xvfb takes them; at a dpi the desktop's session
  // says so as GNOME, KDE and XFCE do (the Xft.dpi resource).
  void OpenDesktop(bool composited, const std::string& screen = "1920x1080x24", int dpi = 0) {
    ASSERT_TRUE(xvfb_.Start(screen, dpi));
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    x_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(x_, nullptr);
    root_ = DefaultRootWindow(x_);
    if (dpi > 0) SetXftDpi(dpi);
    if (composited) {
      compositor_ = std::make_unique<Child>(std::vector<std::string>{"xcompmgr"});
      Atom cm = XInternAtom(x_, "_NET_WM_CM_S0", False);
      ASSERT_TRUE(Until([&] { return XGetSelectionOwner(x_, cm) != None; }));
    }
  }
  // The desktop's resources say `Xft.dpi: dpi` (what xrdb writes).
  void SetXftDpi(int dpi) {
    std::string text = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
    XChangeProperty(x_, root_, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    XSync(x_, False);
  }
  // The reason a desktop cannot be had here, or empty; `managed`: with a
  // window manager.
  static std::string Unavailable(bool composited, bool managed = false) {
    if (!testsupport::Xvfb::Installed()) return testsupport::kNoXvfb;
    if (composited && !Installed("xcompmgr")) return "xcompmgr not installed";
    if (managed && !Installed("openbox")) return "openbox not installed";
    return "";
  }
  // The x11 display on it, once the layer has started.
  static void StartDisplay() {
    winui::display::Options o;
    o.mode = winui::display::Mode::X11;
    ASSERT_EQ(winui::display::Start(o), winui::display::Mode::X11);
  }
  // A window manager managing the desktop (openbox unless asked for
  // another): a reparenting one, with its own key bindings (Alt+F4 closes).
  // After OpenDesktop, before the display.
  void StartWindowManager(
      testsupport::WindowManager::Kind kind = testsupport::WindowManager::Openbox) {
    windowManager_ = std::make_unique<testsupport::WindowManager>();
    ASSERT_TRUE(windowManager_->Start(kind, xvfb_.display()));
    Atom check = XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False);
    ASSERT_TRUE(Until([&] {
      Atom type;
      int format;
      unsigned long n = 0, rest = 0;
      unsigned char* data = nullptr;
      bool found = XGetWindowProperty(x_, root_, check, 0, 1, False, XA_WINDOW, &type, &format, &n,
                                      &rest, &data) == Success &&
                   n == 1;
      XFree(data);
      return found;
    }));
    // A window manager may announce itself before its event loop runs, and
    // a window mapped in between is never managed: it is ready once it has
    // framed a window of the test's, mapped again until it does.
    Window probe = XCreateSimpleWindow(x_, root_, 0, 0, 10, 10, 0, 0, 0);
    auto framed = [&] {
      Window rootRet = 0, parent = 0, *kids = nullptr;
      unsigned n = 0;
      bool yes = XQueryTree(x_, probe, &rootRet, &parent, &kids, &n) && parent != root_;
      if (kids) XFree(kids);
      return yes;
    };
    ASSERT_TRUE(Until([&] {
      XUnmapWindow(x_, probe);
      XMapWindow(x_, probe);
      return test::PumpUntil(framed, 1000);
    }));
    XDestroyWindow(x_, probe);
    XSync(x_, False);
  }
  // The window manager holds every request until it resumes.
  void PauseWindowManager() { kill(windowManager_->pid(), SIGSTOP); }
  void ResumeWindowManager() { kill(windowManager_->pid(), SIGCONT); }

  // Our viewable X windows anywhere in the tree (a window manager's frame
  // holds them), with their titles and where they lie on the screen.
  struct Shown {
    Window window;
    std::string title;
    RECT rect;
  };
  std::vector<Shown> OurWindows(Window under = 0) {
    std::vector<Shown> out;
    Window rootRet, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(x_, under ? under : root_, &rootRet, &parent, &kids, &n)) return out;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(x_, kids[i], &a) || a.map_state != IsViewable) continue;
      if (a.c_class == InputOutput && IsOurs(kids[i])) {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(x_, kids[i], root_, 0, 0, &x, &y, &child);
        Shown s{kids[i], "", RECT{x, y, x + a.width, y + a.height}};
        Atom type;
        int format;
        unsigned long count = 0, rest = 0;
        unsigned char* name = nullptr;
        if (XGetWindowProperty(x_, kids[i], XInternAtom(x_, "_NET_WM_NAME", False), 0, 256, False,
                               AnyPropertyType, &type, &format, &count, &rest, &name) == Success &&
            name)
          s.title.assign(reinterpret_cast<char*>(name), count);
        XFree(name);
        out.push_back(s);
      } else {
        auto inner = OurWindows(kids[i]);
        out.insert(out.end(), inner.begin(), inner.end());
      }
    }
    XFree(kids);
    return out;
  }
  // Our viewable X window titled `title`, and where it lies; 0 when none.
  Window FindTitled(const std::string& title, RECT* where) {
    for (const Shown& s : OurWindows())
      if (s.title == title) {
        *where = s.rect;
        return s.window;
      }
    return 0;
  }
  // Whose the X focus is now.
  Window Focus() {
    Window f = 0;
    int revert;
    XGetInputFocus(x_, &f, &revert);
    return f;
  }

  void CloseDesktop() {
    windowManager_.reset();
    compositor_.reset();
    if (x_) XCloseDisplay(x_);
    x_ = nullptr;
  }

  // The viewable X window of ours showing exactly `r` (root coordinates).
  Window WindowAt(const RECT& r) {
    Window found = 0;
    Window rootRet, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(x_, root_, &rootRet, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(x_, kids[i], &a) || a.map_state != IsViewable ||
          a.c_class != InputOutput)
        continue;
      if (a.x == r.left && a.y == r.top && a.width == r.right - r.left &&
          a.height == r.bottom - r.top && IsOurs(kids[i]))
        found = kids[i];
    }
    XFree(kids);
    return found;
  }

  // Waits until the layer's window has its X window at its rectangle.
  Window ShownWindow(HWND h) {
    Window w = 0;
    RECT r{};
    Until([&] {
      GetWindowRect(h, &r);
      return (w = WindowAt(r)) != 0;
    });
    return w;
  }

  bool IsOurs(Window w) {
    XClassHint hint{};
    bool ours = false;
    if (XGetClassHint(x_, w, &hint)) {
      ours = hint.res_class && std::string(hint.res_class) == "Talvenor";
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    return ours;
  }

  std::vector<Atom> Atoms(Window w, const char* property) {
    Atom type;
    int format;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> out;
    if (XGetWindowProperty(x_, w, XInternAtom(x_, property, False), 0, 64, False, XA_ATOM, &type,
                           &format, &n, &rest, &data) == Success &&
        data) {
      auto* a = reinterpret_cast<Atom*>(data);
      out.assign(a, a + n);
    }
    XFree(data);
    return out;
  }
  bool HasAtom(Window w, const char* property, const char* value) {
    auto all = Atoms(w, property);
    return std::find(all.begin(), all.end(), XInternAtom(x_, value, False)) != all.end();
  }

  // A window of another program: a solid colour (0xRRGGBB) at `r`,
  // reporting its clicks.
  Window OtherWindow(const RECT& r, unsigned long rgb) {
    XSetWindowAttributes a{};
    a.background_pixel = rgb;
    a.event_mask = ButtonPressMask | ExposureMask;
    a.override_redirect = True;
    Window w = XCreateWindow(x_, root_, r.left, r.top, r.right - r.left, r.bottom - r.top, 0,
                             CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixel | CWEventMask | CWOverrideRedirect, &a);
    XMapRaised(x_, w);
    XSync(x_, False);
    return w;
  }

  // Clicks the other program got since the last look.
  int ClicksOn(Window w) {
    int n = 0;
    XSync(x_, False);
    XEvent e;
    while (XCheckTypedWindowEvent(x_, w, ButtonPress, &e)) ++n;
    return n;
  }

  void MovePointer(int x, int y) {
    XTestFakeMotionEvent(x_, 0, x, y, CurrentTime);
    XFlush(x_);
  }
  void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(x_, button, down, CurrentTime);
    XFlush(x_);
  }
  void ClickAt(int x, int y) {
    MovePointer(x, y);
    Button(1, true);
    Button(1, false);
  }
  void Tap(::KeySym sym) {
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, sym), True, CurrentTime);
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, sym), False, CurrentTime);
    XFlush(x_);
  }
  // Types `text` as xdotool does: a character the keyboard has a key for on
  // that key (with Shift where it is the key's second symbol); any other on
  // the keyboard's last key, bound to the character for its press and given
  // back before its release. The key is held `holdMs` (xdotool: half of its
  // 12 ms a character), and as long again after the release, whatever the
  // program makes of it. `typed(n)`, when given, is called once the n-th
  // character's key is down (still bound to it), before it goes up.
  void TypeAsXdotool(const std::wstring& text, const std::function<void(size_t)>& typed = nullptr,
                     int holdMs = 6) {
    int first = 0, last = 0;
    XDisplayKeycodes(x_, &first, &last);
    int perKey = 0;
    KeySym* old = XGetKeyboardMapping(x_, KeyCode(last), 1, &perKey);
    std::vector<KeySym> saved(old, old + perKey);
    XFree(old);
    auto pause = [](int ms) { test::PumpUntil([] { return false; }, ms); };
    size_t n = 0;
    for (wchar_t c : text) {
      KeySym sym = c < 0x100 ? KeySym(c) : KeySym(0x1000000 + c);
      KeyCode code = c < 0x80 ? XKeysymToKeycode(x_, sym) : 0;
      bool shift = code && XkbKeycodeToKeysym(x_, code, 0, 0) != sym;
      bool bound = !code;
      if (bound) {
        std::vector<KeySym> syms(size_t(perKey), sym);
        XChangeKeyboardMapping(x_, last, perKey, syms.data(), 1);
        XSync(x_, False);
        code = KeyCode(last);
      }
      if (shift) XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, XK_Shift_L), True, CurrentTime);
      XTestFakeKeyEvent(x_, code, True, CurrentTime);
      XSync(x_, False);
      if (typed) typed(++n);
      pause(holdMs);
      if (bound) XChangeKeyboardMapping(x_, last, perKey, saved.data(), 1);
      XTestFakeKeyEvent(x_, code, False, CurrentTime);
      if (shift) XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, XK_Shift_L), False, CurrentTime);
      XSync(x_, False);
      pause(holdMs);
    }
  }

  // 0xRRGGBB of the root at (x, y): what the screen shows there.
  uint32_t RootPixel(int x, int y) {
    XImage* img = XGetImage(x_, root_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0xFFFFFFFFu;
    uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }

  // The whole root as the screen shows it, as a PNG in the test output folder.
  void SaveRoot(const std::string& name) {
    int w = DisplayWidth(x_, 0), h = DisplayHeight(x_, 0);
    XImage* img = XGetImage(x_, root_, 0, 0, w, h, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    test::Image out;
    out.width = w;
    out.height = h;
    out.rgba.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned long p = XGetPixel(img, x, y);
        uint8_t* o = &out.rgba[(static_cast<size_t>(y) * w + x) * 4];
        o[0] = (p >> 16) & 0xFF;
        o[1] = (p >> 8) & 0xFF;
        o[2] = p & 0xFF;
        o[3] = 0xFF;
      }
    XDestroyImage(img);
    EXPECT_TRUE(out.SavePng(OutputFolder() + "/" + name));
  }

  testsupport::Xvfb xvfb_;
  std::unique_ptr<Child> compositor_;
  std::unique_ptr<testsupport::WindowManager> windowManager_;
  Display* x_ = nullptr;
  Window root_ = 0;
};

// The desktop, without and with a compositing manager, and the x11 display
// on it; with openbox managing it where the fixture says so, and without the
// display where the program itself is to run there.
class X11Session : public ::testing::TestWithParam<bool>, protected X11Desktop {
 protected:
  explicit X11Session(bool managed = false, bool display = true)
      : managed_(managed), display_(display) {}
  bool composited() const { return GetParam(); }

  void SetUp() override {
    std::string why = Unavailable(composited(), managed_);
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(OpenDesktop(composited(), screen_, dpi_));
    if (managed_) {
      ASSERT_NO_FATAL_FAILURE(StartWindowManager());
    }
    if (!display_) return;
    test::Init();
    StartDisplay();
  }

  void TearDown() override {
    if (display_) winui::display::Stop();
    CloseDesktop();
    if (display_) test::Init();
  }

 protected:
  // The desktop's screen and its DPI (the session's Xft.dpi; 0: none).
  std::string screen_ = "1920x1080x24";
  int dpi_ = 0;

 private:
  bool managed_;
  bool display_;
};

// The names of a session's two cases.
inline std::string CompositingName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Composited" : "Plain";
}

}  // namespace x11test
