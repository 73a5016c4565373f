// The window's work for one revolution of 7,200 points: the whole processing (gate,
// every filter ticked, zero offset, tracking, intensity window, line vectors,
// statistics, label texts), beside the same without filters and the filter chain
// alone. Target: the whole processing with every filter on within 3 ms.
//
// Also the recording side: one Utility::WriteMessage of a 7,200-point revolution
// into a real file, each call timed on its own. Target: p99 within 10 ms.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "QtBenchmarkMain.h"
#include "ScanFilterSet.h"
#include "ScanProcessor.h"
#include "Utility.h"

namespace {

constexpr int Points = 7200;
constexpr double Pi = 3.14159265358979323846;

// A corridor 2.4 m wide with doorways, seen from 1 m off its axis, with a millimetre or
// two of range noise and a few drop-outs and glare returns.
LaserScan corridorRevolution() {
  LaserScan scan;
  uint32_t seed = 2024;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < Points; ++i) {
    const double a = 2 * Pi * i / Points;
    const double s = std::sin(a), c = std::cos(a);
    double r = 30.0;
    if (s > 1e-6) r = std::min(r, 1.4 / s);
    if (s < -1e-6) r = std::min(r, -1.0 / s);
    if (std::fabs(c) > 1e-6 && std::fmod(std::fabs(r * c), 4.0) < 0.9) r = std::min(r * 1.3, 30.0);
    float range = float(r + double(next() >> 22) / 1e6);
    float intensity = float((next() >> 24) % 200);
    if (next() % 300 == 0) range = 0.f;
    if (next() % 500 == 0) intensity = 255.f;
    scan.points.push_back({float(a), range, intensity});
  }
  scan.pointCount = Points;
  scan.config = {0.f, float(2 * Pi * (Points - 1) / Points), float(2 * Pi / Points), 1.4e-5f, 0.1f, 0.05f,
                 40.f};
  scan.scanFrequency = 10.0;
  scan.sampleRate = 72000;
  scan.intensityBits = 8;
  return scan;
}

ScanContext liveContext() {
  ScanContext context;
  context.lidarType = LidarTypeTOF;
  context.intensityByteSize = 8;
  context.lidarIntensity = true;
  context.sampleRate = 72;
  context.zeroOffset = 1.25;
  context.pointerAngle = 1.0;
  context.meanSetting = true;
  context.showMean = true;
  return context;
}

void tickAll(ScanFilterSet& filters, bool enabled) {
  for (int i = 0; i < filters.size(); ++i) filters.setEnabled(filters.at(i), enabled);
}

void processRevolution(benchmark::State& state, bool withFilters) {
  ScanFilterSet filters;
  tickAll(filters, withFilters);
  ScanProcessor processor(&filters);
  processor.setTrackingLocked(true);
  processor.setTrackedAngle(1.0);
  const LaserScan scan = corridorRevolution();
  const ScanContext context = liveContext();
  for (auto _ : state) {
    const ScanFrame& frame = processor.process(scan, context);
    benchmark::DoNotOptimize(frame.scanPoints.constData());
  }
  state.SetItemsProcessed(state.iterations() * Points);
}

void BM_ProcessRevolution_7200_AllFilters_under_3ms(benchmark::State& state) {
  processRevolution(state, true);
}
void BM_ProcessRevolution_7200_NoFilters(benchmark::State& state) { processRevolution(state, false); }

void BM_FilterChain_7200_AllFilters(benchmark::State& state) {
  ScanFilterSet filters;
  tickAll(filters, true);
  const LaserScan scan = corridorRevolution();
  for (auto _ : state) benchmark::DoNotOptimize(filters.run(scan, LidarTypeTOF, 0).points.data());
  state.SetItemsProcessed(state.iterations() * Points);
}

// Each call timed alone; the counters give the median, the 99th percentile and the
// slowest call in milliseconds.
void BM_WriteMessage_7200_p99_under_10ms(benchmark::State& state) {
  QTemporaryDir dir;
  QFile file(dir.filePath("record.qvbag"));
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  Utility::WriteHeader(DataHeader{}, &file);
  LaserScan scan = corridorRevolution();
  std::vector<double> ms;
  for (auto _ : state) {
    ++scan.stamp;
    const auto start = std::chrono::steady_clock::now();
    const bool written = Utility::WriteMessage(scan, &file);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(written);
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&ms](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = ms.back();
  state.counters["file_MiB"] = double(file.size()) / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK(BM_ProcessRevolution_7200_AllFilters_under_3ms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessRevolution_7200_NoFilters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilterChain_7200_AllFilters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteMessage_7200_p99_under_10ms)->Iterations(3000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // The filters keep their flags in the settings file: a private one.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  return runQtBenchmarks(argc, argv);
}
