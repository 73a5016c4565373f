// The connection dialog's OK in the real application, offscreen, against the
// simulated serial lidar on a pseudo-terminal: how long from the click until the
// dialog is accepted with the lidar connected and identified (target: 2 s at
// 230,400 baud), and until the failure box stands for a lidar that stays silent
// (target: 5 s). Each iteration times the click alone; the dialog is built and the
// facade disconnected outside the measured time.
#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

#include "TarselApplication.h"
#include "TarselLoginDlg.h"
#include "facade/CQuorvel.h"
#include "sim/SerialLidarSimulator.h"
#include "support/AppSandbox.h"
#include "support/SimulatedPresets.h"
#include "support/StartupSettings.h"

namespace {

// Builds the dialog for the pty path and the preset QM05, clicks OK and returns the
// seconds until the click returned (accepted, or the failure box shown).
double timeOk(const std::string& path, bool& accepted, bool& failureShown) {
  TarselLoginDlg dialog(nullptr);
  dialog.show();
  dialog.findChild<QComboBox*>("portcomboBox")->setEditText(QString::fromStdString(path));
  auto* models = dialog.findChild<QComboBox*>("modelcomboBox");
  models->setCurrentIndex(models->findText("QM05"));
  QElapsedTimer clock;
  clock.start();
  dialog.findChild<QPushButton*>("okBtn")->click();
  const double seconds = clock.nsecsElapsed() / 1e9;
  accepted = dialog.result() == QDialog::Accepted;
  failureShown = dialog.findChild<QMessageBox*>("errorBox")->isVisible();
  static_cast<TarselApplication*>(QCoreApplication::instance())->lidar()->disconnecting();
  return seconds;
}

void BM_OkToAccepted(benchmark::State& state) {
  sim::SerialLidarSimulator lidar(simulatedQm05());
  const std::string path = lidar.startPty();
  for (auto _ : state) {
    bool accepted = false;
    bool failure = false;
    state.SetIterationTime(timeOk(path, accepted, failure));
    if (!accepted) state.SkipWithError("the dialog was not accepted");
  }
}
BENCHMARK(BM_OkToAccepted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FailureBoxForSilentLidar(benchmark::State& state) {
  sim::SerialLidarSimulator lidar(simulatedQm05());
  const std::string path = lidar.startPty();
  lidar.setSilent(true);
  for (auto _ : state) {
    bool accepted = false;
    bool failure = false;
    state.SetIterationTime(timeOk(path, accepted, failure));
    if (accepted || !failure) state.SkipWithError("no failure box");
  }
}
BENCHMARK(BM_FailureBoxForSilentLidar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  AppSandbox sandbox;
  turnOffStartupManual(argv[0]);
  int appArgc = 1;
  TarselApplication app(appArgc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
