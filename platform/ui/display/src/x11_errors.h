#pragma once
// X errors on the backend's connection are logged, never fatal; a trap tells
// whether the requests made in its scope failed.
#include <X11/Xlib.h>

namespace winui::display {

// Installs the process's handler of protocol errors, at each start of the
// display: whatever another part of the process put in its place meanwhile
// (Xlib's own, which ends the process, or one that hides every failure from
// the traps) goes.
void InstallXErrorHandler();

class XErrorTrap {
 public:
  explicit XErrorTrap(Display* dpy);
  // Waits for the server to answer what was asked since the trap was set;
  // false when any of it failed.
  bool Passed();

 private:
  Display* dpy_;
  unsigned long first_;
};

}  // namespace winui::display
