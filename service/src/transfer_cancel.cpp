/*
 * Counts the teardowns in progress and makes curl transfer loops and retry pauses give up while
 * that count is above zero. A begin raises the count, then wakes the watched multi handles and the
 * sleeping retries under one mutex. Each begin needs exactly one end.
 */
#include "transfer_cancel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "winbase/clock.h"

namespace ostrel {
namespace {

std::atomic<int> g_teardowns{0};

// Never destroyed: transfer loops of detached threads may unwatch at exit.
struct Watch {
  std::mutex mutex;
  std::vector<CURLM*> multis;
  std::condition_variable_any retryWake;
};
Watch& watch() {
  static Watch* w = new Watch;
  return *w;
}

}  // namespace

bool transfersCancelled() { return g_teardowns.load() > 0; }

void beginTransferCancel() {
  Watch& w = watch();
  std::lock_guard<std::mutex> lk(w.mutex);
  // Raised under the mutex so that waitBeforeRetry() cannot find the count at zero and fall asleep
  // just after the notify has passed.
  g_teardowns.fetch_add(1);
  // Under the lock: no handle is cleaned up while it is woken.
  for (CURLM* multi : w.multis) curl_multi_wakeup(multi);
  w.retryWake.notify_all();
}

void endTransferCancel() { g_teardowns.fetch_sub(1); }

// A handle added after a begin gets no wake from it, so its loop has to check transfersCancelled()
// itself.
void watchMulti(CURLM* multi) {
  if (!multi) return;
  Watch& w = watch();
  std::lock_guard<std::mutex> lk(w.mutex);
  w.multis.push_back(multi);
}

void unwatchMulti(CURLM* multi) {
  Watch& w = watch();
  std::lock_guard<std::mutex> lk(w.mutex);
  auto it = std::find(w.multis.begin(), w.multis.end(), multi);
  if (it != w.multis.end()) w.multis.erase(it);
}

bool waitBeforeRetry(DWORD ms) {
  Watch& w = watch();
  std::unique_lock<std::mutex> lk(w.mutex);
  winbase::Clock::WaitUntil(w.retryWake, lk, winbase::Clock::NowMs() + ms,
                            [] { return transfersCancelled(); });
  return !transfersCancelled();
}

}  // namespace ostrel
