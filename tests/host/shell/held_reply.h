#pragma once
// A reply of the fake service held until the test releases it, and the check
// that the GUI thread goes on handling messages meanwhile. Should the code
// under test wait for the reply on the GUI thread, the test never gets to
// release it: a guard then releases it after a while and the hold counts as
// expired, so such a test fails instead of hanging.
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "fake_service.h"
#include "winui/test.h"

namespace hosttest {

class HeldReply {
 public:
  HeldReply() : future_(promise_.get_future().share()) {
    guard_ = std::thread([this] {
      std::unique_lock<std::mutex> lk(lock_);
      if (!wake_.wait_for(lk, std::chrono::seconds(30), [this] { return released_; })) {
        expired_ = true;
        ReleaseLocked();
      }
    });
  }
  ~HeldReply() {
    Release();
    guard_.join();
  }
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;

  // `reply`, held until the release.
  testsupport::FakeReply Hold(testsupport::FakeReply reply) const {
    reply.holdUntil = future_;
    return reply;
  }
  void Release() {
    std::lock_guard<std::mutex> lk(lock_);
    ReleaseLocked();
  }
  // The guard had to release it: the test did not get to.
  bool Expired() const {
    std::lock_guard<std::mutex> lk(lock_);
    return expired_;
  }

 private:
  void ReleaseLocked() {
    if (released_) return;
    released_ = true;
    promise_.set_value();
    wake_.notify_all();
  }

  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool released_ = false;
  bool expired_ = false;
  std::promise<void> promise_;
  std::shared_future<void> future_;
  std::thread guard_;
};

// Posts a message to `hwnd` and pumps until the GUI thread handled it: true
// when that happened while `held` still held its reply.
inline bool HandledWhileHeld(HWND hwnd, const HeldReply& held) {
  constexpr UINT kProbe = WM_APP + 0x3F00;
  test::Spy spy(hwnd, {kProbe});
  ::PostMessageW(hwnd, kProbe, 0, 0);
  return test::PumpUntil([&] { return spy.Count(kProbe) > 0; }) && !held.Expired();
}

}  // namespace hosttest
