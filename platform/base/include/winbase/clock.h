#pragma once
// The one clock of the process. Real by default; tests switch to a virtual
// clock and advance it, and every tick count, sleep and timer follows it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "winbase/export.h"
#include "winbase/wintypes.h"

WINBASE_API DWORD GetTickCount();
WINBASE_API ULONGLONG GetTickCount64();
WINBASE_API void Sleep(DWORD ms);
// The local wall-clock time; under the virtual clock, the wall time at which
// it was switched on moved forward by every advance since.
WINBASE_API void GetLocalTime(SYSTEMTIME* st);

namespace winbase {

class WINBASE_API Clock {
 public:
  // Milliseconds since an arbitrary start, monotonic.
  static uint64_t NowMs();
  // Switches to the virtual clock (starting at the current real reading) or back.
  static void UseVirtual(bool on);
  static bool IsVirtual();
  // Moves the virtual clock forward and wakes every sleeper and timer whose time came.
  static void Advance(uint64_t ms);
  // Blocks until the clock reads at least `deadlineMs` or `pred` holds (checked
  // whenever `cv` is notified or the virtual clock moves). Returns pred().
  // `lock` must hold the mutex that guards what pred reads.
  template <class Pred>
  static bool WaitUntil(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                        uint64_t deadlineMs, Pred pred) {
    while (!pred()) {
      uint64_t now = NowMs();
      if (now >= deadlineMs) return pred();
      if (IsVirtual()) {
        uint64_t gen = Generation();
        RegisterWaiter(&cv);
        // Wake on notify or on clock advance; re-check after each.
        cv.wait_for(lock, std::chrono::milliseconds(20),
                    [&] { return pred() || Generation() != gen; });
        UnregisterWaiter(&cv);
      } else {
        cv.wait_for(lock, std::chrono::milliseconds(deadlineMs - now));
      }
    }
    return true;
  }

  // Plumbing of WaitUntil: a counter bumped by every Advance and the set of
  // condition variables to notify when it moves.
  static uint64_t Generation();
  static void RegisterWaiter(std::condition_variable_any* cv);
  static void UnregisterWaiter(std::condition_variable_any* cv);
};

}  // namespace winbase
