#pragma once
// Small helpers of the tests around the fake service and the network.
namespace testsupport {

// A loopback port on which nothing listens (connections are refused).
int ClosedPort();

// Pins the platform's online check while alive.
class ScopedOnlineState {
 public:
  explicit ScopedOnlineState(bool online);
  ~ScopedOnlineState();
  ScopedOnlineState(const ScopedOnlineState&) = delete;
  ScopedOnlineState& operator=(const ScopedOnlineState&) = delete;
};

}  // namespace testsupport
