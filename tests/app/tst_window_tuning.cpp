// The window's tuning tools against the simulated serial lidar on a pseudo-terminal:
// the frequency knob steps the lidar to the wanted frequency (the simulator counts the
// frames), the zero offset is rotated and written into the lidar's flash, and a save
// and the knob's adjustment never talk to the lidar at the same time.
#include <QAbstractButton>
#include <QInputDialog>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "ModalAnswerer.h"
#include "PlaybackLoader.h"
#include "QRoundProgressBar.h"
#include "WindowTestSupport.h"

using namespace window_test;

namespace {

constexpr int WaitMs = 20000;

int countFrames(const sim::SerialLidarSimulator& lidar, uint8_t code) {
  const auto frames = lidar.receivedFrames();
  return static_cast<int>(std::count_if(frames.begin(), frames.end(),
                                        [code](const sim::ReceivedFrame& f) { return f.code == code; }));
}

bool isFrequencyStep(uint8_t code) { return code == 0x09 || code == 0x0A || code == 0x0B || code == 0x0C; }

QRoundProgressBar* knob(TarselMainWindow& window) { return window.findChild<QRoundProgressBar*>(); }

// Shows the knob (which stops the device loop) and turns it.
void turnKnob(TarselMainWindow& window, double hz) {
  QAction* adjust = action(window, "actionAdjScanFreq");
  if (!adjust->isChecked()) adjust->trigger();
  knob(window)->setValue(hz);
}

// What the exact-angle input showed, and the answer given to it.
struct AngleInput {
  QString title;
  QString label;
  double value = 0;
  double minimum = 0;
  double maximum = 0;
  int decimals = 0;
};

// Answers the exact-angle input: types `answer` and accepts, or cancels when
// `answer` is NaN. Message boxes are recorded and confirmed.
std::function<bool(QWidget*)> answerAngle(double answer, QList<AngleInput>* inputs,
                                          QList<ModalAnswerer::Box>* boxes) {
  auto messages = ModalAnswerer::messageBox(QMessageBox::Ok, boxes);
  return [answer, inputs, messages](QWidget* modal) {
    auto* input = qobject_cast<QInputDialog*>(modal);
    if (!input) return messages(modal);
    inputs->append({input->windowTitle(), input->labelText(), input->doubleValue(), input->doubleMinimum(),
                    input->doubleMaximum(), input->doubleDecimals()});
    if (std::isnan(answer)) {
      input->reject();
    } else {
      input->setDoubleValue(answer);
      input->accept();
    }
    return true;
  };
}

void click(TarselMainWindow& window, const char* name, int times) {
  for (int i = 0; i < times; ++i) action(window, name)->trigger();
}

}  // namespace

class TestWindowTuning : public QObject {
  Q_OBJECT

  WindowSandbox sandbox_;

 private slots:
  void initTestCase() { QVERIFY(sandbox_.enter()); }

  void knobStepsTheLidar() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    sim::SerialLidarSimulator& lidar = *w.lidar.serial;
    QTRY_COMPARE(frequencyLabel(window)->text(), QStringLiteral("9.60Hz"));

    // 10 -> 15 Hz: five whole steps and four fine ones reach 15.4 Hz at the lidar,
    // which this model reports 0.4 Hz high.
    lidar.clearReceived();
    turnKnob(window, 15.0);
    QVERIFY(knob(window)->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(frequencyLabel(window)->text(), QStringLiteral("15.00Hz"), WaitMs);
    QCOMPARE(lidar.scanFrequencyCentiHz(), 1540u);
    QCOMPARE(countFrames(lidar, 0x0B), 5);
    QCOMPARE(countFrames(lidar, 0x09), 4);

    // 12.34 Hz is asked for as 12.3.
    lidar.clearReceived();
    knob(window)->setValue(12.34);
    QTRY_COMPARE_WITH_TIMEOUT(frequencyLabel(window)->text(), QStringLiteral("12.30Hz"), WaitMs);
    QCOMPARE(lidar.scanFrequencyCentiHz(), 1270u);

    // Within 0.09 Hz of what the lidar runs at, nothing is sent.
    lidar.clearReceived();
    knob(window)->setValue(12.26);
    QTest::qWait(1200);  // four ticks of the adjustment timer
    for (const sim::ReceivedFrame& frame : lidar.receivedFrames()) QVERIFY(!isFrequencyStep(frame.code));
    QCOMPARE(lidar.scanFrequencyCentiHz(), 1270u);
  }

  void rotateAndSaveZeroOffset_data() {
    QTest::addColumn<bool>("flashFails");
    QTest::newRow("saved") << false;
    QTest::newRow("flash fails") << true;
  }
  void rotateAndSaveZeroOffset() {
    QFETCH(bool, flashFails);
    sim::SimulatorConfig config = rig::serialConfig();
    config.zeroOffset = 10;  // quarter degrees, as model 15 counts them
    config.flashSaveFails = flashFails;
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty, config));
    TarselMainWindow& window = *w.window;
    sim::SerialLidarSimulator& lidar = *w.lidar.serial;

    // Rotation needs a revolution from the device first.
    action(window, "actionrotate_right")->trigger();
    QVERIFY(w.connectAndWait(3));
    action(window, "actionrotate_right")->trigger();
    action(window, "actionrotate_right")->trigger();  // +0.5 degree = 2 device units

    // The knob's timer is running while the save goes on: they must not interleave.
    knob(window)->setValue(11.0);
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(ModalAnswerer::messageBox(QMessageBox::Ok, &boxes));
    lidar.clearReceived();
    action(window, "actionSave")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), WaitMs);
    QVERIFY(boxes.first().plainText);
    if (flashFails) {
      QCOMPARE(boxes.first().text, QStringLiteral("写入零位角度失败!!!"));
      QCOMPARE(lidar.zeroOffset(), 10);
    } else {
      QCOMPARE(boxes.first().text, QStringLiteral("保存零位成功..."));
      QCOMPARE(lidar.zeroOffset(), 12);
    }

    // Every frequency step came after the save's last flash command.
    QTRY_VERIFY_WITH_TIMEOUT(countFrames(lidar, 0x0B) > 0, WaitMs);
    const auto frames = lidar.receivedFrames();
    int lastSave = -1;
    int firstStep = -1;
    for (int i = 0; i < static_cast<int>(frames.size()); ++i) {
      if (frames[i].code == 0xD6) lastSave = i;
      if (firstStep < 0 && isFrequencyStep(frames[i].code)) firstStep = i;
    }
    QVERIFY(lastSave >= 0);
    QVERIFY2(firstStep > lastSave, qPrintable(QStringLiteral("%1 %2").arg(firstStep).arg(lastSave)));
  }

  // The tenth click in one direction asks for the exact angle, starting from where
  // the clicks got; accepted or cancelled, counting starts again. What Save writes
  // into the lidar shows what the window kept.
  void exactAngleOnTheTenthClick_data() {
    QTest::addColumn<QString>("clicks");  // l and r in order
    QTest::addColumn<int>("asked");
    QTest::addColumn<double>("offered");
    QTest::addColumn<double>("answer");  // NaN: cancelled
    QTest::addColumn<int>("written");    // quarter degrees
    const double cancel = std::nan("");
    QTest::newRow("ten left, cancelled") << "llllllllll" << 1 << -2.5 << cancel << -10;
    QTest::newRow("ten left, 3.5 typed") << "llllllllll" << 1 << -2.5 << 3.5 << 14;
    QTest::newRow("nine left, one right") << "lllllllllr" << 0 << 0.0 << cancel << -8;
    QTest::newRow("eleven left, cancelled: counting starts again")
        << "lllllllllll" << 1 << -2.5 << cancel << -11;
    QTest::newRow("twenty left, both asked") << QString(20, QLatin1Char('l')) << 2 << -5.0 << cancel << -20;
  }
  void exactAngleOnTheTenthClick() {
    QFETCH(QString, clicks);
    QFETCH(int, asked);
    QFETCH(double, offered);
    QFETCH(double, answer);
    QFETCH(int, written);
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    QVERIFY(w.connectAndWait(2));

    QList<AngleInput> inputs;
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(answerAngle(answer, &inputs, &boxes));
    for (const QChar c : clicks)
      click(window, c == QLatin1Char('l') ? "actionrotate_left" : "actionrotate_right", 1);
    QCOMPARE(inputs.size(), asked);
    if (asked > 0) {
      QCOMPARE(inputs.last().title, QStringLiteral("零位校准角度"));
      QCOMPARE(inputs.last().label, QStringLiteral("角度(°):"));
      QCOMPARE(inputs.last().value, offered);
      QCOMPARE(inputs.last().minimum, -180.0);
      QCOMPARE(inputs.last().maximum, 180.0);
      QCOMPARE(inputs.last().decimals, 2);
    }

    action(window, "actionSave")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), WaitMs);
    QCOMPARE(boxes.first().text, QStringLiteral("保存零位成功..."));
    QCOMPARE(w.lidar.serial->zeroOffset(), written);
  }

  // Which devices keep a zero offset, and in which unit: model code 9 counts hundredths
  // of a degree from firmware 1.8 on, quarter degrees before; other codes of the list
  // count quarter degrees; code 5 keeps none, so the tools go away. An exact angle of
  // 0.2 degree is less than one quarter-degree unit, and 20 hundredths.
  void zeroOffsetToolsFollowTheDevice_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("firmware");
    QTest::addColumn<bool>("tools");
    QTest::addColumn<int>("written");  // device units; -1: nothing to write
    QTest::newRow("code 9, firmware 1.7") << 9 << 0x0107 << true << -1;
    QTest::newRow("code 9, firmware 1.8") << 9 << 0x0108 << true << 20;
    QTest::newRow("code 9, firmware 2.0") << 9 << 0x0200 << true << 20;
    QTest::newRow("code 14") << 14 << 0x0108 << true << -1;
    QTest::newRow("code 15") << 15 << 0x0200 << true << -1;
    QTest::newRow("code 100") << 100 << 0x0200 << true << -1;
    QTest::newRow("code 5") << 5 << 0x0108 << false << -1;
  }
  void zeroOffsetToolsFollowTheDevice() {
    QFETCH(int, model);
    QFETCH(int, firmware);
    QFETCH(bool, tools);
    QFETCH(int, written);
    TarselSettings::instance()->setValue(QStringLiteral("Universal/appZeroOffsetAngle"), true);
    sim::SimulatorConfig config = rig::serialConfig();
    config.identity.model = static_cast<uint8_t>(model);
    config.identity.firmwareVersion = static_cast<uint16_t>(firmware);
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty, config));
    TarselMainWindow& window = *w.window;
    QAction* zeroEntry = actionWithText(window, QStringLiteral("零位调整"));
    QVERIFY(zeroEntry);
    QCOMPARE(zeroEntry->isEnabled(), tools);
    QCOMPARE(zeroEntry->isChecked(), tools);
    QCOMPARE(action(window, "actionSave")->isVisible(), tools);
    QCOMPARE(action(window, "actionrotate_left")->isVisible(), tools);
    QCOMPARE(TarselSettings::instance()->value(QStringLiteral("Universal/appZeroOffsetAngle")).toBool(),
             tools);
    TarselSettings::instance()->setValue(QStringLiteral("Universal/appZeroOffsetAngle"), true);
    if (!tools) return;

    QVERIFY(w.connectAndWait(2));
    QList<AngleInput> inputs;
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(answerAngle(0.2, &inputs, &boxes));
    click(window, "actionrotate_right", 10);
    QCOMPARE(inputs.size(), 1);
    action(window, "actionSave")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), WaitMs);
    if (written < 0) {
      QCOMPARE(boxes.first().text, QStringLiteral("当前矫正角度为零， 无需矫正"));
      QVERIFY(action(window, "actionConnect")->isChecked());  // nothing stopped
      QCOMPARE(w.lidar.serial->zeroOffset(), 0);
      w.disconnect();
    } else {
      QCOMPARE(boxes.first().text, QStringLiteral("保存零位成功..."));
      QCOMPARE(w.lidar.serial->zeroOffset(), written);
    }
  }

  // The save connects the lidar anew; a lidar that does not identify itself then is
  // reported, nothing is written, and the window is left disconnected.
  void saveWhoseConnectionFails() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    sim::SerialLidarSimulator& lidar = *w.lidar.serial;
    QVERIFY(w.connectAndWait(2));
    click(window, "actionrotate_right", 2);
    lidar.setIgnoredCommands({sim::cmd::DeviceInfo});
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(ModalAnswerer::messageBox(QMessageBox::Ok, &boxes));
    action(window, "actionSave")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), WaitMs);
    QCOMPARE(boxes.first().text, QStringLiteral("初始化失败"));
    QVERIFY(boxes.first().plainText);
    QCOMPARE(lidar.zeroOffset(), 0);
    QVERIFY(!lidar.inTextMode());
    QVERIFY(!action(window, "actionConnect")->isChecked());
    for (const sim::ReceivedFrame& frame : lidar.receivedFrames())
      QVERIFY(frame.code != sim::cmd::SaveToFlash);

    // The offset was dropped: the next save has nothing to write.
    lidar.setIgnoredCommands({});
    QVERIFY(w.connectAndWait(2));
    boxes.clear();
    action(window, "actionSave")->trigger();
    QTRY_VERIFY(!boxes.isEmpty());
    QCOMPARE(boxes.first().text, QStringLiteral("当前矫正角度为零， 无需矫正"));
    w.disconnect();
  }

  // The knob stops the device loop, which lets the lidar go; the adjustment connects it
  // again itself. When that fails (the lidar was unplugged meanwhile) it says so once
  // and stops trying, and the knob stays for another go.
  void knobWithoutALidarWarnsOnce() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    QVERIFY(w.connectAndWait(2));
    QAction* adjust = action(window, "actionAdjScanFreq");
    QVERIFY(adjust->isEnabled());
    adjust->trigger();
    QVERIFY(knob(window)->isVisible());
    QVERIFY(!adjust->icon().pixmap(32).isNull());  // the working look of the button is drawn
    w.lidar.serial->stop();

    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(ModalAnswerer::messageBox(QMessageBox::Ok, &boxes));
    knob(window)->setValue(15.0);
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), WaitMs);
    QCOMPARE(boxes.first().title, QStringLiteral("端口检测"));
    QCOMPARE(boxes.first().text, QStringLiteral("连接雷达失败！！"));
    QTest::qWait(1500);  // five ticks of the adjustment timer, had it gone on
    QCOMPARE(boxes.size(), 1);
    QVERIFY(knob(window)->isVisible());
    QVERIFY(!action(window, "actionConnect")->isChecked());

    // Turned again: one more try, one more warning.
    knob(window)->setValue(14.0);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 2, WaitMs);
    adjust->trigger();
    QVERIFY(!knob(window)->isVisible());
  }

  // The device information sets the knob and the frequency of recordings from the
  // lidar's answer (0.4 Hz less for protocol version 0); without an answer the knob is
  // withdrawn for this connection and recordings say 10 Hz.
  void frequencyFromTheDeviceInformation_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("header");  // tenths of a hertz
    QTest::newRow("version 0") << 0 << true << "9.60Hz" << 96;
    QTest::newRow("version 1") << 1 << true << "10.00Hz" << 100;
    QTest::newRow("no answer") << 0 << false << "0.0(0.0)Hz" << 100;
  }
  void frequencyFromTheDeviceInformation() {
    QFETCH(int, version);
    QFETCH(bool, answered);
    QFETCH(QString, label);
    QFETCH(int, header);
    sim::SimulatorConfig config = rig::serialConfig();
    config.dataVersion = version;
    IdentifiedWindow w;
    w.lidar.adjustModel = [version](LidarModel& model) { model.version = version; };
    if (!answered) w.beforeIdentify = [&w] { w.lidar.serial->setIgnoredCommands({sim::cmd::ScanFrequency}); };
    // The window asks when the connection dialog identified the lidar, and again when
    // the device loop did.
    QVERIFY(w.open(rig::Channel::Pty, config));
    TarselMainWindow& window = *w.window;
    QCOMPARE(frequencyLabel(window)->text(), label);
    QCOMPARE(action(window, "actionAdjScanFreq")->isEnabled(), answered);

    const QString path = sandbox_.filePath(QStringLiteral("frequency-%1.qvbag").arg(QTest::currentDataTag()));
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(answer(path, QMessageBox::Ok, &boxes));
    QVERIFY(w.connectAndWait(2));
    QCOMPARE(action(window, "actionAdjScanFreq")->isEnabled(), answered);
    QAction* record = action(window, "actionRecord");
    record->trigger();
    QVERIFY(record->isChecked());
    QVERIFY(!record->icon().pixmap(32).isNull());  // the recording look of the button is drawn
    QVERIFY(w.connectAndWait(2));
    record->trigger();
    w.disconnect();
    QVERIFY(boxes.isEmpty());
    const PlaybackLoad load = PlaybackLoader().load(path);
    QVERIFY(load.hasHeader);
    QCOMPARE(int(load.header.frequency), header);
    QCOMPARE(int(load.header.mode), version);

    // A failed query withdraws the knob for that connection only.
    if (!answered) {
      w.lidar.serial->setIgnoredCommands({});
      QVERIFY(w.connectAndWait(2));
      QTRY_VERIFY_WITH_TIMEOUT(action(window, "actionAdjScanFreq")->isEnabled(), WaitMs);
      w.disconnect();
    }
  }

  // A network lidar's knob reaches 50 Hz and may be dragged up to 40; the range is set
  // before the value, so a lidar running at 25 Hz is shown and stored as such.
  void networkKnobRange() {
    TarselMainWindow window;
    window.show();
    rig::LidarRig lidar;
    QVERIFY(lidar.open(rig::Channel::Network, *window.lidarFacade()));
    lidar.network->setValue("motor_rpm", "1500");
    QCOMPARE(window.lidarFacade()->initialize(), 0);
    QCOMPARE(knob(window)->getMaximum(), 50.0);
    QCOMPARE(knob(window)->getLimitMaximum(), 40.0);
    QCOMPARE(frequencyLabel(window)->text(), QStringLiteral("25.00Hz"));
    QCOMPARE(knob(window)->getValue(), 25.0);
  }

  // Below one device unit there is nothing to write; the lidar is left alone.
  void tinyOffsetNeedsNoSave() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    QVERIFY(w.connectAndWait(2));
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(ModalAnswerer::messageBox(QMessageBox::Ok, &boxes));
    action(window, "actionSave")->trigger();
    QTRY_VERIFY(!boxes.isEmpty());
    QCOMPARE(boxes.first().text, QStringLiteral("当前矫正角度为零， 无需矫正"));
    QVERIFY(action(window, "actionConnect")->isChecked());  // the loop kept running
    w.disconnect();
  }
};

QTEST_MAIN(TestWindowTuning)
#include "tst_window_tuning.moc"
