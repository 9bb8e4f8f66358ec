#include "winbase/threading.h"

#include <gtest/gtest.h>

#include <atomic>

#include "winbase/process.h"

namespace {
std::atomic<DWORD> g_ranOn{0};
DWORD Body(void* p) {
  g_ranOn = GetCurrentThreadId();
  static_cast<std::atomic<int>*>(p)->fetch_add(1);
  return 0;
}
}  // namespace

TEST(Threading, HandleIsSignalledWhenTheRoutineReturnsAndClosesOnce) {
  std::atomic<int> runs{0};
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, Body, &runs, 0, &id);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(g_ranOn, id);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_FAILED);
}

TEST(Threading, CriticalSectionIsReentrant) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}
