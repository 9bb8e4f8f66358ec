#include "x11_keys.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "display_internal.h"
#include "winbase/codepage.h"
// Xlib after the layer: its macros would otherwise meet the layer's names.
#include <X11/XKBlib.h>
#include <X11/Xutil.h>

namespace winui::display {
namespace {

// Keys heard and not (yet) taken: those an input method kept for itself
// are never asked for, and go as newer ones come.
constexpr size_t kHeardKept = 256;
// The longest the X thread waits for a reader that lags behind it.
constexpr auto kLagBound = std::chrono::milliseconds(250);

}  // namespace

std::string KeyText(XIC ic, XKeyEvent* k) {
  std::string text(64, '\0');
  KeySym sym = NoSymbol;
  int n = 0;
  if (ic) {
    Status status = 0;
    n = Xutf8LookupString(ic, k, text.data(), static_cast<int>(text.size()), &sym, &status);
    if (status == XBufferOverflow) {
      text.resize(static_cast<size_t>(n) + 1);
      n = Xutf8LookupString(ic, k, text.data(), static_cast<int>(text.size()), &sym, &status);
    }
    if (status != XLookupChars && status != XLookupBoth) n = 0;
    text.resize(static_cast<size_t>(std::max(n, 0)));
    return text;
  }
  n = XLookupString(k, text.data(), static_cast<int>(text.size()), &sym, nullptr);
  // Without an input method the bytes are Latin-1.
  std::wstring latin;
  for (int i = 0; i < n; ++i) latin += static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
  return winbase::WideToUtf8(latin);
}

bool XKeyReader::Start() {
  dpy_ = XOpenDisplay(nullptr);
  if (!dpy_) {
    Log("x11: no second connection for the keys; they are looked up as they are read");
    return false;
  }
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Its key events are those the X thread gets: a held key repeats as
  // presses alone there too.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(dpy_, True, &detectable);
  // The local input method: the desktop's one answers the X thread's own
  // context, and the reader only looks keys up.
  if (XSupportsLocale()) {
    const char* now = XSetLocaleModifiers(nullptr);
    std::string before = now ? now : "";
    XSetLocaleModifiers("@im=none");
    im_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
    XSetLocaleModifiers(before.c_str());
  }
  if (im_) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    client_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), -10, -10, 1, 1, 0, 0, InputOnly,
                            CopyFromParent, CWOverrideRedirect, &attrs);
    ic_ = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                    client_, XNFocusWindow, client_, nullptr);
  }
  XFlush(dpy_);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void XKeyReader::Stop() {
  if (!dpy_) return;
  {
    std::lock_guard<std::mutex> lk(m_);
    stop_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
  if (ic_) XDestroyIC(ic_);
  if (im_) XCloseIM(im_);
  if (client_) XDestroyWindow(dpy_, client_);
  XCloseDisplay(dpy_);
  close(wake_);
  dpy_ = nullptr;
  ic_ = nullptr;
  im_ = nullptr;
  client_ = 0;
  wake_ = -1;
}

void XKeyReader::Wake() {
  uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
}

void XKeyReader::Watch(Window w) {
  if (!dpy_) return;
  {
    std::lock_guard<std::mutex> lk(m_);
    toWatch_.push_back(w);
  }
  Wake();
}

void XKeyReader::Run() {
  int fd = ConnectionNumber(dpy_);
  uint64_t answered = 0;
  for (;;) {
    if (!XPending(dpy_)) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
      poll(fds, 2, -1);
    }
    uint64_t count;
    (void)!read(wake_, &count, sizeof count);
    std::vector<Window> watch;
    uint64_t asked;
    {
      std::lock_guard<std::mutex> lk(m_);
      if (stop_) return;
      watch.swap(toWatch_);
      asked = asked_;
    }
    // Several clients may select a window's keys; the X thread's are its own.
    for (Window w : watch) XSelectInput(dpy_, w, KeyPressMask | KeyReleaseMask);
    // Once the server has answered, every event it sent before the ask is
    // queued here.
    if (asked > answered)
      XSync(dpy_, False);
    else if (!watch.empty())
      XFlush(dpy_);
    ReadQueued();
    if (asked > answered) {
      answered = asked;
      std::lock_guard<std::mutex> lk(m_);
      answered_ = asked;
      cv_.notify_all();
    }
  }
}

void XKeyReader::ReadQueued() {
  while (XPending(dpy_)) {
    XEvent e;
    XNextEvent(dpy_, &e);
    if (e.type == MappingNotify) {
      XRefreshKeyboardMapping(&e.xmapping);
      continue;
    }
    if (e.type != KeyPress && e.type != KeyRelease) continue;
    Heard h{e.type, e.xkey.keycode, e.xkey.time, e.xkey.window, {}};
    h.meaning.first = XLookupKeysym(&e.xkey, 0);
    if (e.type == KeyPress) h.meaning.text = KeyText(ic_, &e.xkey);
    std::lock_guard<std::mutex> lk(m_);
    heard_.push_back(std::move(h));
    if (heard_.size() > kHeardKept) heard_.pop_front();
    cv_.notify_all();
  }
}

std::deque<XKeyReader::Heard>::iterator XKeyReader::Find(const XKeyEvent& k) {
  return std::find_if(heard_.begin(), heard_.end(), [&](const Heard& h) {
    return h.type == k.type && h.keycode == k.keycode && h.time == k.time && h.window == k.window;
  });
}

bool XKeyReader::Take(const XKeyEvent& k, XKeyMeaning* out) {
  if (!dpy_) return false;
  std::unique_lock<std::mutex> lk(m_);
  if (Find(k) == heard_.end()) {
    // Not heard yet: either the reader is behind, or it never will be. Once
    // it has read everything the server sent until now, it is one or the
    // other.
    uint64_t ask = ++asked_;
    Wake();
    cv_.wait_for(lk, kLagBound, [&] { return answered_ >= ask || Find(k) != heard_.end(); });
  }
  auto it = Find(k);
  if (it == heard_.end()) return false;
  *out = std::move(it->meaning);
  heard_.erase(it);
  return true;
}

}  // namespace winui::display
