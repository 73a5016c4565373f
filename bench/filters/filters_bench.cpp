// Each scan filter on one 7,200-point revolution of a noisy room.
// Targets: under 1 ms per point filter, under 5 ms for the jitter filter, and the
// whole road of a revolution through the SDK (the facade's conversion of 7,200
// nodes, then all five filters one after another, as the window runs them)
// within 1 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "TimeOfFlightFacade.h"
#include "facade/CQuorvel.h"
#include "filters/LaserFuse.h"
#include "filters/NoiseFilter.h"
#include "filters/PingPangFilter.h"
#include "filters/SunGlassFilter.h"

namespace {

constexpr int Points = 7200;
constexpr double Pi = 3.14159265358979323846;

// A 6 m x 4 m room seen from off its centre, with a pillar, 1 cm of range
// noise, a few missing returns and a few error codes.
LaserScan roomRevolution() {
  std::mt19937 engine(42);
  std::uniform_real_distribution<double> noise(-0.005, 0.005);
  std::uniform_int_distribution<int> chance(0, 199);
  LaserScan scan;
  scan.config.min_angle = 0.f;
  scan.config.max_angle = static_cast<float>(2 * Pi * (Points - 1) / Points);
  scan.config.angle_increment = static_cast<float>(2 * Pi / Points);
  scan.config.min_range = 0.05f;
  scan.config.max_range = 40.f;
  scan.scanFrequency = 10.0;
  scan.intensityBits = 8;
  const double ox = -1.0, oy = 0.5;  // lidar position in the room
  for (int i = 0; i < Points; ++i) {
    const double a = 2 * Pi * i / Points;
    const double c = std::cos(a), s = std::sin(a);
    double r = 1e9;
    if (c > 1e-9) r = std::min(r, (3.0 - ox) / c);
    if (c < -1e-9) r = std::min(r, (-3.0 - ox) / c);
    if (s > 1e-9) r = std::min(r, (2.0 - oy) / s);
    if (s < -1e-9) r = std::min(r, (-2.0 - oy) / s);
    if (a > 0.3 && a < 0.4) r = std::min(r, 1.5);  // a pillar
    float range = static_cast<float>(r + noise(engine));
    const int roll = chance(engine);
    if (roll == 0) range = 0.f;
    if (roll == 1) range = 16.1f;
    scan.points.push_back({static_cast<float>(a), range, static_cast<float>(roll)});
  }
  scan.pointCount = Points;
  return scan;
}

void runFilter(benchmark::State& state, FilterInterface& filter, int lidarType) {
  const LaserScan in = roomRevolution();
  LaserScan out;
  for (auto _ : state) {
    filter.filter(in, lidarType, 0, out);
    benchmark::DoNotOptimize(out.points.data());
  }
  state.SetItemsProcessed(state.iterations() * Points);
}

void BM_NoiseFilter_7200_under_1ms(benchmark::State& state) {
  NoiseFilter filter;
  runFilter(state, filter, LidarTypeTOF);
}

void BM_TailFilter_7200_under_1ms(benchmark::State& state) {
  NoiseFilter filter;
  filter.setStrategy(1);
  runFilter(state, filter, LidarTypeTOF);
}

void BM_SunGlassFilter_7200_under_1ms(benchmark::State& state) {
  SunGlassFilter filter;
  runFilter(state, filter, LidarTypeTOF);
}

void BM_PingPangFilter_7200_under_1ms(benchmark::State& state) {
  PingPangFilter filter;
  runFilter(state, filter, LidarTypeTOF);
}

void BM_JitterFilter_7200_under_5ms(benchmark::State& state) {
  LaserFuse filter;
  runFilter(state, filter, static_cast<int>(state.range(0)));
}

// The room as a lidar sends it: angles on the encoder's 1/64 degree grid,
// millimetre distances, raw intensities.
void fillNodes(CQuorvel& lidar, const LaserScan& room) {
  for (size_t i = 0; i < room.points.size(); ++i) {
    const LaserPoint& p = room.points[i];
    node_info& node = lidar.nodeBuffer[i];
    node = node_info{};
    node.syncFlag = i == 0 ? 1 : 2;
    const uint32_t q6 = static_cast<uint32_t>(std::lround(p.angle * 180.0 / Pi * 64.0)) % 23040;
    node.angle = static_cast<uint16_t>((q6 << 1) | 1);
    node.distance = static_cast<uint16_t>(std::lround(std::min(p.range, 60.f) * 1000.0));
    node.intensity = static_cast<uint16_t>(p.intensity) << 8;
    node.scanFrequency = i == 0 ? 100 : 0;
    node.debugIndex = 255;
    node.debugValue = 255;
    node.extraByte = 255;
  }
}

void BM_ConversionAndAllFilters_7200_under_1ms(benchmark::State& state) {
  CQuorvel lidar;
  bench::setUpTimeOfFlight(lidar, 72);
  lidar.minRange = 0.05f;
  lidar.maxRange = 40.f;
  fillNodes(lidar, roomRevolution());
  NoiseFilter noise;
  NoiseFilter tail;
  tail.setStrategy(1);
  SunGlassFilter glare;
  PingPangFilter errorCodes;
  LaserFuse jitter;
  FilterInterface* chain[] = {&noise, &tail, &glare, &errorCodes, &jitter};
  LaserScan scans[2];
  uint64_t clock = 13'380'000'000'000'000'000ULL;
  for (auto _ : state) {
    const uint64_t t0 = clock;
    clock += Points * lidar.pointTime;
    lidar.convertRevolution(t0, clock, Points, scans[0]);
    int from = 0;
    for (FilterInterface* filter : chain) {
      filter->filter(scans[from], LidarTypeTOF, 0, scans[1 - from]);
      from = 1 - from;
    }
    benchmark::DoNotOptimize(scans[from].points.data());
  }
  state.counters["points"] = scans[0].pointCount;
  state.SetItemsProcessed(state.iterations() * Points);
}

}  // namespace

BENCHMARK(BM_ConversionAndAllFilters_7200_under_1ms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoiseFilter_7200_under_1ms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TailFilter_7200_under_1ms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SunGlassFilter_7200_under_1ms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PingPangFilter_7200_under_1ms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JitterFilter_7200_under_5ms)
    ->Arg(LidarTypeTOF)
    ->Arg(LidarTypeTriangle)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
