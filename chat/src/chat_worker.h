#pragma once
// A thread of the library's own that takes its work from a queue, in order:
// the receiver of pushed lines and the worker of group notices. Each run of
// the thread has its own generation, so that a run told to stop never takes
// new work.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "winbase/clock.h"

namespace quibrel {

struct WorkerThread {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::thread thread;
  unsigned generation = 0;
  bool busy = false;

  // Stops the thread; `clear` drops what waits (under the lock).
  template <class Clear>
  void stop(Clear clear) {
    std::thread running;
    {
      std::lock_guard<std::mutex> lk(mutex);
      ++generation;
      clear();
      running = std::move(thread);
      changed.notify_all();
    }
    if (!running.joinable()) return;
    // Stopped from a host callback on the thread itself: it ends after this work.
    if (running.get_id() == std::this_thread::get_id())
      running.detach();
    else
      running.join();
  }

  // Waits until nothing waits (`empty`, under the lock) and no work runs;
  // false after `timeoutMs`.
  template <class Empty>
  bool waitIdle(int timeoutMs, Empty empty) {
    std::unique_lock<std::mutex> lk(mutex);
    uint64_t deadline = winbase::Clock::NowMs() + static_cast<uint64_t>(timeoutMs);
    return winbase::Clock::WaitUntil(changed, lk, deadline, [&] { return empty() && !busy; });
  }
};

}  // namespace quibrel
