/*
 * Answers the Win32 processor-time, system-time and processor-count calls from their POSIX and
 * Linux counterparts. Times go out as FILETIME, a 64-bit count of 100 ns units split into two
 * halves by Store.
 */
#include "winbase/cputime.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {
// Pseudo handle value, like the platform's (HANDLE)-1.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

void Store(LPFILETIME out, ULONGLONG v) {
  if (!out) return;
  out->dwLowDateTime = static_cast<DWORD>(v);
  out->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

ULONGLONG TimevalTo100ns(const timeval& tv) {
  // 1 s and 500000 us give 10000000 + 5000000 = 15000000 units.
  return ULONGLONG(tv.tv_sec) * 10000000ull + ULONGLONG(tv.tv_usec) * 10ull;
}
}  // namespace

HANDLE GetCurrentProcess() { return kCurrentProcess; }

BOOL GetProcessTimes(HANDLE process, LPFILETIME creation, LPFILETIME exitTime, LPFILETIME kernel,
                     LPFILETIME user) {
  // Only the pseudo handle from GetCurrentProcess is accepted.
  if (process != kCurrentProcess) return FALSE;
  rusage ru;
  if (getrusage(RUSAGE_SELF, &ru) != 0) return FALSE;
  // Creation and exit times are not looked up; both are reported as 0.
  Store(creation, 0);
  Store(exitTime, 0);
  Store(kernel, TimevalTo100ns(ru.ru_stime));
  Store(user, TimevalTo100ns(ru.ru_utime));
  return TRUE;
}

void GetSystemTimeAsFileTime(LPFILETIME out) {
  // Seconds between 1601-01-01 and 1970-01-01.
  constexpr ULONGLONG kEpochDelta = 11644473600ull;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  Store(out, (ULONGLONG(ts.tv_sec) + kEpochDelta) * 10000000ull + ULONGLONG(ts.tv_nsec) / 100);
}

DWORD GetActiveProcessorCount(WORD /*group*/) {
  cpu_set_t set;
  // Counts the processors this thread may run on, which can be fewer than those online. The online
  // count is the fallback, and the result is at least 1.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<DWORD>(n);
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<DWORD>(n) : 1;
}
