#pragma once
// Knobs of the tool functions for tests: a pinned wall clock, a shorter stall
// limit for downloads and smaller caps for archives. The program never calls
// them.
#include <cstdint>
#include <ctime>

namespace tools_testing {

// Pins the wall-clock seconds the tool functions read (ids, message times,
// recording names); 0 returns to the real clock.
void PinNow(time_t seconds);

// Seconds without a received byte after which a download fails (30 by default).
void SetDownloadStallSeconds(long seconds);

// Lets the next SetDpiAwareness load its modules again (once per process
// otherwise), so a test can hide one first.
void ForgetDpiModules();

struct UnzipLimits {
  uint64_t maxEntries;
  uint64_t maxEntryBytes;
  uint64_t maxTotalBytes;
};
UnzipLimits GetUnzipLimits();
void SetUnzipLimits(const UnzipLimits& limits);

}  // namespace tools_testing
