// The look and the start, in the real application, offscreen.
//   BM_ApplySheetToMainWindow: one style sheet chosen from the Skins menu until the
//     whole maximised main window is polished and drawn again (target: 300 ms).
//   BM_StartupWithManual: a start of the program in a process of its own, from
//     launching it until its main window stands, with the start-up manual shown on
//     the way (closed as soon as it is up, as by a quick OK) (target: 1 s).
//   styles_bench start   the child that the second benchmark launches
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "QtStyleSheetApi.h"
#include "TarselApplication.h"
#include "TarselMainWindow.h"
#include "TarselSettings.h"
#include "UserManualDialog.h"
#include "support/AppSandbox.h"
#include "support/StartupSettings.h"

namespace {
bool childStart = false;
bool manualSeen = false;

// In the child: the manual is closed with OK the moment it is shown.
void closeManualWhenShown() {
  if (!childStart) return;
  auto* timer = new QTimer(QCoreApplication::instance());
  QObject::connect(timer, &QTimer::timeout, [timer] {
    auto* dialog = qobject_cast<UserManualDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    timer->stop();
    manualSeen = true;
    dialog->findChild<QPushButton*>("okBtn")->click();
  });
  timer->start(1);
}
Q_COREAPP_STARTUP_FUNCTION(closeManualWhenShown)

void BM_ApplySheetToMainWindow(benchmark::State& state) {
  TarselMainWindow* window = static_cast<TarselApplication*>(QCoreApplication::instance())->window();
  const QList<QAction*> sheets = QtStyleSheetApi::instance()->styleSheetActions();
  int next = 0;
  for (auto _ : state) {
    sheets.at(next++ % sheets.size())->trigger();
    window->repaint();
  }
  qApp->setStyleSheet(QString());
}
BENCHMARK(BM_ApplySheetToMainWindow)->Unit(benchmark::kMillisecond)->Iterations(34);

void BM_StartupWithManual(benchmark::State& state) {
  for (auto _ : state) {
    QProcess child;
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {"start"});
    bool ready = false;
    while (!ready && child.waitForReadyRead(30000))
      ready = child.readAllStandardOutput().contains("ready with manual");
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    child.waitForFinished(30000);
    if (!ready) state.SkipWithError("no main window after the manual");
  }
}
BENCHMARK(BM_StartupWithManual)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}  // namespace

int main(int argc, char** argv) {
  childStart = argc >= 2 && QByteArray(argv[1]) == "start";
  int appArgc = 1;
  if (childStart) {
    // Inherits the parent's sandbox, where the manual was never turned off.
    TarselApplication app(appArgc, argv);
    QApplication::processEvents();
    std::printf(manualSeen ? "ready with manual\n" : "ready without manual\n");
    std::fflush(stdout);
    return 0;
  }
  AppSandbox sandbox;
  // This process's own start goes straight to the main window; its children start
  // with the manual on.
  turnOffStartupManual(argv[0]);
  TarselApplication app(appArgc, argv);
  TarselSettings::instance()->remove("Universal/showUser");
  TarselSettings::instance()->sync();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
