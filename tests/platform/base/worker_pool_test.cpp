#include "winbase/worker_pool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Waits until every worker is idle again (a job's worker goes back to waiting
// just after the job returned).
bool AllIdle() {
  for (int i = 0; i < 2000; ++i) {
    if (winbase::IdleWorkerCount() == winbase::WorkerCount()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace

TEST(WorkerPool, JobsOneAfterAnotherReuseTheWorkers) {
  ASSERT_TRUE(AllIdle());
  const int before = winbase::WorkerCount();
  std::set<pid_t> ran;
  for (int i = 0; i < 8; ++i) {
    std::promise<pid_t> done;
    ASSERT_TRUE(winbase::RunOnWorker([&done] { done.set_value(gettid()); }));
    ran.insert(done.get_future().get());
    ASSERT_TRUE(AllIdle());
  }
  // At most one worker was made (none when one was idle already).
  EXPECT_LE(winbase::WorkerCount(), std::max(before, 1));
  EXPECT_LE(int(ran.size()), winbase::WorkerCount());
  EXPECT_NE(ran.count(gettid()), 1u);
}

TEST(WorkerPool, AJobThatWaitsHoldsNoOtherUp) {
  // Each job waits for the next one to start: with workers that a job could
  // only wait behind, this never ends.
  constexpr int kJobs = 12;
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  std::promise<void> all;
  for (int i = 0; i < kJobs; ++i)
    ASSERT_TRUE(winbase::RunOnWorker([&, i] {
      std::unique_lock<std::mutex> lk(m);
      ++started;
      cv.notify_all();
      cv.wait(lk, [&] { return started == kJobs; });
      if (i == 0) all.set_value();
    }));
  EXPECT_EQ(all.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_TRUE(AllIdle());
}
