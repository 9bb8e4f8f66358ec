#include "winbase/threading.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "crash_internal.h"
#include "handles.h"
#include "winbase/clock.h"
#include "winbase/error.h"
#include "winbase/process.h"

namespace winbase_detail {
namespace {

struct HandleTable {
  std::mutex mutex;
  // Handle values are multiples of four above the small numbers callers
  // might take for null or a pseudo handle.
  uintptr_t next = 0x1000;
  std::unordered_map<HANDLE, KernelObject*> objects;
};

HandleTable& Handles() {
  // Never destroyed: handles may be closed from static destructors.
  static HandleTable* table = new HandleTable;
  return *table;
}

// A started thread: signalled when its routine has returned.
class ThreadObject : public KernelObject {
 public:
  bool Waitable() const override { return true; }
};

}  // namespace

void KernelObject::Signal() {
  {
    std::lock_guard<std::mutex> lk(mutex_);
    signalled_ = true;
  }
  cv_.notify_all();
}

bool KernelObject::WaitSignalled(DWORD ms) {
  std::unique_lock<std::mutex> lk(mutex_);
  if (ms == INFINITE) {
    cv_.wait(lk, [&] { return signalled_; });
    return true;
  }
  uint64_t deadline = winbase::Clock::NowMs() + ms;
  return winbase::Clock::WaitUntil(cv_, lk, deadline, [&] { return signalled_; });
}

HANDLE OpenHandle(KernelObject* object) {
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> lk(t.mutex);
  HANDLE h = reinterpret_cast<HANDLE>(t.next);
  t.next += 4;
  t.objects[h] = object;
  return h;
}

KernelObject* ReferenceHandle(HANDLE handle) {
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> lk(t.mutex);
  auto it = t.objects.find(handle);
  if (it == t.objects.end()) return nullptr;
  it->second->AddRef();
  return it->second;
}

}  // namespace winbase_detail

using winbase_detail::KernelObject;

HANDLE CreateThread(void* /*security*/, size_t /*stackSize*/, LPTHREAD_START_ROUTINE start,
                    void* param, DWORD /*flags*/, DWORD* threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* obj = new winbase_detail::ThreadObject;
  obj->AddRef();  // the running thread's reference
  // Only a caller that asks for the id waits until the thread has started:
  // the others go on at once (the thread may not run for a while on a busy
  // machine).
  struct IdSlot {
    std::mutex mutex;
    std::condition_variable ready;
    DWORD id = 0;
  };
  auto slot = threadId ? std::make_shared<IdSlot>() : nullptr;
  try {
    std::thread([obj, start, param, slot] {
      if (slot) {
        std::lock_guard<std::mutex> lk(slot->mutex);
        slot->id = GetCurrentThreadId();
        slot->ready.notify_one();
      }
      {
        winbase_detail::ThreadAltStack altStack;  // so a crash here is reported too
        start(param);
      }
      obj->Signal();
      obj->Release();
    }).detach();
  } catch (const std::system_error&) {
    delete obj;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The id is reported before the call returns, as callers compare it at once.
  if (slot) {
    std::unique_lock<std::mutex> lk(slot->mutex);
    slot->ready.wait(lk, [&] { return slot->id != 0; });
    *threadId = slot->id;
  }
  return winbase_detail::OpenHandle(obj);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD ms) {
  KernelObject* obj = winbase_detail::ReferenceHandle(handle);
  if (!obj || !obj->Waitable()) {
    if (obj) obj->Release();
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  bool signalled = obj->WaitSignalled(ms);
  obj->Release();
  return signalled ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE handle) {
  KernelObject* obj = nullptr;
  {
    auto& t = winbase_detail::Handles();
    std::lock_guard<std::mutex> lk(t.mutex);
    auto it = t.objects.find(handle);
    if (it != t.objects.end()) {
      obj = it->second;
      t.objects.erase(it);
    }
  }
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  obj->Release();
  return TRUE;
}

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

void DeleteCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_destroy(&cs->mutex); }

void EnterCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_lock(&cs->mutex); }

BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
  return pthread_mutex_trylock(&cs->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_unlock(&cs->mutex); }
