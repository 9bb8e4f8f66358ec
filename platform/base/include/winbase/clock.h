#pragma once
// The one clock of the process. Real by default; tests switch to a virtual
// clock and advance it, and every tick count, sleep and timer follows it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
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
  // `lock` (any lockable, locked) must hold the mutex that guards what pred reads.
  template <class Lock, class Pred>
  static bool WaitUntil(std::condition_variable_any& cv, Lock& lock, uint64_t deadlineMs,
                        Pred pred) {
    while (!pred()) {
      // The generation is read before the time: an advance moves the time
      // first, so one that lands after this read is seen by the wait below.
      uint64_t gen = Generation();
      uint64_t now = NowMs();
      if (now >= deadlineMs) return pred();
      if (IsVirtual()) {
        RegisterWaiter(&cv, gen);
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

  // How many waits on the virtual clock are blocked, having checked the time
  // of advance `generation` (see Generation) or a later one. A test waits on
  // it before it checks that an advance woke no one too early.
  static size_t WaitersSince(uint64_t generation);

  // Plumbing of WaitUntil: a counter bumped by every Advance and the set of
  // condition variables to notify when it moves, each with the generation
  // its wait checked.
  static uint64_t Generation();
  static void RegisterWaiter(std::condition_variable_any* cv, uint64_t generation);
  static void UnregisterWaiter(std::condition_variable_any* cv);
};

}  // namespace winbase
