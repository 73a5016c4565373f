// The live path under load, in the real window offscreen against the simulated lidars:
// a modal box does not hold back the revolutions behind it, a window that falls behind
// shows the newest revolution and logs what it skipped, every measurement the window
// makes reaches its table stamped when its revolution arrived, and the tool bar shows
// the frequency at which a network lidar's revolutions arrive.
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>
#include <chrono>
#include <cmath>
#include <thread>

#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "LoggerTable.h"
#include "ModalAnswerer.h"
#include "WindowTestSupport.h"
#include "sim/net/NetScanDatagramEncoder.h"

using namespace window_test;

namespace {

constexpr int WaitMs = 20000;

double shownFrequency(TarselMainWindow& window) {
  const QRegularExpressionMatch match =
      QRegularExpression(QStringLiteral("^([0-9.]+)")).match(frequencyLabel(window)->text());
  return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
}

// Each revolution's distances carry its number (mm above 1 m), so the test can tell
// which revolution the window shows.
sim::SimulatorConfig numberedRevolutions() {
  sim::SimulatorConfig config = rig::serialConfig();
  config.sampleFunction = [](uint64_t revolution, size_t, double) {
    sim::Sample sample;
    sample.distance = static_cast<uint16_t>(1000 + revolution % 20000);
    return sample;
  };
  return config;
}

// The number a revolution of numberedRevolutions() carries (its middle point's; the
// first points may differ).
int64_t revolutionNumber(const LaserScan& scan) {
  if (scan.points.empty()) return -1;
  return std::lround(scan.points[scan.points.size() / 2].range * 1000.0f) - 1000;
}

QString warnLogPath() { return QString::fromStdString(loggerTableDirectory()) + "/tarsel_log_warn.txt"; }

}  // namespace

class TestWindowLive : public QObject {
  Q_OBJECT

  WindowSandbox sandbox_;

 private slots:
  void initTestCase() {
    QVERIFY(sandbox_.enter());
    initLoggerTable();
    QVERIFY(sandbox_.openDatabase());
  }

  void revolutionsGoOnWhileAFailureBoxIsOpen() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    const QString path = sandbox_.filePath(QStringLiteral("full.qvbag"));
    auto chooseFile = ModalAnswerer::fileDialog(path);
    int atOpen = -1;
    int whileOpen = -1;
    QElapsedTimer open;
    // The user reads the box for a second and a half before pressing OK.
    ModalAnswerer answerer([&](QWidget* modal) {
      if (chooseFile(modal)) return true;
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return false;
      if (atOpen < 0) {
        atOpen = w.counter->count;
        open.start();
      }
      if (open.elapsed() < 1500) return false;
      whileOpen = w.counter->count - atOpen;
      box->button(QMessageBox::Ok)->click();
      return true;
    });
    QVERIFY(w.connectAndWait(2));
    QAction* record = action(window, "actionRecord");
    record->trigger();
    QVERIFY(record->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 3 * 1000, WaitMs);
    {
      FileSizeLimit full(static_cast<rlim_t>(QFileInfo(path).size() + 200));
      QTRY_VERIFY_WITH_TIMEOUT(atOpen >= 0, WaitMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(whileOpen >= 0, WaitMs);
    // 10 revolutions a second: the view went on while the box was open.
    QVERIFY2(whileOpen >= 5, qPrintable(QString::number(whileOpen)));
    w.disconnect();
  }

  void aWindowThatFellBehindShowsTheNewestRevolution() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty, numberedRevolutions()));
    QVERIFY(w.connectAndWait(3));
    loggerAt(LogWarn).flush();
    const int logBefore = readAll(warnLogPath()).size();
    w.counter->keep = true;
    w.counter->kept.clear();
    const int before = w.counter->count;
    const int64_t atStallStart = int64_t(w.lidar.serial->completedRevolutions());
    holdGuiThread(1500);
    const int64_t atStallEnd = int64_t(w.lidar.serial->completedRevolutions());
    QTest::qWait(60);
    // Fifteen revolutions arrived meanwhile: one of them is handled, not all at once.
    QVERIFY2(atStallEnd - atStallStart >= 10, qPrintable(QString::number(atStallEnd - atStallStart)));
    QVERIFY2(w.counter->count - before <= 2, qPrintable(QString::number(w.counter->count - before)));
    // The first one shown after the stall began is the newest the lidar had sent, or
    // the one before it, still on its way through the driver.
    int64_t shown = -1;
    for (const LaserScan& scan : w.counter->kept) {
      if (revolutionNumber(scan) >= atStallStart) {
        shown = revolutionNumber(scan);
        break;
      }
    }
    QVERIFY2(
        shown >= atStallEnd - 2,
        qPrintable(
            QStringLiteral("revolution %1 shown, %2 sent by the stall's end").arg(shown).arg(atStallEnd)));
    QVERIFY(w.connectAndWait(3));
    w.disconnect();
    // The log tells what the stall skipped: all it held back but the one shown (one
    // more left for a revolution the driver had not yet handed over).
    loggerAt(LogWarn).flush();
    const QString log = QString::fromUtf8(readAll(warnLogPath()).mid(logBefore));
    const QRegularExpressionMatch told =
        QRegularExpression(QStringLiteral("(\\d+) revolutions skipped")).match(log);
    QVERIFY2(told.hasMatch(), qPrintable(log));
    QVERIFY2(told.captured(1).toLongLong() >= atStallEnd - atStallStart - 3, qPrintable(log));
  }

  // What the window skipped just before the lidar stops is logged too, although no later
  // revolution comes along to tell it.
  void revolutionsSkippedJustBeforeAStopAreLogged() {
    loggerAt(LogWarn).flush();
    const int start = readAll(warnLogPath()).size();
    auto told = [&] {
      loggerAt(LogWarn).flush();
      QList<int> counts;
      auto lines = QRegularExpression(QStringLiteral("(\\d+) revolutions skipped"))
                       .globalMatch(QString::fromUtf8(readAll(warnLogPath()).mid(start)));
      while (lines.hasNext()) counts << lines.next().captured(1).toInt();
      return counts;
    };
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    QVERIFY(w.connectAndWait(3));
    // The first stall is told on the revolution after it; the log is then not told
    // again within a second.
    const int before = told().size();
    holdGuiThread(1500);
    QTRY_VERIFY_WITH_TIMEOUT(told().size() > before, WaitMs);
    const int afterFirst = told().size();
    holdGuiThread(500);
    QTest::qWait(50);
    w.disconnect();
    QTRY_VERIFY2_WITH_TIMEOUT(told().size() > afterFirst,
                              qPrintable(QString::fromUtf8(readAll(warnLogPath()).mid(start))), 3000);
    // Half a second at ten revolutions a second, less the one shown.
    QVERIFY2(told().last() >= 2, qPrintable(QString::fromUtf8(readAll(warnLogPath()).mid(start))));
  }

  void everyMeasurementReachesItsTableStampedOnArrival() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    QList<qint64> shownAt;
    connect(&window, &TarselMainWindow::lidarDataSender, this,
            [&](double stamp, double) { shownAt << qint64(std::llround(stamp * 1000.0)); });
    QVERIFY(w.connectAndWait(2));
    triggerNextPopupEntry(QStringLiteral("锁住鼠标追踪"));
    emit window.customContextMenuRequested(QPoint(10, 10));
    QAction* save = actionWithText(window, QStringLiteral("保存到数据库"));
    QVERIFY(save);
    {
      ModalAnswerer answerer([](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        if (!dialog) return false;
        dialog->setTextValue(QStringLiteral("live-rows"));
        dialog->accept();
        return true;
      });
      save->trigger();
    }
    QVERIFY(save->isChecked());
    // From here on, with no event in between: what the window shows and what it stores.
    QVERIFY(QSqlQuery().exec(QStringLiteral("DELETE FROM \"live-rows\"")));
    shownAt.clear();
    QVERIFY(w.connectAndWait(5));
    holdGuiThread(800);
    QVERIFY(w.connectAndWait(5));
    save->trigger();
    QVERIFY(!save->isChecked());
    w.disconnect();

    QSqlQuery query(QStringLiteral("SELECT stamp FROM \"live-rows\" ORDER BY stamp"));
    QStringList stamps;
    while (query.next()) stamps << query.value(0).toString();
    QVERIFY(shownAt.size() >= 8);
    // One row per measurement shown, none refused, each stamped with its arrival.
    QCOMPARE(stamps.size(), shownAt.size());
    for (int i = 0; i < stamps.size(); ++i) {
      QCOMPARE(
          stamps[i],
          QDateTime::fromMSecsSinceEpoch(shownAt[i]).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    }
  }

  void networkLidarShowsTheFrequencyItsRevolutionsArriveAt_data() {
    QTest::addColumn<int>("packets");
    QTest::addColumn<int>("pointsPerPacket");
    QTest::addColumn<double>("hz");
    QTest::newRow("20 Hz x 7200 points") << 16 << 450 << 20.0;
    QTest::newRow("10 Hz x 2000 points") << 5 << 400 << 10.0;
  }
  void networkLidarShowsTheFrequencyItsRevolutionsArriveAt() {
    QFETCH(int, packets);
    QFETCH(int, pointsPerPacket);
    QFETCH(double, hz);
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Network));
    w.lidar.network->setRevolution(sim::netRevolution(0, packets, pointsPerPacket));
    w.lidar.network->setStreamIntervalMicroseconds(int(1e6 / hz / packets));
    QVERIFY(w.connectAndWait(int(2 * hz)));
    QCOMPARE(int(w.counter->last.points.size()), packets * pointsPerPacket);
    QTRY_VERIFY2_WITH_TIMEOUT(std::fabs(shownFrequency(*w.window) - hz) / hz < 0.02,
                              qPrintable(frequencyLabel(*w.window)->text()), WaitMs);
    w.disconnect();
  }
};

QTEST_MAIN(TestWindowLive)
#include "tst_window_live.moc"
