// The facade against the simulated serial lidar, on a pseudo-terminal and over
// loopback TCP: connection and identification, revolutions as LaserScan, the
// tuning sequences as the lidar received them, and the sample rate remembered
// in a real INI file under a temporary XDG_CONFIG_HOME.
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "TarselSettings.h"
#include "facade/CQuorvel.h"
#include "sim/ScanPacketEncoder.h"
#include "sim/SerialLidarSimulator.h"

namespace {

// Upper bound in milliseconds for waiting on the simulator to stop streaming, and the deadline for
// the loop in the shared-threads test.
constexpr int WaitMs = 20000;
// The simulator and the facade's pty channel must use this same value; over TCP `baudrateOrPort`
// carries the port instead.
constexpr uint32_t Baud = 460800;
// Checked against the facade's serial number after identification, and used as the settings key
// under which a sample rate is remembered.
const std::string SerialDigits = "2024061500000001";  // the simulator's default serial

// Range and intensity follow the angle, so every point can be checked alone:
// distance 1000 mm + 10 mm per degree, intensity (degrees / 2) in the high byte.
sim::Sample angleSample(uint64_t, size_t, double degrees) {
  // Example at 45.3 degrees: distance 1000 + lround(453) = 1453 mm, high byte int(22.65) = 22, low
  // byte the fixed 0x5A. At most 360 degrees gives 4600 mm and a high byte of 180, so both fit 16
  // bits.
  sim::Sample sample;
  sample.distance = static_cast<uint16_t>(1000 + std::lround(degrees * 10.0));
  sample.intensity = static_cast<uint16_t>((static_cast<int>(degrees / 2.0) << 8) | 0x5A);
  return sample;
}

// A time-of-flight lidar of model 6 with 8-bit intensities at 5 kHz and 10 Hz.
sim::SimulatorConfig tofConfig(uint8_t model = 6) {
  // The tests change single fields of this config (model, frequency, revolution sizes, one-way
  // mode) and keep the rest.
  sim::SimulatorConfig config;
  config.identity.model = model;
  config.baudRate = Baud;
  // 5000 samples per second at 10 revolutions per second gives about 500 points per revolution,
  // the figure the scan and one-way checks expect.
  config.sampleRateHz = 5000;
  // Centi-hertz, so 1000 is 10 Hz; the connect test reads this value back through
  // `getCurrentScanFrequency`.
  config.scanFrequencyCentiHz = 1000;
  // Four with intensity on; the tests that turn the facade's intensity off set 2.
  config.sampleSize = 4;
  config.ctFrequencyOffsetDeciHz = -30;
  config.sampleFunction = angleSample;
  return config;
}

// `lidar` is declared before `facade`, so on destruction the facade goes first and its driver
// never outlives the simulator it talks to.
struct Rig {
  std::unique_ptr<sim::SerialLidarSimulator> lidar;
  CQuorvel facade;

  // Starts the simulator on the channel and points the facade at it, as the
  // connection dialog does.
  bool open(bool tcp, const sim::SimulatorConfig& config = tofConfig(), int modelCode = 6) {
    // Each call replaces any earlier simulator, so a Rig is normally opened once per test.
    lidar = std::make_unique<sim::SerialLidarSimulator>(config);
    facade.lidarType = LidarTypeTOF;
    facade.modelCode = modelCode;
    // In thousands of samples per second: 5 stands for the simulator's 5000 Hz, and 5 is also the
    // value later found in the INI file.
    facade.sampleRate = 5;
    facade.intensity = true;
    facade.singleChannel = false;
    facade.lidarModel.lidarType = LidarTypeTOF;
    // An 8-bit intensity width, which the connect test expects back as `intensityBits`.
    facade.lidarModel.byteSize = 8;
    facade.lidarModel.code = modelCode;
    // Over TCP, `port` holds the loopback address and `baudrateOrPort` the listening port; a port
    // of 0 means the simulator could not listen.
    if (tcp) {
      const uint16_t port = lidar->startTcp();
      facade.isNetwork = 1;
      facade.port = "127.0.0.1";
      facade.baudrateOrPort = port;
      return port != 0;
    }
    // Over the pty, `port` holds the device path, and an empty path means the pty could not be
    // opened.
    facade.port = lidar->startPty();
    facade.isNetwork = 0;
    facade.baudrateOrPort = Baud;
    return !facade.port.empty();
  }
};

// Grabs `wanted` revolutions (bounded number of tries).
bool grab(CQuorvel& facade, int wanted, std::vector<LaserScan>& scans,
          std::vector<uint64_t>* ends = nullptr) {
  // Calls that do not complete a revolution add nothing, so the loop is capped at 20 calls per
  // wanted revolution; for 4 that is 80 calls.
  for (int tries = 0; tries < wanted * 20 && static_cast<int>(scans.size()) < wanted; ++tries) {
    LaserScan scan;
    bool hardwareError = false;
    if (facade.doProcessSimple(scan, hardwareError)) {
      scans.push_back(scan);
      // The stamp after each revolution lets the caller check that the next revolution starts
      // after this one ended.
      if (ends) ends->push_back(facade.lastStamp);
    }
  }
  // The loop stops at `wanted`, so this is true only when every wanted revolution arrived.
  return static_cast<int>(scans.size()) == wanted;
}

// Command codes in the order the simulator received them; callers clear the received frames first,
// so only the step under test is compared.
std::vector<uint8_t> frameCodes(const sim::SerialLidarSimulator& lidar) {
  std::vector<uint8_t> codes;
  for (const sim::ReceivedFrame& frame : lidar.receivedFrames()) codes.push_back(frame.code);
  return codes;
}

QString hex(const std::vector<uint8_t>& bytes) { return QString::fromStdString(sim::hexString(bytes)); }

}  // namespace

// Lets `addColumn` and `QFETCH` carry these vector types in the data-driven tests below.
Q_DECLARE_METATYPE(std::vector<uint8_t>)
Q_DECLARE_METATYPE(std::vector<size_t>)

class TestFacadeDevice : public QObject {
  Q_OBJECT

  QTemporaryDir config_;

  // Row data shared by tests that run once over the pty and once over TCP.
  static void channel_data() {
    QTest::addColumn<bool>("tcp");
    QTest::newRow("pty") << false;
    QTest::newRow("tcp") << true;
  }

 private slots:
  // Must run before anything touches `TarselSettings`, so the INI file is created inside the
  // temporary directory and not in the user's real configuration.
  void initTestCase() {
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
  }

  void connectIdentifyScanStop_data() { channel_data(); }
  void connectIdentifyScanStop() {
    QFETCH(bool, tcp);
    // Written by the info callback and read by the test through atomics, whatever thread the
    // callback runs on.
    std::atomic<int> infos{0};
    std::atomic<int> reportedModel{-1};
    Rig rig;
    rig.facade.RegisterLIDARDriverLaserInfoCallback([&](device_info& info) {
      reportedModel = info.model;
      ++infos;
    });
    QVERIFY(rig.open(tcp));

    // Returns 0 on success and fires the info callback exactly once, with the model the lidar
    // reported.
    QCOMPARE(rig.facade.initialize(), 0);
    QCOMPARE(infos.load(), 1);
    QCOMPARE(reportedModel.load(), 6);
    QCOMPARE(rig.facade.deviceModel.load(), 6);
    QCOMPARE(int(rig.facade.firmwareMajor), 1);
    QCOMPARE(int(rig.facade.firmwareMinor), 2);
    QCOMPARE(rig.facade.serialNumber.load(), SerialDigits);
    // The simulator answers 1000 centi-Hz, but after identification the facade holds 0.4 Hz less,
    // 9.6 Hz.
    QCOMPARE(rig.facade.scanFrequency.load(), 10.0f - 0.4f);
    scan_frequency frequency{};
    QVERIFY(rig.facade.getCurrentScanFrequency(frequency));
    QCOMPARE(frequency.frequency, 1000u);

    // Starting the scan sets `isScanning`; while scanning, the frequency query below is refused.
    QVERIFY(rig.facade.turnOn());
    QVERIFY(rig.facade.isScanning);
    QVERIFY(rig.facade.checkHardware());
    QVERIFY(!rig.facade.getCurrentScanFrequency(frequency));  // not while scanning

    std::vector<LaserScan> scans;
    std::vector<uint64_t> ends;
    QVERIFY(grab(rig.facade, 4, scans, &ends));
    const uint64_t pointTime = rig.facade.pointTime;
    // 200000 is one sample period at 5000 Hz counted in nanoseconds, and it is the gap used for
    // the overlap check below.
    QCOMPARE(pointTime, quint64(200000));
    for (size_t k = 0; k < scans.size(); ++k) {
      const LaserScan& scan = scans[k];
      // About 5000 / 10 = 500 points, with margin for revolutions that end a little early or late.
      QVERIFY2(scan.pointCount > 450 && scan.pointCount < 550, qPrintable(QString::number(scan.pointCount)));
      QCOMPARE(size_t(scan.pointCount), scan.points.size());
      QCOMPARE(scan.config.min_angle, 0.f);
      // The full 360 degrees in radians, computed in float so `QCOMPARE` matches exactly.
      QCOMPARE(scan.config.max_angle, 360.f * 3.14159265358979f / 180.f);
      QCOMPARE(scan.config.max_range, 64.f);
      QVERIFY(std::fabs(scan.scanFrequency - 10.0) < 1e-9);
      QCOMPARE(int(scan.intensityBits), 8);
      for (const LaserPoint& point : scan.points) {
        QVERIFY(point.angle >= 0.f && point.angle < 2 * M_PI);
        const double degrees = point.angle * 180.0 / M_PI;
        // Points near 0 and 360 degrees may belong to the neighbouring revolution's angle, so the
        // angle-based formula is only applied inside.
        if (degrees < 1.0 || degrees > 359.0) continue;  // wrap at the ring start
        // Example at 90 degrees: (1000 + 900) / 1000 = 1.9 m, allowed 5 mm either way.
        const double metres = (1000.0 + degrees * 10.0) / 1000.0;
        QVERIFY2(std::fabs(point.range - metres) < 0.005,
                 qPrintable(QString("%1 deg: %2 m, want %3").arg(degrees).arg(point.range).arg(metres)));
        // The simulator truncated degrees / 2 into the high byte, so the facade's intensity may be
        // up to 1 below.
        QVERIFY2(std::fabs(point.intensity - degrees / 2.0) <= 1.0,
                 qPrintable(QString("%1 deg: intensity %2").arg(degrees).arg(point.intensity)));
      }
      // Revolution k must start at least one point period after the previous revolution's last
      // stamp.
      if (k > 0) QVERIFY2(scan.stamp >= ends[k - 1] + pointTime, "revolutions overlap");
    }

    QVERIFY(rig.facade.turnOff());
    QVERIFY(!rig.facade.isScanning);
    // Waits until the simulator itself has seen the stop and no longer streams.
    QVERIFY(rig.lidar->waitForStreaming(false, WaitMs));
    QVERIFY(rig.facade.getCurrentScanFrequency(frequency));
    // After disconnecting, no driver is left: `checkHardware` is false and reading a revolution
    // fails with `hardwareError` set.
    rig.facade.disconnecting();
    QVERIFY(!rig.facade.checkHardware());
    LaserScan after;
    bool hardwareError = false;
    QVERIFY(!rig.facade.doProcessSimple(after, hardwareError));
    QVERIFY(hardwareError);

    // Connecting again makes a new driver.
    QCOMPARE(rig.facade.initialize(), 0);
    // The second `initialize` connects a new driver, which reports the device once more.
    QCOMPARE(infos.load(), 2);
  }

  void initializeResults_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("modelCode");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<int>("health");
    QTest::addColumn<int>("result");
    // Every case is added once per channel, with the channel's name as a prefix.
    for (bool tcp : {false, true}) {
      const char* c = tcp ? "tcp" : "pty";
      // Results: 0 identified, -1 reached but refused or silent, -2 not reachable.
      QTest::addRow("%s: ready", c) << tcp << 6 << 6 << false << false << 0 << 0;
      // The lidar's model 14 is accepted although the dialog chose 6; model 22 with the same
      // choice is refused, and model 200 only when 200 was chosen.
      QTest::addRow("%s: other supported model is accepted", c) << tcp << 14 << 6 << false << false << 0 << 0;
      QTest::addRow("%s: bad health still identifies", c) << tcp << 6 << 6 << false << false << 2 << 0;
      QTest::addRow("%s: model 200 not chosen", c) << tcp << 200 << 15 << false << false << 0 << -1;
      QTest::addRow("%s: model 200 chosen", c) << tcp << 200 << 200 << false << false << 0 << 0;
      QTest::addRow("%s: model 0 without a choice", c) << tcp << 0 << -1 << false << false << 0 << -1;
      QTest::addRow("%s: model 22 not chosen", c) << tcp << 22 << 6 << false << false << 0 << -1;
      QTest::addRow("%s: silent lidar", c) << tcp << 6 << 6 << true << false << 0 << -1;
      QTest::addRow("%s: unreachable", c) << tcp << 6 << 6 << false << true << 0 << -2;
    }
  }
  void initializeResults() {
    QFETCH(bool, tcp);
    QFETCH(int, model);
    QFETCH(int, modelCode);
    QFETCH(bool, silent);
    QFETCH(bool, unreachable);
    QFETCH(int, health);
    QFETCH(int, result);
    Rig rig;
    // `model` is what the simulated lidar reports, while `modelCode` is the choice made in the
    // dialog.
    QVERIFY(rig.open(tcp, tofConfig(static_cast<uint8_t>(model)), modelCode));
    rig.lidar->setHealth(static_cast<uint8_t>(health), 0);
    rig.lidar->setSilent(silent);
    // A stopped TCP simulator leaves nothing listening; for the pty the path is also replaced by
    // one that does not exist.
    if (unreachable) {
      rig.lidar->stop();
      if (!tcp) rig.facade.port = "/nonexistent/tty";
    }
    QCOMPARE(rig.facade.initialize(), result);
    // `deviceModel` takes the model the lidar reported, not the chosen code, so the model-14 row
    // expects 14.
    if (result == 0) QCOMPARE(rig.facade.deviceModel.load(), model);
    // The facade is disconnected before the Rig is destroyed, whatever the result.
    rig.facade.disconnecting();
  }

  // `checkCOMMs` fails here, but it still rewrites a bare COM name into the device path, and a
  // second call does not add the prefix again.
  void comPortGetsDevicePathOnce() {
    CQuorvel facade;
    facade.port = "COM5";
    QVERIFY(!facade.checkCOMMs());
    QCOMPARE(QString::fromStdString(facade.port), QString("\\\\.\\COM5"));
    QVERIFY(!facade.checkCOMMs());
    QCOMPARE(QString::fromStdString(facade.port), QString("\\\\.\\COM5"));
  }

  // The row names read the device's centi-Hz 0.4 Hz lower (740 as 7.0 Hz, 1040 as 10.0 Hz). The
  // expected frames are: one query, whole 1 Hz steps, fine 0.1 Hz steps, and one query.
  void scanFrequencySteps_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<uint>("deviceCentiHz");
    QTest::addColumn<float>("wanted");
    QTest::addColumn<std::vector<uint8_t>>("frames");
    QTest::addColumn<float>("reached");
    using sim::cmd::FrequencyDown;
    using sim::cmd::FrequencyDownFine;
    using sim::cmd::FrequencyUp;
    using sim::cmd::FrequencyUpFine;
    using sim::cmd::ScanFrequency;
    // 7.0 to 10.0 Hz takes three whole steps and 10.0 to 10.3 Hz three fine steps.
    QTest::newRow("7.0 to 10.3 Hz: three whole and three fine steps up")
        << 6 << 740u << 10.3f
        << std::vector<uint8_t>{ScanFrequency,   FrequencyUp,     FrequencyUp,     FrequencyUp,
                                FrequencyUpFine, FrequencyUpFine, FrequencyUpFine, ScanFrequency}
        << 10.3f;
    QTest::newRow("12.0 to 9.8 Hz: two whole and two fine steps down")
        << 6 << 1240u << 9.8f << std::vector<uint8_t>{ScanFrequency,     FrequencyDown,     FrequencyDown,
                                                      FrequencyDownFine, FrequencyDownFine, ScanFrequency}
        << 9.8f;
    QTest::newRow("already there") << 6 << 1040u << 10.0f
                                   << std::vector<uint8_t>{ScanFrequency, ScanFrequency} << 10.0f;
    // An out-of-range target sends only the first query, and the facade falls back to the device's
    // 7.0 Hz.
    QTest::newRow("2 Hz is out of range below model 100")
        << 6 << 740u << 2.0f << std::vector<uint8_t>{ScanFrequency} << 7.0f;
    QTest::newRow("17 Hz is out of range below model 100")
        << 6 << 740u << 17.0f << std::vector<uint8_t>{ScanFrequency} << 7.0f;
    std::vector<uint8_t> twenty{ScanFrequency};
    twenty.insert(twenty.end(), 20, FrequencyUp);
    twenty.push_back(ScanFrequency);
    // 10.0 to 30.0 Hz takes twenty whole steps and no fine step.
    QTest::newRow("model 200 goes up to 30 Hz") << 200 << 1040u << 30.0f << twenty << 30.0f;
  }
  void scanFrequencySteps() {
    QFETCH(int, model);
    QFETCH(uint, deviceCentiHz);
    QFETCH(float, wanted);
    QFETCH(std::vector<uint8_t>, frames);
    QFETCH(float, reached);
    Rig rig;
    sim::SimulatorConfig config = tofConfig(static_cast<uint8_t>(model));
    config.scanFrequencyCentiHz = deviceCentiHz;
    QVERIFY(rig.open(false, config, model));
    QCOMPARE(rig.facade.initialize(), 0);
    // Forgets the identification frames, so only what `checkScanFrequency` sends is compared.
    rig.lidar->clearReceived();

    rig.facade.scanFrequency = wanted;
    QVERIFY(rig.facade.checkScanFrequency());
    const std::vector<uint8_t> got = frameCodes(*rig.lidar);
    QVERIFY2(got == frames, qPrintable(hex(got) + " / want " + hex(frames)));
    QVERIFY2(std::fabs(rig.facade.scanFrequency - reached) < 1e-4,
             qPrintable(QString::number(rig.facade.scanFrequency)));
    const float usable = reached - 0.1f;
    // Example for 10.3 Hz: 5000 / 10.2 = 490.2, so 490 points per revolution; for 30 Hz, 5000 /
    // 29.9 gives 167.
    QCOMPARE(rig.facade.fixedSize.load(), static_cast<int>(5 * 1000.0 / usable));
  }

  // A lidar standing still reports 0 Hz, a broken one any number: neither may
  // divide by zero nor keep the stepping going.
  void scanFrequencyAnswersOutOfReason_data() {
    QTest::addColumn<uint>("answer");
    QTest::addColumn<int>("fixedSize");
    QTest::newRow("0 Hz keeps the revolution size") << 0u << 720;
    // 0xFFFFFFFF centi-Hz, read as hertz in the row name; the size ends at 0 instead of a division
    // result.
    QTest::newRow("42949672 Hz") << 0xFFFFFFFFu << 0;
  }
  void scanFrequencyAnswersOutOfReason() {
    QFETCH(uint, answer);
    QFETCH(int, fixedSize);
    Rig rig;
    QVERIFY(rig.open(false));
    QCOMPARE(rig.facade.initialize(), 0);
    // From now on the simulator answers every frequency query with this value, whatever its real
    // frequency.
    rig.lidar->setRawAnswer(sim::cmd::ScanFrequency, sim::scanFrequencyAnswer(answer));
    rig.lidar->clearReceived();
    rig.facade.scanFrequency = 10.0f;
    QVERIFY(rig.facade.checkScanFrequency());
    int whole = 0;
    int fine = 0;
    for (uint8_t code : frameCodes(*rig.lidar)) {
      if (code == sim::cmd::FrequencyUp || code == sim::cmd::FrequencyDown) ++whole;
      if (code == sim::cmd::FrequencyUpFine || code == sim::cmd::FrequencyDownFine) ++fine;
    }
    // The caps only prove that stepping stops; the exact sequence does not matter for an answer
    // that makes no sense.
    QVERIFY2(whole <= 50 && fine <= 10, qPrintable(QString("%1 whole, %2 fine").arg(whole).arg(fine)));
    QCOMPARE(rig.facade.fixedSize.load(), fixedSize);
  }

  void saveZeroAngle_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("firmware");
    QTest::addColumn<int>("stored");
    QTest::addColumn<double>("delta");
    QTest::addColumn<int>("written");
    QTest::addColumn<float>("readBack");
    // The stored 720 quarter degrees is 180 degrees, and the target is stored + delta: 180 - 181.3
    // = -1.3 degrees, written as -1.3 × 4 = -5.2, so -5, and read back as -1.25.
    QTest::newRow("quarter degrees, target -1.3") << 14 << 0x0102 << 720 << -181.3 << -5 << -1.25f;
    QTest::newRow("quarter degrees, target 1.3") << 14 << 0x0102 << 720 << -178.7 << 5 << 1.25f;
    // 180 + 10 = 190 degrees wraps to -170, which is -680 quarter degrees.
    QTest::newRow("quarter degrees, target past 180 wraps") << 15 << 0x0102 << 720 << 10.0 << -680 << -170.f;
    // In hundredths, 18000 is 180 degrees; 180 - 178.7 = 1.3 is written as 130 and read back
    // exactly.
    QTest::newRow("hundredths, target 1.3") << 9 << 0x0200 << 18000 << -178.7 << 130 << 1.3f;
    // With this firmware, model 9 still uses quarter degrees, unlike the row above.
    QTest::newRow("model 9 early firmware in quarters") << 9 << 0x0107 << 720 << -178.7 << 5 << 1.25f;
  }
  void saveZeroAngle() {
    QFETCH(int, model);
    QFETCH(int, firmware);
    QFETCH(int, stored);
    QFETCH(double, delta);
    QFETCH(int, written);
    QFETCH(float, readBack);
    Rig rig;
    sim::SimulatorConfig config = tofConfig(static_cast<uint8_t>(model));
    config.identity.firmwareVersion = static_cast<uint16_t>(firmware);
    config.zeroOffset = stored;
    QVERIFY(rig.open(false, config, model));
    QCOMPARE(rig.facade.initialize(), 0);
    // Right after identification the offset is the lidar's own, not yet marked as corrected.
    QVERIFY(!rig.facade.zeroOffsetCorrected);  // the factory value
    rig.lidar->clearReceived();

    // Preset so the test can see that a successful save clears the message.
    QString error = "stale";
    QVERIFY2(rig.facade.saveZeroAngle(delta, error), qPrintable(error));
    QCOMPARE(error, QString());

    // The exact bytes expected: each command as 0xA5 followed by its code, four debug-mode
    // commands, text mode, the "E" and "G" text lines, two saves to flash, a reset, and finally
    // the zero-offset query that reads the new value back.
    sim::Bytes expected;
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {0xA5, sim::cmd::DebugMode});
    expected.insert(expected.end(), {0xA5, sim::cmd::TextMode});
    const sim::Bytes text = sim::bytesOf(QString("E %1\r\nG\r\n").arg(written).toStdString());
    expected.insert(expected.end(), text.begin(), text.end());
    expected.insert(expected.end(), {0xA5, sim::cmd::SaveToFlash, 0xA5, sim::cmd::SaveToFlash});
    expected.insert(expected.end(), {0xA5, sim::cmd::Reset, 0xA5, sim::cmd::ZeroOffset});
    const sim::Bytes got = rig.lidar->receivedBytes();
    QVERIFY2(got == expected, qPrintable(hex(got) + " / want " + hex(expected)));

    // The simulator kept the raw written value, and the facade's raw and corrected offsets both
    // equal its reading in degrees.
    QCOMPARE(rig.lidar->zeroOffset(), written);
    QCOMPARE(rig.facade.rawZeroOffset.load(), readBack);
    QCOMPARE(rig.facade.zeroOffset.load(), readBack);
    QVERIFY(rig.facade.zeroOffsetCorrected);
  }

  void saveZeroAngleFailures_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<bool>("flashFails");
    QTest::addColumn<bool>("scanning");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("sends");
    // Only the flash failure reaches the lidar; the other two rows are refused before any frame is
    // sent.
    QTest::newRow("flash save fails")
        << 14 << true << false << QString::fromUtf8("写入零位角度失败!!!") << true;
    QTest::newRow("model without zero correction")
        << 6 << false << false << QString::fromUtf8("不支持零位修正!!!") << false;
    QTest::newRow("lidar scanning") << 14 << false << true
                                    << QString::fromUtf8("雷达在扫描模式,不能保存零位!!!") << false;
  }
  void saveZeroAngleFailures() {
    QFETCH(int, model);
    QFETCH(bool, flashFails);
    QFETCH(bool, scanning);
    QFETCH(QString, error);
    QFETCH(bool, sends);
    Rig rig;
    sim::SimulatorConfig config = tofConfig(static_cast<uint8_t>(model));
    config.zeroOffset = 720;
    config.flashSaveFails = flashFails;
    QVERIFY(rig.open(false, config, model));
    QCOMPARE(rig.facade.initialize(), 0);
    // The third row puts the lidar in scanning mode before the save is attempted.
    if (scanning) QVERIFY(rig.facade.turnOn());
    rig.lidar->clearReceived();

    QString text;
    QVERIFY(!rig.facade.saveZeroAngle(-181.3, text));
    QCOMPARE(text, error);
    const std::vector<uint8_t> codes = frameCodes(*rig.lidar);
    QCOMPARE(!codes.empty(), sends);
    if (sends) {
      // Nothing is read back after a failed save; the lidar keeps its value.
      QCOMPARE(codes.back(), sim::cmd::Reset);
      // A failed save ends with the reset and never sends the zero-offset query.
      QCOMPARE(std::count(codes.begin(), codes.end(), sim::cmd::ZeroOffset), 0L);
    }
    QCOMPARE(rig.lidar->zeroOffset(), 720);
    // Called on every row, including those that never started scanning.
    rig.facade.turnOff();
  }

  // A two-way lidar keeps its confirmed sample rate under its serial number;
  // the next start takes it without voting over revolutions.
  void sampleRateRememberedPerSerial() {
    // The INI file must lie under the temporary `XDG_CONFIG_HOME`, and the serial's key is removed
    // so the first start has nothing remembered.
    TarselSettings* settings = TarselSettings::instance();
    const QString file = settings->fileName();
    QVERIFY2(file.startsWith(config_.path()), qPrintable(file));
    const QString key = QString::fromStdString(SerialDigits);
    settings->remove(key);

    {
      Rig rig;
      QVERIFY(rig.open(false));
      QCOMPARE(rig.facade.initialize(), 0);
      // A value no computation gives, so the test can see whether the start recomputed the size.
      rig.facade.fixedSize = 1234;
      QVERIFY(rig.facade.turnOn());
      // Voted from the revolutions' 9.6 Hz: 5000 / 9.5 = 526.3, so 526.
      QCOMPARE(rig.facade.fixedSize.load(), static_cast<int>(5000 / (9.6f - 0.1f)));  // voted
      rig.facade.turnOff();
    }
    // Written to disk, then read back through a separate `QSettings` on the same file, so the
    // value really lies in the INI file.
    settings->sync();
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(key).toInt(), 5);

    {
      Rig rig;
      // A new Rig over TCP with the same serial number: the remembered rate 5 is used, and the
      // size set by hand stays.
      QVERIFY(rig.open(true));
      QCOMPARE(rig.facade.initialize(), 0);
      rig.facade.fixedSize = 1234;
      QVERIFY(rig.facade.turnOn());
      QCOMPARE(rig.facade.fixedSize.load(), 1234);  // stored rate taken, no vote
      QCOMPARE(rig.facade.pointTime.load(), quint64(200000));
      rig.facade.turnOff();
    }
  }

  // The device's sample-rate code is stepped (0xD0 answers the next code, 0 to 3
  // round) until it is the one for the wanted rate; the code reached sets the rate
  // and the revolution size.
  void checkSampleRate_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("deviceCode");
    QTest::addColumn<int>("wantedRate");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("fixedSize");
    // For model 13 the codes 1, 2 and 3 stand for 16K, 18K and 20K, and their sizes are 2400, 2600
    // and 2800.
    QTest::newRow("model 13 from code 0 to 18K") << 13 << 0 << 18 << 2 << 2 << 18 << 2600;
    // From code 3 a single step wraps to code 0, which is 10K for model 21.
    QTest::newRow("model 21 from code 3 round to 10K") << 21 << 3 << 10 << 1 << 0 << 10 << 1440;
    QTest::newRow("model 13, 20K") << 13 << 1 << 20 << 2 << 3 << 20 << 2800;
    // The facade takes the rate of the code the lidar stands at, 16K, instead of the wanted 7K.
    QTest::newRow("model 13, a rate it lacks keeps its code") << 13 << 1 << 7 << 0 << 1 << 16 << 2400;
    // Other models are taken to stand at code 2 and stepped until the answer fits.
    QTest::newRow("model 5 to 4K") << 5 << 0 << 4 << 4 << 0 << 4 << 720;
    QTest::newRow("model 5 to 8K") << 5 << 2 << 8 << 3 << 1 << 8 << 1440;
    QTest::newRow("model 5, 9K needs no step") << 5 << 0 << 9 << 0 << 0 << 9 << 1440;
    QTest::newRow("model 8 to 6K") << 8 << 2 << 6 << 3 << 1 << 6 << 720;
    QTest::newRow("model 8, 4K needs no step") << 8 << 2 << 4 << 0 << 2 << 4 << 720;
  }
  void checkSampleRate() {
    QFETCH(int, model);
    QFETCH(int, deviceCode);
    QFETCH(int, wantedRate);
    QFETCH(int, steps);
    QFETCH(int, code);
    QFETCH(int, rate);
    QFETCH(int, fixedSize);
    sim::SimulatorConfig config = tofConfig(static_cast<uint8_t>(model));
    config.sampleRateCode = static_cast<uint8_t>(deviceCode);
    Rig rig;
    QVERIFY(rig.open(false, config, model));
    QCOMPARE(rig.facade.initialize(), 0);
    rig.lidar->clearReceived();
    rig.facade.sampleRate = wantedRate;
    QVERIFY(rig.facade.checkSampleRate());
    const std::vector<uint8_t> codes = frameCodes(*rig.lidar);
    // Exactly one code query, then as many step frames as the row expects.
    QCOMPARE(int(std::count(codes.begin(), codes.end(), 0xD1)), 1);
    QCOMPARE(int(std::count(codes.begin(), codes.end(), 0xD0)), steps);
    QCOMPARE(int(rig.lidar->sampleRateCode()), code);
    QCOMPARE(rig.facade.sampleRate.load(), rate);
    QCOMPARE(rig.facade.fixedSize.load(), fixedSize);
    rig.facade.disconnecting();
  }

  void checkSampleRateWithoutAnAnswer() {
    Rig rig;
    QVERIFY(rig.open(false, tofConfig(13), 13));
    QCOMPARE(rig.facade.initialize(), 0);
    // The code query gets no answer, so `checkSampleRate` fails and sends no step.
    rig.lidar->setIgnoredCommands({0xD1});
    rig.facade.sampleRate = 10;
    QVERIFY(!rig.facade.checkSampleRate());
    // Without an answer the facade still sets 20K and a size of 2880.
    QCOMPARE(rig.facade.sampleRate.load(), 20);
    QCOMPARE(rig.facade.fixedSize.load(), 2880);
    const std::vector<uint8_t> codes = frameCodes(*rig.lidar);
    QCOMPARE(int(std::count(codes.begin(), codes.end(), 0xD0)), 0);
    rig.facade.disconnecting();
  }

  // A two-way lidar whose revolutions carry no frequency cannot vote: the start
  // measures the sizes of its revolutions and takes their mean, to ten points.
  void fixedSizeFromRevolutionSizes_data() {
    QTest::addColumn<std::vector<size_t>>("sizes");
    QTest::addColumn<int>("fixedSize");
    QTest::addColumn<int>("attempts");
    // The mean of 720, 719, 721 and 720 is 720; the mean of 1436 and 1445, 1440.5, gives 1440.
    QTest::newRow("720, 719, 721, 720") << std::vector<size_t>{720, 719, 721, 720} << 720 << 1;
    QTest::newRow("1436 and 1445") << std::vector<size_t>{1436, 1445} << 1440 << 1;
    // Sizes more than 10 apart replace each other: the first attempt never holds two,
    // and only the next one (after a second's pause) averages.
    QTest::newRow("1435 and 1446") << std::vector<size_t>{1435, 1446} << 1440 << 2;
  }
  void fixedSizeFromRevolutionSizes() {
    QFETCH(std::vector<size_t>, sizes);
    QFETCH(int, fixedSize);
    QFETCH(int, attempts);
    // Nothing may be remembered for this serial, or the start would take the stored rate and
    // measure nothing.
    TarselSettings::instance()->remove(QString::fromStdString(SerialDigits));
    sim::SimulatorConfig config = tofConfig();
    config.sampleSize = 2;
    config.revolutionSizes = sizes;
    // Example: a first size of 720 gives 7200 samples per second.
    config.sampleRateHz = static_cast<uint32_t>(sizes[0] * 10);  // about 10 revolutions a second
    config.ctFrequencyOffsetDeciHz = -100;                       // the ring starts say 0 Hz
    Rig rig;
    QVERIFY(rig.open(false, config));
    rig.facade.intensity = false;
    QCOMPARE(rig.facade.initialize(), 0);
    // A value the measurement cannot give, so the check proves the start replaced it.
    rig.facade.fixedSize = 333;
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(rig.facade.turnOn());
    QCOMPARE(rig.facade.fixedSize.load(), fixedSize);
    // Only a second attempt adds the pause, so one attempt has no lower bound and two need at
    // least 1000 ms.
    QVERIFY(elapsed.elapsed() >= (attempts - 1) * 1000);  // the pause before a second attempt
    rig.facade.turnOff();
    rig.facade.disconnecting();
  }

  // A one-way lidar answers nothing: it is identified from what it announces in its
  // stream (seen while scanning with the packet diagnostics on), its revolution size
  // is measured, and nothing is stored for it.
  void oneWayLidar() {
    // Removed first so the final check proves nothing was written for a one-way lidar.
    const QString key = QString::fromStdString(SerialDigits);
    TarselSettings::instance()->remove(key);
    sim::SimulatorConfig config = tofConfig(19);
    config.oneWay = true;
    // Sends its identity in the stream every second revolution, which is the only way this lidar
    // announces its model.
    config.identityEveryRevolutions = 2;
    config.sampleSize = 2;
    config.ctFrequencyOffsetDeciHz = 0;
    Rig rig;
    QVERIFY(rig.open(false, config, 19));
    rig.facade.singleChannel = true;
    rig.facade.lidarType = LidarTypeTriangle;
    rig.facade.lidarModel.lidarType = LidarTypeTriangle;
    rig.facade.lidarModel.channel = false;
    rig.facade.intensity = false;
    rig.facade.fixedSize = 333;
    // The packet diagnostics must be on before the start, or the announced identity would not be
    // seen.
    rig.facade.setStartDebugON(true);
    QCOMPARE(rig.facade.initialize(), 0);
    QCOMPARE(rig.facade.deviceModel.load(), 12);  // nothing announced before the start
    QVERIFY(rig.facade.turnOn());
    QCOMPARE(rig.facade.deviceModel.load(), 19);
    QCOMPARE(rig.facade.fixedSize.load(), 500);  // 5000 Hz at 10 Hz
    // The rate follows the measured 500 points at 10 Hz, 5000 Hz, which is 5.
    QCOMPARE(rig.facade.sampleRate.load(), 5);
    std::vector<LaserScan> scans;
    QVERIFY(grab(rig.facade, 3, scans));
    for (const LaserScan& scan : scans) QCOMPARE(int(scan.pointCount), 500);
    rig.facade.turnOff();
    rig.facade.disconnecting();
    TarselSettings::instance()->sync();
    QVERIFY(!TarselSettings::instance()->contains(key));
  }

  void silentStreamFailsTurnOn() {
    Rig rig;
    sim::SimulatorConfig config = tofConfig();
    // Answers commands but sends no revolutions, so the start's check sees none and refuses to
    // scan.
    config.generateScan = false;
    QVERIFY(rig.open(false, config));
    QCOMPARE(rig.facade.initialize(), 0);
    QVERIFY(!rig.facade.turnOn());
    QVERIFY(!rig.facade.isScanning);
  }

  // The window's stop must not wait for a lidar that does not answer: a start whose
  // check waits for revolutions that never come ends on an interrupt, and nothing
  // starts again until the interrupt is cleared.
  void interruptEndsAStartThatWaits() {
    Rig rig;
    sim::SimulatorConfig config = tofConfig();
    config.generateScan = false;
    QVERIFY(rig.open(false, config));
    QCOMPARE(rig.facade.initialize(), 0);
    rig.facade.abnormalCheckCount = 5;  // uninterrupted, about 20 s of grabs and pauses
    QElapsedTimer timer;
    timer.start();
    std::atomic<int> started{-1};
    // `turnOn` runs on its own thread, and `started` stays -1 until it returns.
    std::thread starter([&] { started = rig.facade.turnOn() ? 1 : 0; });
    QThread::msleep(500);
    QCOMPARE(started.load(), -1);  // still checking
    // Called from the test thread while `turnOn` is still checking on the other thread.
    rig.facade.interrupt();
    starter.join();
    QCOMPARE(started.load(), 0);
    // Not a speed target: far below the checks' 20 s, so the interrupt ended them.
    QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!rig.facade.isScanning);
    LaserScan scan;
    bool hardwareError = false;
    // A stopped start leaves nothing to read.
    QVERIFY(!rig.facade.doProcessSimple(scan, hardwareError));
    rig.facade.turnOff();
    rig.facade.disconnecting();
    // While the interrupt is set, `initialize` gives the same -2 as an unreachable lidar.
    QCOMPARE(rig.facade.initialize(), -2);  // still interrupted: no new driver connects
    rig.facade.clearInterrupt();
    QCOMPARE(rig.facade.initialize(), 0);
    rig.facade.disconnecting();
  }

  // The device loop, the window thread and the scan thread's callbacks meet
  // here; run under ThreadSanitizer this finds any field they share unguarded.
  void threadsShareTheFacade() {
    // Declared before the rig: the driver's callbacks refer to them until it goes.
    std::atomic<int> infos{0};
    std::atomic<int> autoConnects{0};
    // Declared after the atomics, so the Rig and its driver are destroyed before them.
    Rig rig;
    sim::SimulatorConfig config = tofConfig(14);
    config.zeroOffset = 724;  // 181 degrees
    QVERIFY(rig.open(false, config, 14));
    rig.facade.RegisterLIDARDriverLaserInfoCallback([&](device_info&) { ++infos; });
    rig.facade.RegisterLIDARDriverAutoConnectCallback([&](int) { ++autoConnects; });
    // A callback that does nothing, so the parsing callback path is also crossed by the threads.
    rig.facade.RegisterLIDARDriverPasringCallback([](int) {});
    QCOMPARE(rig.facade.initialize(), 0);
    QCOMPARE(rig.facade.zeroOffset.load(), 181.0f);
    QVERIFY(rig.facade.turnOn());

    std::atomic<bool> stop{false};
    std::atomic<int> revolutions{0};
    // Plays the device loop, reading revolutions until `stop` is set.
    std::thread loop([&] {
      while (!stop) {
        LaserScan scan;
        bool hardwareError = false;
        if (rig.facade.doProcessSimple(scan, hardwareError)) ++revolutions;
      }
    });

    // 728 quarter degrees is 182 degrees; the new value is set before the hang-up, so only the
    // reconnection can report it.
    rig.lidar->setZeroOffset(728);
    // Breaks the link, so the driver must reconnect and report the device again, raising `infos`
    // and `autoConnects`.
    rig.lidar->hangUp(300);
    const QDeadlineTimer deadline(WaitMs);
    scan_frequency frequency{};
    bool debug = false;
    bool consistent = true;
    // Runs until the reconnection has reported the device and the loop has read at least three
    // revolutions, or the deadline expires.
    while (!deadline.hasExpired() && (infos < 2 || revolutions < 3)) {
      // What the window does meanwhile.
      rig.facade.setStartDebugON(debug = !debug);
      consistent &= !rig.facade.getCurrentScanFrequency(frequency);  // refused while scanning
      rig.facade.scanFrequency = 9.6f;
      consistent &= rig.facade.serialNumber.load() == SerialDigits;
      consistent &= rig.facade.deviceModel == 14;
      // Either 181 degrees before the reconnection or 182 after it, never less.
      consistent &= rig.facade.getAngleOffset() >= 181.0f;
      consistent &= rig.facade.sampleRate > 0;
      QTest::qWait(5);
    }
    // The loop thread is stopped and joined before the checks and before `turnOff`, so nothing
    // reads while the scan is stopped.
    stop = true;
    loop.join();
    QVERIFY(consistent);
    QVERIFY2(infos >= 2, "no device information after the reconnection");
    QVERIFY(autoConnects > 0);
    QVERIFY(revolutions >= 3);
    QCOMPARE(rig.facade.zeroOffset.load(), 182.0f);  // the zero angle reported after reconnecting
    rig.facade.setStartDebugON(false);
    QVERIFY(rig.facade.turnOff());
    rig.facade.disconnecting();
  }
};

// A test runner without a GUI application; the moc include below is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestFacadeDevice)
#include "tst_facade_device.moc"
