#pragma once
// CPU time of the whole process (all its threads) in milliseconds: the
// windows' text work runs partly on helper threads while the GUI thread
// waits, so the GUI thread's own time would undercount.
#include <time.h>

#include <chrono>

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

// Wall and process CPU time of a step, from its making on.
struct StepTimer {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = ProcessCpuMs();
  double WallMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall)
        .count();
  }
};
