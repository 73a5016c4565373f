// The datagram decoder against datagrams built by the simulator's own encoder:
// angles, intensities, revolution ends, and every kind of malformed datagram.
// Each datagram lies in a buffer of exactly its length, so the sanitizers catch
// any read past its end.
#include <QtTest>
#include <vector>

#include "driver/NetworkPacketDecoder.h"
#include "sim/net/NetScanDatagramEncoder.h"

using quorvel::NetworkPacketDecoder;
using sim::NetScanDatagram;
using sim::NetScanPoint;

// Registers the byte vector as a metatype so QTest data columns can carry whole encoded datagrams.
Q_DECLARE_METATYPE(std::vector<uint8_t>)

namespace {

// Builds a datagram without per-point steps, so the decoder has to spread the points evenly from
// start to end. Point i gets intensity 100+i and distance 1000+i, which is why a later check
// expects distance 1003 on the fourth point.
NetScanDatagram evenPacket(uint16_t start, uint16_t end, int points) {
  NetScanDatagram d;
  d.startAngle = start;
  d.endAngle = end;
  for (int i = 0; i < points; ++i)
    d.points.push_back({static_cast<uint16_t>(100 + i), 0, static_cast<uint16_t>(1000 + i)});
  return d;
}

// Builds a per-point-step datagram. The end angle equals the start, each step byte goes in the
// point's middle field, and intensity and distance stay fixed.
NetScanDatagram steppedPacket(uint16_t start, const std::vector<uint8_t>& steps) {
  NetScanDatagram d;
  d.angleSteps = true;
  d.startAngle = start;
  d.endAngle = start;
  for (uint8_t s : steps) d.points.push_back({0x1234, s, 500});
  return d;
}

// node_info::angle back to hundredths of a degree, rounded.
int hundredths(uint16_t angle) { return qRound((angle >> 1) / 64.0 * 100.0); }

// Fills the output with MaxPoints default nodes, decodes a copy trimmed to the datagram's exact
// length, then shrinks the output to the decoded count. On a rejection (-1) all MaxPoints nodes
// stay.
int32_t decodeExact(const std::vector<uint8_t>& bytes, std::vector<node_info>& nodes) {
  nodes.assign(NetworkPacketDecoder::MaxPoints, node_info{});
  // A copy of exactly the datagram's size: one byte more read is a heap overflow.
  std::vector<uint8_t> exact(bytes);
  exact.shrink_to_fit();
  // An empty datagram is passed as a null pointer with length 0, so the decoder sees a null buffer
  // rather than whatever data() returns for an empty vector.
  int32_t n = NetworkPacketDecoder::decode(exact.empty() ? nullptr : exact.data(), exact.size(), nodes.data(),
                                           nodes.size());
  if (n > 0) nodes.resize(static_cast<size_t>(n));
  return n;
}

}  // namespace

class TestNetworkPacketDecoder : public QObject {
  Q_OBJECT

 private slots:
  void anglesOfPoints_data();
  void anglesOfPoints();
  void pointFields();
  void revolutionEndAndStamp();
  void rejectedDatagrams_data();
  void rejectedDatagrams();
  void everyTruncationIsRejected();
  void oversizedDatagramDecodesAnnouncedPoints();
};

void TestNetworkPacketDecoder::anglesOfPoints_data() {
  QTest::addColumn<std::vector<uint8_t>>("datagram");
  QTest::addColumn<QVector<int>>("expected");  // hundredths of a degree

  QTest::newRow("even spread 10 to 40 degrees")
      << evenPacket(1000, 4000, 4).encode() << QVector<int>{1000, 2000, 3000, 4000};
  // 0 to 1000 over 4 points gives a step of 1000 / 3 = 333 in integer arithmetic, so the last
  // point lands on 999, not on the end angle 1000.
  QTest::newRow("step is the integer quotient")
      << evenPacket(0, 1000, 4).encode() << QVector<int>{0, 333, 666, 999};
  QTest::newRow("single point needs no step") << evenPacket(12345, 12345, 1).encode() << QVector<int>{12345};
  // With one point no step is computed, so only the start angle counts and the end of 900 is never
  // reached.
  QTest::newRow("single point with a different end") << evenPacket(100, 900, 1).encode() << QVector<int>{100};
  // Numbered from 0 again after the full turn: 350, 355, 0, 5, 10 degrees.
  QTest::newRow("packet crossing 0 degrees")
      << evenPacket(35000, 1000, 5).encode() << QVector<int>{35000, 35500, 0, 500, 1000};
  // Start and end are reduced by a full turn of 36000, so 36500 becomes 500 and 37500 becomes
  // 1000.
  QTest::newRow("start beyond a full turn")
      << evenPacket(36500, 37500, 3).encode() << QVector<int>{500, 1000, 1500};
  QTest::newRow("exactly a full turn reads as 0") << evenPacket(36000, 36000, 1).encode() << QVector<int>{0};
  // Steps add up from the start, the first included: 1000+0 = 1000, +25 = 1025, +50 = 1075, +255 =
  // 1330.
  QTest::newRow("per-point steps") << steppedPacket(1000, {0, 25, 50, 255}).encode()
                                   << QVector<int>{1000, 1025, 1075, 1330};
  // 35900 + 100 reaches 36000 and wraps to 0; the next step then gives 100.
  QTest::newRow("per-point steps across 0 degrees")
      << steppedPacket(35900, {0, 100, 100}).encode() << QVector<int>{35900, 0, 100};
  // The end angle is set far off after the packet is built, so the expected angles prove that
  // stepped packets never read it.
  QTest::newRow("per-point steps ignore the end angle") << [] {
    NetScanDatagram d = steppedPacket(2000, {0, 10});
    d.endAngle = 30000;
    return d.encode();
  }() << QVector<int>{2000, 2010};
}

void TestNetworkPacketDecoder::anglesOfPoints() {
  QFETCH(std::vector<uint8_t>, datagram);
  QFETCH(QVector<int>, expected);
  std::vector<node_info> nodes;
  QCOMPARE(decodeExact(datagram, nodes), static_cast<int32_t>(expected.size()));
  for (int i = 0; i < expected.size(); ++i) {
    // One hundredth of slack is allowed because node angles are held in 1/64-degree units. Each
    // such unit is about 1.56 hundredths, so the round trip through hundredths() may be off by
    // one.
    QVERIFY2(qAbs(hundredths(nodes[static_cast<size_t>(i)].angle) - expected[i]) <= 1,
             qPrintable(QString("point %1: %2, expected %3")
                            .arg(i)
                            .arg(hundredths(nodes[static_cast<size_t>(i)].angle))
                            .arg(expected[i])));
    QCOMPARE(nodes[static_cast<size_t>(i)].angle & 1, 0);  // no check bit on network nodes
  }
}

// Intensity comes out multiplied by 4 and capped at 0xFFFF: 0x10 gives 0x40 and 0x3FFF gives
// 0xFFFC. 0x4000 times 4 is 0x10000, so it is clamped to 0xFFFF. Distance passes through
// unchanged, 0xFFFF included.
void TestNetworkPacketDecoder::pointFields() {
  NetScanDatagram d = evenPacket(0, 300, 4);
  d.points[0] = {0x0010, 0, 0xBEEF};
  d.points[1] = {0x3FFF, 0, 0};
  d.points[2] = {0x4000, 0, 1};  // scaled by 4 it would no longer fit 16 bits
  d.points[3] = {0xFFFF, 0, 0xFFFF};
  std::vector<node_info> nodes;
  QCOMPARE(decodeExact(d.encode(), nodes), 4);
  QCOMPARE(uint16_t(nodes[0].intensity), uint16_t(0x0040));
  QCOMPARE(uint16_t(nodes[0].distance), uint16_t(0xBEEF));
  QCOMPARE(uint16_t(nodes[1].intensity), uint16_t(0xFFFC));
  QCOMPARE(uint16_t(nodes[2].intensity), uint16_t(0xFFFF));
  QCOMPARE(uint16_t(nodes[3].intensity), uint16_t(0xFFFF));
  QCOMPARE(uint16_t(nodes[3].distance), uint16_t(0xFFFF));
  // Fields the datagram does not carry get fixed values: scan frequency 0, both debug bytes 0xFF,
  // and no check or stream error.
  for (const node_info& n : nodes) {
    QCOMPARE(uint8_t(n.scanFrequency), uint8_t(0));
    QCOMPARE(uint8_t(n.debugValue), uint8_t(0xFF));
    QCOMPARE(uint8_t(n.debugIndex), uint8_t(0xFF));
    QCOMPARE(uint8_t(n.checkError), uint8_t(0));
    QCOMPARE(uint8_t(n.streamError), uint8_t(0));
  }

  // With per-point steps the intensity is the first byte only.
  NetScanDatagram s = steppedPacket(0, {0, 1});
  s.points[0].intensity = 0xAB;
  s.points[1].intensity = 0x12FF;
  // Of 0x12FF only 0xFF survives, and it is scaled the same way: 0xFF << 2 = 0x3FC.
  QCOMPARE(decodeExact(s.encode(), nodes), 2);
  QCOMPARE(uint16_t(nodes[0].intensity), uint16_t(0xAB << 2));
  QCOMPARE(uint16_t(nodes[1].intensity), uint16_t(0xFF << 2));
}

// Without a ring end, every point gets sync flag 2. The stamp, multiplied by 100, is put on the
// last point only: 123456 becomes 12345600, and the first point keeps 0.
void TestNetworkPacketDecoder::revolutionEndAndStamp() {
  NetScanDatagram d = evenPacket(0, 300, 4);
  d.stamp = 123456;
  std::vector<node_info> nodes;
  QCOMPARE(decodeExact(d.encode(), nodes), 4);
  for (const node_info& n : nodes) QCOMPARE(uint8_t(n.syncFlag), uint8_t(2));
  QCOMPARE(uint64_t(nodes[3].stamp), uint64_t(12345600));
  QCOMPARE(uint64_t(nodes[0].stamp), uint64_t(0));

  d.ringEnd = true;
  d.stamp = 0x7FFFFFFF;  // scaled in 32 bits, as the device counter wraps
  QCOMPARE(decodeExact(d.encode(), nodes), 4);
  // With ringEnd set, only the last point switches to sync flag 1; the earlier points keep 2.
  QCOMPARE(uint8_t(nodes[2].syncFlag), uint8_t(2));
  QCOMPARE(uint8_t(nodes[3].syncFlag), uint8_t(1));
  // The expected product is taken in unsigned 32 bits, so it wraps modulo 2^32 like the decoder's,
  // instead of the full 214748364700.
  QCOMPARE(uint64_t(nodes[3].stamp), uint64_t(static_cast<uint32_t>(0x7FFFFFFFu * 100u)));
}

void TestNetworkPacketDecoder::rejectedDatagrams_data() {
  QTest::addColumn<std::vector<uint8_t>>("datagram");
  // Every row is a variation of this good ten-point datagram. Each must give -1 from decode and
  // also fail parseHeader.
  const NetScanDatagram good = evenPacket(0, 900, 10);

  QTest::newRow("empty") << std::vector<uint8_t>{};
  QTest::newRow("magic only") << std::vector<uint8_t>{0xFF, 0xEE};
  const std::vector<uint8_t> goodBytes = good.encode();
  QTest::newRow("header cut short") << std::vector<uint8_t>(goodBytes.begin(), goodBytes.begin() + 15);
  NetScanDatagram d = good;
  d.magic = 0xEEFF;
  QTest::newRow("wrong magic") << d.encode();
  d = good;
  // 0x22 and 0x11 each spoil a different nibble of the protocol byte, so both nibbles are checked
  // separately.
  d.protocol = 0x22;
  QTest::newRow("wrong low nibble") << d.encode();
  d.protocol = 0x11;
  QTest::newRow("wrong high nibble") << d.encode();
  d = good;
  d.points.clear();
  QTest::newRow("count 0") << d.encode();
  d = good;
  // countOverride writes a point count into the header that differs from the number of points
  // actually encoded.
  d.countOverride = 0;
  QTest::newRow("count 0 with points following") << d.encode();
  d = good;
  d.countOverride = 11;
  QTest::newRow("one point more than sent") << d.encode();
  d.countOverride = 0xFFFF;
  QTest::newRow("count 65535") << d.encode();
  d = good;
  d.headerWords = 15;  // points announced from byte 64 on
  std::vector<uint8_t> shifted = d.encode();
  // Dropping the last byte leaves the final announced point one byte short.
  shifted.resize(shifted.size() - 1);
  QTest::newRow("data offset pushes the last point out") << shifted;
  d = good;
  d.headerWords = 2;  // points would begin at byte 12, inside the header
  QTest::newRow("data offset inside the header") << d.encode();
  // Following the same 4 + 4 × words rule that maps 15 to byte 64 and 2 to byte 12, zero words
  // puts the points at byte 4.
  d.headerWords = 0;
  QTest::newRow("data offset 4") << d.encode();
  // MaxPoints + 1 points are also refused by parseHeader, so the header check itself caps the
  // count at what one read can hold.
  NetScanDatagram big = evenPacket(0, 35900, static_cast<int>(NetworkPacketDecoder::MaxPoints) + 1);
  QTest::newRow("more points than one read holds") << big.encode();
}

void TestNetworkPacketDecoder::rejectedDatagrams() {
  QFETCH(std::vector<uint8_t>, datagram);
  std::vector<node_info> nodes;
  QCOMPARE(decodeExact(datagram, nodes), -1);
  quorvel::NetworkPacketHeader header;
  // parseHeader is called on the original vector, again with null for an empty datagram.
  QVERIFY(!NetworkPacketDecoder::parseHeader(datagram.empty() ? nullptr : datagram.data(), datagram.size(),
                                             header));
}

void TestNetworkPacketDecoder::everyTruncationIsRejected() {
  // Header word counts of 3, 7 and 15 put the points at bytes 16, 32 and 64, so truncation is
  // tried with several offsets.
  for (uint8_t words : {uint8_t(3), uint8_t(7), uint8_t(15)}) {
    NetScanDatagram d = evenPacket(100, 2000, 20);
    d.headerWords = words;
    d.ringEnd = true;
    const std::vector<uint8_t> whole = d.encode();
    std::vector<node_info> nodes;
    QCOMPARE(decodeExact(whole, nodes), 20);
    // Every prefix shorter than the whole datagram, down to length 0, must be refused. Because
    // decodeExact decodes from an exact-size copy, any read past the prefix shows up as a
    // sanitizer overflow.
    for (size_t length = 0; length < whole.size(); ++length) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      QVERIFY2(decodeExact(cut, nodes) == -1, qPrintable(QString("length %1 accepted").arg(length)));
    }
  }
}

void TestNetworkPacketDecoder::oversizedDatagramDecodesAnnouncedPoints() {
  NetScanDatagram d = evenPacket(0, 300, 4);
  std::vector<uint8_t> bytes = d.encode();
  // Trailing bytes that look like more points are not part of the packet.
  for (int i = 0; i < 64; ++i) bytes.push_back(0x77);
  std::vector<node_info> nodes;
  // Only the announced four points are decoded; the 64 trailing 0x77 bytes never become a fifth
  // point.
  QCOMPARE(decodeExact(bytes, nodes), 4);
  QCOMPARE(uint16_t(nodes[3].distance), uint16_t(1003));

  // A room smaller than the announced points is refused rather than overrun.
  std::vector<node_info> small(3);
  // decode is called directly here: a room of 3 nodes for 4 announced points gives -1 and writes
  // nothing beyond the room.
  QCOMPARE(NetworkPacketDecoder::decode(bytes.data(), bytes.size(), small.data(), small.size()), -1);
}

QTEST_APPLESS_MAIN(TestNetworkPacketDecoder)
#include "tst_network_packet_decoder.moc"
