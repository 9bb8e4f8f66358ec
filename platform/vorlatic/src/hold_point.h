#pragma once
// A place in a machine's work where a test can hold whoever passes, as a slow
// device or network would: while it is held, Pass waits. Released, everyone
// waiting goes on.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vorlatic {

class HoldPoint {
 public:
  void Hold(bool held) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      held_ = held;
    }
    cv_.notify_all();
  }

  void Pass() {
    std::unique_lock<std::mutex> lk(mu_);
    if (!held_) return;
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lk, [&] { return !held_; });
    --waiting_;
  }

  // True once someone waits here; false when nobody came within `bound`.
  bool WaitForWaiter(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, bound, [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  int waiting_ = 0;
};

}  // namespace vorlatic
