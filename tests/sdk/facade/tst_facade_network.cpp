// The facade with a network lidar (the simulated one on its own loopback
// address): the network driver is chosen by the lidar type, the field of view
// comes from the lidar's configuration, and revolutions arrive as LaserScan.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtTest>
#include <cmath>
#include <memory>
#include <string>

#include "facade/CQuorvel.h"
#include "sim/net/NetLidarSimulator.h"
#include "support/FreePort.h"

class TestFacadeNetwork : public QObject {
  Q_OBJECT

  QTemporaryDir config_;

 private slots:
  void initTestCase() {
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
  }

  void networkLidarScans() {
    const uint16_t dataPort = freePort(SOCK_DGRAM);
    QVERIFY(dataPort != 0);
    // The configuration port is fixed, so the lidar takes a loopback address of
    // its own; other programs may hold some, so a few are tried.
    std::unique_ptr<sim::NetLidarSimulator> simulated;
    const int base = static_cast<int>(::getpid() % 200);
    for (int k = 0; k < 20 && !simulated; ++k) {
      auto candidate = std::make_unique<sim::NetLidarSimulator>(
          "127.0." + std::to_string(40 + (base + k) % 200) + "." + std::to_string(1 + k));
      candidate->setValue("dataRecvPort", std::to_string(dataPort));
      candidate->setValue("fov_start", "20");
      candidate->setValue("fov_end", "340");
      if (candidate->start()) simulated = std::move(candidate);
    }
    QVERIFY(simulated);
    sim::NetLidarSimulator& lidar = *simulated;
    lidar.setStreaming(true);

    CQuorvel facade;
    facade.lidarType = LidarTypeNetwork;
    facade.lidarModel.lidarType = LidarTypeNetwork;
    facade.modelCode = 200;
    facade.isNetwork = 1;
    facade.port = lidar.address();
    facade.baudrateOrPort = dataPort;
    facade.sampleRate = 20;
    QCOMPARE(facade.initialize(), 0);
    QCOMPARE(facade.deviceModel.load(), 200);
    QVERIFY(facade.turnOn());
    QCOMPARE(facade.minAngle, 20.f);
    QCOMPARE(facade.maxAngle, 340.f);
    QCOMPARE(facade.angleSpan, 320.f);

    LaserScan scan;
    bool got = false;
    for (int tries = 0; tries < 50 && !got; ++tries) {
      bool hardwareError = false;
      got = facade.doProcessSimple(scan, hardwareError) && scan.pointCount > 0;
    }
    QVERIFY(got);
    QCOMPARE(scan.config.min_angle, 20.f * 3.14159265358979f / 180.f);
    QCOMPARE(scan.config.max_angle, 340.f * 3.14159265358979f / 180.f);
    for (const LaserPoint& point : scan.points) {
      QVERIFY(point.angle >= scan.config.min_angle && point.angle <= scan.config.max_angle);
      QVERIFY(point.range == 0.f || (point.range >= facade.minRange && point.range < 1.0f));  // millimetres
    }
    QVERIFY(facade.turnOff());
    facade.disconnecting();
    lidar.stop();
  }
};

QTEST_GUILESS_MAIN(TestFacadeNetwork)
#include "tst_facade_network.moc"
