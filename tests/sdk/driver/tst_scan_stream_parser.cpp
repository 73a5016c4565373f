// The scan stream parser fed from memory with packets built by the simulator's
// encoder: decoding of every sample size, angle steps and wraps, check codes,
// stream errors, the ring CRC and the answers a lidar embeds in its stream.
#include <QtTest>
#include <random>

#include "driver/ScanStreamParser.h"
#include "sim/ScanPacketEncoder.h"

using quorvel::ScanStreamParser;
using sim::Bytes;

Q_DECLARE_METATYPE(Bytes)

namespace {

struct Recorder {
  std::vector<int> reports;
  int32_t status = 0;
  ScanStreamParser::Hooks hooks() {
    ScanStreamParser::Hooks h;
    h.parsing = [this](int v) { reports.push_back(v); };
    h.status = [this] { return status; };
    h.setStatus = [this](int32_t s) { status = s; };
    return h;
  }
};

// Feeds the bytes as the driver does: never more than the parser asks for.
std::vector<node_info> parseAll(ScanStreamParser& parser, const Bytes& bytes, size_t chunkLimit = 0) {
  std::vector<node_info> nodes;
  size_t pos = 0;
  node_info node{};
  for (size_t guard = 0; guard < bytes.size() * 2 + 16; ++guard) {
    while (parser.nextNode(node)) nodes.push_back(node);
    if (pos >= bytes.size()) break;
    size_t take = std::min(std::max<size_t>(parser.bytesMissing(), 1), bytes.size() - pos);
    if (chunkLimit) take = std::min(take, chunkLimit);
    const size_t used = parser.feed(bytes.data() + pos, take);
    if (used != take) return {};  // the parser must take what it asked for
    pos += used;
  }
  while (parser.nextNode(node)) nodes.push_back(node);
  return nodes;
}

sim::ScanPacket packet(uint8_t ct, uint32_t firstQ6, uint32_t lastQ6, int sampleSize, size_t lsn,
                       uint16_t distanceBase = 1000) {
  sim::ScanPacket p;
  p.ct = ct;
  p.fsa = sim::angleWord(firstQ6);
  p.lsa = sim::angleWord(lastQ6);
  p.sampleSize = sampleSize;
  for (size_t i = 0; i < lsn; ++i) {
    sim::Sample s;
    s.distance = static_cast<uint16_t>(distanceBase + 8 * i + 4);
    s.intensity = static_cast<uint16_t>(100 + i);
    p.samples.push_back(s);
  }
  return p;
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

}  // namespace

class TestScanStreamParser : public QObject {
  Q_OBJECT

 private slots:
  void decodesEverySampleSize_data();
  void decodesEverySampleSize();
  void angleStep_data();
  void angleStep();
  void anglesStayBelowFullCircle_data();
  void anglesStayBelowFullCircle();
  void checkFailures();
  void strayBytesFlagTheNextPackets();
  void ringCrc_data();
  void ringCrc();
  void packetLengthExtremes();
  void ringStartDelay_data();
  void ringStartDelay();
  void answersInTheStream();
  void blockedLidarAndDarkLaser();
  void randomBytesStayInBounds();
};

void TestScanStreamParser::decodesEverySampleSize_data() {
  QTest::addColumn<int>("sampleSize");
  QTest::addColumn<size_t>("chunkLimit");
  QTest::newRow("2-byte, driver-sized reads") << 2 << size_t(0);
  QTest::newRow("3-byte, driver-sized reads") << 3 << size_t(0);
  QTest::newRow("4-byte, driver-sized reads") << 4 << size_t(0);
  QTest::newRow("4-byte, one byte at a time") << 4 << size_t(1);
  QTest::newRow("3-byte, seven bytes at a time") << 3 << size_t(7);
}

void TestScanStreamParser::decodesEverySampleSize() {
  QFETCH(int, sampleSize);
  QFETCH(size_t, chunkLimit);
  ScanStreamParser parser;
  parser.setSampleSize(sampleSize);
  parser.setNoSecondLevel(true);  // compare raw angles
  // Ring start at 0 degrees with one sample, then 9 samples from 1 to 9 degrees.
  const sim::ScanPacket ring = packet(sim::ringStartCt(100), 0, 0, sampleSize, 1);
  const sim::ScanPacket data = packet(sim::debugCt(0x21), 64, 9 * 64, sampleSize, 9, 3000);
  Bytes stream = sim::encodePacket(ring);
  append(stream, sim::encodePacket(data));

  const std::vector<node_info> nodes = parseAll(parser, stream, chunkLimit);
  QCOMPARE(nodes.size(), size_t(10));
  QCOMPARE(int(nodes[0].syncFlag), 1);
  QCOMPARE(int(nodes[0].scanFrequency), 100);
  QCOMPARE(int(nodes[0].debugIndex), 0);
  QCOMPARE(int(nodes[1].debugIndex), 1);
  QCOMPARE(int(nodes[1].debugValue), 0x21);
  for (size_t k = 0; k < 9; ++k) {
    const node_info& n = nodes[k + 1];
    const sim::Sample expected = sim::decodedSample(data.samples[k], sampleSize);
    QCOMPARE(int(n.syncFlag), 2);
    QCOMPARE(int(n.checkError), 0);
    QCOMPARE(int(n.distance), int(expected.distance));
    QCOMPARE(int(n.intensity), int(expected.intensity));
    QCOMPARE(int(n.angle), int((64 + 64 * k) * 2 + 1));
    QCOMPARE(int(n.angle & 1), 1);
  }
}

void TestScanStreamParser::angleStep_data() {
  // Raw angles in 1/64 degree of a 5-sample packet that follows a packet with step 64.
  QTest::addColumn<int>("fsa");
  QTest::addColumn<int>("lsa");
  QTest::addColumn<int>("expectedStep");
  QTest::newRow("ascending") << 1000 << 1400 << 100;
  QTest::newRow("wrap through zero") << 23000 << 200 << (200 + 23040 - 23000) / 4;
  QTest::newRow("descending without wrap reuses the step") << 10000 << 200 << 64;
  QTest::newRow("wrap limit: LSA 5759, FSA 17281") << 17281 << 5759 << (5759 + 23040 - 17281) / 4;
  QTest::newRow("beyond the wrap limit reuses the step") << 17280 << 5759 << 64;
}

void TestScanStreamParser::angleStep() {
  QFETCH(int, fsa);
  QFETCH(int, lsa);
  QFETCH(int, expectedStep);
  ScanStreamParser parser;
  parser.setNoSecondLevel(true);
  Bytes stream = sim::encodePacket(packet(sim::debugCt(1), 0, 4 * 64, 2, 5));
  sim::ScanPacket p = packet(sim::debugCt(2), 0, 0, 2, 5);
  p.fsa = static_cast<uint16_t>(fsa << 1 | 1);
  p.lsa = static_cast<uint16_t>(lsa << 1 | 1);
  append(stream, sim::encodePacket(p));
  const std::vector<node_info> nodes = parseAll(parser, stream);
  QCOMPARE(nodes.size(), size_t(10));
  for (int k = 0; k < 5; ++k) {
    const int expected = (fsa + k * expectedStep) % ScanStreamParser::FullCircle;
    QCOMPARE(int(nodes[5 + k].angle >> 1), expected);
  }
}

void TestScanStreamParser::anglesStayBelowFullCircle_data() {
  QTest::addColumn<int>("fsa");
  QTest::addColumn<int>("lsa");
  QTest::addColumn<int>("lsn");
  QTest::addColumn<int>("triangulation");
  QTest::newRow("23050 is 10") << 23050 << 23050 << 1 << 0;
  QTest::newRow("exactly 23040 is 0") << 23040 << 23040 << 1 << 0;
  QTest::newRow("largest raw angles") << 32767 << 32767 << 3 << 0;
  QTest::newRow("step beyond a turn") << 0 << 32767 << 2 << 0;
  QTest::newRow("triangulation near zero") << 1 << 500 << 40 << 1;
  QTest::newRow("triangulation near 360") << 23030 << 23039 << 10 << 1;
}

void TestScanStreamParser::anglesStayBelowFullCircle() {
  QFETCH(int, fsa);
  QFETCH(int, lsa);
  QFETCH(int, lsn);
  QFETCH(int, triangulation);
  ScanStreamParser parser;
  parser.setLidarType(triangulation ? LidarTypeTriangle : LidarTypeTOF);
  // Short and long distances push the correction both ways.
  sim::ScanPacket p = packet(sim::debugCt(1), 0, 0, 2, size_t(lsn), triangulation ? 4 : 100);
  for (size_t i = 0; i < p.samples.size(); ++i) p.samples[i].distance = i % 2 ? 4 : 60000;
  p.fsa = static_cast<uint16_t>(fsa << 1 | 1);
  p.lsa = static_cast<uint16_t>(lsa << 1 | 1);
  const std::vector<node_info> nodes = parseAll(parser, sim::encodePacket(p));
  QCOMPARE(nodes.size(), size_t(lsn));
  for (const node_info& n : nodes) {
    QVERIFY2((n.angle >> 1) < ScanStreamParser::FullCircle, qPrintable(QString::number(n.angle)));
    QCOMPARE(int(n.angle & 1), 1);
  }
  if (lsn == 1 && !triangulation) QCOMPARE(int(nodes[0].angle), (fsa % 23040) * 2 + 1);
}

void TestScanStreamParser::checkFailures() {
  Recorder recorder;
  ScanStreamParser parser;
  parser.setHooks(recorder.hooks());
  parser.setStreamRunning(true);
  parser.setNoSecondLevel(true);
  // Good packet with step 64, a failing ring start with step 10, then a packet
  // whose angles run backwards without a wrap and so must reuse the good step.
  Bytes stream = sim::encodePacket(packet(sim::debugCt(1), 0, 4 * 64, 2, 5));
  const sim::ScanPacket badRing = packet(sim::ringStartCt(80), 1000, 1040, 2, 5);
  append(stream, sim::encodePacket(badRing, sim::packetCheckCode(badRing) ^ 0x0101));
  sim::ScanPacket backwards = packet(sim::debugCt(3), 0, 0, 2, 5);
  backwards.fsa = sim::angleWord(10000);
  backwards.lsa = sim::angleWord(200);
  append(stream, sim::encodePacket(backwards));
  append(stream, sim::encodePacket(packet(sim::ringStartCt(80), 0, 0, 2, 1)));

  const std::vector<node_info> nodes = parseAll(parser, stream);
  QCOMPARE(nodes.size(), size_t(16));
  for (size_t i = 5; i < 10; ++i) {
    QCOMPARE(int(nodes[i].syncFlag), 2);  // the revolution runs on into the next one
    QCOMPARE(int(nodes[i].checkError), 1);
    QCOMPARE(int(nodes[i].angle), 1);
    QCOMPARE(int(nodes[i].distance), 0);
    QCOMPARE(int(nodes[i].intensity), 10);
    QCOMPARE(int(nodes[i].scanFrequency), 0);
  }
  for (int k = 0; k < 5; ++k) QCOMPARE(int(nodes[10 + k].angle >> 1), 10000 + 64 * k);
  // The failure leaves the stream flagged until the next good ring start.
  QCOMPARE(int(nodes[10].checkError), 1);
  QCOMPARE(int(nodes[10].debugIndex), 255);
  QCOMPARE(int(nodes[15].syncFlag), 1);
  QCOMPARE(int(nodes[15].streamError), 1);
  QVERIFY(std::count(recorder.reports.begin(), recorder.reports.end(), 6) == 1);
}

void TestScanStreamParser::strayBytesFlagTheNextPackets() {
  ScanStreamParser parser;
  Bytes stream = sim::encodePacket(packet(sim::ringStartCt(100), 0, 0, 2, 1));
  append(stream, {0x12, 0x34});
  append(stream, sim::encodePacket(packet(sim::debugCt(5), 64, 3 * 64, 2, 3)));
  append(stream, sim::encodePacket(packet(sim::ringStartCt(100), 0, 0, 2, 1)));
  append(stream, sim::encodePacket(packet(sim::debugCt(5), 64, 3 * 64, 2, 3)));
  const std::vector<node_info> nodes = parseAll(parser, stream);
  QCOMPARE(nodes.size(), size_t(8));
  QCOMPARE(int(nodes[0].streamError), 0);
  for (size_t i = 1; i < 4; ++i) {
    QCOMPARE(int(nodes[i].checkError), 1);
    QCOMPARE(int(nodes[i].debugIndex), 255);
    QVERIFY(nodes[i].distance != 0);  // the packet itself was good
  }
  QCOMPARE(int(nodes[4].syncFlag), 1);
  QCOMPARE(int(nodes[4].streamError), 1);
  QCOMPARE(int(nodes[5].checkError), 0);  // a good ring start clears the flag
  QCOMPARE(int(nodes[5].debugIndex), 1);

  // A single stray byte is no error (a data-version-1 lidar sends its CRC so).
  ScanStreamParser single;
  Bytes one = sim::encodePacket(packet(sim::debugCt(5), 64, 3 * 64, 2, 3));
  one.insert(one.begin(), 0x77);
  const std::vector<node_info> clean = parseAll(single, one);
  QCOMPARE(clean.size(), size_t(3));
  QCOMPARE(int(clean[0].checkError), 0);
}

void TestScanStreamParser::ringCrc_data() {
  QTest::addColumn<int>("crcDelta");
  QTest::addColumn<bool>("expectError");
  QTest::newRow("matching CRC") << 0 << false;
  QTest::newRow("wrong CRC") << 1 << true;
}

void TestScanStreamParser::ringCrc() {
  QFETCH(int, crcDelta);
  QFETCH(bool, expectError);
  ScanStreamParser parser;
  parser.setDataVersion(1);
  // Two whole revolutions, each followed by its CRC byte: the first ring start
  // has nothing to compare with and stays clean.
  Bytes stream;
  uint8_t lastCrc = 0;
  for (int rev = 0; rev < 2; ++rev) {
    std::vector<uint8_t> cts{sim::ringStartCt(100), sim::debugCt(3), sim::debugCt(9)};
    append(stream, sim::encodePacket(packet(cts[0], 0, 0, 2, 1)));
    append(stream, sim::encodePacket(packet(cts[1], 64, 3 * 64, 2, 3)));
    append(stream, sim::encodePacket(packet(cts[2], 4 * 64, 6 * 64, 2, 3)));
    lastCrc = static_cast<uint8_t>(sim::ringCrc(cts) + (rev == 1 ? crcDelta : 0));
    stream.push_back(lastCrc);
  }
  append(stream, sim::encodePacket(packet(sim::ringStartCt(100), 0, 0, 2, 1)));
  const std::vector<node_info> nodes = parseAll(parser, stream);
  QCOMPARE(nodes.size(), size_t(15));
  QCOMPARE(int(nodes[0].streamError), 0);
  QCOMPARE(int(nodes[7].syncFlag), 1);
  QCOMPARE(int(nodes[7].streamError), 0);
  QCOMPARE(int(nodes[14].syncFlag), 1);
  QCOMPARE(int(nodes[14].streamError), expectError ? 1 : 0);
  QCOMPARE(int(nodes[14].extraByte), int(lastCrc));  // the byte travels with the next packet
  QCOMPARE(int(nodes[1].extraByte), 255);
  QCOMPARE(int(nodes[8].checkError), 0);
}

void TestScanStreamParser::packetLengthExtremes() {
  for (int size : {2, 3, 4}) {
    ScanStreamParser parser;
    parser.setSampleSize(size);
    parser.setNoSecondLevel(true);
    Bytes stream = sim::encodePacket(packet(sim::debugCt(1), 0, 254 * 10, size, 255));
    sim::ScanPacket empty = packet(sim::debugCt(2), 100, 100, size, 0);
    append(stream, sim::encodePacket(empty));
    append(stream, sim::encodePacket(packet(sim::debugCt(3), 0, 0, size, 1)));
    // A truncated packet swallows the start of the next one, which is then lost;
    // the one after it must come through.
    Bytes truncated = sim::encodePacket(packet(sim::debugCt(4), 0, 640, size, 11));
    truncated.resize(truncated.size() / 2);
    append(stream, truncated);
    append(stream, sim::encodePacket(packet(sim::debugCt(5), 0, 640, size, 11)));
    const sim::ScanPacket ring = packet(sim::ringStartCt(100), 0, 640, size, 11);
    append(stream, sim::encodePacket(ring));
    const std::vector<node_info> nodes = parseAll(parser, stream);
    QVERIFY(nodes.size() >= 255 + 1 + 11);
    QCOMPARE(int(nodes[254].angle >> 1), 2540);
    QCOMPARE(int(nodes[255].angle >> 1), 0);  // LSN 0 gives no node
    const size_t first = nodes.size() - 11;
    QCOMPARE(int(nodes[first].syncFlag), 1);
    QCOMPARE(int(nodes[first].streamError), 1);
    for (size_t k = 0; k < 11; ++k) {
      QCOMPARE(int(nodes[first + k].distance), int(sim::decodedSample(ring.samples[k], size).distance));
    }
  }
}

void TestScanStreamParser::ringStartDelay_data() {
  QTest::addColumn<qulonglong>("waiting");
  QTest::addColumn<qulonglong>("expected");
  QTest::newRow("1020 bytes") << 1020ull << 11ull * 40 * 250000 + 10ull * 250000 + 1020ull * 4340;
  QTest::newRow("1000 bytes: partial header only") << 1000ull << 11ull * 40 * 250000 + 1000ull * 4340;
  QTest::newRow("10 bytes") << 10ull << 10ull * 4340;
  QTest::newRow("nothing waiting") << 0ull << 0ull;
}

void TestScanStreamParser::ringStartDelay() {
  QFETCH(qulonglong, waiting);
  QFETCH(qulonglong, expected);
  QCOMPARE(qulonglong(ScanStreamParser::ringStartDelay(waiting, 250000, 4340)), expected);
}

void TestScanStreamParser::answersInTheStream() {
  ScanStreamParser parser;
  sim::DeviceIdentity identity;
  identity.model = 14;
  identity.firmwareVersion = 0x0208;
  Bytes bytes{0x11, 0xA5, 0x22};
  append(bytes, sim::encodeAnswer(sim::AnswerTypeData, sim::u32Body(1000)));  // too short for an identity
  append(bytes, {0xA5, 0x5A, 0x99});  // an answer start cut off by a new one
  append(bytes, sim::deviceInfoAnswer(identity));
  append(bytes, sim::healthAnswer(2, 0x1234));
  for (uint8_t b : bytes) parser.feedAnswer(b);
  device_info info{};
  QVERIFY(parser.capturedDeviceInfo(info));
  QCOMPARE(int(info.model), 14);
  QCOMPARE(int(info.firmwareVersion), 0x0208);
  QCOMPARE(int(info.serialNumber[15]), int(identity.serialNumber[15]));
  device_health health{};
  QVERIFY(parser.capturedHealth(health));
  QCOMPARE(int(health.status), 2);
  QCOMPARE(int(health.errorCode), 0x1234);
  parser.clearCaptured();
  QVERIFY(!parser.capturedDeviceInfo(info));

  // With debug on, stray bytes of the header hunt reach the assembler too.
  ScanStreamParser debugParser;
  debugParser.setDebug(true);
  Bytes stream = sim::deviceInfoAnswer(identity);
  append(stream, sim::encodePacket(packet(sim::ringStartCt(100), 0, 0, 2, 1)));
  QCOMPARE(parseAll(debugParser, stream).size(), size_t(1));
  QVERIFY(debugParser.capturedDeviceInfo(info));
}

void TestScanStreamParser::blockedLidarAndDarkLaser() {
  Recorder recorder;
  ScanStreamParser parser;
  parser.setHooks(recorder.hooks());
  parser.setStreamRunning(true);
  Bytes stream{0xA5, 0x5A, 0x00, 0x05};
  append(stream, sim::encodePacket(packet(sim::debugCt(1), 0, 640, 2, 2)));
  parseAll(parser, Bytes(stream.begin(), stream.begin() + 4));
  QCOMPARE(recorder.status, int(DeviceBlock));
  QCOMPARE(recorder.reports, std::vector<int>{7});
  parseAll(parser, Bytes(stream.begin() + 4, stream.end()));
  QCOMPARE(recorder.status, int(NoError));  // a packet header clears the block

  // A revolution without returns marks the laser as failed until returns come back.
  parser.clearNonZeroDistances();
  sim::ScanPacket dark = packet(sim::debugCt(1), 0, 640, 2, 5);
  for (auto& s : dark.samples) s.distance = 0;
  parseAll(parser, sim::encodePacket(dark));
  parser.laserCheck();
  QCOMPARE(recorder.status, int(LaserFailure));
  parseAll(parser, sim::encodePacket(packet(sim::debugCt(1), 0, 640, 2, 5)));
  parser.laserCheck();
  QCOMPARE(recorder.status, int(NoError));
}

void TestScanStreamParser::randomBytesStayInBounds() {
  std::mt19937 random(1234);
  for (int sampleSize : {2, 3, 4}) {
    ScanStreamParser parser;
    parser.setSampleSize(sampleSize);
    parser.setDataVersion(1);
    parser.setLidarType(LidarTypeTriangle);
    Bytes stream;
    for (int i = 0; i < 200; ++i) {
      Bytes p = sim::encodePacket(packet(i % 20 ? sim::debugCt(1) : sim::ringStartCt(90), random() % 23040,
                                         random() % 23040, sampleSize, random() % 256));
      for (auto& b : p) {
        if (random() % 50 == 0) b = static_cast<uint8_t>(random());
      }
      append(stream, p);
    }
    for (const node_info& n : parseAll(parser, stream)) {
      QVERIFY((n.angle >> 1) < ScanStreamParser::FullCircle);
      QVERIFY(n.syncFlag == 1 || n.syncFlag == 2);
    }
  }
}

QTEST_GUILESS_MAIN(TestScanStreamParser)
#include "tst_scan_stream_parser.moc"
