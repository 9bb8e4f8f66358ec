#pragma once
// Synchronisation objects of the framework.
#include <mutex>

#include "afx.h"

// Re-entrant on the owning thread, as the platform's critical sections are:
// a thread that holds it may lock it again and must unlock as often.
class CCriticalSection {
 public:
  CCriticalSection() = default;
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;
  BOOL Lock() { return m_.lock(), TRUE; }
  BOOL Lock(DWORD) { return Lock(); }
  BOOL Unlock() { return m_.unlock(), TRUE; }
  BOOL TryLock() { return m_.try_lock() ? TRUE : FALSE; }

 private:
  std::recursive_mutex m_;
};

class CSingleLock {
 public:
  explicit CSingleLock(CCriticalSection* cs, BOOL lockNow = FALSE) : cs_(cs) {
    if (lockNow) Lock();
  }
  ~CSingleLock() { Unlock(); }
  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;
  BOOL Lock(DWORD = 0xFFFFFFFF) {
    if (!cs_ || held_) return FALSE;
    cs_->Lock();
    return held_ = true, TRUE;
  }
  BOOL Unlock() {
    if (!cs_ || !held_) return FALSE;
    cs_->Unlock();
    return held_ = false, TRUE;
  }
  BOOL IsLocked() const { return held_; }

 private:
  CCriticalSection* cs_;
  bool held_ = false;
};
