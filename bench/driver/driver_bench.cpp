// How fast the scan stream parser turns bytes into nodes, and how much of a core
// the serial driver's scan thread takes at the highest sample rate, without and
// with intensities. Target: the scan thread within 1 % of a core; beside it, the
// share the parser alone would take to decode a line running at its full rate.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "driver/QuorvelDriver.h"
#include "driver/ScanStreamParser.h"
#include "sim/ScanPacketEncoder.h"
#include "sim/SerialLidarSimulator.h"

namespace {
std::atomic<uint64_t> allocations{0};
}

void* operator new(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// About a megabyte of revolutions of 40-sample packets.
sim::Bytes revolutions(int sampleSize) {
  sim::Bytes stream;
  while (stream.size() < (1u << 20)) {
    sim::ScanPacket ring;
    ring.ct = sim::ringStartCt(100);
    ring.sampleSize = sampleSize;
    ring.samples.resize(1, sim::Sample{1000, 20});
    sim::Bytes bytes = sim::encodePacket(ring);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    for (uint32_t p = 0; p < 12; ++p) {
      sim::ScanPacket packet;
      packet.ct = sim::debugCt(static_cast<uint8_t>(p));
      packet.sampleSize = sampleSize;
      packet.fsa = sim::angleWord(64 + p * 40 * 48);
      packet.lsa = sim::angleWord(64 + p * 40 * 48 + 39 * 48);
      for (uint16_t k = 0; k < 40; ++k)
        packet.samples.push_back(sim::Sample{static_cast<uint16_t>(800 + 4 * k), k});
      bytes = sim::encodePacket(packet);
      stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
  }
  return stream;
}

// Nanoseconds the parser takes per byte of a stream of this sample size.
double parserNsPerByte(int sampleSize) {
  const sim::Bytes stream = revolutions(sampleSize);
  quorvel::ScanStreamParser parser;
  parser.setSampleSize(sampleSize);
  parser.setLidarType(sampleSize == 3 ? LidarTypeTriangle : LidarTypeTOF);
  node_info node{};
  timespec t0{}, t1{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
  constexpr int Rounds = 5;
  for (int round = 0; round < Rounds; ++round) {
    size_t pos = 0;
    while (pos < stream.size()) {
      pos += parser.feed(stream.data() + pos, stream.size() - pos);
      while (parser.nextNode(node)) {
      }
    }
  }
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
  benchmark::DoNotOptimize(node);
  const double ns = (t1.tv_sec - t0.tv_sec) * 1e9 + (t1.tv_nsec - t0.tv_nsec);
  return ns / (double(stream.size()) * Rounds);
}

void parserThroughput(benchmark::State& state) {
  const int sampleSize = static_cast<int>(state.range(0));
  const sim::Bytes stream = revolutions(sampleSize);
  quorvel::ScanStreamParser parser;
  parser.setSampleSize(sampleSize);
  parser.setLidarType(sampleSize == 3 ? LidarTypeTriangle : LidarTypeTOF);
  node_info node{};
  uint64_t nodes = 0;
  const uint64_t allocationsBefore = allocations.load();
  for (auto _ : state) {
    size_t pos = 0;
    while (pos < stream.size()) {
      size_t take = std::min(std::max<size_t>(parser.bytesMissing(), 1), stream.size() - pos);
      pos += parser.feed(stream.data() + pos, take);
      while (parser.nextNode(node)) ++nodes;
    }
    benchmark::DoNotOptimize(node);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.counters["nodes_per_s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
  state.counters["allocations_per_node"] =
      nodes ? static_cast<double>(allocations.load() - allocationsBefore) / static_cast<double>(nodes) : 0.0;
}
BENCHMARK(parserThroughput)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

double seconds(const timespec& t) { return t.tv_sec + t.tv_nsec / 1e9; }
double processCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}
double threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return seconds(t);
}
// CPU seconds of every thread of this process but the calling one, from /proc.
double otherThreadsCpu() {
  const long self = syscall(SYS_gettid);
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  double total = 0.0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return 0.0;
  while (dirent* entry = readdir(dir)) {
    const long tid = std::atol(entry->d_name);
    if (tid <= 0 || tid == self) continue;
    char name[64];
    std::snprintf(name, sizeof(name), "/proc/self/task/%ld/stat", tid);
    if (FILE* f = std::fopen(name, "r")) {
      char line[1024] = {};
      if (std::fgets(line, sizeof(line), f)) {
        // Fields after the command's closing parenthesis; utime and stime are the 14th and 15th.
        const char* p = std::strrchr(line, ')');
        unsigned long utime = 0, stime = 0;
        if (p &&
            std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2) {
          total += (utime + stime) / tick;
        }
      }
      std::fclose(f);
    }
  }
  closedir(dir);
  return total;
}

// The lidar runs in a child process so that this process holds only the
// grabbing thread and the scan thread: process CPU minus the grabbing thread's
// own CPU is the scan thread's.
void scanThreadCpu(benchmark::State& state) {
  const int sampleSize = static_cast<int>(state.range(0));
  int toParent[2];
  int toChild[2];
  if (pipe(toParent) != 0 || pipe(toChild) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(toParent[0]);
    close(toChild[1]);
    sim::SimulatorConfig config;
    config.sampleRateHz = 20000;  // the highest rate of the family
    config.baudRate = 921600;
    config.identity.model = 200;
    config.sampleSize = sampleSize;
    sim::SerialLidarSimulator lidar(config);
    const std::string path = lidar.startPty();
    (void)!write(toParent[1], path.c_str(), path.size() + 1);
    char byte;
    (void)!read(toChild[0], &byte, 1);  // until the parent closes its end
    lidar.stop();
    _exit(0);
  }
  close(toParent[1]);
  close(toChild[0]);
  char path[256] = {};
  size_t got = 0;
  while (got < sizeof(path) - 1) {
    const ssize_t n = read(toParent[0], path + got, 1);
    if (n <= 0 || path[got] == '\0') break;
    ++got;
  }
  double share = 0.0;
  double procShare = 0.0;
  double revolutionsPerSecond = 0.0;
  {
    quorvel::QuorvelDriver driver;
    driver.lidarType = LidarTypeTOF;
    driver.setIntensities(sampleSize == 4);
    if (driver.connect(path, 921600) != ResultOk || driver.startScan(false, 5000) != ResultOk) {
      state.SkipWithError("no lidar");
    } else {
      std::vector<node_info> nodes(quorvel::QuorvelDriver::RevolutionSize);
      for (auto _ : state) {
        const double cpu0 = processCpu();
        const double own0 = threadCpu();
        const double others0 = otherThreadsCpu();
        timespec wall0{};
        clock_gettime(CLOCK_MONOTONIC, &wall0);
        int revolutions = 0;
        for (int i = 0; i < 50; ++i) {
          size_t count = nodes.size();
          if (driver.grabScanData(nodes.data(), count, 5000) == ResultOk) ++revolutions;
        }
        timespec wall1{};
        clock_gettime(CLOCK_MONOTONIC, &wall1);
        const double wall = seconds(wall1) - seconds(wall0);
        const double scanCpu = (processCpu() - cpu0) - (threadCpu() - own0);
        share = 100.0 * scanCpu / wall;
        procShare = 100.0 * (otherThreadsCpu() - others0) / wall;
        revolutionsPerSecond = revolutions / wall;
      }
    }
    driver.disconnect();
  }
  close(toChild[1]);
  close(toParent[0]);
  waitpid(child, nullptr, 0);
  state.counters["scan_thread_cpu_percent"] = share;
  state.counters["scan_thread_cpu_percent_proc"] = procShare;
  state.counters["revolutions_per_s"] = revolutionsPerSecond;
  state.counters["target_percent"] = 1.0;
  // 921,600 baud carries at most 92,160 bytes a second.
  state.counters["parser_alone_percent_at_line_rate"] = 100.0 * parserNsPerByte(sampleSize) * 92160.0 / 1e9;
}
BENCHMARK(scanThreadCpu)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
