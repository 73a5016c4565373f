// GUI time of a burst of 100 notifications, as a reconnecting lidar can post
// them: six pop-ups built and shown, the rest queued, plus the events the burst
// leaves for the event loop. Target: at most 50 ms per burst.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <memory>

#include "Notify.h"
#include "NotifyManager.h"

namespace {

constexpr int kBurst = 100;

// The offscreen platform reports every opacity step it cannot show; keep the table readable.
void quiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtWarningMsg || !message.contains(QLatin1String("does not support")))
    fprintf(stderr, "%s\n", qPrintable(message));
}

void runBurst(benchmark::State& state, bool distinct) {
  for (auto _ : state) {
    auto manager = std::make_unique<NotifyManager>();
    manager->setDisplayTime(60000);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kBurst; ++i) {
      // Distinct bodies all queue; a lidar's repeated states mostly meet the duplicate rule.
      const QString body = distinct ? QStringLiteral("Scan packet check failed %1").arg(i)
                                    : QStringLiteral("Reconnecting %1").arg(i % 8);
      manager->notify(QStringLiteral("New Message"), body, QStringLiteral(":/resources/images/message.png"),
                      QString(), distinct ? -1 : 20 + i % 8);
    }
    QApplication::processEvents();
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);

    const QList<Notify*> shown = manager->shownNotifies();
    manager.reset();
    qDeleteAll(shown);
    QApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_NotifyBurstDistinct(benchmark::State& state) { runBurst(state, true); }
BENCHMARK(BM_NotifyBurstDistinct)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_NotifyBurstRepeatedStates(benchmark::State& state) { runBurst(state, false); }
BENCHMARK(BM_NotifyBurstRepeatedStates)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  qInstallMessageHandler(quiet);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
