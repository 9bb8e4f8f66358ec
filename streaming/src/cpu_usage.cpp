/*
 * Turns two readings of the process's CPU counters and the wall clock into a percentage of all
 * processors. The sampler keeps the last reading, so each result covers the span between two
 * calls.
 */
#include "cpu_usage.h"

#include <algorithm>

#include "winbase/cputime.h"

namespace saldenna {

CpuTimes CpuUsageSampler::ReadTimes() {
  CpuTimes t;
  FILETIME now, creation, exitTime, kernel, user;
  GetSystemTimeAsFileTime(&now);
  t.wall = winbase::FileTimeToU64(now);
  if (GetProcessTimes(GetCurrentProcess(), &creation, &exitTime, &kernel, &user)) {
    t.kernel = winbase::FileTimeToU64(kernel);
    t.user = winbase::FileTimeToU64(user);
  }
  return t;
}

CpuUsageSampler::CpuUsageSampler() : CpuUsageSampler(ReadTimes(), GetActiveProcessorCount(0)) {}

// A reported count of zero becomes 1, as Sample() divides by it.
CpuUsageSampler::CpuUsageSampler(const CpuTimes& first, unsigned processors)
    : last_(first), processors_(processors == 0 ? 1 : processors) {}

double CpuUsageSampler::Sample(const CpuTimes& now) {
  CpuTimes before = last_;
  // Stored before the early return, so after a clock step back the next call measures from the new
  // time.
  last_ = now;
  if (now.wall <= before.wall) return 0.0;
  // CPU counters never run backwards; a smaller reading counts as none used.
  double used = 0.0;
  if (now.kernel > before.kernel) used += static_cast<double>(now.kernel - before.kernel);
  if (now.user > before.user) used += static_cast<double>(now.user - before.user);
  // With 10,000,000 units of wall time, 20,000,000 used and 4 processors this gives 50 percent.
  double percent = used / static_cast<double>(now.wall - before.wall) / processors_ * 100.0;
  return std::clamp(percent, 0.0, 100.0);
}

double CpuUsageSampler::SampleNow() { return Sample(ReadTimes()); }

}  // namespace saldenna
