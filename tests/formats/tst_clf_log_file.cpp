// CLF text logs: reading FLASER lines, skipping other lines, refusing bad counts, and
// the writer's shape.
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>

#include "ClfLogFile.h"

// Lets std::vector<float> serve as a QTest data column.
Q_DECLARE_METATYPE(std::vector<float>)

class TestClfLogFile : public QObject {
  Q_OBJECT

  QTemporaryDir dir;

  // Each call overwrites the file of that name in the temporary folder, so rows that reuse a name
  // do not see an earlier row's text.
  QString writeLog(const QString& name, const QByteArray& text) {
    const QString file = dir.filePath(name);
    QFile f(file);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    return file;
  }

  // Every field is non-zero, so verifyReset can tell which fields readScan clears and which it
  // leaves. All 38 debug bytes start as 0xAB.
  static LaserScan filledScan() {
    LaserScan scan;
    scan.points = {{1.f, 2.f, 3.f}};
    scan.pointCount = 1;
    scan.stamp = 5;
    scan.config = {1, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < 38; ++i) scan.debug.bytes[i] = 0xAB;
    scan.scanFrequency = 10;
    scan.sampleRate = 5000;
    scan.intensityBits = 8;
    return scan;
  }

  // Describes a scan that readScan has reset: max_range and min_angle are 0, debug bytes 0 to 23
  // are 0, bytes 24 to 36 hold 0 to 12, and byte 37 keeps filledScan's 0xAB. Stamp and points are
  // checked only when stampAndPoints is set, because an accepted line fills them itself.
  static void verifyReset(const LaserScan& scan, bool stampAndPoints = true) {
    if (stampAndPoints) {
      QVERIFY(scan.points.empty());
      QCOMPARE(scan.pointCount, 0u);
      QCOMPARE(scan.stamp, uint64_t(0));
    }
    QCOMPARE(scan.config.max_range, 0.f);
    QCOMPARE(scan.config.min_angle, 0.f);
    for (int i = 0; i < 24; ++i) QCOMPARE(scan.debug.bytes[i], uint8_t(0));
    for (int k = 0; k <= 12; ++k) QCOMPARE(scan.debug.bytes[24 + k], uint8_t(k));
    QCOMPARE(scan.debug.bytes[37], uint8_t(0xAB));
    QCOMPARE(scan.scanFrequency, 0.0);
    QCOMPARE(scan.sampleRate, 0);
    QCOMPARE(scan.intensityBits, int8_t(0));
  }

 private slots:
  void initTestCase() { QVERIFY(dir.isValid()); }

  void readsLines_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<std::vector<float>>("values");
    QTest::addColumn<quint64>("stamp");
    // Each row gives the text, whether readScan accepts it, the expected values as angle, range,
    // intensity triples, and the stamp. Refused rows expect no values and stamp 0.
    QTest::newRow("no points") << QByteArray("FLASER 0 42\n") << true << std::vector<float>{} << quint64(42);
    QTest::newRow("two points") << QByteArray("FLASER 2 0.5 1.25 100 0.6 1.3 90 123\n") << true
                                << std::vector<float>{0.5f, 1.25f, 100.f, 0.6f, 1.3f, 90.f} << quint64(123);
    // Fields may be split across lines and separated by tabs, and the stamp may be the largest
    // uint64 value.
    QTest::newRow("fields over several lines")
        << QByteArray("FLASER 1\n0.25\t2\n  7 18446744073709551615\n") << true
        << std::vector<float>{0.25f, 2.f, 7.f} << quint64(18446744073709551615ULL);
    QTest::newRow("another kind of line")
        << QByteArray("ODOM 1 2 3\n") << false << std::vector<float>{} << quint64(0);
    QTest::newRow("empty file") << QByteArray() << false << std::vector<float>{} << quint64(0);
    QTest::newRow("lower-case word") << QByteArray("flaser 0 42\n") << false << std::vector<float>{}
                                     << quint64(0);
    QTest::newRow("negative count") << QByteArray("FLASER -1 0.5 1 2 3\n") << false << std::vector<float>{}
                                    << quint64(0);
    // The count fits an int but far exceeds the values that follow, and the line is refused.
    QTest::newRow("absurd count") << QByteArray("FLASER 2000000000 1 2 3 4\n") << false
                                  << std::vector<float>{} << quint64(0);
    QTest::newRow("count beyond an int")
        << QByteArray("FLASER 99999999999 1 2 3 4\n") << false << std::vector<float>{} << quint64(0);
    QTest::newRow("fewer values than the count")
        << QByteArray("FLASER 3 1 2 3 4\n") << false << std::vector<float>{} << quint64(0);
    QTest::newRow("a word among the values")
        << QByteArray("FLASER 1 1 two 3 4\n") << false << std::vector<float>{} << quint64(0);
    QTest::newRow("no stamp") << QByteArray("FLASER 1 1 2 3") << false << std::vector<float>{} << quint64(0);
  }
  void readsLines() {
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    QFETCH(std::vector<float>, values);
    QFETCH(quint64, stamp);
    ClfLogFile log;
    log.reader.open(writeLog("lines.clf", text).toStdString());
    QVERIFY(log.reader.is_open());
    LaserScan scan = filledScan();
    QCOMPARE(log.readScan(scan), accepted);
    // After an accepted line only the fields outside stamp and points must read as reset; after a
    // refused line all of them must.
    verifyReset(scan, !accepted);
    // values holds three floats per point, so an empty vector expects no points at all.
    QCOMPARE(scan.points.size() * 3, values.size());
    QCOMPARE(scan.pointCount, uint32_t(values.size() / 3));
    for (size_t i = 0; i < scan.points.size(); ++i) {
      QCOMPARE(scan.points[i].angle, values[3 * i]);
      QCOMPARE(scan.points[i].range, values[3 * i + 1]);
      QCOMPARE(scan.points[i].intensity, values[3 * i + 2]);
    }
    QCOMPARE(quint64(scan.stamp), stamp);
  }

  void badLineIsConsumed_data() {
    QTest::addColumn<QByteArray>("firstLine");
    QTest::newRow("another kind") << QByteArray("ODOM 1 2 3\n");
    QTest::newRow("negative count") << QByteArray("FLASER -4 1 2 3\n");
    QTest::newRow("a word among the values") << QByteArray("FLASER 2 1 2 x 4 5 6 7\n");
    // A record cut short must not read into the next one.
    QTest::newRow("fewer values than the count") << QByteArray("FLASER 3 1 2 3 4\n");
    QTest::newRow("no stamp") << QByteArray("FLASER 1 1 2 3\n");
    QTest::newRow("no count") << QByteArray("FLASER\n");
    // The second FLASER inside the line is not taken as a record: the next read still returns
    // stamp 77.
    QTest::newRow("the record word inside a line") << QByteArray("FLASER 2 1 2 3 FLASER 1 0.5 1 2 5\n");
    // The values continue onto a second line; the stray "4 5" still yields no record, since the
    // next read returns stamp 77.
    QTest::newRow("cut short over two lines") << QByteArray("FLASER 2 1 2 3\n4 5\n");
  }
  // Each bad first line is followed by two good records stamped 77 and 78. The reader must drop
  // only the bad line, return both good records in order, and then fail at the end of the file.
  void badLineIsConsumed() {
    QFETCH(QByteArray, firstLine);
    ClfLogFile log;
    log.reader.open(
        writeLog("skip.clf", firstLine + "FLASER 1 0.5 1 2 77\nFLASER 1 0.5 1 2 78\n").toStdString());
    LaserScan scan = filledScan();
    QVERIFY(!log.readScan(scan));
    // Only a line that began as a scan counts as damaged.
    QCOMPARE(log.lastRecordDamaged(), firstLine.startsWith("FLASER"));
    QVERIFY(log.readScan(scan));
    QVERIFY(!log.lastRecordDamaged());
    QCOMPARE(scan.stamp, uint64_t(77));
    QVERIFY(log.readScan(scan));
    QCOMPARE(scan.stamp, uint64_t(78));
    QVERIFY(!log.readScan(scan));  // end of the file
    QVERIFY(!log.lastRecordDamaged());
    // Meeting the end of the file resets every field, stamp and points included.
    verifyReset(scan, true);
  }

  // The count written is points.size(), and values are written with six significant digits, so
  // 3.14159274 appears as 3.14159.
  void writesTheLineShape() {
    const QString file = dir.filePath("out.clf");
    LaserScan scan;
    scan.points = {{0.5f, 1.25f, 100.f}, {0.6f, 1.3f, 90.f}, {3.14159274f, 0.f, 7.f}};
    scan.pointCount = 99;  // the points themselves are written, not the count field
    scan.stamp = 123;
    {
      ClfLogFile log;
      // Only two lines end up in the file: this call comes before the writer is opened.
      log.writeScan(scan);  // no output stream open: nothing happens
      log.writer.open(file.toStdString());
      log.writeScan(scan);
      scan.points.resize(2);
      log.writeScan(scan);
    }
    // The scope above has already destroyed the ClfLogFile, so its writer is closed and the lines
    // are on disk before they are read.
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readLine(), QByteArray("FLASER 3 0.5 1.25 100 0.6 1.3 90 3.14159 0 7 123\n"));
    QCOMPARE(f.readLine(), QByteArray("FLASER 2 0.5 1.25 100 0.6 1.3 90 123\n"));
    QVERIFY(f.atEnd());
  }

  // What the writer writes, the reader reads: also values that are not finite.
  void nonFiniteValuesReadBack() {
    const QString file = dir.filePath("nonfinite.clf");
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    LaserScan scan;
    // NaN is checked with isnan because it never compares equal, and -0 through signbit because -0
    // == 0. The rest are compared as values.
    scan.points = {{nan, inf, -inf}, {-nan, -0.f, 1e-30f}, {3.4e38f, -1.5f, 0.f}};
    scan.stamp = 9;
    {
      ClfLogFile log;
      log.writer.open(file.toStdString());
      log.writeScan(scan);
    }
    ClfLogFile log;
    log.reader.open(file.toStdString());
    LaserScan back;
    QVERIFY(log.readScan(back));
    QCOMPARE(back.points.size(), size_t(3));
    QVERIFY(std::isnan(back.points[0].angle));
    QCOMPARE(back.points[0].range, inf);
    QCOMPARE(back.points[0].intensity, -inf);
    QVERIFY(std::isnan(back.points[1].angle));
    QVERIFY(std::signbit(back.points[1].range) && back.points[1].range == 0.f);
    QCOMPARE(back.points[1].intensity, 1e-30f);
    QCOMPARE(back.points[2].angle, 3.4e38f);
    QCOMPARE(back.stamp, uint64_t(9));
  }

  // Five FLASER lines, each followed by an ODOM line that readScans does not count.
  void readScansCountsToTheLimit() {
    QByteArray text;
    for (int i = 0; i < 5; ++i) text += "FLASER 1 0 1 2 " + QByteArray::number(i) + "\nODOM 1 2 3\n";
    const QString file = writeLog("many.clf", text);
    {
      ClfLogFile log;
      log.reader.open(file.toStdString());
      LaserScan scan;
      // Run to the end of the file, readScans returns true with all five records counted.
      QVERIFY(log.readScans(scan, 100));
      QCOMPARE(log.recordCount, 5);
      QCOMPARE(scan.pointCount, 0u);  // the last call met the end of the file and reset the scan
    }
    {
      ClfLogFile log;
      log.reader.open(file.toStdString());
      LaserScan scan;
      // Stopped by the limit, it returns false with recordCount 2, while the scan holds stamp 2,
      // the third record in the file.
      QVERIFY(!log.readScans(scan, 2));
      QCOMPARE(log.recordCount, 2);
      QCOMPARE(scan.stamp, uint64_t(2));
    }
    {
      ClfLogFile log;  // never opened: returns at once instead of looping
      LaserScan scan;
      QVERIFY(log.readScans(scan, 3));
      QCOMPARE(log.recordCount, 0);
    }
  }
};

QTEST_GUILESS_MAIN(TestClfLogFile)
#include "tst_clf_log_file.moc"
