// The scan thread hands each revolution to the caller through an auto-reset
// event; this measures one hand-over round trip between two threads.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "QuorvelUtils.h"
#include "platform/Event.h"

static void BM_EventHandOver(benchmark::State& state) {
  quorvel::Event request;
  quorvel::Event answer;
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    while (true) {
      request.wait();
      if (stop) break;
      answer.set();
    }
  });
  for (auto _ : state) {
    request.set();
    answer.wait();
  }
  stop = true;
  request.set();
  peer.join();
}
BENCHMARK(BM_EventHandOver);

static void BM_FormatString(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatString("[QUORVEL INFO] Lidar frequency %.2f Hz, %d points", 10.25, 720));
  }
}
BENCHMARK(BM_FormatString);

BENCHMARK_MAIN();
