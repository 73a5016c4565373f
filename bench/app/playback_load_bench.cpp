// Loading a ROS bag of 36,000 LaserScan messages of 720 points for playback, beside
// Python's rosbag reading the same file into a list of messages, with uncompressed
// chunks and with LZ4 chunks (which the structure checks decompress once before the
// bag library does). Counters: our time and Python's, the speed-up (target at least
// 5), the peak memory the load added (resident high-water mark, reset before each load)
// over the loaded list's own bytes (target at most 1.5), and Python's peak.
#include <benchmark/benchmark.h>

#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "LoadBudget.h"
#include "PlaybackLoader.h"
#include "QtBenchmarkMain.h"

namespace {

constexpr int Messages = 36000;
constexpr int Points = 720;

struct Fixture {
  QTemporaryDir dir;
  QString bag;
  double pythonSeconds = 0;
  double pythonPeakMiB = 0;
  bool ok = false;

  // Python's rosbag writes the bag, then reads it back timed.
  explicit Fixture(const QString& compression) {
    bag = dir.filePath("big.bag");
    QProcess python;
    python.start("/usr/bin/python3", {BAG_FIXTURES_SCRIPT, "big", bag, QString::number(Messages),
                                      QString::number(Points), compression});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) return;
    python.start("/usr/bin/python3", {BAG_FIXTURES_SCRIPT, "read", bag});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) return;
    const QStringList out = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(' ');
    if (out.size() != 3 || out[0].toInt() != Messages) return;
    pythonSeconds = out[1].toDouble();
    pythonPeakMiB = out[2].toDouble() / 1024.0;
    ok = true;
  }
};

Fixture& fixture(const QString& compression) {
  static std::map<QString, std::unique_ptr<Fixture>> fixtures;
  std::unique_ptr<Fixture>& f = fixtures[compression];
  if (!f) f = std::make_unique<Fixture>(compression);
  return *f;
}

// Resident kilobytes: the current value and the high-water mark.
long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void loadBag(benchmark::State& state, const QString& compression) {
  Fixture& f = fixture(compression);
  if (!f.ok) {
    state.SkipWithError("could not write or read the bag with Python's rosbag");
    return;
  }
  double seconds = 0, peakRatio = 0, listMiB = 0, peakMiB = 0;
  for (auto _ : state) {
    resetPeak();
    const long before = statusKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<PlaybackLoad> load = std::make_unique<PlaybackLoad>(PlaybackLoader().load(f.bag));
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = statusKiB("VmHWM");
    if (load->scans.size() != Messages) {
      state.SkipWithError("the bag did not load whole");
      return;
    }
    double list = 0;
    for (const LaserScan& scan : load->scans) list += double(LoadBudget::bytesOf(scan));
    listMiB = list / (1024.0 * 1024.0);
    peakMiB = double(peak - before) / 1024.0;
    peakRatio = peakMiB / listMiB;
    state.PauseTiming();
    load.reset();
    state.ResumeTiming();
  }
  state.counters["load_s"] = seconds;
  state.counters["python_s"] = f.pythonSeconds;
  state.counters["speedup"] = f.pythonSeconds / seconds;
  state.counters["list_MiB"] = listMiB;
  state.counters["peak_added_MiB"] = peakMiB;
  state.counters["peak_over_list"] = peakRatio;
  state.counters["python_peak_MiB"] = f.pythonPeakMiB;
}

}  // namespace

void BM_LoadBag_36000x720(benchmark::State& state) { loadBag(state, QStringLiteral("none")); }
void BM_LoadBag_36000x720_LZ4(benchmark::State& state) { loadBag(state, QStringLiteral("lz4")); }

BENCHMARK(BM_LoadBag_36000x720)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadBag_36000x720_LZ4)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return runQtBenchmarks(argc, argv); }
