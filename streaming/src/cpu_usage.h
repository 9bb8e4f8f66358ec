#pragma once
// CPU usage of the process between two samples, for the host's status bar.
#include <cstdint>

namespace saldenna {

struct CpuTimes {
  uint64_t wall = 0;    // wall clock, 100-nanosecond units
  uint64_t kernel = 0;  // process kernel time, 100-nanosecond units
  uint64_t user = 0;    // process user time, 100-nanosecond units
};

class CpuUsageSampler {
 public:
  CpuUsageSampler();  // takes the first sample now
  CpuUsageSampler(const CpuTimes& first, unsigned processors);
  // Percent of all processors used since the previous sample, 0 to 100. With
  // no wall time passed (or the clock stepped back) it is 0; the sample is
  // still taken.
  double Sample(const CpuTimes& now);
  double SampleNow();

  static CpuTimes ReadTimes();

 private:
  CpuTimes last_;
  unsigned processors_;
};

}  // namespace saldenna
