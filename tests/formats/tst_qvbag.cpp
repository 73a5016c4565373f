// The .qvbag recording format: the worked example byte for byte, round trips, the
// writer's guards, and what the reader does with damaged files.
#include <spdlog/sinks/ostream_sink.h>
#include <zlib.h>

#include <QMetaMethod>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <cstring>
#include <random>
#include <sstream>

#include "LoggerTable.h"
#include "ScanRecord.h"
#include "Utility.h"

namespace {

// Bit views of floats and doubles let the tests compare values exactly: NaN payloads and signed
// zeros differ by bits even where == would call them equal or unequal.
uint32_t floatBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
float bitsFloat(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
uint64_t doubleBits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// Spaces are stripped first, so a byte table can be grouped freely for reading.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Lays the value out least significant byte first, the order of the record size fields.
QByteArray le32(uint32_t v) {
  QByteArray b(4, 0);
  for (int i = 0; i < 4; ++i) b[i] = char(v >> (8 * i));
  return b;
}

// compress uses zlib's default level, which is why the reader's check expects a stream that opens
// with 78 9C; len starts at compressBound and is shrunk to the bytes actually produced.
QByteArray zlibCompressed(const QByteArray& payload) {
  uLongf len = compressBound(uLong(payload.size()));
  QByteArray out(int(len), 0);
  compress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(payload.constData()),
           uLong(payload.size()));
  out.resize(int(len));
  return out;
}

// A record is rawSize and compSize as little-endian words followed by compSize stream bytes; this
// builder lets tests give sizes that disagree with the stream.
QByteArray recordBytes(uint32_t rawSize, uint32_t compSize, const QByteArray& stream) {
  return le32(rawSize) + le32(compSize) + stream;
}
QByteArray recordOf(const QByteArray& payload) {
  const QByteArray stream = zlibCompressed(payload);
  return recordBytes(uint32_t(payload.size()), uint32_t(stream.size()), stream);
}

// Records as zlib itself reads them: for each, rawSize and the payload its stream
// inflates to. The compressed bytes are the encoder's own choice, so a writer is held
// to everything else: the sizes, a default-level zlib stream (78 9C) that fills exactly
// its compSize and inflates to exactly rawSize bytes. Anything else reads as "bad".
QByteArray recordsAsZlibReadsThem(const QByteArray& bytes) {
  QByteArray out;
  int pos = 0;
  while (pos < bytes.size()) {
    // Fewer than eight bytes cannot hold both size fields, so a cut record is rejected here rather
    // than read past the end.
    if (bytes.size() - pos < 8) return "bad";
    const uint32_t rawSize = qFromLittleEndian<uint32_t>(bytes.constData() + pos);
    const uint32_t compSize = qFromLittleEndian<uint32_t>(bytes.constData() + pos + 4);
    pos += 8;
    if (compSize < 2 || compSize > uint32_t(bytes.size() - pos)) return "bad";
    const QByteArray stream = bytes.mid(pos, int(compSize));
    if (stream.left(2) != QByteArray("\x78\x9C", 2)) return "bad";
    // One spare byte beyond rawSize means a stream that inflates to more than rawSize cannot fit
    // exactly, so the length check below catches it instead of passing.
    QByteArray payload(int(rawSize) + 1, 0);
    uLongf len = uLongf(payload.size());
    // uncompress2 replaces used with the input bytes it consumed, so comparing it to compSize
    // rejects a record whose stream ends before its compSize does.
    uLong used = compSize;
    if (uncompress2(reinterpret_cast<Bytef*>(payload.data()), &len,
                    reinterpret_cast<const Bytef*>(stream.constData()), &used) != Z_OK ||
        len != rawSize || used != compSize)
      return "bad";
    payload.resize(int(len));
    // The output keeps each rawSize in front of its payload, so two records cannot merge into a
    // single byte run that happens to match.
    out += le32(rawSize) + payload;
    pos += int(compSize);
  }
  return out;
}

LaserScan workedExampleScan() {
  LaserScan scan;
  scan.stamp = 1619683200123456789ULL;
  scan.pointCount = 1;
  // A single point gives the 86-byte payload checked below: 74 bytes that do not depend on the
  // points plus 12 per point, the sum the point-count test also relies on.
  scan.points = {{0.5f, 1.25f, 100.0f}};
  scan.config = {-3.1415927f, 3.1415927f, 0.0087266f, 0.0f, 0.1f, 0.1f, 16.0f};
  // Only 13 debug bytes are set, matching the 13 that the encoder writes and compareScans checks.
  for (int i = 0; i < 13; ++i) scan.debug.bytes[i] = uint8_t(0x10 + i);
  scan.scanFrequency = 10.3;
  scan.sampleRate = 5000;
  scan.intensityBits = 8;
  return scan;
}

QByteArray workedExamplePayload() {
  return hex(
      "8D D6 38 40 72 AD 99 D4  16 7A 45 4A 00 06 CD 15  00 00 00 01"
      "3F 00 00 00 3F A0 00 00 42 C8 00 00"
      "C0 49 0F DB 40 49 0F DB 3C 0E FA 03 00 00 00 00 3D CC CC CD 3D CC CC CD 41 80 00 00"
      "10 11 12 13 14 15 16 17 18 19 1A 1B 1C"
      "40 24 99 99 99 99 99 9A  00 00 13 88  08");
}

QByteArray payloadOf(const LaserScan& scan) {
  std::vector<uchar> payload;
  encodeLaserScan(scan, payload);
  return QByteArray(reinterpret_cast<const char*>(payload.data()), int(payload.size()));
}

DataHeader workedExampleHeader() {
  DataHeader header;
  header.device.model = 5;
  header.device.firmwareVersion = 0x0102;
  header.device.hardwareVersion = 3;
  for (int i = 0; i < 16; ++i) header.device.serialNumber[i] = uint8_t(i % 10);
  header.frequency = 103;
  header.mode = 1;
  header.start_time_ns = 1619683200000000000ULL;
  return header;
}

QByteArray workedExampleHeaderBytes() {
  return hex("05 02 01 03 00 01 02 03 04 05 06 07 08 09 00 01 02 03 04 05  67 00  00 00 AB F8 49 45 7A 56");
}

void compareScans(const LaserScan& got, const LaserScan& want) {
  QCOMPARE(got.stamp, want.stamp);
  // pointCount must agree with the points vector the reader filled, whatever count the scan being
  // compared held.
  QCOMPARE(got.pointCount, uint32_t(want.points.size()));
  QCOMPARE(got.points.size(), want.points.size());
  for (size_t i = 0; i < want.points.size(); ++i) {
    QCOMPARE(floatBits(got.points[i].angle), floatBits(want.points[i].angle));
    QCOMPARE(floatBits(got.points[i].range), floatBits(want.points[i].range));
    QCOMPARE(floatBits(got.points[i].intensity), floatBits(want.points[i].intensity));
  }
  // The configuration is compared as raw memory so that NaN or signed-zero fields must match bit
  // for bit.
  QCOMPARE(std::memcmp(&got.config, &want.config, sizeof(LaserConfig)), 0);
  QCOMPARE(QByteArray(reinterpret_cast<const char*>(got.debug.bytes), 13),
           QByteArray(reinterpret_cast<const char*>(want.debug.bytes), 13));
  QCOMPARE(doubleBits(got.scanFrequency), doubleBits(want.scanFrequency));
  QCOMPARE(got.sampleRate, want.sampleRate);
  QCOMPARE(got.intensityBits, want.intensityBits);
}

}  // namespace

// Each slot is one test. They share a temporary directory and an error log that collects every
// message sent to the error logger; init empties that log, so each test sees only its own
// messages.
class TestQvbag : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  // Filled by the sink that initTestCase attaches; tests search it for the reader's and writer's
  // error text.
  std::ostringstream errors;

  QString path(const QString& name) const { return dir.filePath(name); }

  QByteArray fileBytes(const QString& name) const {
    QFile f(path(name));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }

  void writeBytes(const QString& name, const QByteArray& bytes) const {
    QFile f(path(name));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // On failure QVERIFY and QCOMPARE return from this helper only, so the calling test goes on
    // with whatever was written; the failure is still recorded.
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
  }

  // Reads a file the way playback does: header, then records while the file has more.
  int readAll(const QString& name, std::vector<LaserScan>* scans = nullptr, bool* closed = nullptr) {
    QFile f(path(name));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    DataHeader header;
    // The header result is ignored, because a file with nothing after its header reports false
    // even though the header was read.
    Utility::ReadHeader(header, &f);
    int count = 0;
    // The reader closes the file when a record fails, so isOpen ends the loop; the cap of 100
    // stops a reader that never reaches the end from hanging the test.
    while (f.isOpen() && !f.atEnd() && count < 100) {
      LaserScan scan;
      if (!Utility::ReadMessage(scan, &f)) break;
      if (scans) scans->push_back(scan);
      ++count;
    }
    // Reports whether the reader closed the file, which damagedFiles requires whenever an error is
    // logged.
    if (closed) *closed = !f.isOpen();
    return count;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir.isValid());
    // The sink is added once for the whole run; init below only clears the text it gathered.
    loggerAt(LogError).sinks().push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(errors));
  }
  void init() { errors.str(std::string()); }

  void workedExampleIsWrittenByteForByte() {
    QFile f(path("example.qvbag"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Utility::WriteHeader(workedExampleHeader(), &f);
    Utility::WriteMessage(workedExampleScan(), &f);
    f.close();

    const QByteArray payload = workedExamplePayload();
    QCOMPARE(payload.size(), 86);
    // The encoder's payload is checked by itself first, so a mismatch shows whether the payload or
    // the record framing differs.
    QCOMPARE(payloadOf(workedExampleScan()).toHex(' '), payload.toHex(' '));
    const QByteArray written = fileBytes("example.qvbag");
    QCOMPARE(written.left(30).toHex(' '), workedExampleHeaderBytes().toHex(' '));
    // The compressed bytes are the encoder's own choice, so the record is compared through zlib;
    // the header's 30 bytes are compared directly.
    QCOMPARE(recordsAsZlibReadsThem(written.mid(30)).toHex(' '), (le32(86) + payload).toHex(' '));
    // The first size field is checked directly as well: 0x56 is 86, the payload length.
    QVERIFY(written.mid(30, 4) == hex("56 00 00 00"));
  }

  // A recording stops at the first write that fails, so both writers say whether the
  // bytes reached the file, not only its buffer.
  void writesReportWhetherTheBytesReachedTheFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("written");
    QTest::newRow("ordinary file") << path("report.qvbag") << true << true;
    QTest::newRow("file not open") << path("closed.qvbag") << false << false;
    // Writes to /dev/full open but fail, so it stands for a disk with no space: the writers must
    // return false and log a write error.
    QTest::newRow("full disk") << QString("/dev/full") << true << false;
  }
  void writesReportWhetherTheBytesReachedTheFile() {
    QFETCH(QString, name);
    QFETCH(bool, open);
    QFETCH(bool, written);
    QFile f(name);
    if (open) QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(Utility::WriteHeader(workedExampleHeader(), &f), written);
    QCOMPARE(Utility::WriteMessage(workedExampleScan(), &f), written);
    // The write error is expected only when the file was open; a file that is not open fails
    // without that message.
    if (open && !written) QVERIFY(errors.str().find("write error") != std::string::npos);
  }

  void workedExampleReadsBack() {
    writeBytes("example-in.qvbag", workedExampleHeaderBytes() + recordOf(workedExamplePayload()));
    QFile f(path("example-in.qvbag"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    DataHeader header;
    QVERIFY(Utility::ReadHeader(header, &f));
    const DataHeader want = workedExampleHeader();
    // The device block is compared as its first 20 raw bytes, the part of the header bytes that
    // holds the device fields.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&header.device), 20),
             QByteArray(reinterpret_cast<const char*>(&want.device), 20));
    QCOMPARE(header.frequency, uint16_t(103));
    QCOMPARE(header.mode, uint8_t(1));
    QCOMPARE(header.start_time_ns, want.start_time_ns);
    LaserScan scan;
    QVERIFY(Utility::ReadMessage(scan, &f));
    compareScans(scan, workedExampleScan());
    // Reading the single record must use up the whole file.
    QVERIFY(f.atEnd());
  }

  void specialValuesRoundTripBitForBit() {
    LaserScan scan;
    scan.stamp = ~uint64_t(0);
    // IEEE special bit patterns, among them NaNs with payloads, signed zero and infinities,
    // alternate through angle and range so every pairing appears; the index in intensity keeps
    // points apart.
    const uint32_t specials[] = {0x7FC00001u, 0x80000000u, 0x7F800000u,
                                 0xFF800000u, 0x7FA00000u, 0x00000001u};
    for (size_t i = 0; i < 7200; ++i) {
      const uint32_t a = specials[i % 6], r = specials[(i + 1) % 6];
      scan.points.push_back({bitsFloat(a), bitsFloat(r), float(i)});
    }
    scan.pointCount = 7200;
    scan.config = {bitsFloat(0x80000000u), bitsFloat(0x7FC12345u), 1.f, 2.f, 3.f, 4.f, 5.f};
    // All 38 debug bytes are set, but only 13 are stored, so compareScans looks at those 13 alone.
    for (int i = 0; i < 38; ++i) scan.debug.bytes[i] = uint8_t(0xF0 ^ i);
    uint64_t nanBits = 0x7FF8000000000123ULL;
    std::memcpy(&scan.scanFrequency, &nanBits, 8);
    scan.sampleRate = -1;
    scan.intensityBits = -1;

    QFile f(path("special.qvbag"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Utility::WriteHeader(DataHeader{}, &f);
    Utility::WriteMessage(scan, &f);
    // A default scan with no points follows, so a record of the minimum size must also survive a
    // round trip.
    Utility::WriteMessage(LaserScan{}, &f);
    f.close();

    std::vector<LaserScan> scans;
    QCOMPARE(readAll("special.qvbag", &scans), 2);
    compareScans(scans[0], scan);
    QVERIFY(scans[1].points.empty());
    QCOMPARE(scans[1].pointCount, 0u);
    // Nothing may be logged: special values are stored, not refused as errors.
    QCOMPARE(errors.str(), std::string());
  }

  void readingKeepsDebugBytesBeyondTheRecord() {
    writeBytes("debug.qvbag", workedExampleHeaderBytes() + recordOf(workedExamplePayload()));
    QFile f(path("debug.qvbag"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    DataHeader header;
    Utility::ReadHeader(header, &f);
    LaserScan scan;
    // 0xEE marks the bytes the reader must not touch; reading fills the first 13 (the last of
    // them, index 12, is 0x1C) and leaves 13 through 37 as they were.
    for (int i = 0; i < 38; ++i) scan.debug.bytes[i] = 0xEE;
    QVERIFY(Utility::ReadMessage(scan, &f));
    QCOMPARE(scan.debug.bytes[12], uint8_t(0x1C));
    for (int i = 13; i < 38; ++i) QCOMPARE(scan.debug.bytes[i], uint8_t(0xEE));
  }

  void writerNeverReadsPastThePoints_data() {
    QTest::addColumn<uint32_t>("pointCount");
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("written");
    // Each row holds as written the smaller of pointCount and the points held, for example 1000
    // against 3 gives 3 and 2 against 5 gives 2.
    QTest::newRow("count above the points") << 1000u << 3 << 3;
    QTest::newRow("count below the points") << 2u << 5 << 2;
    QTest::newRow("count zero, points held") << 0u << 4 << 0;
    QTest::newRow("count and points agree") << 6u << 6 << 6;
  }
  void writerNeverReadsPastThePoints() {
    QFETCH(uint32_t, pointCount);
    QFETCH(int, held);
    QFETCH(int, written);
    LaserScan scan;
    for (int i = 0; i < held; ++i) scan.points.push_back({float(i), 1.f, 2.f});
    scan.pointCount = pointCount;
    QFile f(path("count.qvbag"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Utility::WriteHeader(DataHeader{}, &f);
    Utility::WriteMessage(scan, &f);
    f.close();
    // Offset 30 is the first record's rawSize, just past the 30-byte header; 74 + 12 * written is
    // the payload size for that many points.
    QCOMPARE(qFromLittleEndian<uint32_t>(fileBytes("count.qvbag").constData() + 30),
             uint32_t(74 + 12 * written));
    std::vector<LaserScan> scans;
    QCOMPARE(readAll("count.qvbag", &scans), 1);
    QCOMPARE(int(scans[0].points.size()), written);
    for (int i = 0; i < written; ++i) QCOMPARE(scans[0].points[size_t(i)].angle, float(i));
  }

  void largestRevolutionIsNeverDropped() {
    // Random bit patterns do not compress, so the stream comes out larger than the payload.
    std::mt19937 random(7);
    LaserScan scan;
    // The scan is filled to ScanRecordMaxPoints, the most the writer accepts; the mt19937 seed of
    // 7 makes the random content the same on every run.
    scan.points.resize(ScanRecordMaxPoints);
    for (LaserPoint& p : scan.points) p = {bitsFloat(random()), bitsFloat(random()), bitsFloat(random())};
    scan.pointCount = ScanRecordMaxPoints;
    QFile f(path("large.qvbag"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Utility::WriteHeader(DataHeader{}, &f);
    Utility::WriteMessage(scan, &f);
    f.close();
    const QByteArray bytes = fileBytes("large.qvbag");
    // Offset 34 is compSize; it must exceed ScanRecordMaxRawSize by more than 50, so a reader that
    // capped compressed size at the raw limit would drop this record.
    QVERIFY(qFromLittleEndian<uint32_t>(bytes.constData() + 34) > ScanRecordMaxRawSize + 50);
    std::vector<LaserScan> scans;
    QCOMPARE(readAll("large.qvbag", &scans), 1);
    compareScans(scans[0], scan);
  }

  void revolutionAboveTheLimitIsRefusedAndLogged() {
    LaserScan scan;
    scan.points.resize(ScanRecordMaxPoints + 1);
    scan.pointCount = ScanRecordMaxPoints + 1;
    QFile f(path("too-large.qvbag"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // No header is written, so the file should hold only the records the writer accepted.
    Utility::WriteMessage(scan, &f);
    Utility::WriteMessage(workedExampleScan(), &f);
    f.close();
    QVERIFY(QString::fromStdString(errors.str()).contains("skips a revolution"));
    // Only the worked example's record may appear: the oversized scan is skipped, and the next
    // write still succeeds.
    QCOMPARE(recordsAsZlibReadsThem(fileBytes("too-large.qvbag")), le32(86) + workedExamplePayload());
  }

  void headerKeepsOnlyTheBitsItHas() {
    DataHeader header;
    header.mode = 7;
    // Mode 7 reads back as 3 and bit 62 of the start time is lost, so the header keeps only the
    // low two bits of mode and drops bit 62 of the time.
    header.start_time_ns = (uint64_t(1) << 62) + 5;
    QFile f(path("bits.qvbag"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Utility::WriteHeader(header, &f);
    f.close();
    QCOMPARE(fileBytes("bits.qvbag").size(), 30);
    // The same QFile is reopened for reading after close, at the same path.
    QVERIFY(f.open(QIODevice::ReadOnly));
    DataHeader back;
    QVERIFY(!Utility::ReadHeader(back, &f));  // exactly 30 bytes: nothing follows
    QCOMPARE(back.mode, uint8_t(3));
    QCOMPARE(back.start_time_ns, uint64_t(5));
  }

  void shortHeaderReadsAsZero() {
    // 21 bytes end one byte into the two-byte frequency field that starts at byte 20.
    writeBytes("short.qvbag", workedExampleHeaderBytes().left(21));
    QFile f(path("short.qvbag"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    DataHeader header;
    // Fields are preset to non-zero values so the test can tell that a short read stores zero for
    // missing bytes rather than leaving old values: frequency comes back as 0x67 with its high
    // byte zero, and the start time as 0.
    header.frequency = 0xFFFF;
    header.start_time_ns = 99;
    QVERIFY(!Utility::ReadHeader(header, &f));
    QCOMPARE(header.device.model, uint8_t(5));
    QCOMPARE(header.frequency, uint16_t(0x67));
    QCOMPARE(header.start_time_ns, uint64_t(0));
  }

  void closedFileIsLeftAlone() {
    // The QFile is never opened, so neither writer may create the file, and both readers must
    // refuse it, as they must a null file.
    QFile f(path("closed.qvbag"));
    Utility::WriteHeader(workedExampleHeader(), &f);
    Utility::WriteMessage(workedExampleScan(), &f);
    QVERIFY(!QFile::exists(path("closed.qvbag")));
    DataHeader header;
    LaserScan scan;
    QVERIFY(!Utility::ReadHeader(header, &f));
    QVERIFY(!Utility::ReadMessage(scan, &f));
    QVERIFY(!Utility::ReadHeader(header, nullptr));
    QVERIFY(!Utility::ReadMessage(scan, nullptr));
  }

  void damagedFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("delivered");
    QTest::addColumn<QString>("logged");

    const QByteArray header = workedExampleHeaderBytes();
    const QByteArray payload = workedExamplePayload();
    const QByteArray good = recordOf(payload);
    const QByteArray stream = zlibCompressed(payload);
    // Replaces the payload's first eight bytes, most significant first, with the given value.
    auto withTag = [&](uint64_t tag) {
      QByteArray p = payload;
      for (int i = 0; i < 8; ++i) p[i] = char(tag >> (56 - 8 * i));
      return p;
    };
    // Replaces the big-endian point count in payload bytes 16 to 19.
    auto withCount = [&](uint32_t n) {
      QByteArray p = payload;
      for (int i = 0; i < 4; ++i) p[16 + i] = char(n >> (24 - 8 * i));
      return p;
    };
    QByteArray corrupt = stream;
    // The first two bytes (the zlib header) and the last four (the zlib checksum) are kept;
    // everything between is flipped, so inflating fails in the body.
    for (int i = 2; i < corrupt.size() - 4; ++i) corrupt[i] = char(corrupt[i] ^ 0x5A);

    // Playback reads records only while the file has more, so a file that ends inside
    // or right after its header delivers nothing and logs nothing.
    QTest::newRow("empty file") << QByteArray() << 0 << "";
    QTest::newRow("cut inside the header") << header.left(17) << 0 << "";
    QTest::newRow("header only") << header << 0 << "";
    QTest::newRow("cut inside a size field")
        << header + good + good.left(3) << 1 << "player reads data info error";
    QTest::newRow("cut inside the second size field")
        << header + good + good.left(6) << 1 << "player reads data info error";
    QTest::newRow("cut inside a stream")
        << header + good + good.left(good.size() - 5) << 1 << "player reads data info error";
    // With the stream intact, a rawSize of 0 or 0xFFFFFFFF is refused by the size check before any
    // inflating.
    QTest::newRow("raw size 0") << header + good + recordBytes(0, uint32_t(stream.size()), stream) << 1
                                << "player record size error";
    QTest::newRow("raw size 0xFFFFFFFF")
        << header + good + recordBytes(0xFFFFFFFFu, uint32_t(stream.size()), stream) << 1
        << "player record size error";
    // A compSize of 0 is reported as a read error, while 0xFFFFFFFF is refused as a size error;
    // the rows keep these two apart.
    QTest::newRow("compressed size 0")
        << header + good + recordBytes(86, 0, stream) << 1 << "player reads data info error";
    QTest::newRow("compressed size 0xFFFFFFFF")
        << header + good + recordBytes(86, 0xFFFFFFFFu, stream) << 1 << "player record size error";
    // 80 bytes is too small for the 86-byte payload, so zlib reports Z_BUF_ERROR, code -5.
    QTest::newRow("raw size below the payload")
        << header + good + recordBytes(80, uint32_t(stream.size()), stream) << 1
        << "uncompress error code:-5";
    QTest::newRow("corrupt stream") << header + good + recordBytes(86, uint32_t(corrupt.size()), corrupt) << 1
                                    << "uncompress error code:";
    // This value differs from the worked example's first eight bytes only in the lowest bit.
    QTest::newRow("wrong tag") << header + good + recordOf(withTag(0x8DD6384072AD99D5ULL)) << 1
                               << "player decode data error.";
    // 74 zero bytes match the size of a payload with no points, but lack the leading bytes the
    // decoder checks.
    QTest::newRow("payload without the tag")
        << header + good + recordOf(QByteArray(74, '\0')) << 1 << "player decode data error.";
    // A count of 2 asks for two points where the payload has bytes for one.
    QTest::newRow("count above the payload")
        << header + good + recordOf(withCount(2)) << 1 << "player decode data error.";
    QTest::newRow("negative count") << header + good + recordOf(withCount(0xFFFFFFFFu)) << 1
                                    << "player decode data error.";
    QTest::newRow("payload cut before its last field")
        << header + good + recordOf(payload.left(85)) << 1 << "player decode data error.";
    // Bytes after a payload that decodes are ignored; the third record shows reading goes on past
    // it.
    QTest::newRow("extra payload bytes are accepted")
        << header + good + recordOf(payload + QByteArray(10, '\x7F')) + good << 3 << "";
    // compSize covers three bytes after the stream ends; the reader takes the record and the one
    // after it.
    QTest::newRow("trailing stream bytes are accepted")
        << header + recordBytes(86, uint32_t(stream.size() + 3), stream + "xyz") + good << 2 << "";
  }
  void damagedFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, delivered);
    QFETCH(QString, logged);
    writeBytes("damaged.qvbag", bytes);
    bool closed = false;
    std::vector<LaserScan> scans;
    QCOMPARE(readAll("damaged.qvbag", &scans, &closed), delivered);
    // Every record that is delivered must be the worked example; damage may stop reading but never
    // alter a scan.
    for (const LaserScan& scan : scans) compareScans(scan, workedExampleScan());
    const QString log = QString::fromStdString(errors.str());
    if (logged.isEmpty()) {
      QCOMPARE(log, QString());
    } else {
      QVERIFY2(log.contains(logged), qPrintable(log));
      // A logged error must also leave the file closed, which ends playback.
      QVERIFY(closed);
    }
  }

  void readingAtTheEndFails() {
    writeBytes("end.qvbag", workedExampleHeaderBytes() + recordOf(workedExamplePayload()));
    QFile f(path("end.qvbag"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    DataHeader header;
    LaserScan scan;
    Utility::ReadHeader(header, &f);
    QVERIFY(Utility::ReadMessage(scan, &f));
    // Reading past the last record returns false and closes the file.
    QVERIFY(!Utility::ReadMessage(scan, &f));
    QVERIFY(!f.isOpen());
  }

  void decodeRejectsBadCountsBeforeResizing_data() {
    QTest::addColumn<uint32_t>("count");
    QTest::newRow("negative") << 0x80000000u;
    QTest::newRow("minus one") << 0xFFFFFFFFu;
    QTest::newRow("beyond the bytes") << 3u;
    // 0x7FFFFFFF is a positive count far past any revolution; it must be refused before any vector
    // is sized to it.
    QTest::newRow("beyond any revolution") << 0x7FFFFFFFu;
  }
  void decodeRejectsBadCountsBeforeResizing() {
    QFETCH(uint32_t, count);
    QByteArray payload = workedExamplePayload();
    for (int i = 0; i < 4; ++i) payload[16 + i] = char(count >> (24 - 8 * i));
    LaserScan scan;
    scan.points.resize(2);
    scan.pointCount = 2;
    QCOMPARE(
        decodeLaserScan(scan, reinterpret_cast<const uchar*>(payload.constData()), 8, payload.size() - 8),
        -1);
    // On rejection the decoder returns -1 and leaves the points and pointCount it was given
    // unchanged.
    QCOMPARE(scan.points.size(), size_t(2));
    QCOMPARE(scan.pointCount, 2u);
  }

  void decodeReportsTheBytesUsed() {
    const QByteArray payload = workedExamplePayload() + "tail";
    LaserScan scan;
    QCOMPARE(
        decodeLaserScan(scan, reinterpret_cast<const uchar*>(payload.constData()), 8, payload.size() - 8),
        66 + 12);
    // Any length short of 78, down to 0, must fail, so no field is read past the length given.
    for (int cut = 0; cut < 78; ++cut) {
      LaserScan partial;
      QCOMPARE(decodeLaserScan(partial, reinterpret_cast<const uchar*>(payload.constData()), 8, cut), -1);
    }
  }

  void bigEndianHelpers() {
    const uchar bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    int out = 7;
    // The third argument counts the bytes available from the offset: from offset 1, four remain
    // and the word is read, while from offset 2 only three remain, so -1 is returned and out is
    // untouched.
    QCOMPARE(readInt32BE(bytes, 1, 4, &out), 4);
    QCOMPARE(uint32_t(out), 0x3456789Au);
    out = 7;
    QCOMPARE(readInt32BE(bytes, 2, 3, &out), -1);
    QCOMPARE(out, 7);
    char buffer[6] = {};
    const int in = int(0xC0490FDBu);
    // The word is written most significant byte first; the failed write below must leave the
    // buffer as it was.
    QCOMPARE(writeInt32BE(buffer, 1, 5, &in), 4);
    QCOMPARE(QByteArray(buffer, 6), hex("00 C0 49 0F DB 00"));
    QCOMPARE(writeInt32BE(buffer, 3, 3, &in), -1);
    QCOMPARE(QByteArray(buffer, 6), hex("00 C0 49 0F DB 00"));
  }

  void metaObjectListsEveryOperation() {
    const QStringList expected = {
        "checkVersion",
        "ParseLaserDebugInfo",
        "ParseLaserDebugInfo",
        "LaserDebugInfoToQString",
        "LaserDebugInfoToQString",
        "LaserDebugHealthInfoToQString",
        "LaserDebugHealthInfoToQString",
        "LaserDebugInfoToExceptionQString",
        "LaserDebugInfoToExceptionQString",
        "LaserDebugInfoParsingError",
        "LaserDebugInfoParsingError",
        "WriteHeader",
        "WriteMessage",
        "ReadHeader",
        "ReadMessage",
        "showCurrentTime",
        "tarselToolChangeLog",
        "aboutText",
        "AutoConnectToString",
        "ParsingDataToString",
        "isIPAddress",
        "getIPAddress",
        "getNetworkPort",
    };
    const QMetaObject& mo = Utility::staticMetaObject;
    QStringList names;
    // Starting at methodOffset skips the methods inherited from QObject; names that repeat are
    // overloads, listed in declaration order.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) names << mo.method(i).name();
    QCOMPARE(names, expected);
    // Index 12 from the offset is WriteMessage; its signature is checked in the normalized form
    // the meta-object stores.
    QCOMPARE(mo.method(mo.methodOffset() + 12).methodSignature(),
             QByteArray("WriteMessage(LaserScan,QFile*)"));

    // The file operations are reachable by name too.
    QFile f(path("invoked.qvbag"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Utility utility;
    // A call by name must write the same 30 header bytes that a direct call writes.
    QVERIFY(QMetaObject::invokeMethod(&utility, "WriteHeader", Q_ARG(DataHeader, workedExampleHeader()),
                                      Q_ARG(QFile*, &f)));
    f.close();
    QCOMPARE(fileBytes("invoked.qvbag"), workedExampleHeaderBytes());
  }
};

QTEST_GUILESS_MAIN(TestQvbag)
#include "tst_qvbag.moc"
