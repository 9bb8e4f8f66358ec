#pragma once
// Periodic work without window timers: a Thread owns one system thread and its
// stop flag; a Timer calls a handler every n milliseconds on that thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "winbase/threading.h"
#include "winbase/wintypes.h"

class Thread;
DWORD ThreadProc(Thread* currentThread);

class Thread {
 public:
  Thread();
  // Stops the body and waits for its thread (unless called on that thread).
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  virtual void run() = 0;

  bool isStopped() const { return m_stop.load(); }
  bool hasThreadHandle();
  // True on a thread that runs the body of any Thread (a timer handler, say).
  static bool onBodyThread();

 protected:
  // Starts a new system thread running the body; the caller holds m_lock.
  bool startThread();
  // Sets the stop flag and waits for the thread to end, except on the body's own
  // thread, where it only lets go of the handle.
  void stopAndWait();
  // Wakes the body out of waitFor (a stop, a new start); the count of wakes.
  void wake();
  uint64_t wakes();
  // Waits `ms` on the process clock, or less when woken after `seen` wakes.
  void waitFor(uint32_t ms, uint64_t seen);

  friend DWORD ThreadProc(Thread* currentThread);

  // True means not running.
  std::atomic<bool> m_stop{true};
  HANDLE m_thread = INVALID_HANDLE_VALUE;
  // Guards the handle and the two fields below; never held while waiting for
  // the thread or while a handler runs.
  CRITICAL_SECTION m_lock;
  DWORD m_threadId = 0;
  // The body may still call user code. Once cleared the thread only finishes
  // its bookkeeping, so waiting for it cannot deadlock.
  bool m_bodyLive = false;
  // The body's waits: it sleeps until its time comes or it is woken.
  std::mutex m_waitMutex;
  std::condition_variable_any m_wakeCv;
  uint64_t m_wakes = 0;  // guarded by m_waitMutex
};

typedef void (*TimerHandler)(void* userData);

class Timer : public Thread {
 public:
  Timer() = default;
  ~Timer() override;

  // Calls handler(userData) every `interval` ms (once when not repeating). A
  // null handler starts nothing. Called while the timer's thread still runs
  // its loop (from its own handler, say) it re-arms that loop in place.
  void StartTimer(TimerHandler handler, uint32_t interval, void* userData);
  // Ends the timer. From a plain thread it waits until the handler is not
  // running and never will again. From any timer's thread (inside a handler)
  // it only sets the stop flag: the handler it would wait for may itself be
  // waiting for the caller. A later start or the destructor joins the thread.
  void StopTimer();
  // The repeat flag is kept across starts.
  void SetRepeats(bool repeats);

  void run() override;

 private:
  void logState(const char* what);

  TimerHandler m_handler = nullptr;
  uint32_t m_interval = 0xFFFFFFFFu;
  bool m_repeats = true;
  void* m_userData = nullptr;
  // Counts starts, so the loop sees a re-arm made while a handler ran.
  uint64_t m_starts = 0;
};
