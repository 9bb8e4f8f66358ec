#include "x11_errors.h"

#include <mutex>

#include "display_internal.h"

namespace winui::display {
namespace {

// The last request that failed, and on which connection.
std::mutex g_failedMutex;
Display* g_failedOn = nullptr;
unsigned long g_failedSerial = 0;

int OnError(Display* dpy, XErrorEvent* e) {
  {
    std::lock_guard<std::mutex> lk(g_failedMutex);
    g_failedOn = dpy;
    g_failedSerial = e->serial;
  }
  char text[128] = "";
  XGetErrorText(dpy, e->error_code, text, sizeof text);
  // Requests on windows another client just destroyed fail in the normal
  // course of things: worth a line, not the process.
  Log("x11: %s (request %d.%d, resource 0x%lx)", text, e->request_code, e->minor_code,
      e->resourceid);
  return 0;
}

}  // namespace

void InstallXErrorHandler() { XSetErrorHandler(OnError); }

XErrorTrap::XErrorTrap(Display* dpy) : dpy_(dpy), first_(NextRequest(dpy)) {}

bool XErrorTrap::Passed() {
  XSync(dpy_, False);
  std::lock_guard<std::mutex> lk(g_failedMutex);
  return g_failedOn != dpy_ || g_failedSerial < first_;
}

}  // namespace winui::display
