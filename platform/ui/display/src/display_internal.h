#pragma once
// Pieces of the display library shared between its files.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "winui/display.h"
#include "winuser.h"

namespace winui::display {

// One line to stderr and the debugger output, prefixed with the library's name.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The virtual key of an SDL keycode or an X keysym (as the key's first
// symbol names it); 0 for keys the layer has no key for.
UINT VkOfKeycode(int32_t sdlKeycode);
UINT VkOfKeysym(unsigned long keysym);

// A window's text as the layer keeps it, read under its lock: no message
// goes to the window's (perhaps busy) thread.
inline std::wstring WindowTitle(HWND h) {
  wchar_t buf[1024];
  buf[0] = 0;
  DefWindowProcW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf));
  return buf;
}

// A desktop backend's own thread: Launch starts it and returns once the
// thread has told (Opened) whether it could open the desktop; on false the
// thread has ended.
class BackendThread {
 protected:
  bool Launch(std::function<void()> body) {
    thread_ = std::thread(std::move(body));
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [&] { return state_ != 0; });
    if (state_ > 0) return true;
    lk.unlock();
    thread_.join();
    return false;
  }
  void Opened(bool ok) {
    std::lock_guard<std::mutex> lk(m_);
    state_ = ok ? 1 : -1;
    cv_.notify_all();
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  int state_ = 0;
};

// The one running backend of a kind, started and stopped under a lock.
template <class Backend>
class RunningBackend {
 public:
  template <class... Args>
  bool Start(Args... args) {
    std::lock_guard<std::mutex> lk(m_);
    if (running_) return true;
    auto b = std::make_unique<Backend>();
    if (!b->Start(args...)) return false;
    running_ = std::move(b);
    return true;
  }
  void Stop() {
    std::lock_guard<std::mutex> lk(m_);
    if (!running_) return;
    running_->Stop();
    running_.reset();
  }
  // Calls `f` with the running backend, if one runs.
  template <class F>
  void With(F f) {
    std::lock_guard<std::mutex> lk(m_);
    if (running_) f(*running_);
  }

 private:
  std::mutex m_;
  std::unique_ptr<Backend> running_;
};

// The SDL window on its own thread. Start returns false (and logs) when SDL
// cannot open a window; the layer then stays headless.
bool StartBackend(int screenWidth, int screenHeight);
void StopBackend();

// Each top-level window an X window of its own, on the X thread. Start
// returns false (and logs) when no X server answers or it lacks what the
// backend needs.
bool StartX11Backend();
void StopX11Backend();
// Tests: the x11 display's thread reads nothing from the server for `ms`, as
// a long frame holds it. Returns once it holds (at once without the display).
void HoldX11Thread(int ms);

// The endpoint (off unless `name` names a socket; see endpoint.cpp).
bool StartEndpoint(const std::string& name, bool testMode);
void StopEndpoint();

}  // namespace winui::display
