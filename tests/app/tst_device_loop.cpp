// The real main window offscreen against the simulated lidars: Connect runs the
// device loop, revolutions reach the window through queued signals, the title, the
// Connect button and the frequency label follow the lidar, a hang-up shows the
// reconnection as notifications, and stopping is always possible.
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>
#include <atomic>

#include "Notify.h"
#include "NotifyManager.h"
#include "TarselMainWindow.h"
#include "TarselSettings.h"
#include "WindowTestSupport.h"

namespace {

using window_test::action;
using window_test::frequencyLabel;
using window_test::RevolutionCounter;

constexpr int WaitMs = 20000;

QStringList notificationBodies(TarselMainWindow& window) {
  QStringList bodies;
  auto* manager = window.findChild<NotifyManager*>();
  if (!manager) return bodies;
  for (Notify* notify : manager->shownNotifies()) bodies << notify->body();
  return bodies;
}

}  // namespace

Q_DECLARE_METATYPE(rig::Channel)

class TestDeviceLoop : public QObject {
  Q_OBJECT

  QTemporaryDir config_;

  static void channels() {
    QTest::addColumn<rig::Channel>("channel");
    QTest::newRow("serial on a pseudo-terminal") << rig::Channel::Pty;
    QTest::newRow("serial over TCP") << rig::Channel::Tcp;
    QTest::newRow("network lidar") << rig::Channel::Network;
  }

  // The connection dialog's work: configure, initialize on the GUI thread.
  static bool identify(TarselMainWindow& window, rig::LidarRig& lidar, rig::Channel channel) {
    if (!lidar.open(channel, *window.lidarFacade())) return false;
    return window.lidarFacade()->initialize() == 0;
  }

 private slots:
  void initTestCase() {
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    QDir::setCurrent(config_.path());
    // The playback and recording buttons shown (a hidden action also reads as disabled).
    TarselSettings::instance()->setValue(QStringLiteral("Universal/appPlayRecord"), true);
  }

  void connectScanDisconnectReconnect_data() { channels(); }
  void connectScanDisconnectReconnect() {
    QFETCH(rig::Channel, channel);
    TarselMainWindow window;
    window.show();
    rig::LidarRig lidar;
    QVERIFY(identify(window, lidar, channel));
    RevolutionCounter counter(&window);

    // The identity the dialog's connection reported is in the title, idle.
    QVERIFY2(window.windowTitle().contains(QStringLiteral("[待机]")), qPrintable(window.windowTitle()));
    if (channel != rig::Channel::Network) {
      QVERIFY(window.windowTitle().contains(QStringLiteral("序列号: 2024061500000001")));
      QCOMPARE(frequencyLabel(window)->text(), QStringLiteral("9.60Hz"));  // 10 Hz less the 0.4 Hz offset
    }

    QAction* connectAction = action(window, "actionConnect");
    for (int round = 0; round < 2; ++round) {
      connectAction->trigger();
      QVERIFY(connectAction->isChecked());
      QVERIFY(window.windowTitle().contains(QStringLiteral("[工作]")));
      QVERIFY(!action(window, "actionPlay")->isEnabled());
      QVERIFY(action(window, "actionRecord")->isEnabled());
      QCOMPARE(connectAction->toolTip(), QStringLiteral("断开"));
      const int before = counter.count;
      QTRY_VERIFY_WITH_TIMEOUT(counter.count >= before + 5, WaitMs);
      QVERIFY(!counter.last.points.empty());

      connectAction->trigger();  // unchecked: stop and wait
      QVERIFY(!connectAction->isChecked());
      QVERIFY(window.windowTitle().contains(QStringLiteral("[待机]")));
      QCOMPARE(connectAction->toolTip(), QStringLiteral("连接"));
      QVERIFY(action(window, "actionPlay")->isEnabled());
      QVERIFY(!action(window, "actionRecord")->isEnabled());
      if (lidar.serial) QTRY_VERIFY_WITH_TIMEOUT(!lidar.serial->isStreaming(), WaitMs);
      // The loop ended: nothing more arrives.
      QTest::qWait(300);
      const int settled = counter.count;
      QTest::qWait(500);
      QCOMPARE(counter.count, settled);
    }
  }

  // Connect again at once after a stop: the ended loop's last word must not undo the
  // new connection's look.
  void connectRightAfterDisconnect() {
    TarselMainWindow window;
    window.show();
    rig::LidarRig lidar;
    QVERIFY(identify(window, lidar, rig::Channel::Pty));
    RevolutionCounter counter(&window);
    QAction* connectAction = action(window, "actionConnect");
    connectAction->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(counter.count >= 2, WaitMs);
    connectAction->trigger();
    connectAction->trigger();
    QVERIFY(connectAction->isChecked());  // connectTask processed events meanwhile
    const int before = counter.count;
    QTRY_VERIFY_WITH_TIMEOUT(counter.count >= before + 3, WaitMs);
    QVERIFY(connectAction->isChecked());
    QVERIFY(window.windowTitle().contains(QStringLiteral("[工作]")));
    connectAction->trigger();
  }

  // A lidar that loses power while scanning: the driver reconnects by itself, the
  // window tells the user, and revolutions come back.
  void hangUpShowsReconnectionAndRecovers() {
    TarselMainWindow window;
    window.show();
    rig::LidarRig lidar;
    QVERIFY(identify(window, lidar, rig::Channel::Pty));
    RevolutionCounter counter(&window);
    action(window, "actionConnect")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(counter.count >= 3, WaitMs);

    lidar.serial->hangUp(2500);
    QTRY_VERIFY_WITH_TIMEOUT(!notificationBodies(window).isEmpty(), WaitMs);
    const int before = counter.count;
    QTRY_VERIFY_WITH_TIMEOUT(counter.count >= before + 5, 3 * WaitMs);
    QVERIFY(action(window, "actionConnect")->isChecked());
    action(window, "actionConnect")->trigger();
    QVERIFY(!action(window, "actionConnect")->isChecked());
  }

  // Stop asked for while the lidar is still being started: the loop never runs and the
  // window does not wait for ever.
  void stopDuringSlowStart() {
    TarselMainWindow window;
    window.show();
    rig::LidarRig lidar;
    QVERIFY(identify(window, lidar, rig::Channel::Pty));
    RevolutionCounter counter(&window);
    lidar.serial->setAnswerDelay(800);  // every answer late: the loop's start is slow

    QAction* connectAction = action(window, "actionConnect");
    connectAction->trigger();
    QElapsedTimer stopping;
    stopping.start();
    connectAction->trigger();
    QVERIFY(stopping.elapsed() < 3 * WaitMs);  // hang guard only
    QVERIFY(!connectAction->isChecked());
    QVERIFY(window.windowTitle().contains(QStringLiteral("[待机]")));
    lidar.serial->setAnswerDelay(0);
    QTest::qWait(500);
    QVERIFY(!lidar.serial->isStreaming());
    QCOMPARE(counter.count, 0);
  }

  // Failures reach the user as a bubble and a notification, and the look goes back.
  // A network address has no serial port to blame: its lidar did not answer.
  void failedStartIsReported_data() {
    QTest::addColumn<rig::Channel>("channel");
    QTest::addColumn<bool>("ranBefore");  // a scan ran and ended: Connect makes a new connection
    QTest::newRow("serial, the dialog's connection") << rig::Channel::Pty << false;
    QTest::newRow("serial, a new connection") << rig::Channel::Pty << true;
    QTest::newRow("network lidar, a new connection") << rig::Channel::Network << true;
  }
  void failedStartIsReported() {
    QFETCH(rig::Channel, channel);
    QFETCH(bool, ranBefore);
    TarselMainWindow window;
    window.show();
    rig::LidarRig lidar;
    QVERIFY(identify(window, lidar, channel));
    QAction* connectAction = action(window, "actionConnect");
    if (ranBefore) {
      RevolutionCounter counter(&window);
      connectAction->trigger();
      QTRY_VERIFY_WITH_TIMEOUT(counter.count >= 2, WaitMs);
      connectAction->trigger();
    }
    const CQuorvel& facade = *window.lidarFacade();
    const QString expected = channel == rig::Channel::Network
                                 ? QStringLiteral("地址 %1:%2 的雷达没有应答！！！\n")
                                       .arg(QString::fromStdString(facade.port))
                                       .arg(facade.baudrateOrPort)
                                 : QStringLiteral("打开串口失败！！！\n");
    // The lidar is gone before Connect.
    if (lidar.serial) {
      lidar.serial->stop();
    } else {
      lidar.network->stop();
    }
    connectAction->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!connectAction->isChecked(), WaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(notificationBodies(window).contains(expected),
                              qPrintable(notificationBodies(window).join('|')), WaitMs);
    QVERIFY(window.windowTitle().contains(QStringLiteral("[待机]")));
  }
};

QTEST_MAIN(TestDeviceLoop)
#include "tst_device_loop.moc"
