#pragma once
// A loopback TCP proxy in front of a receiver that passes on what a sender
// writes at a fixed rate, as a slow uplink does; the receiver's answers pass
// at once. Its receive buffers are small, so the sender feels the rate within
// a few kilobytes. A connection that ends on either side ends on both, and
// a new connection ends the older ones: the sender has started over, and
// what they still carried is dropped rather than trickled on behind the new
// one (which the receiver would refuse while the old one still publishes).
#include <atomic>
#include <thread>

namespace vorlatic_test {

class ThrottledProxy {
 public:
  ThrottledProxy(int receiverPort, int bytesPerSecond);
  ~ThrottledProxy();
  ThrottledProxy(const ThrottledProxy&) = delete;
  ThrottledProxy& operator=(const ThrottledProxy&) = delete;

  int port() const { return port_; }

 private:
  void Run();

  int receiverPort_;
  int bytesPerSecond_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace vorlatic_test
