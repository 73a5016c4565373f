// The main window against the simulated serial lidar on a pseudo-terminal, offscreen:
//  - Connect until the first revolution reaches the window (target 2 s; the connection
//    look's two settling waits of 10 and 500 ms are part of it);
//  - Disconnect until the idle look stands (target 300 ms);
//  - a revolution's end at the lidar until it reaches the window's slot, at 10 Hz with
//    720 points (target p95 30 ms);
//  - the stop at quit while connected: the device loop ended and the lidar let go
//    (target 2 s);
//  - closing while the driver reconnects a serial lidar that fell silent, or a network
//    lidar that lost power: the window closed and the stop that ends the program done
//    (target 1 s);
//  - the knob from 10 to 15 Hz until the lidar confirms it (target 3 s);
//  - a zero-offset save until its result box (target 3 s);
//  - a network lidar at 20 Hz with 7,200 points a revolution and a GUI thread stalled
//    for 3 s: the time until a revolution that arrived after the stall is on screen
//    (target one revolution, 50 ms) and the growth of the process's memory over the
//    stall (target 5 MB).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ModalAnswerer.h"
#include "QRoundProgressBar.h"
#include "TarselMainWindow.h"
#include "app/LidarRig.h"
#include "sim/net/NetScanDatagramEncoder.h"
#include "support/AppSandbox.h"

namespace {

using Clock = std::chrono::steady_clock;

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

QAction* action(TarselMainWindow& window, const char* name) { return window.findChild<QAction*>(name); }

QLabel* frequencyLabel(TarselMainWindow& window) {
  for (QLabel* label : window.findChild<QToolBar*>("mainToolBar")->findChildren<QLabel*>()) {
    if (label->text().endsWith(QLatin1String("Hz"))) return label;
  }
  return nullptr;
}

// One window with its lidar identified, as the connection dialog leaves them.
struct Bench {
  TarselMainWindow window;
  rig::LidarRig lidar;
  int revolutions = 0;
  explicit Bench(const sim::SimulatorConfig& config = rig::serialConfig(),
                 rig::Channel channel = rig::Channel::Pty) {
    window.resize(1000, 800);
    window.show();
    QObject::connect(
        &window, &TarselMainWindow::lidarScanDataSender, &window, [this] { ++revolutions; },
        Qt::QueuedConnection);
    ok = lidar.open(channel, *window.lidarFacade(), config) && window.lidarFacade()->initialize() == 0;
  }
  bool ok = false;
  bool connectAndWait() {
    const int before = revolutions;
    action(window, "actionConnect")->trigger();
    return waitUntil([&] { return revolutions > before; }, 20000);
  }
  void disconnect() {
    if (action(window, "actionConnect")->isChecked()) action(window, "actionConnect")->trigger();
  }
};

void BM_ConnectToFirstRevolution(benchmark::State& state) {
  Bench bench;
  if (!bench.ok) return state.SkipWithError("no lidar");
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    if (!bench.connectAndWait()) return state.SkipWithError("no revolution");
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    bench.disconnect();
  }
}
BENCHMARK(BM_ConnectToFirstRevolution)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DisconnectToIdleLook(benchmark::State& state) {
  Bench bench;
  if (!bench.ok) return state.SkipWithError("no lidar");
  for (auto _ : state) {
    if (!bench.connectAndWait()) return state.SkipWithError("no revolution");
    QElapsedTimer clock;
    clock.start();
    action(bench.window, "actionConnect")->trigger();
    if (action(bench.window, "actionConnect")->isChecked()) return state.SkipWithError("still connected");
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
  }
}
BENCHMARK(BM_DisconnectToIdleLook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Each revolution's distances carry its number. The simulator plans a revolution's
// samples when it begins measuring it, so its last sample is measured one revolution
// period (720 samples at 7,200 a second) after that.
void BM_RevolutionLatency(benchmark::State& state) {
  static std::mutex mutex;
  static std::vector<Clock::time_point> ends(100000);
  sim::SimulatorConfig config = rig::serialConfig();
  config.sampleRateHz = 7200;  // 720 points at 10 Hz
  config.baudRate = 460800;    // room for 7,200 four-byte samples a second
  config.sampleFunction = [](uint64_t revolution, size_t index, double) {
    if (index == 0 && revolution < ends.size()) {
      std::lock_guard<std::mutex> lock(mutex);
      ends[revolution] = Clock::now() + std::chrono::milliseconds(100);
    }
    sim::Sample sample;
    sample.distance = static_cast<uint16_t>(1000 + revolution % 20000);
    return sample;
  };
  Bench bench(config);
  if (!bench.ok) return state.SkipWithError("no lidar");
  bench.window.lidarFacade()->sampleRate = 7;
  std::vector<double> latencies;
  QObject::connect(
      &bench.window, &TarselMainWindow::lidarScanDataSender, &bench.window,
      [&](LaserScan scan) {
        const Clock::time_point arrived = Clock::now();
        if (scan.points.size() < 10) return;
        // The commonest distance of the revolution names it (mm, first points may differ).
        const uint64_t revolution =
            static_cast<uint64_t>(std::lround(scan.points[scan.points.size() / 2].range * 1000.0f)) - 1000;
        std::lock_guard<std::mutex> lock(mutex);
        if (revolution < ends.size() && ends[revolution] != Clock::time_point()) {
          latencies.push_back(std::chrono::duration<double, std::milli>(arrived - ends[revolution]).count());
        }
      },
      Qt::QueuedConnection);
  for (auto _ : state) {
    latencies.clear();
    if (!bench.connectAndWait()) return state.SkipWithError("no revolution");
    waitUntil([&] { return latencies.size() >= 100; }, 30000);
    bench.disconnect();
  }
  if (latencies.empty()) return state.SkipWithError("no matched revolution");
  std::sort(latencies.begin(), latencies.end());
  state.counters["p50_ms"] = latencies[latencies.size() / 2];
  state.counters["p95_ms"] = latencies[latencies.size() * 95 / 100];
  state.counters["revolutions"] = static_cast<double>(latencies.size());
}
BENCHMARK(BM_RevolutionLatency)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StopAtQuitWhileConnected(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto bench = std::make_unique<Bench>();
    if (!bench->ok || !bench->connectAndWait()) return state.SkipWithError("no revolution");
    state.ResumeTiming();
    bench->window.stopLidarTasks();
    state.PauseTiming();
    bench.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StopAtQuitWhileConnected)->Unit(benchmark::kMillisecond)->Iterations(3);

// The lidar fails while it scans; once the driver reports its reconnection, and a
// little later (inside an attempt's wait for the lidar), the window closes as at quit:
// close, then the stop that ends the program.
void closeWhileReconnecting(benchmark::State& state, rig::Channel channel,
                            const std::function<void(rig::LidarRig&)>& fail) {
  for (auto _ : state) {
    state.PauseTiming();
    auto bench = std::make_unique<Bench>(rig::serialConfig(), channel);
    if (!bench->ok || !bench->connectAndWait()) return state.SkipWithError("no revolution");
    bool reconnecting = false;
    QObject::connect(
        &bench->window, &TarselMainWindow::lidarAutoConnectSender, &bench->window,
        [&reconnecting](int value) { reconnecting |= value == 1 || value == 2; }, Qt::QueuedConnection);
    fail(bench->lidar);
    if (!waitUntil([&] { return reconnecting; }, 20000)) return state.SkipWithError("no reconnection");
    waitUntil([] { return false; }, 700);
    state.ResumeTiming();
    bench->window.close();
    bench->window.stopLidarTasks();
    state.PauseTiming();
    bench.reset();
    state.ResumeTiming();
  }
}

void BM_CloseWhileReconnectingToASilentLidar(benchmark::State& state) {
  closeWhileReconnecting(state, rig::Channel::Pty,
                         [](rig::LidarRig& lidar) { lidar.serial->setSilent(true); });
}
BENCHMARK(BM_CloseWhileReconnectingToASilentLidar)->Unit(benchmark::kMillisecond)->Iterations(5);

// A network lidar that lost power: the driver's attempts to connect it again go on.
void BM_CloseWhileReconnectingToALostNetworkLidar(benchmark::State& state) {
  closeWhileReconnecting(state, rig::Channel::Network, [](rig::LidarRig& lidar) { lidar.network->stop(); });
}
BENCHMARK(BM_CloseWhileReconnectingToALostNetworkLidar)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_KnobTenToFifteen(benchmark::State& state) {
  Bench bench;
  if (!bench.ok) return state.SkipWithError("no lidar");
  auto* knob = bench.window.findChild<QRoundProgressBar*>();
  action(bench.window, "actionAdjScanFreq")->trigger();
  for (auto _ : state) {
    bench.lidar.serial->setScanFrequencyCentiHz(1040);  // 10.00 Hz as this model reports it
    knob->setValue(10.0);
    waitUntil([&] { return frequencyLabel(bench.window)->text() == QStringLiteral("10.00Hz"); }, 10000);
    QElapsedTimer clock;
    clock.start();
    knob->setValue(15.0);
    if (!waitUntil([&] { return frequencyLabel(bench.window)->text() == QStringLiteral("15.00Hz"); },
                   20000)) {
      return state.SkipWithError("not reached");
    }
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
  }
}
BENCHMARK(BM_KnobTenToFifteen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ZeroOffsetSave(benchmark::State& state) {
  Bench bench;
  if (!bench.ok) return state.SkipWithError("no lidar");
  for (auto _ : state) {
    if (!bench.connectAndWait()) return state.SkipWithError("no revolution");
    for (int i = 0; i < 4; ++i) action(bench.window, "actionrotate_right")->trigger();
    QList<ModalAnswerer::Box> boxes;
    QElapsedTimer clock;
    double seconds = 0;
    ModalAnswerer answerer([&](QWidget* modal) {
      if (seconds == 0) seconds = clock.nsecsElapsed() / 1e9;
      return ModalAnswerer::messageBox(QMessageBox::Ok, &boxes)(modal);
    });
    clock.start();
    action(bench.window, "actionSave")->trigger();
    if (!waitUntil([&] { return !boxes.isEmpty(); }, 20000)) return state.SkipWithError("no result");
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_ZeroOffsetSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Resident memory of this process, from the kernel's own count.
double residentMegabytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0.0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0.0;
}

void BM_NewestRevolutionAfterStall(benchmark::State& state) {
  TarselMainWindow window;
  window.resize(1000, 800);
  window.show();
  rig::LidarRig lidar;
  if (!lidar.open(rig::Channel::Network, *window.lidarFacade()) || window.lidarFacade()->initialize() != 0) {
    return state.SkipWithError("no lidar");
  }
  lidar.network->setRevolution(sim::netRevolution(0, 16, 450));
  lidar.network->setStreamIntervalMicroseconds(3125);  // 16 datagrams in 50 ms
  std::vector<Clock::time_point> shown;
  QObject::connect(
      &window, &TarselMainWindow::lidarScanDataSender, &window, [&] { shown.push_back(Clock::now()); },
      Qt::QueuedConnection);
  action(window, "actionConnect")->trigger();
  if (!waitUntil([&] { return shown.size() >= 40; }, 30000)) return state.SkipWithError("no revolutions");
  double freshMs = 0, growthMb = 0;
  for (auto _ : state) {
    waitUntil([] { return false; }, 500);
    const double before = residentMegabytes();
    Clock::time_point stallEnd;
    QTimer::singleShot(0, [&] {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      stallEnd = Clock::now();
    });
    QCoreApplication::processEvents();
    const size_t atStallEnd = shown.size();
    // What was waiting is shown first; the one after it arrived after the stall.
    waitUntil([&] { return shown.size() >= atStallEnd + 2; }, 10000);
    if (shown.size() < atStallEnd + 2) return state.SkipWithError("nothing shown after the stall");
    freshMs = std::chrono::duration<double, std::milli>(shown[atStallEnd + 1] - stallEnd).count();
    waitUntil([] { return false; }, 500);
    growthMb = residentMegabytes() - before;
    state.SetIterationTime(freshMs / 1000.0);
  }
  state.counters["fresh_ms"] = freshMs;
  state.counters["memory_growth_mb"] = growthMb;
  action(window, "actionConnect")->trigger();
}
BENCHMARK(BM_NewestRevolutionAfterStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  AppSandbox sandbox;
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
