#include "desktop_fixtures.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace vorlatic_test {

XClient::XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XClient::~XClient() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool XClient::Paint(unsigned rgb) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return false;
  Window root = DefaultRootWindow(d);
  XSetWindowBackground(d, root, rgb);
  XClearWindow(d, root);
  XSync(d, False);
  return true;
}

unsigned long XClient::ShowWindow(const std::string& name, int x, int y, int w, int h,
                                  unsigned rgb) {
  auto* d = static_cast<Display*>(display_);
  if (!d) return 0;
  Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, w, h, 0, 0, rgb);
  XStoreName(d, win, name.c_str());
  XMapWindow(d, win);
  XSync(d, False);
  return win;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    ::setenv(name_.c_str(), old_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

}  // namespace vorlatic_test
