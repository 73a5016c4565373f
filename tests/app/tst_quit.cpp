// Quitting the whole program while the lidar runs, and while it is being started:
// the program is started for real in a child process (application object, connection
// dialog answered against the simulated lidar, event loop, clean-up), its main window
// is closed at the chosen moment, and the process must end by itself, promptly and
// cleanly (exit code 0; under the sanitizers no report either).
//   tst_quit                        the test
//   tst_quit --child MODE PORT      the program, quitting in MODE ("connected" or
//                                   "connecting") against the lidar on PORT
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>

#include "SimulatedPresets.h"
#include "StartupSettings.h"
#include "TarselApplication.h"
#include "TarselLoginDlg.h"
#include "TarselMainWindow.h"

namespace {

constexpr int GuardMs = 60000;  // hang guard only; the benchmark measures the time

// The child: answers the connection dialog, presses Connect, and closes the window
// once revolutions arrive ("connected") or while the lidar is starting ("connecting").
int runChild(int argc, char** argv) {
  const QString mode = QString::fromLocal8Bit(argv[2]);
  const QString port = QString::fromLocal8Bit(argv[3]);
  turnOffStartupManual(argv[0]);
  TarselApplication app(argc, argv);

  auto* poll = new QTimer(&app);
  QObject::connect(poll, &QTimer::timeout, &app, [&app, poll, port, mode] {
    if (auto* dialog = qobject_cast<TarselLoginDlg*>(QApplication::activeModalWidget())) {
      auto* ports = dialog->findChild<QComboBox*>("portcomboBox");
      auto* models = dialog->findChild<QComboBox*>("modelcomboBox");
      if (ports->currentText() != port) {
        ports->setEditText(port);
        models->setCurrentIndex(models->findText(QStringLiteral("QM05")));
        dialog->findChild<QPushButton*>("okBtn")->click();
      }
      return;
    }
    TarselMainWindow* window = app.window();
    if (!window || QApplication::activeModalWidget()) return;
    poll->stop();
    QAction* connect = window->findChild<QAction*>("actionConnect");
    if (mode == QLatin1String("connecting")) {
      // Closed while the device loop is still identifying and starting the lidar.
      QTimer::singleShot(700, window, [window] {
        std::printf("quit\n");
        std::fflush(stdout);
        window->close();
      });
    } else {
      QObject::connect(
          window, &TarselMainWindow::lidarScanDataSender, window,
          [window] {
            static int revolutions = 0;
            if (++revolutions == 3) {
              std::printf("quit\n");
              std::fflush(stdout);
              window->close();
            }
          },
          Qt::QueuedConnection);
    }
    connect->trigger();
  });
  poll->start(50);
  return runTarsel(app);
}

}  // namespace

class TestQuit : public QObject {
  Q_OBJECT

 private slots:
  void quitEndsTheProcess_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("while connected") << QStringLiteral("connected");
    QTest::newRow("while connecting") << QStringLiteral("connecting");
  }
  void quitEndsTheProcess() {
    QFETCH(QString, mode);
    // Two-byte samples, so that 230,400 baud carries the preset's 9,000 samples a second.
    sim::SimulatorConfig config = simulatedQm05();
    config.sampleSize = 2;
    sim::SerialLidarSimulator lidar(config);
    const QString port = QString::fromStdString(lidar.startPty());
    QVERIFY(!port.isEmpty());

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), sandbox.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), sandbox.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(sandbox.path());
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode, port});
    QVERIFY(child.waitForStarted());

    QByteArray output;
    QElapsedTimer guard;
    guard.start();
    while (!output.contains("quit\n") && child.state() != QProcess::NotRunning && guard.elapsed() < GuardMs) {
      child.waitForReadyRead(100);
      output += child.readAllStandardOutput();
    }
    QVERIFY2(output.contains("quit\n"), child.readAllStandardError().right(2000).constData());
    QVERIFY2(child.waitForFinished(GuardMs), "the program did not end after its window closed");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, child.readAllStandardError().right(2000).constData());
    if (mode == QLatin1String("connected")) QVERIFY(lidar.startCount() >= 1);
    // The lidar was let go: it stops streaming.
    QTRY_VERIFY_WITH_TIMEOUT(!lidar.isStreaming(), 10000);
  }
};

int main(int argc, char** argv) {
  if (argc >= 4 && qstrcmp(argv[1], "--child") == 0) return runChild(argc, argv);
  QApplication app(argc, argv);
  TestQuit test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_quit.moc"
