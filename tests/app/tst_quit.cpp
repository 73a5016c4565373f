// Quitting the whole program in every state the lidar can be in: idle, scanning, being
// started, fallen silent, and lost while the driver reconnects it; a serial lidar and a
// network lidar. The program is started for real in a child process (application
// object, connection dialog answered against the simulated lidar, event loop,
// clean-up), its main window is closed at the chosen moment, and the process must end
// by itself, promptly and cleanly (exit code 0; under the sanitizers no report either).
//   tst_quit                               the test
//   tst_quit --child MODE PORT MODEL       the program against the lidar on PORT (typed
//                                          into the connection dialog) of MODEL: MODE
//                                          "idle" closes at once, "connecting" while the
//                                          lidar starts, "connected" after revolutions;
//                                          "wait" prints "scanning" after revolutions and
//                                          "reconnecting" when the driver reconnects,
//                                          and closes when "close" arrives on stdin;
//                                          "manual" prints "ready" after the dialog and
//                                          presses Connect when "connect" arrives
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <memory>
#include <vector>

#include "FreePort.h"
#include "LidarModelFile.h"
#include "SimulatedPresets.h"
#include "StartupSettings.h"
#include "TarselApplication.h"
#include "TarselGlobal.h"
#include "TarselLoginDlg.h"
#include "TarselMainWindow.h"
#include "sim/net/NetLidarSimulator.h"

namespace {

constexpr int GuardMs = 60000;  // hang guard only; the benchmark measures the time
// Hang guard only, for a close while the lidar is gone: a close that waits for ever
// fails it, a slow machine or the sanitizers do not. How promptly the close ends the
// driver's waits is measured by bench_main_window (closing while reconnecting).
constexpr int GoneCloseGuardMs = 15000;

void say(const char* word) {
  std::printf("%s\n", word);
  std::fflush(stdout);
}

// The child: answers the connection dialog, presses Connect (except when idle), and
// closes the window as MODE says.
int runChild(int argc, char** argv) {
  const QString mode = QString::fromLocal8Bit(argv[2]);
  const QString port = QString::fromLocal8Bit(argv[3]);
  const QString model = QString::fromLocal8Bit(argv[4]);
  turnOffStartupManual(argv[0]);
  TarselApplication app(argc, argv);
  QString error;
  if (model == QLatin1String("NetLidar") &&
      !LidarModelFile::append(TarselGlobal::userModelsFile(), simulatedNetworkModel(), &error)) {
    return 3;
  }

  auto closeWindow = [&app] {
    say("quit");
    app.window()->close();
  };
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char line[64] = {};
    const ssize_t n = ::read(STDIN_FILENO, line, sizeof(line) - 1);
    if (n <= 0) return;
    if (QByteArray(line).contains("connect")) app.window()->findChild<QAction*>("actionConnect")->trigger();
    if (QByteArray(line).contains("close")) closeWindow();
  });

  auto* poll = new QTimer(&app);
  QObject::connect(poll, &QTimer::timeout, &app, [&app, poll, port, model, mode, closeWindow] {
    if (auto* dialog = qobject_cast<TarselLoginDlg*>(QApplication::activeModalWidget())) {
      auto* ports = dialog->findChild<QComboBox*>("portcomboBox");
      auto* models = dialog->findChild<QComboBox*>("modelcomboBox");
      if (ports->currentText() != port) {
        ports->setEditText(port);
        models->setCurrentIndex(models->findText(model));
        dialog->findChild<QPushButton*>("okBtn")->click();
      }
      return;
    }
    TarselMainWindow* window = app.window();
    if (!window || QApplication::activeModalWidget()) return;
    poll->stop();
    if (mode == QLatin1String("idle")) {
      // Connected by the dialog, never started.
      QTimer::singleShot(300, window, closeWindow);
      return;
    }
    if (mode == QLatin1String("manual")) {
      say("ready");
      return;
    }
    if (mode == QLatin1String("connecting")) {
      // Closed while the device loop is still identifying and starting the lidar.
      QTimer::singleShot(700, window, closeWindow);
    } else {
      QObject::connect(
          window, &TarselMainWindow::lidarScanDataSender, window,
          [mode, closeWindow] {
            static int revolutions = 0;
            if (++revolutions != 3) return;
            if (mode == QLatin1String("connected")) {
              closeWindow();
            } else {
              say("scanning");
            }
          },
          Qt::QueuedConnection);
      QObject::connect(
          window, &TarselMainWindow::lidarAutoConnectSender, window,
          [](int state) {
            static bool told = false;
            if ((state == 1 || state == 2) && !told) {
              told = true;
              say("reconnecting");
            }
          },
          Qt::QueuedConnection);
    }
    window->findChild<QAction*>("actionConnect")->trigger();
  });
  poll->start(50);
  return runTarsel(app);
}

// A TCP listener whose queue is full, so that every further handshake goes
// unanswered: what a lidar that lost power leaves on a real network, where no refusal
// comes back either. False when this stack completes the handshakes anyway.
class UnansweredPort {
 public:
  bool listen(const std::string& address, uint16_t port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &target.sin_addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0) return false;
    if (::listen(listener_, 0) != 0) return false;
    for (int i = 0; i < 16; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      fillers_.push_back(fd);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) == 0) continue;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 500) == 0) return true;
    }
    return false;
  }
  ~UnansweredPort() {
    for (int fd : fillers_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
};

}  // namespace

class TestQuit : public QObject {
  Q_OBJECT

  // Starts the program against the lidar typed as `port`, of `model`.
  static void start(QProcess& child, QTemporaryDir& sandbox, const QString& mode, const QString& port,
                    const QString& model) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), sandbox.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), sandbox.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(sandbox.path());
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode, port, model});
  }

  // Reads the child's output until it has said `word` (false when it ended or the
  // guard ran out first).
  static bool waitForWord(QProcess& child, QByteArray& output, const QByteArray& word) {
    QElapsedTimer guard;
    guard.start();
    while (!output.contains(word + '\n') && child.state() != QProcess::NotRunning &&
           guard.elapsed() < GuardMs) {
      child.waitForReadyRead(100);
      output += child.readAllStandardOutput();
    }
    return output.contains(word + '\n');
  }

  // The process ends by itself after its window closed, cleanly; the time it took
  // from the close is returned.
  static qint64 ended(QProcess& child, QByteArray& output, QElapsedTimer& sinceClose) {
    if (!waitForWord(child, output, "quit")) {
      qWarning("%s", child.readAllStandardError().right(3000).constData());
      return -1;
    }
    if (!child.waitForFinished(GuardMs)) return -1;
    const qint64 took = sinceClose.elapsed();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
      qWarning("exit %d: %s", child.exitCode(), child.readAllStandardError().right(3000).constData());
      return -1;
    }
    return took;
  }

 private slots:
  void quitEndsTheProcess_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("idle") << QStringLiteral("idle");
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
    QProcess child;
    start(child, sandbox, mode, port, QStringLiteral("QM05"));
    QVERIFY(child.waitForStarted());
    QByteArray output;
    QElapsedTimer sinceClose;
    sinceClose.start();
    QVERIFY2(ended(child, output, sinceClose) >= 0, output.constData());
    if (mode == QLatin1String("connected")) QVERIFY(lidar.startCount() >= 1);
    // The lidar was let go: it stops streaming.
    QTRY_VERIFY_WITH_TIMEOUT(!lidar.isStreaming(), 10000);
  }

  // A lidar that stops answering or goes away while it scans: the close interrupts
  // the driver's waits for it (the grab of a revolution, a query without answer, the
  // reconnection's attempts), and the program ends by itself, cleanly.
  void quitWhileTheLidarIsGone_data() {
    QTest::addColumn<bool>("network");
    QTest::addColumn<QString>("fault");
    QTest::newRow("serial lidar silent while connecting") << false << QStringLiteral("silent at start");
    QTest::newRow("serial lidar fallen silent") << false << QStringLiteral("silent");
    QTest::newRow("serial lidar lost, reconnecting") << false << QStringLiteral("lost");
    QTest::newRow("network lidar scanning") << true << QStringLiteral("none");
    QTest::newRow("network lidar fallen silent") << true << QStringLiteral("silent");
    QTest::newRow("network lidar lost, reconnecting") << true << QStringLiteral("lost");
    QTest::newRow("network lidar lost, handshakes unanswered") << true << QStringLiteral("unanswered");
  }
  void quitWhileTheLidarIsGone() {
    QFETCH(bool, network);
    QFETCH(QString, fault);
    sim::SimulatorConfig config = simulatedQm05();
    config.sampleSize = 2;
    sim::SerialLidarSimulator serial(config);
    std::unique_ptr<sim::NetLidarSimulator> net;
    QString port;
    if (network) {
      const uint16_t dataPort = freePort(SOCK_DGRAM);
      net = sim::startOnOwnLoopbackAddress(201, dataPort);
      QVERIFY(net);
      net->setStreaming(true);
      port = QStringLiteral("%1:%2").arg(QString::fromStdString(net->address())).arg(dataPort);
    } else {
      port = QString::fromStdString(serial.startPty());
    }
    QVERIFY(!port.isEmpty());

    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    QProcess child;
    const bool atStart = fault == QLatin1String("silent at start");
    start(child, sandbox, atStart ? QStringLiteral("manual") : QStringLiteral("wait"), port,
          network ? QStringLiteral("NetLidar") : "QM05");
    QVERIFY(child.waitForStarted());
    QByteArray output;
    QVERIFY2(waitForWord(child, output, atStart ? "ready" : "scanning"),
             child.readAllStandardError().right(3000).constData());

    UnansweredPort unanswered;
    if (atStart) {
      // Connected by the dialog, silent by the time the device loop asks it.
      serial.setSilent(true);
      child.write("connect\n");
      QTest::qWait(800);  // the loop is identifying the lidar
    } else if (fault == QLatin1String("silent")) {
      if (network) {
        // Nothing streamed, nothing answered: the connection is taken and stays mute.
        net->setStreaming(false);
        net->removeAllKeys();
      } else {
        serial.setSilent(true);
      }
      // Long enough for the scan thread to have timed out and begun to reconnect.
      QTest::qWait(network ? 4500 : 2500);
    } else if (fault == QLatin1String("lost") || fault == QLatin1String("unanswered")) {
      if (network) {
        const std::string address = net->address();
        net->stop();
        if (fault == QLatin1String("unanswered") && !unanswered.listen(address, 9000)) {
          child.kill();
          child.waitForFinished();
          QSKIP("this network stack completed every handshake; no unanswered connect to test");
        }
      } else {
        serial.hangUp(-1);
      }
      QVERIFY2(waitForWord(child, output, "reconnecting"), output.constData());
      QTest::qWait(800);  // well inside the reconnection's attempts
    }

    QElapsedTimer sinceClose;
    sinceClose.start();
    child.write("close\n");
    const qint64 took = ended(child, output, sinceClose);
    QVERIFY2(took >= 0, output.constData());
    qInfo("closed in %lld ms", took);
    QVERIFY2(took < GoneCloseGuardMs, qPrintable(QStringLiteral("%1 ms").arg(took)));
  }
};

int main(int argc, char** argv) {
  if (argc >= 5 && qstrcmp(argv[1], "--child") == 0) return runChild(argc, argv);
  QApplication app(argc, argv);
  TestQuit test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_quit.moc"
