/*
 * Asks the X server for its monitors, top-level windows and root size. Each query opens its own
 * connection and closes it on return, so the results are snapshots that may be out of date by the
 * time they are used. While the two listing functions talk to the server, they replace Xlib's
 * error handler under a mutex.
 */
#include "x11_screens.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace vorlatic::x11 {
namespace {

struct DisplayClose {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

DisplayPtr OpenDisplay() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  return DisplayPtr(XOpenDisplay(name));
}

// A window that goes away while we ask about it must not end the process:
// Xlib's default handler exits on any error.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

std::mutex g_handlerMutex;

class QuietErrors {
 public:
  // The handler belongs to the whole process. The mutex is held from before the swap until after
  // the destructor restores the old one; otherwise two threads could save and restore each other's
  // handler.
  QuietErrors() : lk_(g_handlerMutex), old_(XSetErrorHandler(IgnoreError)) {}
  ~QuietErrors() { XSetErrorHandler(old_); }

 private:
  // Must stay declared before old_: members are initialised in this order, so the lock is held
  // when the handler is swapped.
  std::lock_guard<std::mutex> lk_;
  XErrorHandler old_;
};

std::string WindowName(Display* d, Window w) {
  XTextProperty prop{};
  std::string name;
  if (XGetWMName(d, w, &prop) && prop.value && prop.nitems > 0) {
    // The bytes are copied as the property stores them, with no conversion from its encoding.
    name.assign(reinterpret_cast<const char*>(prop.value), prop.nitems);
  }
  if (prop.value) XFree(prop.value);
  return name;
}

}  // namespace

bool RootSize(int* w, int* h) {
  DisplayPtr d = OpenDisplay();
  if (!d) return false;
  *w = DisplayWidth(d.get(), DefaultScreen(d.get()));
  *h = DisplayHeight(d.get(), DefaultScreen(d.get()));
  return true;
}

std::vector<Area> Screens() {
  std::vector<Area> out;
  DisplayPtr d = OpenDisplay();
  if (!d) return out;
  QuietErrors quiet;
  Window root = DefaultRootWindow(d.get());
  int events = 0, errors = 0, count = 0;
  if (XRRQueryExtension(d.get(), &events, &errors)) {
    // True asks for active monitors alone. The index in this list becomes the id, so ids can shift
    // when monitors change.
    XRRMonitorInfo* monitors = XRRGetMonitors(d.get(), root, True, &count);
    for (int i = 0; monitors && i < count; ++i) {
      Area a;
      a.id = i;
      char* name = monitors[i].name ? XGetAtomName(d.get(), monitors[i].name) : nullptr;
      a.name = name ? name : "Screen " + std::to_string(i + 1);
      if (name) XFree(name);
      a.x = monitors[i].x;
      a.y = monitors[i].y;
      a.w = monitors[i].width;
      a.h = monitors[i].height;
      out.push_back(a);
    }
    if (monitors) XRRFreeMonitors(monitors);
  }
  // Reached without XRandR or when it reports no monitor; the id stays 0 and the origin 0,0.
  if (out.empty()) {
    Area a;
    a.name = "Screen 1";
    a.w = DisplayWidth(d.get(), DefaultScreen(d.get()));
    a.h = DisplayHeight(d.get(), DefaultScreen(d.get()));
    out.push_back(a);
  }
  return out;
}

std::vector<Area> Windows() {
  std::vector<Area> out;
  DisplayPtr d = OpenDisplay();
  if (!d) return out;
  QuietErrors quiet;
  Window root = DefaultRootWindow(d.get()), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d.get(), root, &root, &parent, &children, &count)) return out;
  // XQueryTree returns children from bottom to top, so the topmost window comes last.
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attrs{};
    // A window may have vanished since XQueryTree; the call then fails and the window is skipped.
    // Override-redirect windows are typically menus and tooltips.
    if (!XGetWindowAttributes(d.get(), children[i], &attrs) || attrs.map_state != IsViewable ||
        attrs.override_redirect)
      continue;
    std::string name = WindowName(d.get(), children[i]);
    if (name.empty()) continue;
    Area a;
    a.id = static_cast<long>(children[i]);
    a.name = name;
    // Relative to the parent, which is the root here, so these are root coordinates.
    a.x = attrs.x;
    a.y = attrs.y;
    a.w = attrs.width;
    a.h = attrs.height;
    out.push_back(a);
  }
  if (children) XFree(children);
  return out;
}

}  // namespace vorlatic::x11
