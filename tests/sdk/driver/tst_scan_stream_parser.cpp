// The scan stream parser fed from memory with packets built by the simulator's
// encoder: decoding of every sample size, angle steps and wraps, check codes,
// stream errors, the ring CRC and the answers a lidar embeds in its stream.
#include <spdlog/sinks/ostream_sink.h>

#include <QtTest>
#include <random>
#include <sstream>

#include "LoggerTable.h"
#include "driver/ScanStreamParser.h"
#include "platform/Clock.h"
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

QString joined(const std::vector<int>& values) {
  QStringList texts;
  for (int v : values) texts << QString::number(v);
  return texts.join(' ');
}

}  // namespace

class TestScanStreamParser : public QObject {
  Q_OBJECT

 private slots:
  void decodesEverySampleSize_data();
  void decodesEverySampleSize();
  void angleStep_data();
  void angleStep();
  void anglesFollowTheIndependentDecoder_data();
  void anglesFollowTheIndependentDecoder();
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
  void reportsWaitForTheFirstRingStart();
  void packetDump();
  void lossReports();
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
  QTest::addColumn<double>("expectedStep");
  QTest::newRow("ascending") << 1000 << 1400 << 100.0;
  QTest::newRow("ascending by a fraction") << 1000 << 1403 << 100.75;
  QTest::newRow("wrap through zero") << 23000 << 200 << (200 + 23040 - 23000) / 4.0;
  QTest::newRow("descending without wrap reuses the step") << 10000 << 200 << 64.0;
  QTest::newRow("wrap limit: LSA 5759, FSA 17281") << 17281 << 5759 << (5759 + 23040 - 17281) / 4.0;
  QTest::newRow("beyond the wrap limit reuses the step") << 17280 << 5759 << 64.0;
}

void TestScanStreamParser::angleStep() {
  QFETCH(int, fsa);
  QFETCH(int, lsa);
  QFETCH(double, expectedStep);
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
    const int expected = int(fsa + k * expectedStep) % ScanStreamParser::FullCircle;
    QCOMPARE(int(nodes[5 + k].angle >> 1), expected);
  }
}

void TestScanStreamParser::anglesFollowTheIndependentDecoder_data() {
  // Packets whose angle step is no whole number of 1/64 degree. The simulator's
  // decoder interpolates exactly; only the truncation of each angle may remain.
  QTest::addColumn<int>("sampleSize");
  QTest::addColumn<int>("fsa");
  QTest::addColumn<int>("lsa");
  QTest::addColumn<int>("lsn");
  QTest::newRow("2-byte, 40 samples, step 0.59") << 2 << 100 << 123 << 40;
  QTest::newRow("2-byte, 255 samples, 10 degrees") << 2 << 5000 << 5640 << 255;
  QTest::newRow("3-byte, 40 samples over 28.8 degrees") << 3 << 20000 << 21843 << 40;
  QTest::newRow("4-byte, 2000-point lidar") << 4 << 1000 << 1449 << 40;
  QTest::newRow("wrap through 0 degrees") << 2 << 22900 << 300 << 37;
}

void TestScanStreamParser::anglesFollowTheIndependentDecoder() {
  QFETCH(int, sampleSize);
  QFETCH(int, fsa);
  QFETCH(int, lsa);
  QFETCH(int, lsn);
  ScanStreamParser parser;
  parser.setSampleSize(sampleSize);
  parser.setNoSecondLevel(true);
  sim::ScanPacket p = packet(sim::debugCt(1), uint32_t(fsa), uint32_t(lsa), sampleSize, size_t(lsn));
  const std::vector<double> expected = sim::sampleAnglesQ6(p);
  const std::vector<node_info> nodes = parseAll(parser, sim::encodePacket(p));
  QCOMPARE(nodes.size(), size_t(lsn));
  for (int k = 0; k < lsn; ++k) {
    QCOMPARE(int(nodes[k].angle), int(expected[k]) * 2 + 1);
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
  // After a ring start: a good packet with step 64, a failing ring start with step
  // 10, then a packet whose angles run backwards without a wrap and so must reuse
  // the good step.
  Bytes stream = sim::encodePacket(packet(sim::ringStartCt(80), 0, 0, 2, 1));
  append(stream, sim::encodePacket(packet(sim::debugCt(1), 0, 4 * 64, 2, 5)));
  const sim::ScanPacket badRing = packet(sim::ringStartCt(80), 1000, 1040, 2, 5);
  append(stream, sim::encodePacket(badRing, sim::packetCheckCode(badRing) ^ 0x0101));
  sim::ScanPacket backwards = packet(sim::debugCt(3), 0, 0, 2, 5);
  backwards.fsa = sim::angleWord(10000);
  backwards.lsa = sim::angleWord(200);
  append(stream, sim::encodePacket(backwards));
  append(stream, sim::encodePacket(packet(sim::ringStartCt(80), 0, 0, 2, 1)));

  std::vector<node_info> nodes = parseAll(parser, stream);
  QCOMPARE(nodes.size(), size_t(17));
  nodes.erase(nodes.begin());  // the ring start that the stream was joined at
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
  parseAll(parser, sim::encodePacket(packet(sim::ringStartCt(100), 0, 0, 2, 1)));
  Bytes stream{0xA5, 0x5A, 0x00, 0x05};
  append(stream, sim::encodePacket(packet(sim::debugCt(1), 0, 640, 2, 2)));
  parseAll(parser, Bytes(stream.begin(), stream.begin() + 4));
  QCOMPARE(recorder.status, int(DeviceBlock));
  QCOMPARE(recorder.reports, std::vector<int>{7});
  parseAll(parser, Bytes(stream.begin() + 4, stream.end()));
  QCOMPARE(recorder.status, int(NoError));  // a packet header clears the block

  // A revolution without returns marks the laser as failed until returns come back.
  parseAll(parser, sim::encodePacket(packet(sim::ringStartCt(100), 0, 0, 2, 1)));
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

// A stream joined mid-way begins with part of a revolution: whatever that part
// holds (no returns, a broken header, a bad check code, an answer start and
// 0x05), it reports nothing. From the first ring start on the same faults count.
void TestScanStreamParser::reportsWaitForTheFirstRingStart() {
  Recorder recorder;
  ScanStreamParser parser;
  parser.setHooks(recorder.hooks());
  parser.setStreamRunning(true);
  sim::ScanPacket dark = packet(sim::debugCt(1), 640, 1280, 2, 11);
  for (auto& sample : dark.samples) sample.distance = 0;
  const sim::ScanPacket good = packet(sim::debugCt(2), 1344, 1984, 2, 11);
  Bytes faults = sim::encodePacket(dark);
  append(faults, {0xAA, 0x12});                                                // broken header
  append(faults, sim::encodePacket(good, sim::packetCheckCode(good) ^ 0x11));  // bad check code
  append(faults, {0xA5, 0x5A, 0x33, 0x05});                                    // the lidar says it is blocked
  append(faults, sim::encodePacket(dark));
  const Bytes ring = sim::encodePacket(packet(sim::ringStartCt(100), 0, 0, 2, 1));

  Bytes partial = Bytes(faults.begin() + 7, faults.end());  // cut into the first packet
  append(partial, ring);
  for (const node_info& node : parseAll(parser, partial)) {
    if (node.syncFlag == 1) parser.laserCheck();
  }
  QVERIFY2(recorder.reports.empty(), qPrintable(joined(recorder.reports)));
  QCOMPARE(recorder.status, int(NoError));  // the dark part revolution marks no laser failure
  QVERIFY(parser.ringStartSeen());

  Bytes whole = faults;
  append(whole, ring);
  for (const node_info& node : parseAll(parser, whole)) {
    if (node.syncFlag == 1) parser.laserCheck();
  }
  std::sort(recorder.reports.begin(), recorder.reports.end());
  recorder.reports.erase(std::unique(recorder.reports.begin(), recorder.reports.end()),
                         recorder.reports.end());
  // The rate limit lets the first of them through, and the laser check has its own.
  QVERIFY2(!recorder.reports.empty() && recorder.reports.front() >= 2, "no report after the ring start");
  QCOMPARE(recorder.status, int(LaserFailure));

  // A restart (as after a reconnection) joins the stream anew.
  parser.restartStream();
  QVERIFY(!parser.ringStartSeen());
}

namespace {
struct LogCapture {
  std::ostringstream text;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink =
      std::make_shared<spdlog::sinks::ostream_sink_mt>(text);
  std::vector<spdlog::logger*> loggers;
  explicit LogCapture(std::initializer_list<LoggerLevel> levels) {
    sink->set_pattern("%v");
    for (LoggerLevel level : levels) {
      loggers.push_back(&loggerAt(level));
      loggers.back()->sinks().push_back(sink);
    }
  }
  ~LogCapture() {
    for (spdlog::logger* logger : loggers) {
      auto& sinks = logger->sinks();
      sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    }
  }
  QString lines() const { return QString::fromStdString(text.str()); }
};
}  // namespace

// With debug on every packet becomes one text line of its bytes.
void TestScanStreamParser::packetDump() {
  LogCapture log({LogInfo});
  ScanStreamParser parser;
  parser.setDebug(true);
  parser.setDataVersion(1);
  parser.setStreamRunning(true);
  Bytes stream = sim::encodePacket(packet(sim::ringStartCt(100), 320, 320, 2, 1));  // FSA word 0x0281
  const sim::ScanPacket data = packet(sim::debugCt(3), 384, 448, 2, 2);             // 6 and 7 degrees
  append(stream, sim::encodePacket(data));
  stream.push_back(static_cast<uint8_t>(sim::ringCrc({sim::ringStartCt(100), sim::debugCt(3)}) ^ 0x40));
  append(stream, sim::encodePacket(packet(sim::ringStartCt(100), 320, 320, 2, 1)));
  append(stream, sim::encodePacket(data, sim::packetCheckCode(data) ^ 0x0101));
  parseAll(parser, stream);
  // One info line per packet; a failed check is also written at warn level, without its end.
  const QStringList lines =
      log.lines().split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("\\[end\\]$"));
  QVERIFY2(lines.size() == 4, qPrintable(log.lines()));
  // Both bytes of each angle, the high one with the angle in degrees.
  QVERIFY2(lines[0].contains("[[FREQUENCE[10.0]]][01]8102(5.00)8102(5.00)"), qPrintable(lines[0]));
  QVERIFY2(lines[1].contains("[06][02]0103(6.00)8103(7.00)"), qPrintable(lines[1]));
  QVERIFY2(lines[1].endsWith("[end]") && !lines[1].contains("error"), qPrintable(lines[1]));
  // The ring CRC over the CT bytes did not match: the ring-start CT is at fault.
  QVERIFY2(lines[2].contains(QStringLiteral("[%1][CT error]").arg(sim::ringStartCt(100), 2, 16, QChar('0'))),
           qPrintable(lines[2]));
  QVERIFY2(lines[3].endsWith("[checksum error][end]"), qPrintable(lines[3]));
  const uint16_t check = sim::packetCheckCode(data);
  QVERIFY2(lines[3].contains(QStringLiteral("[%1][%2][checksum")
                                 .arg(check & 0xFF, 2, 16, QChar('0'))
                                 .arg(check >> 8, 2, 16, QChar('0'))),
           qPrintable(lines[3]));
}

// The loss checks, once 5 s of stream have passed: a gap between packets, and a
// revolution whose ring start never came (the angles pass the ring-start angle twice).
void TestScanStreamParser::lossReports() {
  LogCapture log({LogError});
  Recorder recorder;
  ScanStreamParser parser;
  parser.setHooks(recorder.hooks());
  parser.setDebug(true);
  parser.setStreamRunning(true);
  parser.resetLossCheck(quorvel::nanosecondsNow() - 6000000000ull);
  const uint32_t ringAngle = 180 * 64;
  Bytes stream = sim::encodePacket(packet(sim::ringStartCt(125), ringAngle, ringAngle, 2, 1));
  // Four 90-degree packets of 9 samples around the turn, twice, without a ring start.
  for (int turn = 0; turn < 2; ++turn) {
    for (uint32_t quarter = 0; quarter < 4; ++quarter) {
      const uint32_t first = (ringAngle + 64 + quarter * 90 * 64) % 23040;
      append(stream, sim::encodePacket(
                         packet(sim::debugCt(uint8_t(quarter)), first, (first + 88 * 64) % 23040, 2, 9)));
    }
  }
  parseAll(parser, stream);
  QVERIFY(std::count(recorder.reports.begin(), recorder.reports.end(), 12) >= 1);
  QCOMPARE(std::count(recorder.reports.begin(), recorder.reports.end(), 11), 0L);  // 2-degree gaps only
  // Logged with the nodes collected since the ring start (1 + 6 x 9) and the ring's frequency.
  QVERIFY2(log.lines().contains("Zero Packet is loss: 55, 12.5Hz"), qPrintable(log.lines()));

  recorder.reports.clear();
  Bytes gap = sim::encodePacket(packet(sim::ringStartCt(125), ringAngle, ringAngle, 2, 1));
  append(gap, sim::encodePacket(packet(sim::debugCt(1), ringAngle + 64, ringAngle + 640, 2, 10)));
  append(gap, sim::encodePacket(packet(sim::debugCt(2), ringAngle + 64 * 40, ringAngle + 64 * 49, 2, 10)));
  parseAll(parser, gap);
  QCOMPARE(recorder.reports, std::vector<int>{11});
  QVERIFY2(log.lines().contains("Packet is loss: 30°, 12.5Hz"), qPrintable(log.lines()));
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
