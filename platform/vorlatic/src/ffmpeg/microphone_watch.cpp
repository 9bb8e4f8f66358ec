/*
 * Keeps a list of microphones current on one worker thread, which owns a message-only window.
 * Device notices and Changed both set wanted_ under mu_ and wake that thread; it alone calls the
 * lister and moves the result into list_. The lister runs with mu_ released, so readers can still
 * take the previous list while a slow listing is under way. Every flag shared between callers and
 * the thread is read and written under mu_.
 */
#include "microphone_watch.h"

#include "dbt.h"
#include "winuser.h"

namespace vorlatic::mic {
namespace {

constexpr wchar_t kWindowClass[] = L"VorlaticDeviceWatch";
// Wakes the watch's thread: a listing is asked for, or the watch ends.
constexpr UINT kWake = WM_APP + 1;

void RegisterWindowClass(WNDPROC proc) {
  static std::once_flag once;
  std::call_once(once, [proc] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
  });
}

}  // namespace

Watch::Watch(Lister lister) : lister_(std::move(lister)) {}

// The join waits for a listing already under way, so destruction can take as long as the lister
// does.
Watch::~Watch() {
  HWND window;
  {
    std::lock_guard<std::mutex> lk(mu_);
    quit_ = true;
    window = window_;
  }
  if (window) PostMessageW(window, kWake, 0, 0);
  if (thread_.joinable()) thread_.join();
}

void Watch::Start() {
  std::unique_lock<std::mutex> lk(mu_);
  if (started_) return;
  started_ = true;
  wanted_ = true;
  thread_ = std::thread([this] { ThreadMain(); });
  // Once the window is there no device notice is missed.
  cv_.wait(lk, [&] { return ready_; });
}

// Nothing resets listed_, so after the first listing this returns the last finished list at once,
// even while a newer one is being made.
std::vector<Microphone> Watch::Get() {
  Start();
  std::unique_lock<std::mutex> lk(mu_);
  cv_.wait(lk, [&] { return listed_; });
  return list_;
}

void Watch::Changed() {
  HWND window;
  {
    std::lock_guard<std::mutex> lk(mu_);
    wanted_ = true;
    window = window_;
  }
  cv_.notify_all();
  if (window) PostMessageW(window, kWake, 0, 0);
}

void Watch::WaitIdle() {
  std::unique_lock<std::mutex> lk(mu_);
  cv_.wait(lk, [&] { return !started_ || (!wanted_ && !busy_); });
}

LRESULT Watch::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DEVICECHANGE) {
    if (auto* self = reinterpret_cast<Watch*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      self->Changed();
    return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void Watch::ThreadMain() {
  RegisterWindowClass(&Watch::WindowProc);
  HWND window = CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                nullptr, nullptr);
  HDEVNOTIFY notices = nullptr;
  if (window) {
    // Set before notices are registered: WindowProc drops a device change while the window has no
    // Watch pointer.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    // Message-only windows receive no broadcasts, so device changes must be registered for. The
    // flag makes the filter's class GUID, left zero here, irrelevant.
    notices = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts
  }
  {
    std::lock_guard<std::mutex> lk(mu_);
    window_ = window;
    ready_ = true;
  }
  cv_.notify_all();
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(mu_);
      if (quit_) break;
      if (wanted_) {
        // Cleared before the lister runs, not after: a change that comes during the listing sets
        // it again and gets another pass. Several changes in that time share one pass. busy_ is
        // set under the same lock, so WaitIdle sees no idle gap between the two.
        wanted_ = false;
        busy_ = true;
        lk.unlock();
        hold_.Pass();
        std::vector<Microphone> list = lister_();
        lk.lock();
        list_ = std::move(list);
        listed_ = true;
        busy_ = false;
        cv_.notify_all();
        continue;
      }
      // Without a window nothing more can ask for a listing but the end.
      if (!window_) {
        cv_.wait(lk, [&] { return quit_ || wanted_; });
        continue;
      }
    }
    MSG m;
    // A Changed that comes after the wanted_ check above is not lost, as its kWake message waits
    // in the queue and ends this call.
    if (GetMessageW(&m, nullptr, 0, 0) <= 0) break;
    DispatchMessageW(&m);
  }
  // A window can be destroyed only by the thread that created it, so the cleanup is here and not
  // in the destructor.
  if (notices) UnregisterDeviceNotification(notices);
  if (window) DestroyWindow(window);
}

Watch& Microphones() {
  // Never destroyed: its thread may be listing when the process ends.
  static Watch* watch = new Watch([] { return List(); });
  return *watch;
}

}  // namespace vorlatic::mic
