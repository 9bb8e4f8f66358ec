#include "winbase/threading.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "winbase/clock.h"
#include "winbase/process.h"

namespace {

// One started thread. Owned jointly by the running thread and every open
// handle; the last of them frees it.
struct ThreadObject {
  std::mutex mutex;
  std::condition_variable_any done;
  bool finished = false;
  std::atomic<int> refs{2};
};

std::mutex& HandlesMutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<void*>& OpenHandles() {
  static std::unordered_set<void*> handles;
  return handles;
}

void Release(ThreadObject* t) {
  if (t->refs.fetch_sub(1) == 1) delete t;
}

// A reference for the length of a wait, so a handle closed meanwhile does not
// free the object under the waiter.
ThreadObject* Acquire(HANDLE h) {
  std::lock_guard<std::mutex> lk(HandlesMutex());
  if (OpenHandles().count(h) == 0) return nullptr;
  auto* obj = static_cast<ThreadObject*>(h);
  obj->refs.fetch_add(1);
  return obj;
}

}  // namespace

HANDLE CreateThread(void* /*security*/, size_t /*stackSize*/, LPTHREAD_START_ROUTINE start,
                    void* param, DWORD /*flags*/, DWORD* threadId) {
  if (!start) return nullptr;
  auto* obj = new ThreadObject;
  std::mutex idMutex;
  std::condition_variable idReady;
  DWORD id = 0;
  {
    std::lock_guard<std::mutex> lk(HandlesMutex());
    OpenHandles().insert(obj);
  }
  try {
    std::thread([obj, start, param, &idMutex, &idReady, &id] {
      {
        // Notified under the lock: the creator's locals live until it re-takes it.
        std::lock_guard<std::mutex> lk(idMutex);
        id = GetCurrentThreadId();
        idReady.notify_one();
      }
      start(param);
      {
        std::lock_guard<std::mutex> lk(obj->mutex);
        obj->finished = true;
      }
      obj->done.notify_all();
      Release(obj);
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lk(HandlesMutex());
    OpenHandles().erase(obj);
    delete obj;
    return nullptr;
  }
  // The id is reported before the call returns, as callers compare it at once.
  std::unique_lock<std::mutex> lk(idMutex);
  idReady.wait(lk, [&] { return id != 0; });
  if (threadId) *threadId = id;
  return obj;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD ms) {
  ThreadObject* obj = Acquire(handle);
  if (!obj) return WAIT_FAILED;
  bool finished;
  {
    std::unique_lock<std::mutex> lk(obj->mutex);
    if (ms == INFINITE) {
      obj->done.wait(lk, [&] { return obj->finished; });
      finished = true;
    } else {
      uint64_t deadline = winbase::Clock::NowMs() + ms;
      finished = winbase::Clock::WaitUntil(obj->done, lk, deadline, [&] { return obj->finished; });
    }
  }
  Release(obj);
  return finished ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE handle) {
  {
    std::lock_guard<std::mutex> lk(HandlesMutex());
    if (OpenHandles().erase(handle) == 0) return FALSE;
  }
  Release(static_cast<ThreadObject*>(handle));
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
