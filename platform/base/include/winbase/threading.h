#pragma once
// Threads, handles and critical sections shaped like their Win32 namesakes.
// A thread handle is signalled when the thread's routine has returned; the
// thread object lives until its routine returned and every handle is closed.
#include <pthread.h>

#include "winbase/export.h"
#include "winbase/wintypes.h"

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

typedef DWORD (*LPTHREAD_START_ROUTINE)(void* param);

// Starts `start(param)` on a new thread. `threadId` receives the id that
// GetCurrentThreadId() returns on that thread. Null on failure.
WINBASE_API HANDLE CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE start,
                                void* param, DWORD flags, DWORD* threadId);
// A named mutex stands for one instance per user: the first creator of a
// name holds a lock (flock on a 0600 lock file in $XDG_RUNTIME_DIR, else the
// local application-data folder) until its handle is closed or the process
// ends; any later creator, in this process or another, gets a handle with
// GetLastError() = ERROR_ALREADY_EXISTS. A "Global\" or "Local\" prefix is
// dropped; a name that cannot be one file name fails (ERROR_INVALID_PARAMETER).
// An unnamed mutex is only a handle. Mutex handles cannot be waited on.
WINBASE_API HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);

// Waits for a thread or process handle; `ms` of INFINITE waits without limit. A finite
// wait follows the process clock (virtual in tests that switch it on).
WINBASE_API DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
// FALSE (ERROR_INVALID_HANDLE) for a handle that is not open.
WINBASE_API BOOL CloseHandle(HANDLE handle);

// Re-entrant lock: the owning thread may enter again and leaves as often.
struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};
WINBASE_API void InitializeCriticalSection(CRITICAL_SECTION* cs);
WINBASE_API void DeleteCriticalSection(CRITICAL_SECTION* cs);
WINBASE_API void EnterCriticalSection(CRITICAL_SECTION* cs);
WINBASE_API BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
WINBASE_API void LeaveCriticalSection(CRITICAL_SECTION* cs);

namespace winbase {
// Holds a critical section for one scope.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~CriticalSectionLock() { LeaveCriticalSection(cs_); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};
}  // namespace winbase
