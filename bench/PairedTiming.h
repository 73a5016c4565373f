// Times a path and its baseline in turns inside one benchmark, so both meet the same
// machine load, and reports them side by side: the benchmark's own time is the path's
// (manual time), the counters give both medians in milliseconds, their ratio and the
// ratio aimed at. Register such a benchmark with ->UseManualTime().
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

template <class Work>
double secondsOf(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

template <class Ours, class Baseline>
void timeBesideBaseline(benchmark::State& state, Ours&& ours, Baseline&& baseline, double targetRatio) {
  std::vector<double> oursTimes, baselineTimes;
  for (auto _ : state) {
    baselineTimes.push_back(secondsOf(baseline));
    const double t = secondsOf(ours);
    oursTimes.push_back(t);
    state.SetIterationTime(t);
  }
  const double oursMedian = median(oursTimes), baselineMedian = median(baselineTimes);
  state.counters["ours_ms"] = 1e3 * oursMedian;
  state.counters["baseline_ms"] = 1e3 * baselineMedian;
  state.counters["ratio"] = baselineMedian > 0 ? oursMedian / baselineMedian : 0.0;
  state.counters["target_ratio"] = targetRatio;
}

}  // namespace bench
