// The window's tuning tools against the simulated serial lidar on a pseudo-terminal:
// the frequency knob steps the lidar to the wanted frequency (the simulator counts the
// frames), the zero offset is rotated and written into the lidar's flash, and a save
// and the knob's adjustment never talk to the lidar at the same time.
#include <QAbstractButton>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "ModalAnswerer.h"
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

}  // namespace

class TestWindowTuning : public QObject {
  Q_OBJECT

  QTemporaryDir sandbox_;

 private slots:
  void initTestCase() {
    QVERIFY(sandbox_.isValid());
    useSandbox(sandbox_.path());
  }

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
