/*
 * Runs the timer on real threads with periods of one or two milliseconds and checks repeating,
 * one-shot and null-handler use, stops made from inside handlers, restarts and destruction. Each
 * handler gets a pointer to a struct owned by the test and reports back through its atomics and
 * Signal. The test waits on those instead of guessing at delays, then checks the timer's stopped
 * state and thread handle.
 */
#include "thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// A flag a test can await without sleeping.
class Signal {
 public:
  void set() {
    {
      std::lock_guard<std::mutex> lk(m_);
      on_ = true;
    }
    cv_.notify_all();
  }
  bool wait(int ms = 10000) {
    std::unique_lock<std::mutex> lk(m_);
    // The predicate makes the order free: a set() before the wait is seen at once, and a spurious
    // wake-up goes back to waiting. The flag is not cleared again, and a timeout gives false.
    return cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return on_; });
  }
  bool isSet() {
    std::lock_guard<std::mutex> lk(m_);
    return on_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool on_ = false;
};

struct Counter {
  std::atomic<int> calls{0};
  std::atomic<bool> stopReturned{false};
  std::atomic<bool> calledAfterStop{false};
  int target = 3;
  Signal reached;
};

void Count(void* p) {
  auto* c = static_cast<Counter*>(p);
  if (c->stopReturned) c->calledAfterStop = true;
  // The exact comparison sets the signal on one call only, with target 3 on the third, however
  // often the timer repeats.
  if (++c->calls == c->target) c->reached.set();
}

template <class Pred>
bool Eventually(Pred pred) {
  // Polls for at least ten seconds, then asks once more, so the result describes the state at
  // return.
  for (int i = 0; i < 10000 && !pred(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pred();
}

}  // namespace

TEST(Timer, RepeatsUntilAWaitingStopAfterWhichItNeverRuns) {
  // Declared before the timer, so it is destroyed after it and the handler's pointer stays valid
  // for the timer's whole life.
  Counter c;
  Timer timer;
  timer.StartTimer(Count, 2, &c);
  ASSERT_TRUE(c.reached.wait());
  timer.StopTimer();
  c.stopReturned = true;
  EXPECT_TRUE(timer.isStopped());
  EXPECT_FALSE(timer.hasThreadHandle());
  int calls = c.calls;
  timer.StopTimer();  // a second stop returns at once
  EXPECT_EQ(c.calls, calls);
  EXPECT_FALSE(c.calledAfterStop);
}

TEST(Timer, OneShotFiresOnceAndClosesItsOwnHandle) {
  Counter c;
  c.target = 1;
  Timer timer;
  timer.SetRepeats(false);
  timer.StartTimer(Count, 1, &c);
  ASSERT_TRUE(c.reached.wait());
  EXPECT_TRUE(Eventually([&] { return timer.isStopped() && !timer.hasThreadHandle(); }));
  EXPECT_EQ(c.calls, 1);
  // It can start again, and the repeat flag is kept.
  c.target = 2;
  timer.StartTimer(Count, 1, &c);
  ASSERT_TRUE(c.reached.wait());
  EXPECT_TRUE(Eventually([&] { return timer.isStopped(); }));
  EXPECT_EQ(c.calls, 2);
}

TEST(Timer, NullHandlerStartsNothing) {
  Timer timer;
  timer.StartTimer(nullptr, 1, nullptr);
  EXPECT_TRUE(timer.isStopped());
  EXPECT_FALSE(timer.hasThreadHandle());
  timer.StopTimer();
}

struct SelfStop {
  Timer timer;
  std::atomic<int> calls{0};
  Counter next;
};

void StopSelf(void* p) {
  auto* s = static_cast<SelfStop*>(p);
  ++s->calls;
  s->timer.StopTimer();
}

void StopAndRestartSelf(void* p) {
  auto* s = static_cast<SelfStop*>(p);
  ++s->calls;
  // This runs on the timer's own thread, so the stop cannot wait for that thread to end.
  s->timer.StopTimer();
  s->next.target = 1;
  s->timer.StartTimer(Count, 1, &s->next);
}

TEST(Timer, HandlerStopsItsOwnTimer) {
  SelfStop s;
  s.timer.StartTimer(StopSelf, 1, &s);
  EXPECT_TRUE(Eventually([&] { return s.timer.isStopped(); }));
  // The thread it left is joined by the next waiting stop.
  s.timer.StopTimer();
  EXPECT_FALSE(s.timer.hasThreadHandle());
  EXPECT_EQ(s.calls, 1);
}

TEST(Timer, HandlerRestartsItsOwnTimerWithAnotherHandler) {
  SelfStop s;
  s.timer.StartTimer(StopAndRestartSelf, 1, &s);
  ASSERT_TRUE(s.next.reached.wait());
  s.timer.StopTimer();
  EXPECT_EQ(s.calls, 1);
}

// Two timers whose handlers wait for each other: A stops B while B's handler
// waits for A's handler to finish.
struct CrossStop {
  Timer a;
  Timer b;
  Signal bInHandler;
  Signal aDone;
  std::atomic<int> aCalls{0};
  std::atomic<int> bCalls{0};
};

void HandlerA(void* p) {
  auto* s = static_cast<CrossStop*>(p);
  // A repeats until the test stops it, but only its first call may run the exchange with B.
  if (++s->aCalls > 1) return;
  s->bInHandler.wait();
  // B's handler is now blocked on aDone, which is set only after this call. A stop that joined B's
  // thread would hold both until the ten-second wait ran out.
  s->b.StopTimer();
  s->aDone.set();
}

void HandlerB(void* p) {
  auto* s = static_cast<CrossStop*>(p);
  ++s->bCalls;
  s->bInHandler.set();
  s->aDone.wait();
}

TEST(Timer, CrossStopBetweenTwoHandlersDoesNotDeadlock) {
  CrossStop s;
  s.b.StartTimer(HandlerB, 1, &s);
  s.a.StartTimer(HandlerA, 1, &s);
  ASSERT_TRUE(s.aDone.wait());
  s.a.StopTimer();
  s.b.StopTimer();  // joins the thread B's handler left behind
  EXPECT_TRUE(s.b.isStopped());
  EXPECT_FALSE(s.b.hasThreadHandle());
  EXPECT_EQ(s.bCalls, 1);
  // A later start runs B again.
  Counter c;
  c.target = 1;
  s.b.StartTimer(Count, 1, &c);
  EXPECT_TRUE(c.reached.wait());
  s.b.StopTimer();  // it repeats: it must not signal `c` once `c` has gone
}

struct Busy {
  std::atomic<bool> inHandler{false};
  Signal entered;
};

void BusyHandler(void* p) {
  auto* b = static_cast<Busy*>(p);
  b->inHandler = true;
  b->entered.set();
  // Keeps the handler busy while the test leaves the timer's scope; a destructor that did not wait
  // would find inHandler still true.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  b->inHandler = false;
}

TEST(Timer, DestroyingARunningTimerWaitsForItsHandler) {
  Busy b;
  {
    Timer timer;
    timer.StartTimer(BusyHandler, 1, &b);
    ASSERT_TRUE(b.entered.wait());
  }
  EXPECT_FALSE(b.inHandler);
}
