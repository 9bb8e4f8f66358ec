#pragma once
// CPU time of the whole process (all its threads) in milliseconds: the
// windows' text work runs partly on helper threads while the GUI thread
// waits, so the GUI thread's own time would undercount.
#include <time.h>

inline double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CPU time of the calling thread alone, in milliseconds: what a client's own
// work costs beside a server that runs in the same process.
inline double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
