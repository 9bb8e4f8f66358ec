#include "winbase/callgate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Two threads inside the callback both clear it: neither may wait for the
// other, and an outside clearer waits for both.
TEST(CallGate, ClearersInsideTheCallbackDoNotWaitForEachOther) {
  winbase::CallGate gate;
  std::atomic<int> inside{0};
  std::atomic<int> done{0};
  auto clearingCall = [&] {
    gate.Enter();
    ++inside;
    while (inside.load() < 2) std::this_thread::yield();
    gate.WaitForCallsInFlight();
    ++done;
    gate.Leave();
  };
  std::thread a(clearingCall), b(clearingCall);
  a.join();
  b.join();
  EXPECT_EQ(done.load(), 2);

  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  std::thread caller([&] {
    gate.Enter();
    ++inside;
    while (!release) std::this_thread::yield();
    finished = true;
    gate.Leave();
  });
  while (inside.load() < 3) std::this_thread::yield();
  std::thread clearer([&] {
    gate.WaitForCallsInFlight();
    EXPECT_TRUE(finished.load());
  });
  release = true;
  caller.join();
  clearer.join();
}
