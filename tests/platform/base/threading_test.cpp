/*
 * Checks threads, critical sections and local time behind the Windows calls. Body runs on the new
 * thread and leaves its thread id in g_ranOn and a count through its parameter; the test reads
 * both only after waiting on the handle.
 */
#include "winbase/threading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>

#include "winbase/clock.h"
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
  // A thread's handle stays signalled after a wait, so a second wait succeeds even with no time to
  // spare.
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
  // Each successful enter needs its own leave, hence two.
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}

TEST(LocalTime, FollowsTheVirtualClock) {
  auto ms = [](const SYSTEMTIME& st) {
    struct tm t = {};
    t.tm_year = st.wYear - 1900;
    t.tm_mon = st.wMonth - 1;
    t.tm_mday = st.wDay;
    t.tm_hour = st.wHour;
    t.tm_min = st.wMinute;
    t.tm_sec = st.wSecond;
    // Lets mktime work out whether daylight saving applies.
    t.tm_isdst = -1;
    return int64_t(mktime(&t)) * 1000 + st.wMilliseconds;
  };
  winbase::Clock::UseVirtual(true);
  SYSTEMTIME a, b, c;
  GetLocalTime(&a);
  GetLocalTime(&b);
  // One minute, one second and one millisecond, so several fields must move together.
  winbase::Clock::Advance(61001);
  GetLocalTime(&c);
  winbase::Clock::UseVirtual(false);
  EXPECT_EQ(ms(b), ms(a));  // the virtual clock stands still between advances
  EXPECT_EQ(ms(c) - ms(a), 61001);
}
