// Record then replay against the simulated serial lidar on a pseudo-terminal: the
// facade's revolutions are recorded as they arrive, the file is loaded for playback,
// and every replayed revolution equals the received one, and goes through the scan
// processing to the same points.
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <memory>

#include "PlaybackLoader.h"
#include "ScanProcessor.h"
#include "ScanRecorder.h"
#include "facade/CQuorvel.h"
#include "sim/SerialLidarSimulator.h"

namespace {

// Shared by the simulator config and the facade's baudrateOrPort, so both ends of the
// pseudo-terminal run at the same rate.
constexpr uint32_t Baud = 460800;

// Model 6 here must agree with the facade's modelCode and lidarModel.code and with the model
// checked in the loaded header.
sim::SimulatorConfig tofLidar() {
  sim::SimulatorConfig config;
  config.identity.model = 6;
  config.baudRate = Baud;
  config.sampleRateHz = 5000;
  config.scanFrequencyCentiHz = 1000;
  config.sampleSize = 4;
  config.ctFrequencyOffsetDeciHz = -30;
  return config;
}

}  // namespace

class TestRecordReplay : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // Pointing XDG_CONFIG_HOME at the temporary directory keeps any configuration written during
    // the test out of the user's real config location.
    qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
  }

  void replayedRevolutionsEqualTheReceivedOnes() {
    sim::SerialLidarSimulator lidar(tofLidar());
    CQuorvel facade;
    device_info identity{};
    // The callback is registered before initialize(), and identity keeps the last device info
    // reported; it feeds the recording header and the serial-number check.
    facade.RegisterLIDARDriverLaserInfoCallback([&](device_info& info) { identity = info; });
    facade.lidarType = LidarTypeTOF;
    facade.modelCode = 6;
    facade.sampleRate = 5;
    facade.intensity = true;
    facade.lidarModel.lidarType = LidarTypeTOF;
    facade.lidarModel.byteSize = 8;
    facade.lidarModel.code = 6;
    // An empty port name means the pseudo-terminal could not be opened.
    facade.port = lidar.startPty();
    QVERIFY(!facade.port.empty());
    facade.baudrateOrPort = Baud;
    QCOMPARE(facade.initialize(), 0);
    QVERIFY(facade.turnOn());

    DataHeader header;
    header.device = identity;
    header.frequency = 100;
    ScanRecorder recorder;
    const QString name = dir_.filePath(ScanRecorder::defaultFileName());
    QVERIFY(recorder.start(name, header, facade.lidarModel.version));
    std::vector<LaserScan> received;
    // Makes up to 200 attempts to collect six revolutions, skipping attempts where doProcessSimple
    // returns false; each kept scan is appended in arrival order, so loaded scan k pairs with
    // received[k].
    for (int tries = 0; tries < 200 && received.size() < 6; ++tries) {
      LaserScan scan;
      bool hardwareError = false;
      if (!facade.doProcessSimple(scan, hardwareError)) continue;
      QCOMPARE(recorder.append(scan), ScanRecorder::Append::Written);
      received.push_back(scan);
    }
    // Recording is stopped and the device shut down before the count check, so a short run still
    // releases the lidar before QCOMPARE returns early.
    recorder.stop();
    facade.turnOff();
    facade.disconnecting();
    lidar.stop();
    QCOMPARE(received.size(), size_t(6));

    const PlaybackLoad load = PlaybackLoader().load(name);
    QCOMPARE(load.status, PlaybackLoad::Loaded);
    QCOMPARE(load.header.device.model, uint8_t(6));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(load.header.device.serialNumber), 16),
             QByteArray(reinterpret_cast<const char*>(identity.serialNumber), 16));
    QCOMPARE(load.scans.size(), int(received.size()));

    ScanProcessor live, replay;
    ScanContext liveContext = scanContextOf(facade);
    liveContext.zeroOffset = 12.5;
    liveContext.pointerAngle = 1.0;
    // The replay context differs from the live one only in isRealData and playing.
    ScanContext replayContext = liveContext;
    replayContext.isRealData = false;
    replayContext.playing = true;
    for (size_t k = 0; k < received.size(); ++k) {
      const LaserScan& want = received[k];
      const LaserScan& got = load.scans[int(k)];
      // Requiring over 100 points keeps two empty revolutions from passing the byte comparisons
      // trivially.
      QVERIFY(want.points.size() > 100);
      QCOMPARE(got.stamp, want.stamp);
      QCOMPARE(got.pointCount, want.pointCount);
      QCOMPARE(got.points.size(), want.points.size());
      QCOMPARE(std::memcmp(got.points.data(), want.points.data(), want.points.size() * sizeof(LaserPoint)),
               0);
      QCOMPARE(std::memcmp(&got.config, &want.config, sizeof want.config), 0);
      QCOMPARE(std::memcmp(got.debug.bytes, want.debug.bytes, 13), 0);
      QCOMPARE(got.scanFrequency, want.scanFrequency);
      QCOMPARE(got.sampleRate, want.sampleRate);
      QCOMPARE(got.intensityBits, want.intensityBits);

      // Separate processors are fed the same revolutions in the same order, so the frame state
      // each builds up across revolutions is compared as well as the points.
      const QVector<QPointF> livePoints = live.process(want, liveContext).scanPoints;
      QCOMPARE(replay.process(got, replayContext).scanPoints, livePoints);
      QCOMPARE(replay.frame().trackedRange, live.frame().trackedRange);
      QCOMPARE(replay.frame().frequencyText, live.frame().frequencyText);
    }
  }
};

QTEST_GUILESS_MAIN(TestRecordReplay)
#include "tst_record_replay.moc"
