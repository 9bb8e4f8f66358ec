#include "thread_timer.h"

#include "Ostrel.h"
#include "winbase/clock.h"
#include "winbase/process.h"

namespace {

thread_local bool t_onBodyThread = false;

DWORD ThreadEntry(void* param) { return ThreadProc(static_cast<Thread*>(param)); }

}  // namespace

DWORD ThreadProc(Thread* currentThread) {
  t_onBodyThread = true;
  // The starter holds the lock until the handle and the thread id are recorded.
  { winbase::CriticalSectionLock wait(&currentThread->m_lock); }
  currentThread->run();
  {
    winbase::CriticalSectionLock lk(&currentThread->m_lock);
    if (currentThread->m_threadId == GetCurrentThreadId()) {
      currentThread->m_bodyLive = false;
      if (!currentThread->m_stop.load()) {
        // The body ended by itself: nobody will wait for this thread.
        if (currentThread->m_thread != INVALID_HANDLE_VALUE) CloseHandle(currentThread->m_thread);
        currentThread->m_thread = INVALID_HANDLE_VALUE;
        currentThread->m_stop.store(true);
      }
    }
  }
  // From here on the object may be gone; only its address is printed.
  ZephalDebugLog(ZEPHAL_LOG_DEBUG,
                 "OSTREL-TIMER-THREAD:", "ThreadProc(currentThread = %p) End Thread, return 0",
                 static_cast<void*>(currentThread));
  return 0;
}

Thread::Thread() { InitializeCriticalSection(&m_lock); }

Thread::~Thread() {
  stopAndWait();
  DeleteCriticalSection(&m_lock);
}

bool Thread::hasThreadHandle() {
  winbase::CriticalSectionLock lk(&m_lock);
  return m_thread != INVALID_HANDLE_VALUE;
}

bool Thread::onBodyThread() { return t_onBodyThread; }

bool Thread::startThread() {
  m_stop.store(false);
  m_bodyLive = true;
  HANDLE h = CreateThread(nullptr, 0, ThreadEntry, this, 0, &m_threadId);
  if (!h) {
    m_stop.store(true);
    m_bodyLive = false;
    return false;
  }
  m_thread = h;
  return true;
}

void Thread::stopAndWait() {
  HANDLE h;
  bool own;
  {
    winbase::CriticalSectionLock lk(&m_lock);
    m_stop.store(true);
    h = m_thread;
    m_thread = INVALID_HANDLE_VALUE;
    own = m_threadId == GetCurrentThreadId();
  }
  wake();
  if (h == INVALID_HANDLE_VALUE) return;
  if (!own) WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
}

void Thread::wake() {
  {
    std::lock_guard<std::mutex> lk(m_waitMutex);
    ++m_wakes;
  }
  m_wakeCv.notify_all();
}

uint64_t Thread::wakes() {
  std::lock_guard<std::mutex> lk(m_waitMutex);
  return m_wakes;
}

void Thread::waitFor(uint32_t ms, uint64_t seen) {
  std::unique_lock<std::mutex> lk(m_waitMutex);
  winbase::Clock::WaitUntil(m_wakeCv, lk, winbase::Clock::NowMs() + ms,
                            [&] { return m_wakes != seen; });
}

Timer::~Timer() { stopAndWait(); }

void Timer::logState(const char* what) {
  TimerHandler handler;
  uint32_t interval;
  bool repeats;
  {
    winbase::CriticalSectionLock lk(&m_lock);
    handler = m_handler;
    interval = m_interval;
    repeats = m_repeats;
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, "OSTREL-TIMER:",
                 "%s, this = %p, m_handler = %p, m_interval = %d ms, m_repeats = %d", what,
                 static_cast<void*>(this), reinterpret_cast<void*>(handler),
                 static_cast<int>(interval), repeats ? 1 : 0);
}

void Timer::SetRepeats(bool repeats) {
  winbase::CriticalSectionLock lk(&m_lock);
  m_repeats = repeats;
}

void Timer::StartTimer(TimerHandler handler, uint32_t interval, void* userData) {
  {
    winbase::CriticalSectionLock lk(&m_lock);
    m_handler = handler;
    m_interval = interval;
    m_userData = userData;
    ++m_starts;
  }
  wake();  // a loop waiting out its period restarts it
  logState("StartTimer()");
  HANDLE leftover;
  {
    winbase::CriticalSectionLock lk(&m_lock);
    if (!m_handler) return;
    if (m_bodyLive) {
      // The loop still runs (this may be its own handler): it picks the new
      // settings up and restarts its period; no second thread.
      m_stop.store(false);
      return;
    }
    leftover = m_thread;
    m_thread = INVALID_HANDLE_VALUE;
  }
  // A thread left by a stop that did not wait has already left its loop, so
  // joining it cannot wait on a handler.
  if (leftover != INVALID_HANDLE_VALUE) {
    WaitForSingleObject(leftover, INFINITE);
    CloseHandle(leftover);
  }
  winbase::CriticalSectionLock lk(&m_lock);
  if (!m_bodyLive && m_thread == INVALID_HANDLE_VALUE) startThread();
}

void Timer::StopTimer() {
  logState("StopTimer()");
  HANDLE h;
  {
    winbase::CriticalSectionLock lk(&m_lock);
    if (m_thread == INVALID_HANDLE_VALUE && !m_bodyLive) return;
    m_stop.store(true);
    wake();  // a loop waiting out its period sees the stop now
    if (onBodyThread()) return;
    h = m_thread;
    m_thread = INVALID_HANDLE_VALUE;
  }
  if (h != INVALID_HANDLE_VALUE) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
}

void Timer::run() {
  DWORD start = GetTickCount();
  uint64_t seenStarts;
  {
    winbase::CriticalSectionLock lk(&m_lock);
    seenStarts = m_starts;
  }
  for (;;) {
    TimerHandler handler;
    void* userData;
    uint32_t interval;
    // Taken before the state is read: a stop or start after it ends the wait.
    const uint64_t seen = wakes();
    {
      winbase::CriticalSectionLock lk(&m_lock);
      if (m_stop.load()) {
        m_bodyLive = false;
        return;
      }
      if (m_starts != seenStarts) {
        seenStarts = m_starts;
        start = GetTickCount();
      }
      handler = m_handler;
      userData = m_userData;
      interval = m_interval;
    }
    // Unsigned difference: a wrap of the tick count does no harm.
    DWORD elapsed = static_cast<DWORD>(GetTickCount() - start);
    if (elapsed < interval) {
      // Asleep until the period ends, a stop or a new start: nothing polls.
      waitFor(interval - elapsed, seen);
      continue;
    }
    if (handler) handler(userData);
    {
      winbase::CriticalSectionLock lk(&m_lock);
      if (!m_repeats && m_starts == seenStarts) {
        m_bodyLive = false;
        return;
      }
    }
    start = GetTickCount();
  }
}
