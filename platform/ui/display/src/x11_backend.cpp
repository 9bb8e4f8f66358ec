// The x11 display: every shown top-level window of the layer is an X window
// of its own at the same place on the desktop, and the desktop's input,
// focus, window commands, input method and clipboard come back as the
// layer's. One thread makes every X call: it wakes when the layer's screen
// changes or the server says something, uploads what changed at most once a
// display refresh and never makes the GUI thread wait on the server.
#include <langinfo.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "desktop_pieces.h"
#include "display_internal.h"
#include "winbase/codepage.h"
#include "winui/automation.h"
#include "winui/layer.h"
#include "winui/toplevels.h"
#include "x11_clipboard.h"
#include "x11_errors.h"
#include "x11_keys.h"
#include "x11_surface.h"
// Xlib after the layer: its macros would otherwise meet the layer's names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

namespace winui::display {
namespace {

using Steady = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Titles, icons, the clipboard and styles that mark no screen change are
// looked at this often.
constexpr int kStateLookMs = 100;
// Places we asked the window manager for and it has yet to answer, at most
// this many a window: its late reports of them are not moves of its own.
constexpr size_t kRememberedPlaces = 16;
// A maximise or restore asked of the window manager and not reported within
// this long was refused: the layer takes the state the window manager has.
constexpr int kStateAnswerMs = 3000;

bool SameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

// What the desktop asks of a window that waits on the window's own thread
// (activation, a place the window manager chose) is posted to the window and
// carried out as its thread delivers the post, so that the X thread never
// waits on a GUI thread (which may itself be waiting for the display to stop).
class DesktopCalls {
 public:
  // A number in the registered-message range, which nothing registers here:
  // windows pass it to their default processing, which ignores it.
  static constexpr UINT kMessage = 0xFFF0;

  DesktopCalls() : state_(std::make_shared<State>()) {
    auto state = state_;
    observer_ = AddMessageObserver(nullptr, [state](HWND h, UINT m, WPARAM w, LPARAM l) {
      if (m == kMessage) state->Run(h, w, l);
    });
  }
  ~DesktopCalls() { RemoveMessageObserver(observer_); }
  DesktopCalls(const DesktopCalls&) = delete;
  DesktopCalls& operator=(const DesktopCalls&) = delete;

  void Activate(HWND h) {
    uint64_t ticket = ++state_->posted;
    if (!PostMessageW(h, kMessage, kActivate, static_cast<LPARAM>(ticket)))
      state_->delivered = ticket;
  }
  // The desktop gave the keyboard to another program: `h`, active until
  // then, is no longer, and no window of ours has the keys.
  void Deactivate(HWND h) { PostMessageW(h, kMessage, kDeactivate, 0); }
  // Every activation asked for has been carried out (or refused).
  bool Settled() const { return state_->delivered >= state_->posted; }
  void Place(HWND h, const RECT& r) {
    {
      std::lock_guard<std::mutex> lk(state_->m);
      state_->places[h] = r;
    }
    PostMessageW(h, kMessage, kPlace, 0);
  }
  // The window manager maximised or restored the window: the window hears
  // it as the system command (SC_MAXIMIZE, SC_RESTORE), which it may refuse.
  void Command(HWND h, UINT command) {
    {
      std::lock_guard<std::mutex> lk(state_->m);
      state_->commands[h].push_back(command);
    }
    if (PostMessageW(h, kMessage, kCommand, 0)) return;
    std::lock_guard<std::mutex> lk(state_->m);
    auto it = state_->commands.find(h);
    if (it == state_->commands.end()) return;
    it->second.pop_back();
    if (it->second.empty()) state_->commands.erase(it);
  }
  // Every such command to `h` has been carried out (or refused).
  bool CommandsSettled(HWND h) const {
    std::lock_guard<std::mutex> lk(state_->m);
    return !state_->commands.count(h);
  }
  // Those to windows that are gone are never carried out.
  void ForgetCommands(const std::set<HWND>& alive) {
    std::lock_guard<std::mutex> lk(state_->m);
    std::erase_if(state_->commands, [&](auto& kv) { return !alive.count(kv.first); });
  }

 private:
  enum : WPARAM { kActivate = 1, kPlace = 2, kCommand = 3, kDeactivate = 4 };
  struct State {
    std::mutex m;
    std::map<HWND, RECT> places;
    // Per window, the commands posted and not yet carried out, oldest first.
    std::map<HWND, std::deque<UINT>> commands;
    std::atomic<uint64_t> posted{0}, delivered{0};
    void Run(HWND h, WPARAM what, LPARAM ticket) {
      if (what == kActivate) {
        SetActiveWindow(h);
        delivered = std::max<uint64_t>(delivered, static_cast<uint64_t>(ticket));
        return;
      }
      if (what == kDeactivate) {
        if (GetActiveWindow() == h) SetActiveWindow(nullptr);
        return;
      }
      if (what == kCommand) {
        UINT command = 0;
        {
          std::lock_guard<std::mutex> lk(m);
          auto it = commands.find(h);
          if (it == commands.end()) return;
          command = it->second.front();
        }
        SendMessageW(h, WM_SYSCOMMAND, command, 0);
        std::lock_guard<std::mutex> lk(m);
        auto it = commands.find(h);
        if (it == commands.end()) return;
        it->second.pop_front();
        if (it->second.empty()) commands.erase(it);
        return;
      }
      RECT r;
      {
        std::lock_guard<std::mutex> lk(m);
        auto it = places.find(h);
        if (it == places.end()) return;
        r = it->second;
        places.erase(it);
      }
      SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
  };
  std::shared_ptr<State> state_;
  int observer_ = 0;
};

// The input method's text arrives in the locale's encoding: a program still
// in the "C" locale takes a UTF-8 one for its character type, where the
// system has one, so that every character comes through.
void UseUtf8Ctype() {
  const char* now = std::setlocale(LC_CTYPE, nullptr);
  if (now && std::strcmp(now, "C") && std::strcmp(now, "POSIX")) return;
  std::string before = now ? now : "C";
  for (const char* name : {"", "C.UTF-8"})
    if (std::setlocale(LC_CTYPE, name) && !std::strcmp(nl_langinfo(CODESET), "UTF-8")) return;
  std::setlocale(LC_CTYPE, before.c_str());
}

class X11Backend : BackendThread {
 public:
  ~X11Backend() {
    if (wake_ >= 0) close(wake_);
  }

  bool Start() {
    UseUtf8Ctype();
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!Launch([this] { Run(); })) return false;
    watcher_ = std::thread([this] { Watch(); });
    return true;
  }

  void Stop() {
    stop_ = true;
    Wake();
    if (watcher_.joinable()) watcher_.join();
    Join();
  }

  void Hold(int ms) {
    std::unique_lock<std::mutex> lk(holdM_);
    holdMs_ = ms;
    holding_ = false;
    Wake();
    // Bounded: a thread that has ended holds nothing.
    holdCv_.wait_for(lk, std::chrono::seconds(5), [&] { return holding_ || stop_; });
  }

 private:
  void Wake() {
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
  }

  // Turns the layer's screen changes into wake-ups of the X thread's poll.
  void Watch() {
    while (!stop_)
      if (WaitScreenChange(kStateLookMs)) Wake();
  }

  void Run() {
    if (!Open()) {
      Close();
      return Opened(false);
    }
    Opened(true);
    Loop();
    held_.ReleaseAll();
    Close();
  }

  bool Open() {
    InstallXErrorHandler();
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
      Log("x11: no X server answers");
      return false;
    }
    x_.dpy = dpy;
    x_.screen = DefaultScreen(dpy);
    x_.root = RootWindow(dpy, x_.screen);
    int error = 0, major = 0, minor = 0;
    if (!XShapeQueryExtension(dpy, &x_.shapeEvent, &error) ||
        !XShapeQueryVersion(dpy, &major, &minor) || (major == 1 && minor < 1)) {
      Log("x11: the server has no input shapes (SHAPE 1.1)");
      return false;
    }
    XVisualInfo vi;
    if (!XMatchVisualInfo(dpy, x_.screen, 24, TrueColor, &vi) || vi.red_mask != 0xFF0000 ||
        vi.green_mask != 0xFF00 || vi.blue_mask != 0xFF) {
      Log("x11: the server has no 24-bit true-colour visual");
      return false;
    }
    x_.visual = vi.visual;
    x_.depth = 24;
    x_.colormap = vi.visual == DefaultVisual(dpy, x_.screen)
                      ? DefaultColormap(dpy, x_.screen)
                      : XCreateColormap(dpy, x_.root, vi.visual, AllocNone);
    if (XMatchVisualInfo(dpy, x_.screen, 32, TrueColor, &vi)) {
      x_.argbVisual = vi.visual;
      x_.argbColormap = XCreateColormap(dpy, x_.root, vi.visual, AllocNone);
    }
    int shmMajor = 0, shmMinor = 0;
    Bool pixmaps = False;
    x_.shm = XShmQueryVersion(dpy, &shmMajor, &shmMinor, &pixmaps);
    x_.atoms.Intern(dpy, x_.screen);
    XSetWindowAttributes attrs{};
    attrs.event_mask = PropertyChangeMask;
    attrs.override_redirect = True;
    x_.leader = XCreateWindow(dpy, x_.root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                              CWEventMask | CWOverrideRedirect, &attrs);
    XClassHint cls{const_cast<char*>("talvenor"), const_cast<char*>("Talvenor")};
    XSetClassHint(dpy, x_.leader, &cls);
    XSelectInput(dpy, x_.root, SubstructureNotifyMask | PropertyChangeMask);
    if (XRRQueryExtension(dpy, &randrEvent_, &error)) {
      XRRSelectInput(dpy, x_.root, RRScreenChangeNotifyMask);
    } else {
      randrEvent_ = -1;
    }
    if (XFixesQueryExtension(dpy, &fixesEvent_, &error))
      XFixesSelectSelectionInput(dpy, x_.leader, x_.atoms.compositor,
                                 XFixesSetSelectionOwnerNotifyMask |
                                     XFixesSelectionWindowDestroyNotifyMask |
                                     XFixesSelectionClientCloseNotifyMask);
    else
      fixesEvent_ = -1;
    x_.composited = XGetSelectionOwner(dpy, x_.atoms.compositor) != None;
    xsettings_ = XInternAtom(dpy, ("_XSETTINGS_S" + std::to_string(x_.screen)).c_str(), False);
    resourceManager_ = XInternAtom(dpy, "RESOURCE_MANAGER", False);
    if (fixesEvent_ >= 0)
      XFixesSelectSelectionInput(dpy, x_.leader, xsettings_,
                                 XFixesSetSelectionOwnerNotifyMask |
                                     XFixesSelectionWindowDestroyNotifyMask |
                                     XFixesSelectionClientCloseNotifyMask);
    FollowScale();
    x_.windowManager = WindowManagerRuns();
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(dpy, True, &detectable);
    OpenInputMethod();
    keys_.Start();
    clipboard_.Open(&x_);
    FollowMonitors();
    Log("x11: %s, %s, %s", x_.composited ? "composited" : "no compositing manager",
        x_.windowManager ? "window manager" : "no window manager",
        x_.shm ? "shared-memory images" : "images through the connection");
    return true;
  }

  void Close() {
    surfaces_.clear();
    keys_.Stop();
    if (!x_.dpy) return;
    cursors_.Clear([this](::Cursor c) { XFreeCursor(x_.dpy, c); });
    if (ic_) XDestroyIC(ic_);
    if (im_) XCloseIM(im_);
    ic_ = nullptr;
    im_ = nullptr;
    if (x_.leader) XDestroyWindow(x_.dpy, x_.leader);
    XCloseDisplay(x_.dpy);
    x_.dpy = nullptr;
  }

  // The desktop's scale, read at start and again when the desktop says it
  // changed (its resources, its XSETTINGS or their owner): every window is
  // made again at the new one, on the monitors as the layer then has them.
  void FollowScale() {
    if (settingsOwner_) XSelectInput(x_.dpy, settingsOwner_, NoEventMask);
    {
      XErrorTrap trap(x_.dpy);
      settingsOwner_ = XSettingsOwner(x_.dpy, x_.screen);
      if (settingsOwner_) XSelectInput(x_.dpy, settingsOwner_, PropertyChangeMask);
      if (!trap.Passed()) settingsOwner_ = 0;
    }
    DesktopScale now = ReadDesktopScale(x_.dpy, x_.screen);
    if (now.factor == x_.scale.f && scaleLogged_) return;
    bool changed = scaleLogged_;
    scaleLogged_ = true;
    Log("x11: the desktop's scale is %g (%s)%s", now.factor, now.source.c_str(),
        now.factor == 1 ? "" : ": every window shown at it");
    x_.scale.f = now.factor;
    if (!changed) return;
    surfaces_.clear();
    cursors_.Clear([this](::Cursor c) { XFreeCursor(x_.dpy, c); });
    cursor_ = 0;
    stack_.clear();
    requested_.clear();
    monitors_.clear();
    FollowMonitors();
    dirty_ = true;
  }

  bool WindowManagerRuns() {
    Atom type;
    int format;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(x_.dpy, x_.root, x_.atoms.netSupportingWmCheck, 0, 1, False,
                                    XA_WINDOW, &type, &format, &n, &rest, &data) == Success &&
                 data && n == 1;
    wmCheck_ = found ? *reinterpret_cast<Window*>(data) : 0;
    XFree(data);
    return found;
  }

  // The input method of the desktop (XMODIFIERS), with its candidates
  // placed at the focused window's caret.
  void OpenInputMethod() {
    if (!XSupportsLocale()) return;
    XSetLocaleModifiers("");
    im_ = XOpenIM(x_.dpy, nullptr, nullptr, nullptr);
    if (!im_) {
      XSetLocaleModifiers("@im=none");
      im_ = XOpenIM(x_.dpy, nullptr, nullptr, nullptr);
    }
    if (!im_) return;
    // Where the input method takes a spot (over the spot), its candidates
    // follow the caret; otherwise they go where it puts them.
    XIMStyles* styles = nullptr;
    bool spotStyle = false;
    if (!XGetIMValues(im_, XNQueryInputStyle, &styles, nullptr) && styles) {
      for (unsigned i = 0; i < styles->count_styles; ++i)
        spotStyle =
            spotStyle || styles->supported_styles[i] == (XIMPreeditPosition | XIMStatusNothing);
      XFree(styles);
    }
    XPoint spot{0, 0};
    for (XIMStyle style :
         {XIMPreeditPosition | XIMStatusNothing, XIMPreeditNothing | XIMStatusNothing}) {
      if (style & XIMPreeditPosition && !spotStyle) continue;
      XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
      ic_ = XCreateIC(im_, XNInputStyle, style, XNClientWindow, x_.leader, XNFocusWindow, x_.leader,
                      XNPreeditAttributes, preedit, nullptr);
      XFree(preedit);
      if (ic_) break;
    }
    if (!ic_) Log("x11: the input method gives no input context");
  }

  void Loop() {
    int fd = ConnectionNumber(x_.dpy);
    Steady::time_point lastFrame{}, lastLook{};
    while (!stop_) {
      auto now = Steady::now();
      auto due = dirty_ ? lastFrame + frame_ : lastLook + Ms(kStateLookMs);
      int timeout = static_cast<int>(
          std::max<int64_t>(0, std::chrono::duration_cast<Ms>(due - now).count() + 1));
      if (!XPending(x_.dpy)) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
        poll(fds, 2, std::min(timeout, kStateLookMs));
      }
      uint64_t count;
      if (read(wake_, &count, sizeof count) > 0) dirty_ = true;
      if (stop_) break;
      HoldIfAsked();
      focusLeft_ = false;
      while (XPending(x_.dpy)) {
        XEvent e;
        XNextEvent(x_.dpy, &e);
        if (XFilterEvent(&e, None)) continue;
        Handle(e);
      }
      if (focusLeft_) CheckFocusLeft();
      now = Steady::now();
      if (now - lastLook >= Ms(kStateLookMs)) {
        lastLook = now;
        dirty_ = true;  // styles and owners change without a screen change
        FollowMonitors();
        FollowTitles();
        clipboard_.Publish(lastTime_);
      }
      if (dirty_ && now - lastFrame >= frame_) {
        lastFrame = now;
        dirty_ = false;
        Frame();
      }
      FollowActive();
      FollowCapture();
      FollowCursor();
      PlaceInputMethod();
      XFlush(x_.dpy);
    }
  }

  void HoldIfAsked() {
    int ms = 0;
    {
      std::lock_guard<std::mutex> lk(holdM_);
      ms = std::exchange(holdMs_, 0);
      holding_ = holding_ || ms > 0;
    }
    holdCv_.notify_all();
    if (ms > 0) std::this_thread::sleep_for(Ms(ms));
  }

  XSurface* SurfaceOf(HWND h) {
    auto it = surfaces_.find(h);
    return it == surfaces_.end() ? nullptr : it->second.get();
  }

  XSurface* SurfaceOfWindow(Window w) {
    for (auto& [h, s] : surfaces_)
      if (s->Owns(w)) return s.get();
    return nullptr;
  }

  // The layer's top-level windows made real: created, placed, shown,
  // hidden, uploaded and stacked as the layer has them.
  void Frame() {
    RECT changed{};
    bool anyChanged = TakeScreenChangedRect(&changed);
    // The focus leaves a window that goes before it goes.
    FollowActive();
    std::vector<TopLevelState> states = TopLevelStates();
    std::vector<HWND> bar = TaskbarWindows();
    std::set<HWND> alive;
    for (auto& s : states) alive.insert(s.hwnd);
    // A window that goes while it holds the desktop's focus stays until the
    // focus has moved to the window the layer activates in its place (the
    // layer may not have settled that yet): destroyed first, it would leave
    // the focus to the window manager, and the keys typed until the window
    // manager passes it on would reach no window. Not for ever: a layer that
    // activates nothing lets it go after a while.
    const Steady::time_point now = Steady::now();
    std::erase_if(surfaces_, [&](auto& kv) {
      if (alive.count(kv.first)) return false;
      if (x_.windowManager && xFocus_ && kv.second->Owns(xFocus_) && focusAskedFrom_ != xFocus_) {
        if (goneWithFocusAt_ == Steady::time_point{}) goneWithFocusAt_ = now;
        if (now - goneWithFocusAt_ < Ms(kKeepFocusedGoneMs)) {
          dirty_ = true;  // looked at again next frame
          return false;
        }
      }
      return true;
    });
    if (!SurfaceOfWindow(xFocus_) || alive.count(SurfaceOfWindow(xFocus_)->hwnd()))
      goneWithFocusAt_ = {};
    std::erase_if(requested_, [&](auto& kv) { return !alive.count(kv.first); });
    calls_.ForgetCommands(alive);
    std::erase_if(icons_, [&](auto& kv) { return !alive.count(kv.first); });
    std::vector<XSurface*> order;   // bottom first, until reversed below
    std::set<XSurface*> zoomedNow;  // maximised in the layer
    bool uploaded = false;
    // Bottom first: an owner is made before the windows it owns.
    for (auto it = states.rbegin(); it != states.rend(); ++it) {
      const TopLevelState& s = *it;
      XSurface* sf = SurfaceOf(s.hwnd);
      bool visible = s.style & WS_VISIBLE;
      bool minimised = s.style & WS_MINIMIZE;
      if (!visible || minimised || s.look == TopLevelLook::Hidden || IsRectEmpty(&s.rect)) {
        if (sf && visible && minimised)
          sf->Iconify();
        else if (sf)
          sf->Unmap();
        continue;
      }
      bool taskbar = std::find(bar.begin(), bar.end(), s.hwnd) != bar.end();
      XRole role = RoleOf(x_, s, taskbar);
      bool managed = x_.windowManager && !role.overrideRedirect;
      bool zoomed = managed && (s.style & WS_MAXIMIZE);
      bool argb = x_.composited && x_.argbVisual && s.look == TopLevelLook::Translucent;
      if (sf && (!(sf->role() == role) || sf->argb() != argb)) {
        surfaces_.erase(s.hwnd);
        sf = nullptr;
      }
      if (!sf) {
        auto made = std::make_unique<XSurface>(x_, s, role, argb);
        sf = made.get();
        surfaces_[s.hwnd] = std::move(made);
        keys_.Watch(sf->window());
        sf->SetTitle(WindowTitle(s.hwnd));
        if (cursor_) sf->SetCursor(cursor_);
        icons_.erase(s.hwnd);
        stack_.clear();
        // The place it is made at is asked for as much as any later one:
        // the window manager's report of it may come after the window has
        // been moved on.
        Requested(s.hwnd, s.rect);
      }
      TopLevelState now = s;
      // The layer has yet to take the place the window manager chose: the
      // X window stays there meanwhile, unless the program has moved the
      // window on since.
      if (sf->placing() && !sf->StillPlacing(s.rect)) sf->DonePlacing();
      if (sf->placing()) now.rect = sf->rect();
      if (managed && sf->mapped()) FollowMaximised(sf, zoomed);
      // A maximised window's place is the window manager's, as is the place
      // of one whose maximise or restore it has yet to answer: the layer
      // takes the place it reports. (Sized to the monitor by a request of
      // ours, an undecorated window is taken for a full-screen one.)
      if (managed && (zoomed || sf->askingMaximised())) now.rect = sf->rect();
      if (!SameRect(sf->rect(), now.rect)) {
        // A window manager keeps a full-screen window where it is: one it
        // made full-screen (the program sized it to the monitor) leaves
        // that state before it goes where the program puts it.
        if (managed && sf->mapped() && sf->fullscreen()) {
          sf->AskState(false, x_.atoms.netWmStateFullscreen);
          sf->SetFullscreen(false);
        }
        Requested(s.hwnd, now.rect);
      }
      XSurface* owner = s.owner ? SurfaceOf(s.owner) : nullptr;
      sf->Follow(now, owner ? owner->window() : 0);
      RECT area{}, inWindow;
      if (anyChanged && IntersectRect(&area, &changed, &s.rect)) {
        inWindow = area;
        OffsetRect(&inWindow, -s.rect.left, -s.rect.top);
      } else {
        inWindow = RECT{};
      }
      if (sf->WantsWhole() || !IsRectEmpty(&inWindow)) uploaded = sf->Upload(inWindow) || uploaded;
      order.push_back(sf);
      if (zoomed) zoomedNow.insert(sf);
    }
    std::reverse(order.begin(), order.end());
    if (raiseTopmost_) RaiseTopmost(order);
    // Windows appear only now, after the uploads and the restacking (which
    // wait on the server), and the layer's activation follows their maps
    // under a grab of the server, so that no other client's request comes
    // between: whoever sees a window appear acts after its focus request,
    // and a focus the desktop gives then is the newer one and is taken, not
    // overridden by ours and dropped as the echo of an older request.
    bool appearing =
        std::any_of(order.begin(), order.end(), [](XSurface* sf) { return !sf->mapped(); });
    if (appearing) XGrabServer(x_.dpy);
    HWND active = GetActiveWindow();
    for (XSurface* sf : order) sf->Map(sf->hwnd() == active, zoomedNow.count(sf) != 0);
    FollowActive();
    if (appearing) XUngrabServer(x_.dpy);
    Restack(order);
    // The next frame writes into the same shared images: the server must be
    // done reading them.
    if (uploaded) XSync(x_.dpy, False);
  }

  // Our windows in the layer's order among themselves; windows of other
  // programs stay where they are. Only windows X shows are stacked, each
  // against a window of ours X shows, and only where X has two that overlap
  // the wrong way round: a window manager may take a request against a
  // window it does not manage, one not shown, or a sibling transient as "to
  // the bottom", below every other program's window, taking the owner down
  // with it. The window manager stacks the managed ones (frames), each asked
  // to go directly below the one the layer has over it; those we place
  // ourselves (menus, tips) go up. A window still appearing is stacked once
  // X shows it.
  void Restack(const std::vector<XSurface*>& order) {
    std::vector<Window> ids;
    for (XSurface* s : order) ids.push_back(s->window());
    if (ids == stack_) return;
    std::map<Window, double> at = Stacking(order);
    bool settled = at.size() == order.size();
    auto managed = [&](XSurface* s) {
      return x_.windowManager && !s->role().overrideRedirect && at.count(s->window());
    };
    for (size_t i = 0; i < order.size(); ++i) {
      XSurface* s = order[i];
      if (!managed(s)) continue;
      for (size_t j = i; j-- > 0;) {
        XSurface* above = order[j];
        RECT both;
        if (!managed(above) || at[s->window()] < at[above->window()] ||
            !IntersectRect(&both, &s->rect(), &above->rect()))
          continue;
        s->StackBelow(above->window());
        at[s->window()] = at[above->window()] - 1.0 / 1024;
      }
    }
    double top = std::numeric_limits<double>::lowest();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      XSurface* s = *it;
      if (!at.count(s->window())) continue;
      bool ours = s->role().overrideRedirect || !x_.windowManager;
      if (ours && at[s->window()] < top) {
        s->Raise();
        at[s->window()] = top + 1;
      }
      top = std::max(top, at[s->window()]);
    }
    if (settled) stack_ = ids;
  }

  // Where X stacks each window of ours it shows: the place among the root's
  // children of the window or of the frame holding it, bottom first.
  std::map<Window, double> Stacking(const std::vector<XSurface*>& order) {
    std::map<Window, double> at;
    Window rootRet = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(x_.dpy, x_.root, &rootRet, &parent, &kids, &n)) return at;
    std::map<Window, unsigned> index;
    for (unsigned i = 0; i < n; ++i) index[kids[i]] = i;
    if (kids) XFree(kids);
    for (XSurface* s : order) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(x_.dpy, s->window(), &a) || a.map_state != IsViewable) continue;
      if (auto it = index.find(s->TopWindow()); it != index.end()) at[s->window()] = it->second;
    }
    return at;
  }

  // A window of another program went up: the layer's top-most windows that
  // we stack ourselves go back above it (a window manager keeps the others).
  // The windows catching translucent windows' clicks follow theirs.
  void RaiseTopmost(const std::vector<XSurface*>& order) {
    raiseTopmost_ = false;
    for (XSurface* s : order) s->RaiseInput();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
      if ((*it)->role().above && ((*it)->role().overrideRedirect || !x_.windowManager))
        (*it)->Raise();
  }

  void Requested(HWND h, const RECT& r) {
    auto& places = requested_[h];
    places.push_back(r);
    if (places.size() > kRememberedPlaces) places.pop_front();
  }

  // The virtual screen is the desktop: its monitors, the primary first, with
  // the work area the window manager leaves free.
  void FollowMonitors() {
    std::vector<MonitorConfig> monitors;
    int n = 0;
    XRRMonitorInfo* info = randrEvent_ >= 0 ? XRRGetMonitors(x_.dpy, x_.root, True, &n) : nullptr;
    const XScale& k = x_.scale;
    for (int i = 0; i < n; ++i) {
      RECT r = k.AreaToLayer(
          RECT{info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height});
      auto at = info[i].primary ? monitors.begin() : monitors.end();
      monitors.insert(at, MonitorConfig{r, r});
    }
    if (info) XRRFreeMonitors(info);
    if (monitors.empty()) {
      RECT r = k.AreaToLayer(
          RECT{0, 0, DisplayWidth(x_.dpy, x_.screen), DisplayHeight(x_.dpy, x_.screen)});
      monitors.push_back(MonitorConfig{r, r});
    }
    RECT work;
    if (WorkArea(&work) && (work = k.AreaToLayer(work), true))
      for (auto& m : monitors)
        if (!IntersectRect(&m.work, &m.monitor, &work)) m.work = m.monitor;
    bool same = monitors.size() == monitors_.size();
    for (size_t i = 0; same && i < monitors.size(); ++i)
      same = SameRect(monitors[i].monitor, monitors_[i].monitor) &&
             SameRect(monitors[i].work, monitors_[i].work);
    if (same) return;
    monitors_ = monitors;
    ConfigureMonitors(monitors);
    frame_ = Ms(std::max(1, 1000 / RefreshRate()));
  }

  bool WorkArea(RECT* out) {
    long desktop = 0;
    std::vector<long> area;
    if (!Cardinals(x_.atoms.netWorkarea, &area)) return false;
    std::vector<long> current;
    if (Cardinals(x_.atoms.netCurrentDesktop, &current) && !current.empty()) desktop = current[0];
    if (desktop < 0 || static_cast<size_t>(desktop + 1) * 4 > area.size()) desktop = 0;
    if (area.size() < 4) return false;
    const long* a = &area[static_cast<size_t>(desktop) * 4];
    *out = RECT{static_cast<LONG>(a[0]), static_cast<LONG>(a[1]), static_cast<LONG>(a[0] + a[2]),
                static_cast<LONG>(a[1] + a[3])};
    return out->right > out->left && out->bottom > out->top;
  }

  bool Cardinals(Atom property, std::vector<long>* out) {
    Atom type;
    int format;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x_.dpy, x_.root, property, 0, 1024, False, XA_CARDINAL, &type, &format,
                           &n, &rest, &data) != Success ||
        !data || format != 32) {
      XFree(data);
      return false;
    }
    auto* v = reinterpret_cast<long*>(data);
    out->assign(v, v + n);
    XFree(data);
    return true;
  }

  // The primary output's refresh rate; 60 where the server does not say.
  int RefreshRate() {
    int rate = 60;
    if (randrEvent_ < 0) return rate;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(x_.dpy, x_.root);
    if (!res) return rate;
    RROutput primary = XRRGetOutputPrimary(x_.dpy, x_.root);
    for (int i = 0; i < res->noutput; ++i) {
      if (primary && res->outputs[i] != primary) continue;
      XRROutputInfo* out = XRRGetOutputInfo(x_.dpy, res, res->outputs[i]);
      XRRCrtcInfo* crtc = out && out->crtc ? XRRGetCrtcInfo(x_.dpy, res, out->crtc) : nullptr;
      for (int m = 0; crtc && m < res->nmode; ++m) {
        const XRRModeInfo& mode = res->modes[m];
        if (mode.id == crtc->mode && mode.hTotal && mode.vTotal) {
          int r = static_cast<int>(
              mode.dotClock / (static_cast<double>(mode.hTotal) * mode.vTotal) + 0.5);
          if (r >= 20 && r <= 500) rate = r;
        }
      }
      if (crtc) XRRFreeCrtcInfo(crtc);
      if (out) XRRFreeOutputInfo(out);
      if (crtc) break;
    }
    XRRFreeScreenResources(res);
    return rate;
  }

  // Titles and icons of our windows follow the layer's.
  void FollowTitles() {
    for (auto& [h, s] : surfaces_) {
      if (s->role().overrideRedirect) continue;
      s->SetTitle(WindowTitle(h));
      if (!s->role().taskbar) continue;
      HICON icon = IconOf(h);
      auto it = icons_.find(h);
      if (it != icons_.end() && it->second == icon) continue;
      icons_[h] = icon;
      int w = 0, ht = 0;
      std::vector<uint32_t> argb;
      std::vector<long> words;
      if (IconPixels(icon, &w, &ht, &argb)) {
        words = {w, ht};
        words.insert(words.end(), argb.begin(), argb.end());
      }
      s->SetIcon(words);
    }
  }

  void FollowCursor() {
    Display* dpy = x_.dpy;
    const XScale k = x_.scale;
    bool changed = cursors_.Changed(
        [dpy, k](const CursorInfo& info) {
          ::Cursor made = 0;
          // At the desktop's scale, as the desktop's own cursors are.
          int w = k.ToX(info.width), h = k.ToX(info.height);
          XcursorImage* img = info.bgra.empty() ? nullptr : XcursorImageCreate(w, h);
          if (img) {
            img->xhot = static_cast<XcursorDim>(
                std::clamp<LONG>(k.ToX(info.hotSpot.x), 0, std::max(0, w - 1)));
            img->yhot = static_cast<XcursorDim>(
                std::clamp<LONG>(k.ToX(info.hotSpot.y), 0, std::max(0, h - 1)));
            // Xcursor's pixels are premultiplied.
            std::vector<uint32_t> pre(info.bgra.size());
            for (size_t i = 0; i < info.bgra.size(); ++i) {
              uint32_t p = info.bgra[i], a = p >> 24;
              uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255,
                       b = (p & 0xFF) * a / 255;
              pre[i] = (a << 24) | (r << 16) | (g << 8) | b;
            }
            Resampler scale;
            scale.Size(info.width, info.height, w, h);
            scale.Run(pre.data(), info.width, img->pixels, w, 0, 0, w, h);
            made = XcursorImageLoadCursor(dpy, img);
            XcursorImageDestroy(img);
          }
          return made ? made
                      : XCreateFontCursor(dpy, SystemCursorShapeOf(info.systemId).xFontShape);
        },
        &cursor_);
    if (changed)
      for (auto& [h, s] : surfaces_) s->SetCursor(cursor_);
  }

  // The layer's activation raises and focuses its desktop window.
  void FollowActive() {
    // The layer has yet to take the activation the desktop asked for.
    if (!calls_.Settled()) return;
    HWND active = GetActiveWindow();
    if (active == activeShown_) return;
    XSurface* s = SurfaceOf(active);
    if (active && (!s || !s->mapped())) return;  // again once it is shown
    activeShown_ = active;
    if (!s || !s->role().takesFocus || s->window() == xFocus_) return;
    s->AllowFocus();
    // Focus news older than this request is about what we asked before.
    focusSerial_ = NextRequest(x_.dpy);
    std::erase(asked_, s->window());
    if (asked_.size() >= 16) asked_.erase(asked_.begin());  // never answered: gone or refused
    asked_.push_back(s->window());
    if (x_.windowManager && !s->role().overrideRedirect) {
      // While a window of ours holds the desktop's focus, the focus moves
      // to the newly active one at once, as a client holding it may move
      // it among its own windows: a key typed as a box goes lands where the
      // layer sends it, not on nothing while the window manager catches up.
      XWindowAttributes a;
      if (SurfaceOfWindow(xFocus_) && XGetWindowAttributes(x_.dpy, s->window(), &a) &&
          a.map_state == IsViewable) {
        XSetInputFocus(x_.dpy, s->window(), RevertToParent, CurrentTime);
        focusAskedFrom_ = xFocus_;
      }
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = s->window();
      e.xclient.message_type = x_.atoms.netActiveWindow;
      e.xclient.format = 32;
      e.xclient.data.l[0] = 1;  // asked by an application
      e.xclient.data.l[1] = static_cast<long>(ActivationTime());
      e.xclient.data.l[2] = static_cast<long>(xFocus_);
      XSendEvent(x_.dpy, x_.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
      s->Raise();
      XSetInputFocus(x_.dpy, s->window(), RevertToParent, CurrentTime);
    }
  }

  // The time an activation is asked for at. A window manager weighs it
  // against the user's latest input to prevent focus stealing, and the input
  // that closed a window of ours may have been the window manager's own
  // (Alt+F4), which we never saw. While no other program holds the focus the
  // request is as new as the server's time now; otherwise it is only as new
  // as our own latest input.
  Time ActivationTime() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x_.dpy, &focus, &revert);
    if (focus != None && focus != PointerRoot && focus != x_.root && focus != wmCheck_ &&
        !SurfaceOfWindow(focus))
      return lastTime_;
    // The server stamps a property change with its time.
    XChangeProperty(x_.dpy, x_.leader, x_.atoms.serverTime, XA_CARDINAL, 32, PropModeAppend,
                    nullptr, 0);
    XEvent e;
    XWindowEvent(x_.dpy, x_.leader, PropertyChangeMask, &e);
    return e.xproperty.time;
  }

  // The layer's capture is a grab of the pointer by the capturing window.
  void FollowCapture() {
    HWND cap = GetCapture();
    XSurface* s = cap ? SurfaceOf(GetAncestor(cap, GA_ROOT)) : nullptr;
    Window want = s && s->mapped() ? s->window() : 0;
    if (want == grabbed_) return;
    if (grabbed_) XUngrabPointer(x_.dpy, CurrentTime);
    grabbed_ = 0;
    if (want &&
        XGrabPointer(x_.dpy, want, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                     GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess)
      grabbed_ = want;
  }

  // The candidates of the input method open where the focused window's
  // input context asks (a rich edit's caret), else below its top-left
  // corner.
  void PlaceInputMethod() {
    if (!ic_ || !xFocus_) return;
    XSurface* s = SurfaceOfWindow(xFocus_);
    RECT r{}, window{};
    if (!s || !TextInputRect(&r) || !GetWindowRect(s->hwnd(), &window)) return;
    // In the window: where X shows it is where the layer has it, or soon.
    XPoint spot{static_cast<short>(x_.scale.ToX(r.left - window.left)),
                static_cast<short>(x_.scale.ToX(r.bottom - window.top))};
    if (spot.x == spot_.x && spot.y == spot_.y) return;
    spot_ = spot;
    XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
    XSetICValues(ic_, XNPreeditAttributes, preedit, nullptr);
    XFree(preedit);
  }

  void Handle(XEvent& e) {
    if (clipboard_.Handle(e)) return;
    if (e.type == randrEvent_ + RRScreenChangeNotify && randrEvent_ >= 0) {
      XRRUpdateConfiguration(&e);
      FollowMonitors();
      return;
    }
    if (fixesEvent_ >= 0 && e.type == fixesEvent_ + XFixesSelectionNotify) {
      if (reinterpret_cast<XFixesSelectionNotifyEvent&>(e).selection == xsettings_)
        FollowScale();
      else
        CompositorChanged();
      return;
    }
    if (e.type == PropertyNotify && settingsOwner_ && e.xproperty.window == settingsOwner_) {
      FollowScale();
      return;
    }
    // A key's symbols are those of the mapping in force when it was pressed:
    // a tool that types by remapping a spare key between keys (xdotool) makes
    // every character it types depend on this.
    if (e.type == MappingNotify) {
      XRefreshKeyboardMapping(&e.xmapping);
      return;
    }
    if (e.xany.window == x_.root) return HandleRoot(e);
    XSurface* s = SurfaceOfWindow(e.xany.window);
    switch (e.type) {
      case MotionNotify: {
        // Only the last of a run of moves matters.
        XEvent next;
        if (XEventsQueued(x_.dpy, QueuedAlready) &&
            (XPeekEvent(x_.dpy, &next), next.type == MotionNotify))
          return;
        lastTime_ = e.xmotion.time;
        InjectMouseMove(LayerPoint(e.xmotion.window, e.xmotion.x_root, e.xmotion.y_root));
        return;
      }
      case LeaveNotify:
        return PointerLeft(e.xcrossing);
      case ButtonPress:
      case ButtonRelease:
        return HandleButton(e.xbutton);
      case KeyPress:
      case KeyRelease:
        return HandleKey(e.xkey);
      case FocusIn:
        if (s && e.xfocus.detail != NotifyPointer && e.xfocus.detail != NotifyInferior) {
          FollowKeyboard();
          FocusArrived(s, FocusIsNews(s->window(), e.xfocus.serial));
        }
        return;
      case FocusOut:
        if (!s || e.xfocus.detail == NotifyInferior || e.xfocus.detail == NotifyPointer) return;
        // The keys' releases go wherever the focus went, a window manager's
        // grab of the keyboard (its Alt+F4) included: we would never hear of
        // them.
        held_.ReleaseKeys();
        if (e.xfocus.mode != NotifyGrab && e.xfocus.mode != NotifyUngrab) focusLeft_ = true;
        return;
      case Expose:
        // The desktop's pixels of the window: the image's own.
        if (s && s->window() == e.xexpose.window)
          s->Repaint(RECT{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                          e.xexpose.y + e.xexpose.height});
        return;
      case ConfigureNotify:
        if (s) Configured(s, e.xconfigure);
        return;
      case ReparentNotify:
        if (s && e.xreparent.window == s->window()) s->SetFramed(e.xreparent.parent != x_.root);
        return;
      case MapNotify:
        // Mapped by a window manager that took the window on after the
        // layer had hidden it again (its map request still queued as the
        // window was withdrawn): withdrawn once more.
        if (s && e.xmap.window == s->window()) s->MappedByX();
        return;
      case PropertyNotify:
        if (!s || e.xproperty.window != s->window()) return;
        if (e.xproperty.atom == x_.atoms.wmState || e.xproperty.atom == x_.atoms.netWmState)
          WmStateNews(s);
        if (e.xproperty.atom == x_.atoms.wmState) StateChanged(s);
        return;
      case ClientMessage:
        if (s && e.xclient.message_type == x_.atoms.wmProtocols &&
            static_cast<Atom>(e.xclient.data.l[0]) == x_.atoms.wmDeleteWindow)
          PostMessageW(s->hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
    }
  }

  void HandleRoot(const XEvent& e) {
    switch (e.type) {
      case MapNotify:
        if (!SurfaceOfWindow(e.xmap.window) && e.xmap.window != x_.leader) Topple();
        break;
      case ConfigureNotify:
        if (!SurfaceOfWindow(e.xconfigure.window) && e.xconfigure.window != x_.leader) Topple();
        break;
      case PropertyNotify:
        if (e.xproperty.atom == x_.atoms.netWorkarea ||
            e.xproperty.atom == x_.atoms.netCurrentDesktop)
          FollowMonitors();
        if (e.xproperty.atom == resourceManager_) FollowScale();
        if (e.xproperty.atom == x_.atoms.netSupportingWmCheck) {
          x_.windowManager = WindowManagerRuns();
          surfaces_.clear();  // managed or not, every window is made again
          stack_.clear();
          dirty_ = true;
        }
        break;
    }
  }

  // Another program's window may now lie above our top-most ones.
  void Topple() {
    raiseTopmost_ = true;
    dirty_ = true;
  }

  // A compositing manager came or went: translucent windows change visual.
  void CompositorChanged() {
    bool now = XGetSelectionOwner(x_.dpy, x_.atoms.compositor) != None;
    if (now == x_.composited) return;
    x_.composited = now;
    Log("x11: %s", now ? "a compositing manager runs" : "the compositing manager went");
    dirty_ = true;
  }

  // The pointer left a window of ours. A quick hand leaves no motion over
  // the window it went to when that is another program's: the crossing is
  // the only news of the leave. Into another window of ours, that window's
  // own motion follows.
  void PointerLeft(const XCrossingEvent& c) {
    if (c.mode != NotifyNormal || c.detail == NotifyInferior) return;
    XEvent next;
    if (XEventsQueued(x_.dpy, QueuedAfterReading) && (XPeekEvent(x_.dpy, &next), true) &&
        next.type == EnterNotify && SurfaceOfWindow(next.xcrossing.window))
      return;
    lastTime_ = c.time;
    InjectMouseLeave(POINT{x_.scale.ToLayer(c.x_root), x_.scale.ToLayer(c.y_root)});
  }

  void HandleButton(const XButtonEvent& b) {
    lastTime_ = b.time;
    bool down = b.type == ButtonPress;
    POINT pt = LayerPoint(b.window, b.x_root, b.y_root);
    if (b.button == Button4 || b.button == Button5) {
      if (down) {
        InjectMouseMove(pt);
        InjectMouseWheel(b.button == Button4 ? 120 : -120);
      }
      return;
    }
    MouseButton which;
    if (b.button == Button1)
      which = MouseButton::Left;
    else if (b.button == Button2)
      which = MouseButton::Middle;
    else if (b.button == Button3)
      which = MouseButton::Right;
    else
      return;
    InjectMouseMove(pt);
    held_.Button(which, down);
  }

  void HandleKey(XKeyEvent& k) {
    lastTime_ = k.time;
    bool down = k.type == KeyPress;
    // A key is what the mapping in force when it was sent made it, as the
    // key reader heard it then; this connection's mapping may have moved on
    // since. A key without a code is the input method's commit.
    XKeyMeaning meant;
    bool heard = k.keycode && keys_.Take(k, &meant);
    KeySym first = heard ? meant.first : k.keycode ? XLookupKeysym(&k, 0) : NoSymbol;
    if (UINT vk = VkOfKeysym(first)) held_.Key(vk, down);
    if (!down) return;
    // The text of the key, or what the input method commits.
    std::string text = heard ? meant.text : KeyText(ic_, &k);
    for (wchar_t c : winbase::Utf8ToWide(text))
      if (c >= 0x20 && c != 0x7F) InjectChar(c);  // control keys make their own characters
  }

  // The layer's point of the desktop's pointer at (xRoot, yRoot) over our
  // window `w`: the screen point, but over a window whose place the window
  // manager chose and the layer has yet to take, the same point of the
  // layer's window as of the X window showing it.
  // At a scale, the desktop's point is the layer's it shows.
  POINT LayerPoint(Window w, int xRoot, int yRoot) {
    RECT r;
    XSurface* s = SurfaceOfWindow(w);
    POINT p{x_.scale.ToLayer(xRoot), x_.scale.ToLayer(yRoot)};
    if (!s || !s->placing() || !GetWindowRect(s->hwnd(), &r)) return p;
    return POINT{p.x + r.left - s->rect().left, p.y + r.top - s->rect().top};
  }

  // Whether the desktop focusing `w` is its own choice rather than the
  // answer to a focus we asked for. A window manager answers our requests in
  // their order but in its own time: a busy one may focus a window we asked
  // for after the layer has activated the next, which it has yet to show and
  // ask for, and that focus is no news however new its serial. An answer
  // settles the requests before it.
  bool FocusIsNews(Window w, unsigned long serial) {
    if (auto it = std::find(asked_.begin(), asked_.end(), w); it != asked_.end()) {
      asked_.erase(asked_.begin(), it + 1);
      return false;
    }
    return serial >= focusSerial_;
  }

  // The desktop focused a window of ours; `news`: not the late echo of a
  // focus we asked for before the layer activated another window.
  void FocusArrived(XSurface* s, bool news) {
    xFocus_ = s->window();
    if (ic_) {
      XSetICValues(ic_, XNFocusWindow, xFocus_, nullptr);
      XSetICFocus(ic_);
      spot_ = XPoint{-1, -1};
    }
    // A window the desktop activated is the layer's active window; one
    // disabled under a modal box of its hands the activation to the box,
    // which the desktop is then asked to focus.
    if (!news || !s->role().takesFocus) return;
    HWND h = ModalPopupOf(s->hwnd());
    activeShown_ = s->hwnd();
    if (GetActiveWindow() != h) calls_.Activate(h);
  }

  // The window that takes the activation for `h`: `h`, or while it is
  // disabled, the top-most enabled window it owns that shows (and so on
  // down a chain of boxes).
  HWND ModalPopupOf(HWND h) {
    std::vector<TopLevelState> states;
    for (int depth = 0; depth < 8; ++depth) {
      if (IsWindowEnabled(h)) return h;
      if (states.empty()) states = TopLevelStates();
      auto popup = std::find_if(states.begin(), states.end(), [&](const TopLevelState& t) {
        return t.owner == h && (t.style & WS_VISIBLE) && !(t.style & WS_MINIMIZE);
      });
      if (popup == states.end()) return h;
      h = popup->hwnd;
    }
    return h;
  }

  // The keys the layer holds are those the keyboard holds now.
  void FollowKeyboard() {
    char keymap[32];
    XQueryKeymap(x_.dpy, keymap);
    int first = 0, last = 0;
    XDisplayKeycodes(x_.dpy, &first, &last);
    std::set<UINT> down;
    for (int code = std::max(first, 8); code <= std::min(last, 255); ++code) {
      if (!(keymap[code / 8] & (1 << (code % 8)))) continue;
      if (UINT vk = VkOfKeysym(XkbKeycodeToKeysym(x_.dpy, static_cast<KeyCode>(code), 0, 0)))
        down.insert(vk);
    }
    held_.KeepKeysHeld([&](UINT vk) { return down.count(vk) != 0; });
  }

  // The desktop's focus left our windows: nothing stays held. When another
  // program's window has it, the layer's active window gives up the
  // activation (as on Win32, its focused field loses the keys and takes them
  // back when it is active again). A focus that only passes through none, the
  // root or the window manager's own windows (a box closing, a window
  // minimised) changes nothing there.
  void CheckFocusLeft() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x_.dpy, &focus, &revert);
    if (SurfaceOfWindow(focus)) return;
    xFocus_ = 0;
    if (ic_) XUnsetICFocus(ic_);
    held_.ReleaseAll();
    if (!IsOtherProgramsWindow(focus)) return;
    if (HWND active = GetActiveWindow()) calls_.Deactivate(active);
  }

  // A window another program shows on the desktop: one the window manager
  // manages (it carries WM_STATE), or a window inside one.
  bool IsOtherProgramsWindow(Window w) {
    for (int depth = 0; depth < 16 && w != None && w != PointerRoot && w != x_.root; ++depth) {
      if (SurfaceOfWindow(w)) return false;
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      const bool managed =
          XGetWindowProperty(x_.dpy, w, x_.atoms.wmState, 0, 1, False, x_.atoms.wmState, &type,
                             &format, &count, &after, &data) == Success &&
          type == x_.atoms.wmState;
      if (data) XFree(data);
      if (managed) return true;
      Window root = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(x_.dpy, w, &root, &parent, &children, &n)) return false;
      if (children) XFree(children);
      w = parent;
    }
    return false;
  }

  // A window manager moved or sized a window it manages: the layer's window
  // follows, unless the report answers a request of ours still pending.
  // The window manager answers our requests in their order, so a report of
  // a pending place answers that request, and those asked before it were
  // answered or passed over; any other place it gives is its own (the user
  // sized the window), also one we had asked for long before. Each answer
  // may come twice (the server's report and the window manager's own), so
  // the place answered last stays known until a newer one is.
  // Where a window lies on the screen comes from the window manager's own
  // (synthetic) reports, or from the server's while the window is a child
  // of the root; the server's report of a framed window places it in its
  // frame, so it tells the size alone, and asking the server where the
  // window lies then answers for that moment, not for the report (a frame
  // just made still lies at the origin).
  void Configured(XSurface* s, const XConfigureEvent& c) {
    if (!x_.windowManager || s->role().overrideRedirect || c.window != s->window()) return;
    const bool sizeOnly = !c.send_event && s->framed();
    // The layer's rectangle of what the desktop reports (at a scale).
    const XScale& k = x_.scale;
    RECT r = k.WindowToLayer(RECT{c.x, c.y, c.x + c.width, c.y + c.height});
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (sizeOnly) r = RECT{s->rect().left, s->rect().top, s->rect().left + width, s->rect().top + height};
    auto& asked = requested_[s->hwnd()];
    auto answered = std::find_if(asked.begin(), asked.end(), [&](const RECT& a) {
      return sizeOnly ? a.right - a.left == width && a.bottom - a.top == height : SameRect(a, r);
    });
    if (answered != asked.end()) {
      asked.erase(asked.begin(), answered);
      return;
    }
    // Sized by the window manager (a maximise, a restore), a framed window
    // need not hear where it lies (ICCCM asks for a report of its own only
    // for a move alone): it lies where the server has it now, its frame
    // placed before it is sized.
    if (sizeOnly && (width != s->rect().right - s->rect().left ||
                     height != s->rect().bottom - s->rect().top)) {
      int rx = 0, ry = 0;
      Window child = 0;
      if (XTranslateCoordinates(x_.dpy, s->window(), x_.root, 0, 0, &rx, &ry, &child))
        r = k.WindowToLayer(RECT{rx, ry, rx + c.width, ry + c.height});
    }
    if (SameRect(r, s->rect())) return;
    // A maximise or restore comes with its new place: the window hears of
    // the state before it is placed, so that it lays itself out once, as
    // maximised or not.
    WmStateNews(s);
    RECT layer{};
    GetWindowRect(s->hwnd(), &layer);
    s->Placed(r, layer);
    asked.assign(1, r);
    calls_.Place(s->hwnd(), r);
    // X shows the window at its new size now: its picture at that size
    // goes up in the next frame, not at the next look round.
    dirty_ = true;
  }

  // The window's state as the window manager has it and as the layer has
  // it agree both ways. Maximised and restored: what the program does is
  // asked of the window manager (Frame, FollowMaximised), and what the
  // window manager does, of its own or in answer to a request of ours it
  // changed or refused, the window hears as a system command. The states
  // of its role (its band, taskbar and pager) are the window's, written at
  // each map; one the window manager lacks is asked for.

  // The window manager's news of a mapped window's state (_NET_WM_STATE).
  void WmStateNews(XSurface* s) {
    if (!x_.windowManager || s->role().overrideRedirect || !s->mapped()) return;
    std::vector<Atom> state = s->WmState();
    s->KeepRoleStates(state);
    auto has = [&](Atom a) { return std::find(state.begin(), state.end(), a) != state.end(); };
    // A window without a taskbar button (a page's side arrow, a tip) is one
    // the program shows by itself: it never asks for the user, whatever a
    // window manager made of its being shown without activation (kwin marks
    // such a window as it comes back with its restored owner).
    if (!s->role().taskbar && has(x_.atoms.netWmStateDemandsAttention))
      s->AskState(false, x_.atoms.netWmStateDemandsAttention);
    s->SetFullscreen(has(x_.atoms.netWmStateFullscreen));
    bool maximised = has(x_.atoms.netWmStateMaximizedVert) && has(x_.atoms.netWmStateMaximizedHorz);
    if (s->askingMaximised()) {
      if (maximised != s->askedMaximised()) return;  // not answered yet
      s->Answered();
    }
    if (maximised == s->maximised()) return;
    s->SetMaximised(maximised);
    calls_.Command(s->hwnd(), maximised ? SC_MAXIMIZE : SC_RESTORE);
  }

  // The program maximised or restored a window of its since the display last
  // looked (`zoomed`: the layer's state now): asked of the window manager.
  void FollowMaximised(XSurface* s, bool zoomed) {
    // The layer has yet to hear of the window manager's last change.
    if (!calls_.CommandsSettled(s->hwnd())) return;
    if (s->askingMaximised()) {
      if (Steady::now() - s->askedAt() < Ms(kStateAnswerMs)) return;
      // Refused: the window follows the window manager.
      s->Answered();
      WmStateNews(s);
      return;
    }
    if (zoomed != s->maximised()) s->AskMaximised(zoomed);
  }

  // The window manager iconified or restored a window (its taskbar button).
  // Only a window without an owner follows: the owned ones go and come back
  // with their owner as the layer has them, whatever the window manager did
  // with them meanwhile (most iconify an owner's transients with it).
  void StateChanged(XSurface* s) {
    if (GetWindow(s->hwnd(), GW_OWNER)) return;
    Atom type;
    int format;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    long state = -1;
    if (XGetWindowProperty(x_.dpy, s->window(), x_.atoms.wmState, 0, 2, False, x_.atoms.wmState,
                           &type, &format, &n, &rest, &data) == Success &&
        data && n >= 1)
      state = reinterpret_cast<long*>(data)[0];
    XFree(data);
    bool iconic = IsIconic(s->hwnd());
    if (state == IconicState && !iconic)
      PostMessageW(s->hwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (state == NormalState && iconic)
      PostMessageW(s->hwnd(), WM_SYSCOMMAND, SC_RESTORE, 0);
  }

  std::thread watcher_;
  std::atomic<bool> stop_{false};
  std::mutex holdM_;
  std::condition_variable holdCv_;
  int holdMs_ = 0;
  bool holding_ = false;
  int wake_ = -1;

  XDesktop x_;
  int randrEvent_ = -1;
  int fixesEvent_ = -1;
  Atom xsettings_ = 0, resourceManager_ = 0;
  Window settingsOwner_ = 0;  // the XSETTINGS owner whose changes we hear
  bool scaleLogged_ = false;
  XIM im_ = nullptr;
  XIC ic_ = nullptr;
  XPoint spot_{-1, -1};
  XKeyReader keys_;
  XClipboard clipboard_;
  DesktopCalls calls_;
  std::map<HWND, std::unique_ptr<XSurface>> surfaces_;
  // Per window, the places asked of the window manager that it has yet to
  // answer, oldest first, after the place it reported last.
  std::map<HWND, std::deque<RECT>> requested_;
  std::map<HWND, HICON> icons_;
  std::vector<Window> stack_;
  std::vector<MonitorConfig> monitors_;
  Ms frame_{16};
  bool dirty_ = true;
  bool raiseTopmost_ = false;
  bool focusLeft_ = false;
  // The focused window we last moved the desktop's focus away from, and
  // since when a window gone from the layer is kept for holding the focus.
  Window focusAskedFrom_ = 0;
  Steady::time_point goneWithFocusAt_{};
  static constexpr int kKeepFocusedGoneMs = 500;
  Time lastTime_ = CurrentTime;
  Window wmCheck_ = 0;  // the window manager's own window, focused when nothing is
  HWND activeShown_ = nullptr;
  Window xFocus_ = 0;
  unsigned long focusSerial_ = 0;
  std::vector<Window> asked_;  // the windows asked to be focused, unanswered, oldest first
  Window grabbed_ = 0;
  ::Cursor cursor_ = 0;
  CursorCache<::Cursor> cursors_;
  HeldInput held_;
};

RunningBackend<X11Backend> g_x11;

}  // namespace

bool StartX11Backend() { return g_x11.Start(); }

void StopX11Backend() { g_x11.Stop(); }

void HoldX11Thread(int ms) {
  g_x11.With([ms](X11Backend& b) { b.Hold(ms); });
}

}  // namespace winui::display
