// The real main window offscreen against the simulated lidars: Connect runs the
// device loop, revolutions reach the window through queued signals, the title, the
// Connect button and the frequency label follow the lidar, a hang-up shows the
// reconnection as notifications, and stopping is always possible.
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTranslator>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "ModalAnswerer.h"
#include "Notify.h"
#include "NotifyManager.h"
#include "PlaybackLoader.h"
#include "ShowInforLabel.h"
#include "TarselMainWindow.h"
#include "TarselScanDialog.h"
#include "TarselSettings.h"
#include "Utility.h"
#include "WindowTestSupport.h"

namespace {

using window_test::action;
using window_test::answer;
using window_test::frequencyLabel;
using window_test::holdGuiThread;
using window_test::RevolutionCounter;

constexpr int WaitMs = 20000;

QStringList notificationBodies(TarselMainWindow& window) {
  QStringList bodies;
  auto* manager = window.findChild<NotifyManager*>();
  if (!manager) return bodies;
  for (Notify* notify : manager->shownNotifies()) bodies << notify->body();
  return bodies;
}

const Notify* notificationWithBody(TarselMainWindow& window, const QString& body) {
  auto* manager = window.findChild<NotifyManager*>();
  if (!manager) return nullptr;
  for (Notify* notify : manager->shownNotifies()) {
    if (notify->body() == body) return notify;
  }
  return nullptr;
}

// The "Connecting" dialog: the first of the window's two busy dialogs.
TarselScanDialog* connectingDialog(TarselMainWindow& window) {
  const QList<TarselScanDialog*> dialogs = window.findChildren<TarselScanDialog*>();
  return dialogs.isEmpty() ? nullptr : dialogs.first();
}

// The toolbar icon as drawn: empty when the image it names is not among the resources.
bool showsIcon(QAction* action) { return !action->icon().pixmap(32).isNull(); }

// The azimuth at which the view draws the middle point of the revolution on show.
double shownAzimuth(TarselMainWindow& window) {
  const ScanData* shown = window_test::plot(window)->scanData();
  return shown->size() == 0 ? std::nan("") : shown->sample(shown->size() / 2).azimuth();
}

// A user's click on the tool-bar button of `action`, through the window system: a
// modal dialog in front of the window takes it.
void clickToolButton(TarselMainWindow& window, QAction* action) {
  QWidget* button = window.findChild<QToolBar*>("mainToolBar")->widgetForAction(action);
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    button->mapTo(&window, button->rect().center()));
}

// Counts the times a widget is shown.
class ShowWatcher : public QObject {
 public:
  ShowWatcher(QWidget* widget, int* shown) : shown_(shown) { widget->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) ++*shown_;
    return QObject::eventFilter(watched, event);
  }

 private:
  int* shown_;
};

// How the user stops the device loop: Disconnect, the frequency button or Save.
enum class Stop { Disconnect, FrequencyButton, SaveZeroOffset };

}  // namespace

Q_DECLARE_METATYPE(rig::Channel)
Q_DECLARE_METATYPE(Stop)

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
  static bool identify(TarselMainWindow& window, rig::LidarRig& lidar, rig::Channel channel,
                       const sim::SimulatorConfig& config = rig::serialConfig()) {
    if (!lidar.open(channel, *window.lidarFacade(), config)) return false;
    return window.lidarFacade()->initialize() == 0;
  }

  // The English interface, as the program installs it when English is chosen.
  struct English {
    QTranslator translator;
    bool installed = false;
    explicit English(bool on) {
      if (on && translator.load(QStringLiteral(":/translations/tarsel/Tarsel_en.qm")))
        installed = QCoreApplication::installTranslator(&translator);
    }
    ~English() {
      if (installed) QCoreApplication::removeTranslator(&translator);
    }
  };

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
      QVERIFY(showsIcon(connectAction));  // what stops the lidar is drawn too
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

    QVERIFY(window.windowTitle().contains(QStringLiteral("[工作]")));

    lidar.serial->hangUp(2500);
    QTRY_VERIFY_WITH_TIMEOUT(!notificationBodies(window).isEmpty(), WaitMs);
    // While the driver reconnects, the "Connecting" dialog tells how far it got,
    // without blocking the window.
    TarselScanDialog* dialog = connectingDialog(window);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), WaitMs);
    QVERIFY(!dialog->isModal());
    QVERIFY(!dialog->text().isEmpty());
    const int before = counter.count;
    QTRY_VERIFY_WITH_TIMEOUT(counter.count >= before + 5, 3 * WaitMs);
    QVERIFY(action(window, "actionConnect")->isChecked());
    // Reconnected: the dialog is gone, the success told with the information icon,
    // and the driver's fresh report of the device leaves the title working.
    QVERIFY(!dialog->isVisible());
    // The notifications of the reconnection queue up, six on screen at a time.
    QTRY_VERIFY_WITH_TIMEOUT(notificationWithBody(window, QStringLiteral("自动连接成功.")), WaitMs);
    const Notify* success = notificationWithBody(window, QStringLiteral("自动连接成功."));
    QCOMPARE(success->icon(), QStringLiteral(":/resources/images/message_info.png"));
    QCOMPARE(success->messageId(), 20);
    QVERIFY2(window.windowTitle().contains(QStringLiteral("[工作]")), qPrintable(window.windowTitle()));
    QVERIFY(!window.windowTitle().contains(QStringLiteral("[待机]")));

    // A second power loss: the same again.
    lidar.serial->hangUp(1500);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), WaitMs);
    const int again = counter.count;
    QTRY_VERIFY_WITH_TIMEOUT(counter.count >= again + 5, 3 * WaitMs);
    QVERIFY2(window.windowTitle().contains(QStringLiteral("[工作]")), qPrintable(window.windowTitle()));

    action(window, "actionConnect")->trigger();
    QVERIFY(!action(window, "actionConnect")->isChecked());
    QVERIFY(window.windowTitle().contains(QStringLiteral("[待机]")));
  }

  // A window a quarter of a second behind when the user stops the loop: the revolution
  // that waited is not shown afterwards as if the lidar were live, so the redraw of the
  // last revolution shown goes on, and rotating the zero offset turns it.
  void aStopWhileBehindLeavesTheRedrawRunning_data() {
    QTest::addColumn<Stop>("stop");
    QTest::newRow("Disconnect") << Stop::Disconnect;
    QTest::newRow("frequency button") << Stop::FrequencyButton;
    QTest::newRow("Save zero offset") << Stop::SaveZeroOffset;
  }
  void aStopWhileBehindLeavesTheRedrawRunning() {
    QFETCH(Stop, stop);
    TarselSettings::instance()->setValue(QStringLiteral("Universal/appZeroOffsetAngle"), true);
    window_test::IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    sim::SerialLidarSimulator& lidar = *w.lidar.serial;
    RevolutionCounter& counter = *w.counter;
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(ModalAnswerer::messageBox(QMessageBox::Ok, &boxes));
    QAction* connectAction = action(window, "actionConnect");
    QVERIFY(w.connectAndWait(3));
    if (stop == Stop::SaveZeroOffset) {
      action(window, "actionrotate_right")->trigger();  // something to save
      action(window, "actionrotate_right")->trigger();
    }

    const uint64_t sent = lidar.completedRevolutions();
    QVERIFY(holdGuiThread(5000, [&] { return lidar.completedRevolutions() >= sent + 2; }));
    holdGuiThread(50);
    switch (stop) {
      case Stop::Disconnect:
        connectAction->trigger();
        break;
      case Stop::FrequencyButton:
        action(window, "actionAdjScanFreq")->trigger();
        break;
      case Stop::SaveZeroOffset:
        action(window, "actionSave")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), WaitMs);
        QCOMPARE(boxes.first().text, QStringLiteral("保存零位成功..."));
        break;
    }
    QVERIFY(!connectAction->isChecked());
    const int shownAtStop = counter.count;
    QTest::qWait(300);
    QCOMPARE(counter.count, shownAtStop);  // nothing live shown after the stop
    QVERIFY(window.windowTitle().contains(QStringLiteral("[待机]")));

    const double before = shownAzimuth(window);
    QVERIFY(!std::isnan(before));
    for (int click = 0; click < 4; ++click) action(window, "actionrotate_right")->trigger();
    // Four quarter-degree steps, drawn by the redraw (the azimuth wraps at 360).
    QTRY_VERIFY2_WITH_TIMEOUT(std::fabs(std::remainder(shownAzimuth(window) - before, 360.0) - 1.0) < 0.01,
                              qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(shownAzimuth(window))),
                              3000);
    if (stop == Stop::FrequencyButton) action(window, "actionAdjScanFreq")->trigger();
  }

  // Disconnect pressed after the lidar started but before the window heard that it
  // did: the late word of the ended run does not bring the connected look back.
  void disconnectBeforeTheConnectedStateArrivesStaysIdle() {
    window_test::IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    RevolutionCounter& counter = *w.counter;
    QAction* connectAction = action(window, "actionConnect");
    connectAction->trigger();
    // Held from the moment the device loop started the lidar until after Disconnect.
    QVERIFY(holdGuiThread(WaitMs, [&] { return window.lidarFacade()->isScanning.load(); }));
    holdGuiThread(50);
    connectAction->trigger();
    QVERIFY(!connectAction->isChecked());
    QTest::qWait(500);
    QVERIFY(!connectAction->isChecked());
    QCOMPARE(connectAction->toolTip(), QStringLiteral("连接"));
    QVERIFY2(window.windowTitle().contains(QStringLiteral("[待机]")), qPrintable(window.windowTitle()));
    QVERIFY(!action(window, "actionRecord")->isEnabled());
    QVERIFY(action(window, "actionPlay")->isEnabled());
    QCOMPARE(counter.count, 0);
    // And the next Connect works as ever.
    connectAction->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(counter.count >= 2, WaitMs);
    QVERIFY(window.windowTitle().contains(QStringLiteral("[工作]")));
    connectAction->trigger();
  }

  // The driver reported the lidar again after a hang-up, and the user pressed Disconnect
  // before the window heard of it: the stale report asks nothing of a lidar that is
  // gone, so the frequency button stays and the zero offset the user turned is kept.
  void deviceInformationOfAnEndedRunIsDropped() {
    TarselSettings::instance()->setValue(QStringLiteral("Universal/appZeroOffsetAngle"), true);
    window_test::IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    sim::SerialLidarSimulator& lidar = *w.lidar.serial;
    QAction* connectAction = action(window, "actionConnect");
    QVERIFY(w.connectAndWait(3));
    action(window, "actionrotate_right")->trigger();
    action(window, "actionrotate_right")->trigger();  // 0.5 degree: two device units

    // The driver reports the device before it starts the lidar again.
    lidar.hangUp(800);
    QVERIFY(holdGuiThread(WaitMs, [&] { return !lidar.isStreaming(); }));
    QVERIFY(holdGuiThread(WaitMs, [&] { return lidar.isUp() && lidar.isStreaming(); }));
    holdGuiThread(50);
    connectAction->trigger();
    QTest::qWait(500);
    QVERIFY(action(window, "actionAdjScanFreq")->isEnabled());

    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(ModalAnswerer::messageBox(QMessageBox::Ok, &boxes));
    action(window, "actionSave")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), WaitMs);
    QCOMPARE(boxes.first().text, QStringLiteral("保存零位成功..."));
    QCOMPARE(lidar.zeroOffset(), 2);
  }

  // Held longer than the driver takes to reconnect (a long export, a modal box): the
  // window still hears that the lidar was lost and found again, in that order, and the
  // "Connecting" dialog was up in between.
  void aStalledWindowHearsEveryReconnectionState() {
    window_test::IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    sim::SerialLidarSimulator& lidar = *w.lidar.serial;
    RevolutionCounter& counter = *w.counter;
    QList<int> states;
    connect(&window, &TarselMainWindow::lidarAutoConnectSender, &window, [&](int state) { states << state; });
    TarselScanDialog* dialog = connectingDialog(window);
    int dialogShown = 0;
    ShowWatcher watcher(dialog, &dialogShown);
    QVERIFY(w.connectAndWait(3));
    dialogShown = 0;

    lidar.hangUp(800);
    holdGuiThread(6000);
    const int before = counter.count;
    QTRY_VERIFY_WITH_TIMEOUT(counter.count >= before + 3, WaitMs);
    QVERIFY2(!states.isEmpty() && states.last() == 0, qPrintable(QString::number(states.size())));
    QVERIFY2(states.indexOf(1) >= 0 && states.indexOf(1) < states.lastIndexOf(0),
             qPrintable(QStringLiteral("states %1").arg([&] {
               QStringList text;
               for (int state : states) text << QString::number(state);
               return text.join(',');
             }())));
    QVERIFY(notificationWithBody(window, Utility::AutoConnectToString(1)));
    QVERIFY(notificationWithBody(window, Utility::AutoConnectToString(0)));
    QVERIFY(dialogShown >= 1);
    QVERIFY(!dialog->isVisible());
    action(window, "actionConnect")->trigger();
  }

  // The "Connecting" dialog is modal during every Connect, also after a reconnection
  // showed it non-modal: the tool bar behind it cannot stop a lidar being started.
  void theConnectingDialogIsModalOnEveryConnect() {
    window_test::IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    sim::SerialLidarSimulator& lidar = *w.lidar.serial;
    RevolutionCounter& counter = *w.counter;
    QAction* connectAction = action(window, "actionConnect");
    TarselScanDialog* dialog = connectingDialog(window);
    QVERIFY(w.connectAndWait(3));
    lidar.hangUp(1000);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), WaitMs);
    QVERIFY(QApplication::activeModalWidget() == nullptr);  // the reconnection blocks nothing
    const int before = counter.count;
    QTRY_VERIFY_WITH_TIMEOUT(counter.count >= before + 3, 3 * WaitMs);
    connectAction->trigger();
    QVERIFY(!connectAction->isChecked());

    // Slow answers keep the start going for seconds after Connect returned.
    lidar.setAnswerDelay(800);
    connectAction->trigger();
    QVERIFY(dialog->isVisible());
    QVERIFY(QApplication::activeModalWidget() == dialog);
    clickToolButton(window, connectAction);
    QVERIFY(connectAction->isChecked());
    lidar.setAnswerDelay(0);
    const int started = counter.count;
    QTRY_VERIFY_WITH_TIMEOUT(counter.count >= started + 3, 3 * WaitMs);
    QVERIFY(!dialog->isVisible());
    QVERIFY(connectAction->isChecked());
    // With nothing in front of it, the same click stops the lidar.
    clickToolButton(window, connectAction);
    QVERIFY(!connectAction->isChecked());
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

  // Disconnect while the driver reconnects: the reconnection ends with the loop, and
  // what it reports on its way out leaves the "Connecting" dialog down.
  void disconnectDuringReconnectionLeavesNoDialog() {
    TarselMainWindow window;
    window.show();
    rig::LidarRig lidar;
    QVERIFY(identify(window, lidar, rig::Channel::Pty));
    RevolutionCounter counter(&window);
    action(window, "actionConnect")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(counter.count >= 3, WaitMs);
    lidar.serial->hangUp(15000);
    TarselScanDialog* dialog = connectingDialog(window);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), WaitMs);
    action(window, "actionConnect")->trigger();
    QVERIFY(!action(window, "actionConnect")->isChecked());
    QTest::qWait(1000);
    QVERIFY(!dialog->isVisible());
    QVERIFY(window.windowTitle().contains(QStringLiteral("[待机]")));
  }

  // The states of the driver's own reconnection: every state but success (0) and an
  // emitter or receiver fault (7) shows the "Connecting" dialog busy and non-modal;
  // those two hide it. Each state is sent as the driver's callback sends it: the
  // reconnection above has the driver itself report 1, 2 and 0, and no driver
  // reports 7 today.
  void autoConnectStatesShowAndHideTheDialog_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("icon");
    QTest::newRow("reconnecting") << 1 << true << "message.png";
    QTest::newRow("no port") << 2 << true << "message.png";
    QTest::newRow("zero offset failed") << 3 << true << "message.png";
    QTest::newRow("device information failed") << 5 << true << "message.png";
    QTest::newRow("gave up, trying again") << -1 << true << "message.png";
    QTest::newRow("connected") << 0 << false << "message_info.png";
    QTest::newRow("emitter or receiver fault") << 7 << false << "message.png";
  }
  void autoConnectStatesShowAndHideTheDialog() {
    QFETCH(int, state);
    QFETCH(bool, shown);
    QFETCH(QString, icon);
    TarselMainWindow window;
    window.show();
    TarselScanDialog* dialog = connectingDialog(window);
    QVERIFY(dialog && !dialog->isVisible());
    // From hidden, and from shown by an earlier state.
    for (bool shownBefore : {false, true}) {
      if (shownBefore) emit window.lidarAutoConnectSender(1);
      QCOMPARE(dialog->isVisible(), shownBefore);
      emit window.lidarAutoConnectSender(state);
      QCOMPARE(dialog->isVisible(), shown);
      if (shown) QVERIFY(!dialog->isModal());
      QCOMPARE(dialog->text(), Utility::AutoConnectToString(state));
      const Notify* told = notificationWithBody(window, Utility::AutoConnectToString(state));
      QVERIFY(told);
      QCOMPARE(told->icon(), ":/resources/images/" + icon);
      QCOMPARE(told->messageId(), state + 20);
      emit window.lidarAutoConnectSender(0);
      QVERIFY(!dialog->isVisible());
    }
  }

  // The title names the state the lidar is in, in either language: working while the
  // device loop runs (also when the title comes from the revolutions' debug block,
  // as it does for a device reporting firmware 0.0), standing by after Disconnect.
  void titleNamesTheState_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<int>("firmware");
    QTest::addColumn<QString>("identified");
    QTest::addColumn<QString>("working");
    QTest::addColumn<QString>("standby");
    const QString fullZh =
        QStringLiteral("型号: SIM-15    固件版本: 1.2   硬件版本: 1   序列号: 2024061500000001");
    const QString fullEn =
        QStringLiteral("Model: SIM-15    Firmware: 1.2   Hardware: 1   serialNumber: 2024061500000001");
    QTest::newRow("Chinese, identified")
        << false << 0x0102 << "     [待机] " + fullZh << "     [工作] " + fullZh << "     [待机] " + fullZh;
    QTest::newRow("English, identified") << true << 0x0102 << "     [Standy] " + fullEn
                                         << "     [Working] " + fullEn << "     [Standy] " + fullEn;
    // The short title, then the debug block's (firmware 2.1 there).
    QTest::newRow("Chinese, firmware 0.0") << false << 0x0000 << "     [待机] 型号: SIM-15"
                                           << "     [工作] 型号: SIM-15    固件版本: 2.1"
                                           << "     [待机] 型号: SIM-15    固件版本: 2.1";
    QTest::newRow("English, firmware 0.0") << true << 0x0000 << "     [Standy] Model: SIM-15"
                                           << "     [Working] Model: SIM-15    Firmware: 2.1"
                                           << "     [Standy] Model: SIM-15    Firmware: 2.1";
  }
  void titleNamesTheState() {
    QFETCH(bool, english);
    QFETCH(int, firmware);
    QFETCH(QString, identified);
    QFETCH(QString, working);
    QFETCH(QString, standby);
    English language(english);
    QCOMPARE(language.installed, english);
    const QString standbyWord = english ? QStringLiteral("[Standy]") : QStringLiteral("[待机]");
    const QString workingWord = english ? QStringLiteral("[Working]") : QStringLiteral("[工作]");
    QStringList titles;  // outlives the window, whose last words change the title too
    TarselMainWindow window;
    window.show();
    rig::LidarRig lidar;
    sim::SimulatorConfig config = rig::serialConfig();
    config.identity.firmwareVersion = static_cast<uint16_t>(firmware);
    QVERIFY(identify(window, lidar, rig::Channel::Pty, config));
    RevolutionCounter counter(&window);
    QCOMPARE(window.windowTitle(), identified);

    // From Connect on, while the device loop identifies the lidar again and scans,
    // every title says working.
    connect(&window, &QWidget::windowTitleChanged, &window, [&titles](const QString& t) { titles << t; });
    QAction* connectAction = action(window, "actionConnect");
    connectAction->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(counter.count >= 3, WaitMs);
    QTRY_VERIFY2(window.windowTitle().startsWith(working), qPrintable(window.windowTitle()));
    for (const QString& t : titles) QVERIFY2(t.contains(workingWord), qPrintable(titles.join("\n")));

    titles.clear();
    connectAction->trigger();
    QVERIFY2(window.windowTitle().startsWith(standby), qPrintable(window.windowTitle()));
    // The last revolution is redrawn while the lidar stands by; its debug block may
    // bring its own identity line, but not the working word.
    QTest::qWait(600);
    QVERIFY(!titles.isEmpty());
    for (const QString& t : titles) QVERIFY2(t.contains(standbyWord), qPrintable(titles.join("\n")));
  }

  // A one-way lidar, or one reporting firmware 0.0, gets the short title although its
  // serial number is known. A one-way lidar announces its identity in its stream, which
  // the driver catches as the scan starts; this one announces itself over and over (and
  // sends nothing else meanwhile) from the moment it is up until the driver has caught
  // it. That the identity reached the window shows in the recording's header.
  void shortTitle_data() {
    QTest::addColumn<bool>("oneWay");
    QTest::addColumn<int>("firmware");
    QTest::addColumn<bool>("full");
    QTest::newRow("one-way") << true << 0x0102 << false;
    QTest::newRow("firmware 0.0") << false << 0x0000 << false;
    QTest::newRow("two-way, firmware 0.1") << false << 0x0001 << true;
  }
  void shortTitle() {
    QFETCH(bool, oneWay);
    QFETCH(int, firmware);
    QFETCH(bool, full);
    QStringList titles;  // outlives the window, whose last words change the title too
    TarselMainWindow window;
    window.show();
    connect(&window, &QWidget::windowTitleChanged, &window, [&titles](const QString& t) { titles << t; });
    rig::LidarRig lidar;
    sim::SimulatorConfig config = rig::serialConfig();
    config.identity.firmwareVersion = static_cast<uint16_t>(firmware);
    config.oneWay = oneWay;
    lidar.adjustModel = [oneWay](LidarModel& model) { model.channel = !oneWay; };
    QVERIFY(lidar.open(rig::Channel::Pty, *window.lidarFacade(), config));
    std::atomic<bool> announce{oneWay};
    std::thread announcing([&] {
      while (announce) {
        lidar.serial->announceIdentity();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    struct Stop {
      std::atomic<bool>& flag;
      std::thread& thread;
      ~Stop() {
        flag = false;
        thread.join();
      }
    } stopAnnouncing{announce, announcing};
    QCOMPARE(window.lidarFacade()->initialize(), 0);
    RevolutionCounter counter(&window);

    const QString path = config_.filePath(QStringLiteral("identity-%1.qvbag").arg(QTest::currentDataTag()));
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(answer(path, QMessageBox::Ok, &boxes));
    QAction* connectAction = action(window, "actionConnect");
    connectAction->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(window.lidarFacade()->serialNumber.load(), std::string("2024061500000001"),
                              WaitMs);
    announce = false;
    QTRY_VERIFY_WITH_TIMEOUT(counter.count >= 3, WaitMs);
    QAction* record = action(window, "actionRecord");
    record->trigger();
    QVERIFY(record->isChecked());
    const int recorded = counter.count;
    QTRY_VERIFY_WITH_TIMEOUT(counter.count >= recorded + 3, WaitMs);
    record->trigger();
    connectAction->trigger();
    QVERIFY(boxes.isEmpty());

    const PlaybackLoad load = PlaybackLoader().load(path);
    QVERIFY(load.hasHeader);
    QVERIFY(std::equal(std::begin(load.header.device.serialNumber), std::end(load.header.device.serialNumber),
                       config.identity.serialNumber.begin(), config.identity.serialNumber.end()));
    QCOMPARE(int(load.header.device.firmwareVersion), firmware);
    const QString serialTitle = QStringLiteral("序列号: 2024061500000001");
    bool serialShown = false;
    for (const QString& t : titles) serialShown = serialShown || t.contains(serialTitle);
    QVERIFY2(serialShown == full, qPrintable(titles.join("\n")));
    QVERIFY2(titles.contains(full ? "     [待机] 型号: SIM-15    固件版本: 0.1   硬件版本: 1   " + serialTitle
                                  : QStringLiteral("     [待机] 型号: SIM-15")),
             qPrintable(titles.join("\n")));
  }

  // A lidar that is found but does not start scanning: the bubble says so, and the
  // look goes back. While the bubble shows (5 s, then a 5 s fade) a second failure
  // only adds its notification; after it, the next failure has a bubble of its own.
  void failedStartAndOneBubbleAtATime() {
    TarselMainWindow window;
    window.show();
    rig::LidarRig lidar;
    QVERIFY(identify(window, lidar, rig::Channel::Pty));
    auto* bubble = window.findChild<ShowInforLabel*>();
    QVERIFY(bubble && !bubble->isVisible());
    QAction* connectAction = action(window, "actionConnect");
    const QString startFailed = QStringLiteral("启动雷达失败！！！\n");
    const QString openFailed = QStringLiteral("打开串口失败！！！\n");

    lidar.serial->setIgnoredCommands({sim::cmd::StartScan, sim::cmd::ForceStartScan});
    QElapsedTimer sinceFirst;
    connectAction->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(bubble->isVisible(), WaitMs);
    sinceFirst.start();
    QCOMPARE(bubble->text(), startFailed);
    QTRY_VERIFY_WITH_TIMEOUT(!connectAction->isChecked(), WaitMs);
    QVERIFY(window.windowTitle().contains(QStringLiteral("[待机]")));
    QVERIFY(action(window, "actionPlay")->isEnabled());
    QVERIFY(notificationWithBody(window, startFailed));
    QVERIFY(!lidar.serial->isStreaming());

    lidar.serial->stop();  // the lidar is gone now
    connectAction->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(notificationWithBody(window, openFailed), WaitMs);
    QVERIFY(sinceFirst.elapsed() < 9000);
    QVERIFY(bubble->isVisible());
    QCOMPARE(bubble->text(), startFailed);
    QTRY_VERIFY_WITH_TIMEOUT(!connectAction->isChecked(), WaitMs);

    QTRY_VERIFY_WITH_TIMEOUT(!bubble->isVisible(), 12000);
    QVERIFY(sinceFirst.elapsed() >= 9500);
    connectAction->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(bubble->isVisible(), WaitMs);
    QCOMPARE(bubble->text(), openFailed);
    QTRY_VERIFY_WITH_TIMEOUT(!connectAction->isChecked(), WaitMs);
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
