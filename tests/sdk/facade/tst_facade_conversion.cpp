// How the facade turns a revolution of nodes into a LaserScan, without a
// device: decoding per model, the angle window, the ignore pairs, the debug
// block, the stamps and the measured-rate window, and the sample-rate vote.
#include <QtTest>
#include <cmath>
#include <limits>

#include "facade/CQuorvel.h"

namespace {

// Multiplying by Deg turns degrees into radians, and dividing a scan angle by it gives degrees
// back for comparison with the table values.
constexpr double Deg = M_PI / 180.0;
// Because this base is so large, the tests can subtract hundreds of 200000 ns point times from
// stamps built on it with no unsigned wrap.
constexpr uint64_t Epoch = 13'380'000'000'000'000'000ULL;  // a nanosecondsNow value of our time

// Builds one raw node at the given angle. The angle is rounded to 1/64 degree, shifted left once,
// and has its low bit set, so 30 degrees gives 1920, which packs to 3841. This fits 16 bits for
// angles below 512 degrees. The debug fields default to 255, and debugBlock overwrites them where
// it needs known bytes.
node_info makeNode(double degrees, uint16_t distance, uint16_t intensity = 0) {
  node_info node{};
  node.syncFlag = 2;
  node.intensity = intensity;
  node.angle = static_cast<uint16_t>((static_cast<uint16_t>(std::lround(degrees * 64.0)) << 1) | 1);
  node.distance = distance;
  node.debugValue = 255;
  node.debugIndex = 255;
  node.extraByte = 255;
  return node;
}

// A revolution grabbed as it was measured: the grab waited one revolution.
void convertFresh(CQuorvel& lidar, size_t count, uint64_t& clock, LaserScan& scan) {
  const uint64_t t0 = clock;
  // Advancing the shared clock by count point times makes t1 minus t0 exactly one revolution, and
  // it makes the next call begin where this one ended. With a count of 0 the clock does not move.
  clock += count * lidar.pointTime;
  lidar.convertRevolution(t0, clock, count, scan);
}

}  // namespace

// QtTest runs each private slot in turn. A slot with a matching _data slot runs once per row, and
// QFETCH reads that row's columns.
class TestFacadeConversion : public QObject {
  Q_OBJECT

 private slots:
  // The rows give the raw distance unit per model and firmware. Types 0 and 2 use millimetres, so
  // 1500 gives 1.5 m. Type 1 uses quarter millimetres, so 4000 gives 1.0 m. Models 13 and 21,
  // model 100 up to firmware 1.2, and model 102 at firmware 0.1 use half millimetres. Model 100 at
  // 1.3 and model 101 at 2.0 are back to millimetres.
  void rangeScalePerModel_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("raw");
    QTest::addColumn<double>("metres");
    QTest::newRow("TOF in mm") << 6 << 1 << 0 << 0 << 1500 << 1.5;
    QTest::newRow("triangulation in quarter mm") << 6 << 1 << 0 << 1 << 4000 << 1.0;
    QTest::newRow("network in mm") << 6 << 1 << 0 << 2 << 2500 << 2.5;
    QTest::newRow("model 13 in half mm") << 13 << 1 << 0 << 1 << 2000 << 1.0;
    QTest::newRow("model 21 in half mm") << 21 << 3 << 4 << 0 << 3000 << 1.5;
    QTest::newRow("model 100 firmware 1.2 in half mm") << 100 << 1 << 2 << 0 << 2000 << 1.0;
    QTest::newRow("model 102 firmware 0.1 in half mm") << 102 << 0 << 1 << 0 << 2000 << 1.0;
    QTest::newRow("model 100 firmware 1.3 in mm") << 100 << 1 << 3 << 0 << 2000 << 2.0;
    QTest::newRow("model 101 firmware 2.0 in mm") << 101 << 2 << 0 << 0 << 2000 << 2.0;
  }
  void rangeScalePerModel() {
    QFETCH(int, model);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, type);
    QFETCH(int, raw);
    QFETCH(double, metres);
    CQuorvel lidar;
    lidar.deviceModel = model;
    lidar.firmwareMajor = static_cast<uint8_t>(major);
    lidar.firmwareMinor = static_cast<uint8_t>(minor);
    lidar.lidarType = type;
    lidar.angleSpan = 360;
    lidar.nodeBuffer[0] = makeNode(30, static_cast<uint16_t>(raw));
    LaserScan scan;
    // A single node and a 1 ms grab span are enough here. Only the decoded range of that node is
    // checked.
    lidar.convertRevolution(Epoch, Epoch + 1000000, 1, scan);
    QCOMPARE(scan.pointCount, 1u);
    QVERIFY2(std::fabs(scan.points[0].range - metres) < 1e-6,
             qPrintable(QString::number(scan.points[0].range)));
  }

  // The rows show intensity narrowing. TOF at 8 bits keeps the high byte, so 0xABCD gives 0xAB.
  // Triangulation at 8 of 10 bits drops two bits, so 0x3FC gives 0xFF, and network at 6 bits gives
  // 0x3C0 >> 4 = 0x3C. A byteSize of -1, 0, 20, or 16 for triangulation, and triangulation version
  // 1, leave the raw value unchanged.
  void intensityPerModel_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("byteSize");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("expected");
    QTest::newRow("no intensities: raw") << 1 << -1 << 0 << 0xABCD << 0xABCD;
    QTest::newRow("zero bits: raw") << 0 << 0 << 0 << 0x1234 << 0x1234;
    QTest::newRow("TOF 8 bits") << 0 << 8 << 0 << 0xABCD << 0xAB;
    QTest::newRow("TOF 16 bits") << 0 << 16 << 0 << 0xABCD << 0xABCD;
    QTest::newRow("TOF 20 bits keeps raw") << 0 << 20 << 0 << 0xABCD << 0xABCD;
    QTest::newRow("TOF version 1 still shifts") << 0 << 8 << 1 << 0xABCD << 0xAB;
    QTest::newRow("triangulation 8 of 10 bits") << 1 << 8 << 0 << 0x3FC << 0xFF;
    QTest::newRow("triangulation 10 bits") << 1 << 10 << 0 << 0x3FC << 0x3FC;
    QTest::newRow("triangulation version 1 raw") << 1 << 8 << 1 << 0x3FC << 0x3FC;
    QTest::newRow("triangulation user model 16 bits keeps raw") << 1 << 16 << 0 << 0x3FC << 0x3FC;
    QTest::newRow("network 6 of 10 bits") << 2 << 6 << 0 << 0x3C0 << 0x3C;
  }
  void intensityPerModel() {
    QFETCH(int, type);
    QFETCH(int, byteSize);
    QFETCH(int, version);
    QFETCH(int, raw);
    QFETCH(int, expected);
    CQuorvel lidar;
    lidar.lidarType = type;
    lidar.lidarModel.byteSize = byteSize;
    lidar.lidarModel.version = version;
    lidar.angleSpan = 360;
    lidar.nodeBuffer[0] = makeNode(10, 1000, static_cast<uint16_t>(raw));
    LaserScan scan;
    lidar.convertRevolution(Epoch, Epoch + 1000000, 1, scan);
    QCOMPARE(scan.pointCount, 1u);
    QCOMPARE(scan.points[0].intensity, static_cast<float>(expected));
    // intensityBits holds byteSize truncated to a signed byte, so -1 stays -1 and 20 stays 20.
    QCOMPARE(static_cast<int>(scan.intensityBits), static_cast<int>(static_cast<int8_t>(byteSize & 0xFF)));
  }

  // Each row lists node angles in degrees and the expected output angles in output order. Add pi
  // works modulo 360, so 200 becomes 20. Mirror maps a to 360 minus a, so 10 becomes 350. With
  // both set, 10 becomes 190 and then 170. The window is applied after the offset: with an offset
  // of 15, the nodes at 0, 4, 6, and 350 become 15, 19, 21, and 5, and 21 falls outside the 0 to
  // 20 window.
  void angleWindowAndOrientation_data() {
    QTest::addColumn<float>("minAngle");
    QTest::addColumn<float>("maxAngle");
    QTest::addColumn<bool>("addPi");
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<float>("zeroOffset");
    QTest::addColumn<QVector<double>>("nodes");
    QTest::addColumn<QVector<double>>("kept");
    // The value 359.5 checks that a node just short of the full turn survives the whole-turn
    // window.
    const QVector<double> spread{0, 45, 90, 180, 270, 300, 359.5};
    QTest::newRow("whole turn") << 0.f << 360.f << false << false << 0.f << spread << spread;
    QTest::newRow("window limits are inclusive")
        << 90.f << 270.f << false << false << 0.f << spread << QVector<double>{90, 180, 270};
    QTest::newRow("swapped limits give the inner sector")
        << 270.f << 90.f << false << false << 0.f << spread << QVector<double>{90, 180, 270};
    QTest::newRow("add pi") << 0.f << 360.f << true << false << 0.f << QVector<double>{10, 200}
                            << QVector<double>{190, 20};
    QTest::newRow("mirror") << 0.f << 360.f << false << true << 0.f << QVector<double>{0, 10, 350}
                            << QVector<double>{0, 350, 10};
    QTest::newRow("add pi then mirror")
        << 0.f << 360.f << true << true << 0.f << QVector<double>{10} << QVector<double>{170};
    QTest::newRow("zero offset wraps past 360")
        << 0.f << 360.f << false << false << 5.f << QVector<double>{10, 358} << QVector<double>{15, 3};
    QTest::newRow("negative zero offset wraps below 0")
        << 0.f << 360.f << false << false << -5.f << QVector<double>{2, 100} << QVector<double>{357, 95};
    QTest::newRow("window after the offset") << 0.f << 20.f << false << false << 15.f
                                             << QVector<double>{0, 4, 6, 350} << QVector<double>{15, 19, 5};
  }
  void angleWindowAndOrientation() {
    QFETCH(float, minAngle);
    QFETCH(float, maxAngle);
    QFETCH(bool, addPi);
    QFETCH(bool, mirror);
    QFETCH(float, zeroOffset);
    QFETCH(QVector<double>, nodes);
    QFETCH(QVector<double>, kept);
    CQuorvel lidar;
    lidar.minAngle = minAngle;
    lidar.maxAngle = maxAngle;
    lidar.addPi = addPi;
    lidar.mirror = mirror;
    lidar.zeroOffset = zeroOffset;
    lidar.angleSpan = 360;
    for (int i = 0; i < nodes.size(); ++i) lidar.nodeBuffer[i] = makeNode(nodes[i], 1000);
    LaserScan scan;
    lidar.convertRevolution(Epoch, Epoch + 1000000, nodes.size(), scan);
    // The comparison is exact, so the expected value repeats the same float expression. Swapped
    // limits are reported in ascending order.
    QCOMPARE(scan.config.min_angle, std::min(minAngle, maxAngle) * 3.14159265358979f / 180.0f);
    QCOMPARE(scan.config.max_angle, std::max(minAngle, maxAngle) * 3.14159265358979f / 180.0f);
    QCOMPARE(int(scan.pointCount), kept.size());
    QCOMPARE(int(scan.points.size()), kept.size());
    for (int i = 0; i < kept.size(); ++i) {
      const double got = scan.points[i].angle / Deg;
      QVERIFY2(std::fabs(got - kept[i]) < 1e-3,
               qPrintable(QString("point %1: %2, want %3").arg(i).arg(got).arg(kept[i])));
      // Every output angle must already be wrapped into the range from 0 up to, but not including,
      // 2π.
      QVERIFY(scan.points[i].angle >= 0.f && scan.points[i].angle < 2 * M_PI);
    }
  }

  // Points that are ignored or out of range stay in the scan with a range of 0 instead of being
  // dropped, so the point count matches the node count. The ignore list is read as flat pairs with
  // inclusive ends, and a lone trailing entry is not a pair. With these settings, a raw 5 is below
  // the minimum and 65000 is above the maximum, while 64000 still gives 64.0 m.
  void zeroedRangesStayAsPoints_data() {
    QTest::addColumn<QVector<float>>("ignore");
    QTest::addColumn<QVector<double>>("nodes");
    QTest::addColumn<QVector<int>>("distances");
    QTest::addColumn<QVector<double>>("ranges");
    QTest::newRow("no pairs") << QVector<float>{} << QVector<double>{15, 25} << QVector<int>{1000, 2000}
                              << QVector<double>{1.0, 2.0};
    QTest::newRow("inside a pair, limits included")
        << QVector<float>{10, 20} << QVector<double>{10, 15, 20, 25} << QVector<int>{1000, 1000, 1000, 1000}
        << QVector<double>{0, 0, 0, 1.0};
    QTest::newRow("two pairs") << QVector<float>{10, 20, 100, 110} << QVector<double>{15, 50, 105}
                               << QVector<int>{1000, 1000, 1000} << QVector<double>{0, 1.0, 0};
    QTest::newRow("odd last entry is not a pair") << QVector<float>{10, 20, 30} << QVector<double>{15, 35}
                                                  << QVector<int>{1000, 1000} << QVector<double>{0, 1.0};
    QTest::newRow("below min and above max range")
        << QVector<float>{} << QVector<double>{1, 2, 3} << QVector<int>{5, 64000, 65000}
        << QVector<double>{0, 64.0, 0};
  }
  void zeroedRangesStayAsPoints() {
    QFETCH(QVector<float>, ignore);
    QFETCH(QVector<double>, nodes);
    QFETCH(QVector<int>, distances);
    QFETCH(QVector<double>, ranges);
    CQuorvel lidar;
    lidar.ignoreAngles.assign(ignore.begin(), ignore.end());
    lidar.angleSpan = 360;
    for (int i = 0; i < nodes.size(); ++i) {
      lidar.nodeBuffer[i] = makeNode(nodes[i], static_cast<uint16_t>(distances[i]));
    }
    LaserScan scan;
    lidar.convertRevolution(Epoch, Epoch + 1000000, nodes.size(), scan);
    QCOMPARE(int(scan.points.size()), ranges.size());
    for (int i = 0; i < ranges.size(); ++i) {
      QVERIFY2(std::fabs(scan.points[i].range - ranges[i]) < 1e-6,
               qPrintable(QString("point %1: %2").arg(i).arg(scan.points[i].range)));
      // The bounds 10 to 64000 mirror the raw limits exercised by the last row.
      const bool inRange = distances[i] >= 10 && distances[i] <= 64000;
      // isRangeIgnore must be true exactly where an ignore pair zeroed the point. It must be false
      // where the range was zeroed for lying outside the distance limits.
      QCOMPARE(lidar.isRangeIgnore(scan.points[i].angle), ranges[i] == 0 && inRange);
    }
  }

  // The 500 nodes, 0.72 degrees apart, cover one turn at 200 µs each. This gives a full fresh
  // revolution for checking the scan configuration and the stamp.
  void configurationAndStamp() {
    CQuorvel lidar;
    lidar.pointTime = 200000;
    lidar.angleSpan = 360;
    lidar.minAngle = 90;
    lidar.minRange = 0.05f;
    lidar.maxRange = 30.f;
    lidar.lastStamp = 0;
    for (int i = 0; i < 500; ++i) lidar.nodeBuffer[i] = makeNode(i * 0.72, 1000);
    lidar.nodeBuffer[0].scanFrequency = 100;
    // The frequency byte is in tenths of a hertz, so 98 gives 9.8 Hz. Type 1 takes the value as
    // sent, without the TOF addition.
    lidar.nodeBuffer[300].scanFrequency = 98;  // the last node that carries one wins
    lidar.lidarModel.lidarType = 1;
    const uint64_t t0 = Epoch;
    const uint64_t t1 = t0 + 500 * 200000ULL;
    LaserScan scan;
    // Reserving storage and then comparing data pointers proves that the conversion clears the
    // point vector without reallocating it.
    scan.points.reserve(7200);
    const LaserPoint* storage = scan.points.data();
    lidar.convertRevolution(t0, t1, 500, scan);
    QCOMPARE(scan.points.data(), storage);  // emptied, storage kept

    // For a fresh grab, the revolution ends one point time before t1 and starts 499 point times
    // earlier.
    const uint64_t end = t1 - 200000;
    const uint64_t start = end - 499 * 200000ULL;
    QCOMPARE(lidar.lastStamp, end);
    const int firstKept = 125;  // 90 degrees
    // The stamp belongs to the first point kept by the 90 degree minimum, node 125, so it is start
    // plus 125 × 200000 ns. The 375 points are nodes 125 to 499.
    QCOMPARE(scan.stamp, start + firstKept * 200000ULL);
    QCOMPARE(scan.pointCount, 375u);
    // There are 499 gaps of 200 µs, so scan_time is 0.0998 s. Both time_increment and
    // angle_increment divide by those 499 gaps.
    QCOMPARE(scan.config.scan_time, static_cast<float>(499 * 200000 / 1e9));
    QCOMPARE(scan.config.time_increment, scan.config.scan_time / 499.f);
    QCOMPARE(scan.config.angle_increment, 360.f * 3.14159265358979f / 180.f / 499.f);
    QCOMPARE(scan.config.min_range, 0.05f);
    QCOMPARE(scan.config.max_range, 30.f);
    QCOMPARE(scan.scanFrequency, 9.8);
    QCOMPARE(lidar.lastScanFrequency, 9.8);

    // With a fixed size of 721, the angle increment spreads the turn over 720 gaps whatever the
    // node count.
    lidar.fixedSizeEnabled = true;
    lidar.fixedSize = 721;
    lidar.convertRevolution(t1, t1 + 500 * 200000ULL, 500, scan);
    QCOMPARE(scan.config.angle_increment, 360.f * 3.14159265358979f / 180.f / 720.f);
  }

  // A frequency byte of 70 reads as 7 Hz. TOF adds 3 Hz to give 10, except for model 100 at
  // firmware 1.2, which reports as sent, while model 100 at 1.5 adds it.
  void tofFrequencyCarriesThreeHertz_data() {
    QTest::addColumn<int>("modelType");
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<double>("hz");
    QTest::newRow("triangulation as sent") << 1 << 6 << 1 << 0 << 7.0;
    QTest::newRow("TOF plus 3") << 0 << 6 << 1 << 0 << 10.0;
    QTest::newRow("TOF model 100 firmware 1.2 as sent") << 0 << 100 << 1 << 2 << 7.0;
    QTest::newRow("TOF model 100 firmware 1.5 plus 3") << 0 << 100 << 1 << 5 << 10.0;
  }
  void tofFrequencyCarriesThreeHertz() {
    QFETCH(int, modelType);
    QFETCH(int, model);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(double, hz);
    CQuorvel lidar;
    lidar.lidarModel.lidarType = modelType;
    lidar.deviceModel = model;
    lidar.firmwareMajor = static_cast<uint8_t>(major);
    lidar.firmwareMinor = static_cast<uint8_t>(minor);
    lidar.nodeBuffer[0] = makeNode(0, 1000);
    lidar.nodeBuffer[0].scanFrequency = 70;
    LaserScan scan;
    lidar.convertRevolution(Epoch, Epoch + 1000000, 1, scan);
    QVERIFY(std::fabs(scan.scanFrequency - hz) < 1e-9);
  }

  void debugBlock() {
    CQuorvel lidar;
    lidar.angleSpan = 360;
    lidar.lidarModel.version = 1;
    // Indices 0 to 12 in order, each on the first node of its packet.
    for (int k = 0; k <= 12; ++k) {
      // Node k sits at k degrees and carries debug index k, with value 0x40+k and extra byte
      // 0x80+k, so each byte can be traced to its source node.
      node_info node = makeNode(k, 1000);
      node.debugIndex = static_cast<uint8_t>(k);
      node.debugValue = static_cast<uint8_t>(0x40 + k);
      node.extraByte = static_cast<uint8_t>(0x80 + k);
      lidar.nodeBuffer[k] = node;
    }
    LaserScan scan;
    scan.debug.bytes[20] = 0x77;  // zeroed at the start of the revolution
    lidar.convertRevolution(Epoch, Epoch + 1000000, 13, scan);
    const uint8_t* b = scan.debug.bytes;
    // In this layout, index 0's value lands in byte 37, indices 1 to 12 land in bytes 0 to 11,
    // byte 12 holds the highest index seen, and bytes 24 to 36 hold the extra bytes.
    QCOMPARE(b[37], uint8_t(0x40));
    for (int k = 1; k <= 10; ++k) QCOMPARE(b[k - 1], uint8_t(0x40 + k));
    QCOMPARE(b[10], uint8_t(0x40 + 11));
    QCOMPARE(b[11], uint8_t(0x40 + 12));  // index 12 overwrites what 11 put there
    QCOMPARE(b[12], uint8_t(12));
    for (int k = 0; k <= 12; ++k) QCOMPARE(b[24 + k], uint8_t(0x80 + k));
    // With version 1, bytes 13 to 23 repeat bytes 0 to 10.
    for (int k = 0; k <= 10; ++k) QCOMPARE(b[13 + k], b[k]);  // version 1 copy

    // An index going backwards marks byte 0; a stream error clears byte 12 and
    // suppresses the version-1 copy.
    node_info back = makeNode(20, 1000);
    back.debugIndex = 3;
    back.debugValue = 0x11;
    // Node 13 drops back from index 12 to 3. Node 14 keeps makeNode's index of 255 and raises the
    // stream error flag.
    lidar.nodeBuffer[13] = back;
    lidar.nodeBuffer[14] = makeNode(21, 1000);
    lidar.nodeBuffer[14].streamError = 1;
    // The same scan is reused. Byte 20 reading 0 shows that the block was cleared at this
    // revolution's start, and that no version-1 copy refilled it.
    lidar.convertRevolution(Epoch + 2000000, Epoch + 3000000, 15, scan);
    QCOMPARE(b[0], uint8_t(0xFF));
    // Index 3 still writes its value into byte 2 after the backward step has set byte 0 to 0xFF.
    QCOMPARE(b[2], uint8_t(0x11));
    QCOMPARE(b[12], uint8_t(0));
    QCOMPARE(b[20], uint8_t(0));

    // Indices above 99 are not recorded as the highest one.
    LaserDebug debug;
    node_info high = makeNode(0, 0);
    high.debugIndex = 120;
    // Calling parsePackageNode directly on a fresh LaserDebug isolates the highest-index rule from
    // the revolution loop.
    lidar.parsePackageNode(high, debug);
    QCOMPARE(debug.bytes[12], uint8_t(0));
    high.debugIndex = 60;
    lidar.parsePackageNode(high, debug);
    QCOMPARE(debug.bytes[12], uint8_t(60));
  }

  // Columns: the grab start and end, the node count, the first node's stamp, a time offset, the
  // previous revolution's end, and the expected start and end. In these rows, end is t1 minus the
  // first stamp minus one point time plus the offset. Start lies 499 point times before end, but
  // is pulled up to t0, or to one point time past the previous end, and end then follows start.
  void revolutionTimes_data() {
    QTest::addColumn<quint64>("t0");
    QTest::addColumn<quint64>("t1");
    QTest::addColumn<quint64>("n");
    QTest::addColumn<quint64>("firstStamp");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<quint64>("last");
    QTest::addColumn<quint64>("start");
    QTest::addColumn<quint64>("end");
    const quint64 pt = 200000;
    const quint64 t0 = Epoch;
    const quint64 t1 = t0 + 500 * pt;
    QTest::newRow("fresh revolution ends at the grab")
        << t0 << t1 << quint64(500) << quint64(0) << qint64(0) << quint64(0) << t1 - pt - 499 * pt << t1 - pt;
    // A first stamp 3 point times old, with a grab ending 3 point times later, gives the same
    // window as the fresh row.
    QTest::newRow("driver delay moves it back") << t0 << t1 + 3 * pt << quint64(500) << 3 * pt << qint64(0)
                                                << quint64(0) << t1 - pt - 499 * pt << t1 - pt;
    QTest::newRow("buffered revolution starts at the grab")
        << t0 << t0 + 1000 << quint64(500) << quint64(0) << qint64(0) << quint64(0) << t0 << t0 + 499 * pt;
    QTest::newRow("never overlaps the previous one")
        << t0 << t1 << quint64(500) << quint64(0) << qint64(0) << t0 + 10 * pt << t0 + 11 * pt
        << t0 + 11 * pt + 499 * pt;
    QTest::newRow("first stamp beyond the clock does not wrap")
        << t0 << t1 << quint64(500) << std::numeric_limits<quint64>::max() << qint64(0) << quint64(0) << t0
        << t0 + 499 * pt;
    QTest::newRow("large negative offset starts at the grab")
        << t0 << t1 << quint64(500) << quint64(0) << qint64(-1000000000) << quint64(0) << t0 << t0 + 499 * pt;
    QTest::newRow("positive offset") << t0 << t1 << quint64(500) << quint64(0) << qint64(1000000)
                                     << quint64(0) << t1 + 1000000 - 500 * pt << t1 + 1000000 - pt;
    QTest::newRow("one node spans nothing")
        << t0 << t0 + pt << quint64(1) << quint64(0) << qint64(0) << quint64(0) << t0 << t0;
    QTest::newRow("no node spans nothing")
        << t0 << t0 + pt << quint64(0) << quint64(0) << qint64(0) << quint64(0) << t0 << t0;
  }
  void revolutionTimes() {
    QFETCH(quint64, t0);
    QFETCH(quint64, t1);
    QFETCH(quint64, n);
    QFETCH(quint64, firstStamp);
    QFETCH(qint64, offset);
    QFETCH(quint64, last);
    QFETCH(quint64, start);
    QFETCH(quint64, end);
    const CQuorvel::RevolutionTimes times =
        CQuorvel::revolutionTimes(t0, t1, n, 200000, firstStamp, offset, last);
    QCOMPARE(quint64(times.start), start);
    QCOMPARE(quint64(times.end), end);
    // Duration is the gap count times the point time, and it is 0 for zero or one node.
    QCOMPARE(quint64(times.duration), n > 1 ? (n - 1) * 200000 : 0);
  }

  // Back-to-back revolutions measure the configured rate; tiny and empty
  // revolutions neither start a window nor break one.
  void rateWindow() {
    CQuorvel lidar;
    // A sampleRate of 5 with a 200000 ns point time puts 5000 nodes in each second, which is the
    // rate the window is expected to measure.
    lidar.sampleRate = 5;
    lidar.pointTime = 200000;
    lidar.angleSpan = 360;
    lidar.lastStamp = 0;
    for (int i = 0; i < 500; ++i) lidar.nodeBuffer[i] = makeNode(i * 0.72, 1000);
    uint64_t clock = Epoch;
    LaserScan scan;

    // A one-node revolution gives no window and leaves sampleRate 0. An empty revolution gives a
    // scan with no points.
    convertFresh(lidar, 1, clock, scan);
    QCOMPARE(lidar.rateWindowCount, quint64(0));
    QCOMPARE(scan.sampleRate, 0);
    convertFresh(lidar, 0, clock, scan);
    QCOMPARE(lidar.rateWindowCount, quint64(0));
    QCOMPARE(scan.pointCount, 0u);

    // A buffered revolution (the grab returned at once) starts no window either.
    lidar.convertRevolution(clock, clock + 1000, 500, scan);
    // The clock moves past the buffered revolution's end so that the fresh revolutions that follow
    // do not overlap it.
    clock = lidar.lastStamp + 1000;
    QCOMPARE(lidar.rateWindowCount, quint64(0));
    QCOMPARE(scan.sampleRate, 0);

    for (int r = 0; r < 5; ++r) {
      convertFresh(lidar, 500, clock, scan);
      // Five back-to-back full revolutions must measure within 20 of 5000.
      QVERIFY2(std::abs(scan.sampleRate - 5000) <= 20, qPrintable(QString::number(scan.sampleRate)));
    }
    const uint64_t counted = lidar.rateWindowCount;
    convertFresh(lidar, 1, clock, scan);
    // Once a window is running, a one-node revolution adds exactly one to rateWindowCount, and the
    // tolerance widens to 250.
    QCOMPARE(lidar.rateWindowCount, counted + 1);
    QVERIFY2(std::abs(scan.sampleRate - 5000) <= 250, qPrintable(QString::number(scan.sampleRate)));
    convertFresh(lidar, 0, clock, scan);
    QCOMPARE(lidar.rateWindowCount, counted + 1);
    convertFresh(lidar, 500, clock, scan);
    QVERIFY2(std::abs(scan.sampleRate - 5000) <= 250, qPrintable(QString::number(scan.sampleRate)));

    // A rate far off the configured one restarts the window.
    lidar.sampleRate = 9;
    // With a configured rate of 9 against a measured one near 5000, the count restarts at 0, but
    // the scan still reports a positive rate.
    convertFresh(lidar, 500, clock, scan);
    QVERIFY(scan.sampleRate > 0);
    QCOMPARE(lidar.rateWindowCount, quint64(0));
  }

  // Each row feeds the node counts to CalculateSampleRate one call at a time. The last return must
  // match settles, and the fixedSize column must match afterwards. Where nothing changes it, the
  // size reads 720. The settled size of 505 follows from the configured rate and frequency, not
  // the counts: the 500/501 row and the 700 row both give 505. A scan frequency of 0, 0.1, or
  // below zero settles but leaves the size unchanged.
  void sampleRateVote_data() {
    QTest::addColumn<QVector<int>>("counts");
    QTest::addColumn<int>("frequencyByte");
    QTest::addColumn<float>("scanFrequency");
    QTest::addColumn<bool>("settles");
    QTest::addColumn<int>("fixedSize");
    QTest::newRow("two agreeing revolutions settle") << QVector<int>{500, 501} << 100 << 10.f << true << 505;
    QTest::newRow("one revolution does not") << QVector<int>{500} << 100 << 10.f << false << 720;
    QTest::newRow("disagreeing revolutions start again")
        << QVector<int>{500, 700, 700, 700} << 100 << 10.f << true << 505;
    QTest::newRow("no frequency in the node never settles")
        << QVector<int>{500, 500, 500} << 0 << 10.f << false << 720;
    QTest::newRow("empty revolution does not vote") << QVector<int>{0, 0} << 100 << 10.f << false << 720;
    QTest::newRow("lidar at 0 Hz keeps the size") << QVector<int>{500, 500} << 100 << 0.f << true << 720;
    QTest::newRow("lidar at 0.1 Hz keeps the size") << QVector<int>{500, 500} << 100 << 0.1f << true << 720;
    QTest::newRow("negative frequency keeps the size")
        << QVector<int>{500, 500} << 100 << -2.f << true << 720;
  }
  void sampleRateVote() {
    QFETCH(QVector<int>, counts);
    QFETCH(int, frequencyByte);
    QFETCH(float, scanFrequency);
    QFETCH(bool, settles);
    QFETCH(int, fixedSize);
    CQuorvel lidar;
    // This fixes how the frequency byte of node 0 is read, so 100 counts as 10 Hz.
    lidar.lidarType = 1;  // triangulation: the node frequency is taken as sent
    lidar.sampleRate = 5;
    lidar.scanFrequency = scanFrequency;
    lidar.nodeBuffer[0].scanFrequency = static_cast<uint8_t>(frequencyByte);
    bool settled = false;
    for (int count : counts) settled = lidar.CalculateSampleRate(count);
    QCOMPARE(settled, settles);
    QCOMPARE(lidar.fixedSize.load(), fixedSize);
    // Once settled, the point time is one over 5000 per second, which is 200000 ns.
    if (settles) QCOMPARE(lidar.pointTime.load(), quint64(200000));
  }

  void devicePathPrefix_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("expected");
    QTest::newRow("COM4 unchanged") << "COM4"
                                    << "COM4";
    QTest::newRow("COM1 unchanged") << "COM1"
                                    << "COM1";
    QTest::newRow("COM5") << "COM5"
                          << "\\\\.\\COM5";
    QTest::newRow("com9 any case") << "com9"
                                   << "\\\\.\\com9";
    QTest::newRow("COM12") << "COM12"
                           << "\\\\.\\COM12";
    QTest::newRow("COM10") << "COM10"
                           << "\\\\.\\COM10";
    QTest::newRow("IP address") << "192.168.0.11"
                                << "192.168.0.11";
    QTest::newRow("device file") << "/dev/ttyUSB0"
                                 << "/dev/ttyUSB0";
    QTest::newRow("short") << "CO"
                           << "CO";
  }
  void devicePathPrefix() {
    QFETCH(QString, port);
    QFETCH(QString, expected);
    const std::string once = CQuorvel::withDevicePathPrefix(port.toStdString());
    QCOMPARE(QString::fromStdString(once), expected);
  }

  // Without a driver the device loop is told of a hardware error and paused
  // briefly, whatever frequency the lidar last reported.
  void noDriverPausesAndReports_data() {
    // The odd values, including NaN and infinity, check that the pause does not depend on a usable
    // reported frequency.
    QTest::addColumn<float>("frequency");
    QTest::newRow("10 Hz") << 10.f;
    QTest::newRow("0 Hz") << 0.f;
    QTest::newRow("negative") << -3.f;
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity();
  }
  void noDriverPausesAndReports() {
    QFETCH(float, frequency);
    CQuorvel lidar;
    lidar.scanFrequency = frequency;
    // A nonzero count shows that the failed process call resets the rate window.
    lidar.rateWindowCount = 77;
    LaserScan scan;
    bool hardwareError = false;
    QVERIFY(!lidar.doProcessSimple(scan, hardwareError));
    QVERIFY(hardwareError);
    QCOMPARE(lidar.rateWindowCount, quint64(0));
    QVERIFY(!lidar.checkHardware());
    // Without a driver, DescribeError gives an empty text, while each device call returns false.
    QCOMPARE(QString(lidar.DescribeError()), QString());
    scan_frequency answer{};
    QVERIFY(!lidar.getCurrentScanFrequency(answer));
    QString error;
    QVERIFY(!lidar.saveZeroAngle(1.0, error));
    // saveZeroAngle puts the facade's fixed no-driver message into error.
    QCOMPARE(error, QString::fromUtf8("空指针!!!"));
  }
};

// QTEST_GUILESS_MAIN runs the tests with a core application and no GUI. The moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestFacadeConversion)
#include "tst_facade_conversion.moc"
