// Decoding throughput of network scan datagrams. Target: one million points a
// second or more (a network lidar sends a few tens of thousands).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "driver/NetworkPacketDecoder.h"

namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// A datagram of `points` points spread from 0 to 90 degrees.
std::vector<uint8_t> datagram(uint16_t points, bool angleSteps) {
  std::vector<uint8_t> d = {
      0xFF, 0xEE, 0x21, 0x30, 0, 0, 0x12, 0x34, static_cast<uint8_t>(angleSteps ? 0x11 : 0x10), 0};
  put16(d, 0);
  put16(d, points);
  put16(d, 9000);
  for (uint16_t i = 0; i < points; ++i) {
    if (angleSteps) {
      d.push_back(static_cast<uint8_t>(i));
      d.push_back(25);
    } else {
      put16(d, static_cast<uint16_t>(i * 3));
    }
    put16(d, static_cast<uint16_t>(1000 + i));
  }
  return d;
}

void decodeDatagrams(benchmark::State& state) {
  const auto points = static_cast<uint16_t>(state.range(0));
  const std::vector<uint8_t> bytes = datagram(points, state.range(1) != 0);
  std::vector<node_info> nodes(quorvel::NetworkPacketDecoder::MaxPoints);
  for (auto _ : state) {
    int32_t n = quorvel::NetworkPacketDecoder::decode(bytes.data(), bytes.size(), nodes.data(), nodes.size());
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(nodes.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * points);
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * points, benchmark::Counter::kIsRate);
}

void rejectDatagrams(benchmark::State& state) {
  std::vector<uint8_t> bytes = datagram(360, false);
  bytes.resize(bytes.size() - 1);  // one byte short of the last point
  std::vector<node_info> nodes(quorvel::NetworkPacketDecoder::MaxPoints);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        quorvel::NetworkPacketDecoder::decode(bytes.data(), bytes.size(), nodes.data(), nodes.size()));
  }
}

}  // namespace

BENCHMARK(decodeDatagrams)->Args({90, 0})->Args({360, 0})->Args({508, 0})->Args({360, 1});
BENCHMARK(rejectDatagrams);

BENCHMARK_MAIN();
