#include "winbase/worker_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "crash_internal.h"

namespace winbase {
namespace {

// Idle workers kept for good; those beyond them end after kIdleEnd unused.
constexpr int kKeptIdle = 4;
constexpr auto kIdleEnd = std::chrono::seconds(30);

struct Pool {
  std::mutex mutex;
  std::condition_variable work;
  std::deque<std::function<void()>> jobs;
  int workers = 0;
  int idle = 0;
};

// Never destroyed: a worker may still run while the process exits.
Pool& ThePool() {
  static auto* pool = new Pool;
  return *pool;
}

void WorkerLoop(Pool& p) {
  winbase_detail::ThreadAltStack altStack;  // so a crash in a job is reported too
  std::unique_lock<std::mutex> lk(p.mutex);
  for (;;) {
    ++p.idle;
    const bool kept = p.workers <= kKeptIdle;
    bool timedOut = false;
    if (kept)
      p.work.wait(lk, [&] { return !p.jobs.empty(); });
    else
      timedOut = !p.work.wait_for(lk, kIdleEnd, [&] { return !p.jobs.empty(); });
    --p.idle;
    if (timedOut) {
      --p.workers;
      return;
    }
    std::function<void()> job = std::move(p.jobs.front());
    p.jobs.pop_front();
    lk.unlock();
    job();
    job = nullptr;  // what the job holds goes before the worker waits again
    lk.lock();
  }
}

}  // namespace

bool RunOnWorker(std::function<void()> job) {
  if (!job) return false;
  Pool& p = ThePool();
  std::unique_lock<std::mutex> lk(p.mutex);
  // Every idle worker may already have a job of the queue promised to it.
  const bool start = p.idle <= int(p.jobs.size());
  p.jobs.push_back(std::move(job));
  if (!start) {
    lk.unlock();
    p.work.notify_one();
    return true;
  }
  ++p.workers;
  try {
    std::thread([&p] { WorkerLoop(p); }).detach();
  } catch (const std::system_error&) {
    --p.workers;
    // No new thread: a busy worker takes the job once it is free, if there is one.
    if (p.workers > 0) return true;
    p.jobs.pop_back();
    return false;
  }
  return true;
}

int WorkerCount() {
  Pool& p = ThePool();
  std::lock_guard<std::mutex> lk(p.mutex);
  return p.workers;
}

int IdleWorkerCount() {
  Pool& p = ThePool();
  std::lock_guard<std::mutex> lk(p.mutex);
  return p.idle - int(p.jobs.size()) > 0 ? p.idle - int(p.jobs.size()) : 0;
}

}  // namespace winbase
