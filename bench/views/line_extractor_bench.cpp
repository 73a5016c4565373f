// Cost of extracting the segments of one full revolution of 7,200 points: a
// room with boxes in it, 4 mm range noise. Target: extractLines within 2 ms.
#include <benchmark/benchmark.h>

#include <cmath>

#include "LineExtractor.h"
#include "RoomScan.h"

namespace {

constexpr int kPoints = 7200;
constexpr double kPi = 3.14159265358979323846;

const RoomScan& revolution() {
  static const RoomScan scan = [] {
    std::vector<Wall> walls = polygon({{-6.0, -4.0}, {7.0, -4.0}, {7.0, 5.0}, {-6.0, 5.0}});
    for (const auto& box : {std::make_pair(2.0, 1.0), std::make_pair(-3.0, 2.5), std::make_pair(4.0, -2.5)}) {
      for (const Wall& w : polygon({{box.first - 0.4, box.second - 0.3},
                                    {box.first + 0.4, box.second - 0.3},
                                    {box.first + 0.4, box.second + 0.3},
                                    {box.first - 0.4, box.second + 0.3}})) {
        walls.push_back(w);
      }
    }
    return scanRoom(walls, 0.0, 2.0 * kPi / kPoints, kPoints, 0.004);
  }();
  return scan;
}

void BM_ExtractLines(benchmark::State& state) {
  const RoomScan& scan = revolution();
  LineExtractor extractor;
  extractor.setScanData(scan.bearings, scan.indices, scan.points);
  std::vector<LineSegment> segments;
  for (auto _ : state) {
    extractor.extractLines(segments);
    benchmark::DoNotOptimize(segments.data());
  }
  state.counters["points"] = static_cast<double>(scan.size());
  state.counters["segments"] = static_cast<double>(segments.size());
}
BENCHMARK(BM_ExtractLines)->Unit(benchmark::kMicrosecond);

// With the copy of the scan that the window makes for every extraction.
void BM_SetScanDataAndExtract(benchmark::State& state) {
  const RoomScan& scan = revolution();
  LineExtractor extractor;
  std::vector<LineSegment> segments;
  for (auto _ : state) {
    extractor.setScanData(scan.bearings, scan.indices, scan.points);
    extractor.extractLines(segments);
    benchmark::DoNotOptimize(segments.data());
  }
}
BENCHMARK(BM_SetScanDataAndExtract)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
