#pragma once
// Kernel objects behind handles: threads, processes, named mutexes. A handle
// is a number from one table; each open handle holds one reference to its
// object, and whoever else needs the object (a running thread, a waiter)
// holds its own.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "winbase/wintypes.h"

namespace winbase_detail {

class KernelObject {
 public:
  virtual ~KernelObject() = default;

  void AddRef() { refs_.fetch_add(1); }
  void Release() {
    if (refs_.fetch_sub(1) == 1) delete this;
  }

  // Objects that can be waited on become signalled once, for good.
  virtual bool Waitable() const { return false; }
  void Signal();
  // True when signalled within `ms` (INFINITE: without limit); a finite wait
  // follows the process clock.
  bool WaitSignalled(DWORD ms);

 private:
  std::atomic<int> refs_{1};
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool signalled_ = false;
};

// Opens a handle that takes over the caller's reference to `object`.
HANDLE OpenHandle(KernelObject* object);
// The object of an open handle with a reference for the caller, or null.
KernelObject* ReferenceHandle(HANDLE handle);

// The object of an open handle if it is a T, with a reference; null otherwise.
template <class T>
T* ReferenceHandleAs(HANDLE handle) {
  KernelObject* object = ReferenceHandle(handle);
  T* typed = dynamic_cast<T*>(object);
  if (!typed && object) object->Release();
  return typed;
}

}  // namespace winbase_detail
