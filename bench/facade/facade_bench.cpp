// The facade's conversion of one revolution of nodes into a LaserScan: it runs
// once per revolution on the device loop, so a full 7,200-node revolution must
// stay well under a millisecond and, once the scan's storage is warm, must not
// allocate. Allocations are counted by replacing the global operator new.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "TimeOfFlightFacade.h"
#include "facade/CQuorvel.h"

namespace {
std::atomic<uint64_t> allocations{0};
}

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

void fillRevolution(CQuorvel& lidar, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    node_info& node = lidar.nodeBuffer[i];
    node = node_info{};
    node.syncFlag = i == 0 ? 1 : 2;
    const uint32_t q6 = static_cast<uint32_t>(i * 23040 / count);
    node.angle = static_cast<uint16_t>((q6 << 1) | 1);
    node.distance = static_cast<uint16_t>(500 + (i * 37) % 20000);
    node.intensity = static_cast<uint16_t>((i * 13) % 1024);
    node.scanFrequency = i == 0 ? 100 : 0;
    node.debugIndex = (i % 40 == 0) ? static_cast<uint8_t>(i / 40 % 13) : 255;
    node.debugValue = node.debugIndex == 255 ? 255 : static_cast<uint8_t>(i);
    node.extraByte = 255;
  }
}

void BM_ConvertRevolution(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  CQuorvel lidar;
  bench::setUpTimeOfFlight(lidar, 20);
  lidar.minAngle = 10;
  lidar.maxAngle = 350;
  lidar.ignoreAngles = {40, 45, 200, 210};
  fillRevolution(lidar, count);

  LaserScan scan;
  uint64_t clock = 13'380'000'000'000'000'000ULL;
  auto once = [&] {
    const uint64_t t0 = clock;
    clock += count * lidar.pointTime;
    lidar.convertRevolution(t0, clock, count, scan);
  };
  once();  // warm: the point list and the ignore pairs get their storage

  const uint64_t before = allocations.load();
  for (auto _ : state) {
    once();
    benchmark::DoNotOptimize(scan.points.data());
    benchmark::ClobberMemory();
  }
  state.counters["allocs_per_rev"] = benchmark::Counter(static_cast<double>(allocations.load() - before) /
                                                        static_cast<double>(state.iterations()));
  state.counters["points"] = scan.pointCount;
}
BENCHMARK(BM_ConvertRevolution)->Arg(7200)->Arg(1440)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
