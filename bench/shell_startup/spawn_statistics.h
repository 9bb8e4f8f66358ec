#pragma once
// The benchmarks that spawn the program time one run a repetition (manual
// time, in milliseconds): ten runs, with their mean, median, spread, least
// and most.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

inline void OneSpawnPerRepetition(benchmark::internal::Benchmark* b) {
  b->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(10)
      ->ComputeStatistics(
          "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ComputeStatistics("max", [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
      });
}
