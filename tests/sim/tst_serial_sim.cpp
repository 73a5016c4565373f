// The simulated serial lidar is itself a fixture that other tests trust, so it
// is checked here against hand-made bytes and through a real pseudo-terminal
// and a real loopback socket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <QtTest>
#include <chrono>
#include <thread>

#include "sim/ScanPacketEncoder.h"
#include "sim/SerialLidarSimulator.h"

using sim::Bytes;

// Declaring the metatypes lets QTest::addColumn and QFETCH carry Bytes and ScanPacket through the
// data-driven tests.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(sim::ScanPacket)

namespace {

// Only an upper bound: read() and the wait calls return as soon as their condition holds.
constexpr int TimeoutMs = 10000;

// The host's end of the channel, as a driver would hold it.
class HostPort {
 public:
  ~HostPort() { close(); }
  // Any descriptor already held is closed first, so calling this again on the same object reopens
  // the path. O_NONBLOCK makes an empty read return EAGAIN instead of blocking. cfmakeraw turns
  // off echo and line processing so bytes pass unaltered; if tcgetattr fails, the open still
  // counts as success.
  bool openPty(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return false;
    termios tio{};
    if (::tcgetattr(fd_, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::tcsetattr(fd_, TCSANOW, &tio);
    }
    return true;
  }
  bool openTcp(uint16_t port) {
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    return true;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Retries after partial writes, waiting up to 10 ms for POLLOUT after each EAGAIN. At most 1000
  // attempts are made, and any error other than EAGAIN fails at once.
  bool write(const Bytes& bytes) {
    size_t done = 0;
    for (int guard = 0; done < bytes.size() && guard < 1000; ++guard) {
      const ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (w > 0) done += static_cast<size_t>(w);
      if (w < 0 && errno != EAGAIN) return false;
      if (w <= 0) waitFor(POLLOUT, 10);
    }
    return done == bytes.size();
  }
  // Reads until n bytes arrived or the time ran out; returns what arrived.
  Bytes read(size_t n, int timeoutMs = TimeoutMs) {
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t buffer[4096];
    // Polls in 20 ms slices until the deadline. Each read asks only for the bytes still missing,
    // so nothing past n is consumed and the rest stays for the next call.
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
      if (!waitFor(POLLIN, 20)) continue;
      const ssize_t r = ::read(fd_, buffer, std::min(sizeof buffer, n - out.size()));
      if (r > 0) out.insert(out.end(), buffer, buffer + r);
      // End of file or a real error ends the read early, and the caller then sees fewer bytes than
      // it asked for.
      if (r == 0 || (r < 0 && errno != EAGAIN)) break;
    }
    return out;
  }
  // True once a read fails or signals a hang-up, as a driver sees a lost port.
  bool seesHangUp(int timeoutMs = TimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t buffer[256];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        if (p.revents & (POLLHUP | POLLERR)) return true;
        const ssize_t r = ::read(fd_, buffer, sizeof buffer);
        if (r == 0 || (r < 0 && errno != EAGAIN)) return true;
      }
    }
    return false;
  }

 private:
  // Timeouts and poll errors both give false.
  bool waitFor(short events, int ms) {
    pollfd p{fd_, events, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  int fd_ = -1;
};

// Takes the first part by value so callers can pass brace-initialised temporaries and get a new
// vector back.
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

class TestSerialSim : public QObject {
  Q_OBJECT

 private slots:
  // With SIGPIPE ignored, writing to a socket the simulator closed fails with an error instead of
  // killing the test process.
  void initTestCase() { ::signal(SIGPIPE, SIG_IGN); }
  void packetLayout_data();
  void packetLayout();
  void sampleAnglesFollowThePacketAngles();
  void ringCrcIsTheReflectedCrc8OfTheCtBytes();
  void answerAndCommandFrames();

  void answersDeviceInfoWithTheConfiguredBytes();
  void answersQueries_data();
  void answersQueries();
  void streamsRecordedRevolutions_data();
  void streamsRecordedRevolutions();
  void revolutionSizesAndMissingRingStarts();
  void answersBetweenPacketsWhileStreaming();
  void oneWayLidarAnnouncesItselfAndAnswersNothing();
  void zeroOffsetGoesThroughTextModeAndFlash_data();
  void zeroOffsetGoesThroughTextModeAndFlash();
  void faultsShapeTheAnswers();
  void hangUpAndReturnOnTheSamePath();
  void servesTcpAndComesBackOnTheSamePort();
};

// ---- The pure encoder, against bytes worked out by hand ----

void TestSerialSim::packetLayout_data() {
  QTest::addColumn<sim::ScanPacket>("packet");
  QTest::addColumn<Bytes>("expected");

  // CS = 55AA ^ 0081 ^ 03E8 ^ 07D0 ^ (04 + 0200) ^ 0101 = 5216
  sim::ScanPacket two;
  two.ct = 0x04;
  // 0x0081 is 64 << 1 | 1, the form angleWord gives; angleWord(23000) below is B3B1 = 46001 =
  // 23000 × 2 + 1.
  two.fsa = 0x0081;  // 1 degree
  two.lsa = 0x0101;  // 2 degrees
  two.sampleSize = 2;
  two.samples = {{1000, 0}, {2000, 0}};
  // Layout traced from these bytes: AA 55, CT, LSN (sample count), then FSA, LSA and CS as
  // little-endian words, then the samples, here two-byte distances 1000 = E8 03 and 2000 = D0 07.
  QTest::newRow("two-byte samples") << two << Bytes{0xAA, 0x55, 0x04, 0x02, 0x81, 0x00, 0x01,
                                                    0x01, 0x16, 0x52, 0xE8, 0x03, 0xD0, 0x07};

  // Ring start at 10.0 Hz: CT = 100 << 1 | 1 = C9. Sample: intensity 155h,
  // distance 1234h -> 55 35 12; CS = 55AA ^ 0001 ^ 0055 ^ 1235 ^ 01C9 ^ 0001 = 4603
  sim::ScanPacket three;
  three.ct = sim::ringStartCt(100);
  three.fsa = three.lsa = sim::angleWord(0);
  three.sampleSize = 3;
  three.samples = {{0x1234, 0x155}};
  QTest::newRow("three-byte ring start")
      << three << Bytes{0xAA, 0x55, 0xC9, 0x01, 0x01, 0x00, 0x01, 0x00, 0x03, 0x46, 0x55, 0x35, 0x12};

  // Angle 23000/64 degrees -> word B3B1; CS = 55AA ^ 00C8 ^ 0BB8 ^ 0106 = 5FDC
  sim::ScanPacket four;
  // debugCt(3) goes out as 06, the value shifted left once with the low (ring-start) bit clear.
  four.ct = sim::debugCt(3);
  four.fsa = four.lsa = sim::angleWord(23000);
  four.sampleSize = 4;
  // In four-byte samples the intensity word comes first (200 = C8 00), then the distance (3000 =
  // B8 0B); both enter the CS.
  four.samples = {{3000, 200}};
  QTest::newRow("four-byte samples") << four << Bytes{0xAA, 0x55, 0x06, 0x01, 0xB1, 0xB3, 0xB1,
                                                      0xB3, 0xDC, 0x5F, 0xC8, 0x00, 0xB8, 0x0B};
}

void TestSerialSim::packetLayout() {
  QFETCH(sim::ScanPacket, packet);
  QFETCH(Bytes, expected);
  const Bytes encoded = sim::encodePacket(packet);
  QCOMPARE(sim::hexString(encoded), sim::hexString(expected));
  // The check code is the little-endian word at bytes 8 and 9 of the packet.
  QCOMPARE(sim::packetCheckCode(packet), static_cast<uint16_t>(expected[8] | (expected[9] << 8)));
  // A deliberately wrong code replaces only the two CS bytes.
  Bytes wrong = expected;
  // encodePacket's second argument forces the CS, so the tests can produce packets with a wrong
  // check code on purpose.
  wrong[8] = 0x34;
  wrong[9] = 0x12;
  QCOMPARE(sim::hexString(sim::encodePacket(packet, 0x1234)), sim::hexString(wrong));
}

void TestSerialSim::sampleAnglesFollowThePacketAngles() {
  sim::ScanPacket p;
  p.fsa = sim::angleWord(100);
  p.lsa = sim::angleWord(130);
  p.samples.resize(4);
  // Angles are spread evenly from FSA to LSA over the samples: (130 − 100) / 3 gives a step of 10.
  QCOMPARE(sim::sampleAnglesQ6(p), (std::vector<double>{100, 110, 120, 130}));
  // Through 0 degrees the short way round.
  p.fsa = sim::angleWord(23000);
  p.lsa = sim::angleWord(200);
  p.samples.resize(3);
  // 200 counts as 200 + 23040 (360 × 64) = 23240, so the middle sample falls at 23120 − 23040 =
  // 80.
  QCOMPARE(sim::sampleAnglesQ6(p), (std::vector<double>{23000, 80, 200}));  // step (23240 - 23000) / 2
  // Three-byte samples lose the distance's low bits; two-byte ones carry the intensity there.
  QCOMPARE(sim::decodedSample({0x1237, 0x7FF}, 3).distance, uint16_t(0x1234));
  QCOMPARE(sim::decodedSample({0x1237, 0x7FF}, 3).intensity, uint16_t(0x3FF));
  // With two-byte samples the intensity is the distance word's low two bits: 0x1237 & 3 = 3.
  QCOMPARE(sim::decodedSample({0x1237, 0}, 2).intensity, uint16_t(3));
}

void TestSerialSim::ringCrcIsTheReflectedCrc8OfTheCtBytes() {
  // Worked with the bitwise CRC-8 (polynomial 31h reflected, 8Ch), initial 0.
  QCOMPARE(sim::ringCrc({0xC9}), uint8_t(0x56));
  // The CRC runs on across the CT bytes that follow, here the 04 after the ring start.
  QCOMPARE(sim::ringCrc({0xC9, 0x04}), uint8_t(0x67));
  // A ring-start CT restarts the CRC whatever came before.
  QCOMPARE(sim::ringCrcUpdate(0x12, 0xC9), uint8_t(0x56));
}

// The answer header is A5 5A, a 32-bit little-endian length word, then a type byte. Device info
// has length 0x14 = 20 (model, firmware word low byte first, hardware, 16 serial bytes) and type
// 04. The start answer's length word 40000005 carries a flag in its top bits beside the length 5.
void TestSerialSim::answerAndCommandFrames() {
  sim::DeviceIdentity id;
  id.model = 6;
  id.firmwareVersion = 0x0102;
  id.hardwareVersion = 1;
  id.serialNumber = {{2, 0, 2, 4, 0, 6, 1, 5, 0, 0, 0, 0, 0, 0, 0, 1}};
  QCOMPARE(sim::hexString(sim::deviceInfoAnswer(id)),
           std::string("a5 5a 14 00 00 00 04 06 02 01 01 02 00 02 04 00 06 01 05 00 00 00 00 00 00 00 01"));
  QCOMPARE(sim::hexString(sim::startScanAnswer()), std::string("a5 5a 05 00 00 40 81"));
  QCOMPARE(sim::hexString(sim::healthAnswer(2, 0x1234)), std::string("a5 5a 03 00 00 00 06 02 34 12"));
  // A command without payload is A5 and its code. With a payload the code gains 0x80 and is
  // followed by the size, the payload and the XOR of every byte before it.
  QCOMPARE(sim::hexString(sim::encodeCommand(0x90)), std::string("a5 90"));
  // A5 ^ 8D ^ 02 ^ 01 ^ 02 = 29
  QCOMPARE(sim::hexString(sim::encodeCommand(0x0D, {0x01, 0x02})), std::string("a5 8d 02 01 02 29"));
}

// ---- The simulator on a pseudo-terminal ----

void TestSerialSim::answersDeviceInfoWithTheConfiguredBytes() {
  sim::SimulatorConfig config;
  config.identity.model = 13;
  config.identity.firmwareVersion = 0x0208;
  config.identity.hardwareVersion = 3;
  config.identity.serialNumber = {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6}};
  sim::SerialLidarSimulator lidar(config);
  const std::string path = lidar.startPty();
  QVERIFY(!path.empty());
  HostPort port;
  QVERIFY(port.openPty(path));

  QVERIFY(port.write({0xA5, 0x90}));
  const Bytes expected{0xA5, 0x5A, 0x14, 0x00, 0x00, 0x00, 0x04, 13, 0x08, 0x02, 3, 9, 8, 7,
                       6,    5,    4,    3,    2,    1,    0,    1,  2,    3,    4, 5, 6};
  QCOMPARE(sim::hexString(port.read(expected.size())), sim::hexString(expected));
  // receivedBytes keeps the raw bytes; receivedFrames splits them into code and payload.
  QCOMPARE(sim::hexString(lidar.receivedBytes()), std::string("a5 90"));
  const auto frames = lidar.receivedFrames();
  QCOMPARE(frames.size(), size_t(1));
  QCOMPARE(frames[0].code, uint8_t(0x90));
  QVERIFY(frames[0].payload.empty());
  // Nothing else follows an answer.
  QVERIFY(port.read(1, 200).empty());
}

void TestSerialSim::answersQueries_data() {
  QTest::addColumn<Bytes>("commands");
  QTest::addColumn<Bytes>("expected");
  // Data answers have length 4 and type 04; the rate answer has a length of 1.
  const Bytes data{0xA5, 0x5A, 0x04, 0x00, 0x00, 0x00, 0x04};
  const Bytes rate{0xA5, 0x5A, 0x01, 0x00, 0x00, 0x00, 0x04};
  QTest::newRow("health") << Bytes{0xA5, 0x92}
                          << Bytes{0xA5, 0x5A, 0x03, 0x00, 0x00, 0x00, 0x06, 0x02, 0x34, 0x12};
  // The zero offset −5 goes out as its 32-bit two's complement, FB FF FF FF.
  QTest::newRow("zero offset") << Bytes{0xA5, 0x93} << cat(data, {0xFB, 0xFF, 0xFF, 0xFF});
  // Each row gets a fresh simulator, so every step starts from 1000 (0x03E8). +1 Hz gives 1100 =
  // 0x044C, −1 Hz 900, +0.1 Hz 1010 and −0.1 Hz 990, which a following read confirms.
  QTest::newRow("frequency") << Bytes{0xA5, 0x0D} << cat(data, {0xE8, 0x03, 0x00, 0x00});
  QTest::newRow("+1 Hz") << Bytes{0xA5, 0x0B} << cat(data, {0x4C, 0x04, 0x00, 0x00});
  QTest::newRow("-1 Hz") << Bytes{0xA5, 0x0C} << cat(data, {0x84, 0x03, 0x00, 0x00});
  QTest::newRow("+0.1 Hz") << Bytes{0xA5, 0x09} << cat(data, {0xF2, 0x03, 0x00, 0x00});
  QTest::newRow("-0.1 Hz then read") << Bytes{0xA5, 0x0A, 0xA5, 0x0D}
                                     << cat(cat(data, {0xDE, 0x03, 0x00, 0x00}),
                                            cat(data, {0xDE, 0x03, 0x00, 0x00}));
  QTest::newRow("rate code") << Bytes{0xA5, 0xD1} << cat(rate, {0x03});
  // Stepping the rate from code 3 gives 0, and a following read of the code returns that 0.
  QTest::newRow("rate step wraps") << Bytes{0xA5, 0xD0, 0xA5, 0xD1}
                                   << cat(cat(rate, {0x00}), cat(rate, {0x00}));
  // A lone A5 before a real frame is skipped, and only the health answer follows.
  QTest::newRow("stray sync byte") << Bytes{0xA5, 0xA5, 0x92}
                                   << Bytes{0xA5, 0x5A, 0x03, 0x00, 0x00, 0x00, 0x06, 0x02, 0x34, 0x12};
  // Code C9 is answered with a text line instead of a binary frame.
  QTest::newRow("text command") << Bytes{0xA5, 0xC9} << sim::bytesOf("Command 0xC9 Done!\r\n");
}

void TestSerialSim::answersQueries() {
  QFETCH(Bytes, commands);
  QFETCH(Bytes, expected);
  sim::SimulatorConfig config;
  config.healthStatus = 2;
  config.healthErrorCode = 0x1234;
  config.zeroOffset = -5;
  config.sampleRateCode = 3;
  sim::SerialLidarSimulator lidar(config);
  HostPort port;
  QVERIFY(port.openPty(lidar.startPty()));
  QVERIFY(port.write(commands));
  QCOMPARE(sim::hexString(port.read(expected.size())), sim::hexString(expected));
  // sentAnswers records exactly what reached the wire.
  QCOMPARE(sim::hexString(lidar.sentAnswers()), sim::hexString(expected));
}

// Walks the bytes streamed after the start answer against the records: every
// packet must sit where the records say, carry their fields, a check code that
// the test computes itself (unless marked wrong) and the recorded distances.
// Returns the number of whole packets checked; a mismatch fails the test.
static size_t checkStream(const Bytes& b, const std::vector<sim::RevolutionRecord>& records, int sampleSize,
                          int dataVersion) {
  size_t at = 0;
  size_t checked = 0;
  auto word = [&](size_t i) { return static_cast<uint16_t>(b[i] | (b[i + 1] << 8)); };
  for (const auto& rev : records) {
    for (size_t pi = 0; pi < rev.packets.size(); ++pi) {
      const auto& pr = rev.packets[pi];
      if (pr.dropped) continue;
      // Truncated packets keep half their samples, rounded down: LSN 40 with two-byte samples is
      // 90 bytes whole and 10 + 20 × 2 = 50 truncated.
      const size_t full = 10 + static_cast<size_t>(pr.lsn) * sampleSize;
      const size_t body = pr.truncated ? 10 + static_cast<size_t>(pr.lsn / 2) * sampleSize : full;
      // With dataVersion 1, every packet is followed by one extra byte, the recorded ring CRC
      // byte.
      const size_t need = pr.bytesBefore.size() + body + (dataVersion == 1 ? 1 : 0);
      // The stream may stop in the middle of a revolution, so a short tail ends the walk without
      // failing.
      if (at + need > b.size()) return checked;  // the stream ended here
      const std::string where = "revolution " + std::to_string(rev.index) + " packet " + std::to_string(pi);
      if (!std::equal(pr.bytesBefore.begin(), pr.bytesBefore.end(), b.begin() + at)) {
        QTest::qFail(("inserted bytes missing at " + where).c_str(), __FILE__, __LINE__);
        return checked;
      }
      at += pr.bytesBefore.size();
      // The CS compared here is the recorded one, which may be deliberately wrong; its correctness
      // is checked separately below.
      const bool fieldsOk = b[at] == 0xAA && b[at + 1] == 0x55 && b[at + 2] == pr.ct && b[at + 3] == pr.lsn &&
                            word(at + 4) == pr.fsa && word(at + 6) == pr.lsa && word(at + 8) == pr.checkCode;
      if (!fieldsOk) {
        QTest::qFail(("header differs at " + where).c_str(), __FILE__, __LINE__);
        return checked;
      }
      // Recomputes the CS the way the hand-made rows show: the XOR of 55AA, FSA, LSA and CT | LSN
      // << 8, followed by every sample word.
      uint16_t x = 0x55AA ^ pr.fsa ^ pr.lsa ^ static_cast<uint16_t>(pr.ct | (pr.lsn << 8));
      const size_t samplesHere = (body - 10) / sampleSize;
      for (size_t k = 0; k < pr.lsn; ++k) {
        const size_t s = at + 10 + k * sampleSize;
        uint16_t distance = 0;
        if (sampleSize == 2) {
          x ^= word(s);
          distance = word(s);
        } else if (sampleSize == 3) {
          // The first byte of a three-byte sample enters as a word whose high byte is zero.
          x ^= b[s];
          x ^= word(s + 1);
          distance = word(s + 1) & 0xFFFC;
        } else {
          x ^= word(s) ^ word(s + 2);
          distance = word(s + 2);
        }
        // Distances are compared only for samples that were actually sent, which for a truncated
        // packet is its first half.
        if (k < samplesHere && distance != rev.samples[pr.firstSample + k].distance) {
          QTest::qFail(("distance differs at " + where).c_str(), __FILE__, __LINE__);
          return checked;
        }
      }
      // A whole packet's code must match when it is not marked bad and must differ when it is.
      // Truncated packets are exempt because their samples are incomplete.
      if (!pr.truncated && ((x == pr.checkCode) == pr.badCheckCode)) {
        QTest::qFail(("check code not as recorded at " + where).c_str(), __FILE__, __LINE__);
        return checked;
      }
      at += body;
      if (dataVersion == 1) {
        if (b[at] != pr.extraByte) {
          QTest::qFail(("ring CRC byte differs at " + where).c_str(), __FILE__, __LINE__);
          return checked;
        }
        ++at;
      }
      ++checked;
    }
  }
  return checked;
}

void TestSerialSim::streamsRecordedRevolutions_data() {
  QTest::addColumn<int>("sampleSize");
  QTest::addColumn<int>("dataVersion");
  QTest::addColumn<bool>("faults");
  QTest::newRow("two-byte samples") << 2 << 0 << false;
  QTest::newRow("three-byte samples, ring CRC") << 3 << 1 << false;
  QTest::newRow("four-byte samples, stream faults") << 4 << 0 << true;
  QTest::newRow("two-byte samples, ring CRC, stream faults") << 2 << 1 << true;
}

void TestSerialSim::streamsRecordedRevolutions() {
  QFETCH(int, sampleSize);
  QFETCH(int, dataVersion);
  QFETCH(bool, faults);
  sim::SimulatorConfig config;
  config.sampleSize = sampleSize;
  config.dataVersion = dataVersion;
  // At 4000 samples per second and a scan frequency of 1000 (10.0 Hz), each revolution holds 400
  // samples.
  config.baudRate = 460800;
  config.sampleRateHz = 4000;
  config.scanFrequencyCentiHz = 1000;
  sim::SerialLidarSimulator lidar(config);
  if (faults) {
    sim::StreamFaults f;
    // Each fault strikes every nth packet, with a different period for each kind.
    f.badCheckCodeEvery = 3;
    f.truncateEvery = 7;
    f.dropPacketEvery = 11;
    f.insertBytesEvery = 5;
    lidar.setStreamFaults(f);
  }
  HostPort port;
  QVERIFY(port.openPty(lidar.startPty()));
  // A fresh simulator sends nothing until the start command A5 60.
  QVERIFY(port.read(1, 200).empty());  // silent until started

  QVERIFY(port.write({0xA5, 0x60}));
  QCOMPARE(sim::hexString(port.read(7)), std::string("a5 5a 05 00 00 40 81"));
  Bytes stream;
  // Reads in slices of up to 20 ms until the simulator reports three finished revolutions, bounded
  // to 1000 reads.
  for (int guard = 0; guard < 1000 && lidar.completedRevolutions() < 3; ++guard) {
    const Bytes chunk = port.read(4096, 20);
    stream.insert(stream.end(), chunk.begin(), chunk.end());
  }
  QVERIFY(lidar.completedRevolutions() >= 3);
  // A5 65 stops the stream; the loop below drains until 300 ms pass without any byte.
  QVERIFY(port.write({0xA5, 0x65}));
  QVERIFY(lidar.waitForStreaming(false, TimeoutMs));
  for (Bytes chunk = port.read(4096, 300); !chunk.empty(); chunk = port.read(4096, 300))
    stream.insert(stream.end(), chunk.begin(), chunk.end());

  const auto records = lidar.revolutions();
  QVERIFY(records.size() >= 3);
  for (size_t r = 0; r < 3; ++r) {
    const auto& rev = records[r];
    QCOMPARE(rev.index, uint64_t(r));
    QVERIFY(rev.complete);
    QCOMPARE(rev.samples.size(), size_t(400));     // 4000 Hz / 10 Hz
    QCOMPARE(rev.ringCt, uint8_t(0xC9));           // 10.0 Hz
    // The ring-start packet carries 1 sample, and the other 399 fill 9 packets of 40 plus one of
    // 39, 11 in all.
    QCOMPARE(rev.packets.size(), size_t(1 + 10));  // 399 = 9 x 40 + 39
    QVERIFY(rev.packets[0].ringStart);
    QCOMPARE(rev.packets[0].lsn, uint8_t(1));
    QCOMPARE(rev.packets[1].ct, uint8_t(config.debugValues[0] << 1));
    QCOMPARE(rev.packets.back().lsn, uint8_t(39));
    QCOMPARE(rev.samples[0].angleQ6, 0.0);
    // 23040 / 400 = 57.6, which becomes 58 because the angle is stored as a whole number in the
    // packet angle.
    QCOMPARE(rev.samples[1].angleQ6, 58.0);  // 23040 / 400 = 57.6, rounded in the packet angle
    QCOMPARE(rev.samples[0].distance, sim::decodedSample(sim::defaultSample(r, 0, 0), sampleSize).distance);
  }
  const size_t checked = checkStream(stream, records, sampleSize, dataVersion);
  // 3 revolutions × 11 packets = 33; with a drop every 11th packet, up to 3 of these are never
  // sent and are not counted.
  QVERIFY2(checked >= 3 * 11 - (faults ? 3 : 0), qPrintable(QString::number(checked)));
  if (faults) {
    size_t bad = 0, truncated = 0, dropped = 0, inserted = 0;
    for (const auto& rev : records)
      for (const auto& p : rev.packets) {
        bad += p.badCheckCode;
        truncated += p.truncated;
        dropped += p.dropped;
        inserted += !p.bytesBefore.empty();
      }
    // Over the whole run, every fault kind has hit at least one packet.
    QVERIFY(bad > 0 && truncated > 0 && dropped > 0 && inserted > 0);
  }
  // The stream has ended with a whole packet: nothing follows the stop.
  QVERIFY(!lidar.isStreaming());
  QVERIFY(port.read(1, 300).empty());
}

// Opt-in shapes of the stream: revolutions of listed sizes, and runs of ring
// starts left out (revolutions 4 and 5 of every 4 here: 4, 5, 8, 9, ...).
void TestSerialSim::revolutionSizesAndMissingRingStarts() {
  sim::SimulatorConfig config;
  config.baudRate = 460800;
  config.sampleRateHz = 4000;
  // Revolution sizes cycle through the list, so record r has revolutionSizes[r % 3] samples.
  config.revolutionSizes = {400, 399, 402};
  sim::SerialLidarSimulator lidar(config);
  sim::StreamFaults faults;
  faults.skipRingStartsEvery = 4;
  faults.skipRingStartsRun = 2;
  lidar.setStreamFaults(faults);
  HostPort port;
  QVERIFY(port.openPty(lidar.startPty()));
  QVERIFY(port.write({0xA5, 0x60}));
  QCOMPARE(port.read(7).size(), size_t(7));
  Bytes stream;
  for (int guard = 0; guard < 2000 && lidar.completedRevolutions() < 10; ++guard) {
    const Bytes chunk = port.read(4096, 20);
    stream.insert(stream.end(), chunk.begin(), chunk.end());
  }
  QVERIFY(port.write({0xA5, 0x65}));
  QVERIFY(lidar.waitForStreaming(false, TimeoutMs));
  for (Bytes chunk = port.read(4096, 300); !chunk.empty(); chunk = port.read(4096, 300))
    stream.insert(stream.end(), chunk.begin(), chunk.end());

  const auto records = lidar.revolutions();
  QVERIFY(records.size() >= 10);
  size_t ringStartsSent = 0;
  for (size_t r = 0; r < 10; ++r) {
    QCOMPARE(records[r].samples.size(), config.revolutionSizes[r % 3]);
    const uint64_t number = r + 1;
    // Counting revolutions from 1, a ring start is missing when number % 4 < 2 from 4 on, so for
    // 4, 5, 8 and 9; of the first 10 that leaves 6 sent.
    QCOMPARE(records[r].packets[0].dropped, number % 4 < 2 && number >= 4);
    QVERIFY(!records[r].packets[1].dropped);
    ringStartsSent += !records[r].packets[0].dropped;
  }
  QCOMPARE(ringStartsSent, size_t(6));
  // What went out is what was planned, the missing ring starts missing.
  QVERIFY(checkStream(stream, records, 2, 0) >= 10 * 11 - 4);
}

// Length of the scan packet at `at`, 0 when there is none.
static size_t packetLength(const Bytes& b, size_t at, int sampleSize) {
  // Reads the LSN at offset 3 and does not check that the whole packet is present.
  if (at + 10 > b.size() || b[at] != 0xAA || b[at + 1] != 0x55) return 0;
  return 10 + static_cast<size_t>(b[at + 3]) * sampleSize;
}

void TestSerialSim::answersBetweenPacketsWhileStreaming() {
  sim::SerialLidarSimulator lidar;
  HostPort port;
  QVERIFY(port.openPty(lidar.startPty()));
  QVERIFY(port.write({0xA5, 0x60}));
  QCOMPARE(port.read(7), sim::startScanAnswer());
  QVERIFY(lidar.waitForCompletedRevolutions(1, TimeoutMs));
  QVERIFY(port.write({0xA5, 0x0D}));
  const Bytes answer = sim::scanFrequencyAnswer(1000);
  Bytes stream;
  for (int guard = 0; guard < 500; ++guard) {
    const Bytes chunk = port.read(4096, 20);
    stream.insert(stream.end(), chunk.begin(), chunk.end());
    // Stops reading as soon as the frequency answer appears anywhere in what has arrived.
    if (std::search(stream.begin(), stream.end(), answer.begin(), answer.end()) != stream.end()) break;
  }
  const auto found = std::search(stream.begin(), stream.end(), answer.begin(), answer.end());
  QVERIFY(found != stream.end());
  // Whole packets lead up to the answer and go on after it.
  const size_t answerAt = static_cast<size_t>(found - stream.begin());
  size_t at = 0;
  // Walks whole two-byte-sample packets from the start of the stream. If the answer had landed
  // inside a packet, the walk would stop short of or past answerAt and the comparison would fail.
  for (size_t n = packetLength(stream, at, 2); n && at < answerAt; n = packetLength(stream, at, 2)) at += n;
  QCOMPARE(at, answerAt);
  QVERIFY(lidar.isStreaming());
  const Bytes after = port.read(2);
  // After the answer the next bytes open a new packet, so the stream went on.
  QCOMPARE(after, (Bytes{0xAA, 0x55}));
}

void TestSerialSim::oneWayLidarAnnouncesItselfAndAnswersNothing() {
  sim::SimulatorConfig config;
  // In this mode the simulator streams right from startPty without a start command, first sending
  // its device information. Later commands are recorded but neither answered nor obeyed; A5 65
  // here does not stop the stream.
  config.oneWay = true;
  config.identity.model = 12;
  sim::SerialLidarSimulator lidar(config);
  const std::string path = lidar.startPty();
  QVERIFY(lidar.isStreaming());
  HostPort port;
  QVERIFY(port.openPty(path));
  const Bytes info = sim::deviceInfoAnswer(config.identity);
  QCOMPARE(sim::hexString(port.read(info.size())), sim::hexString(info));
  QCOMPARE(port.read(2), (Bytes{0xAA, 0x55}));
  QVERIFY(lidar.waitForCompletedRevolutions(1, TimeoutMs));
  // Clears the log so the check below covers only what follows the writes.
  lidar.clearSentAnswers();
  QVERIFY(port.write({0xA5, 0x90, 0xA5, 0x65}));
  QVERIFY(lidar.waitForFrame(0x65, TimeoutMs));
  QVERIFY(lidar.isStreaming());
  QVERIFY(lidar.sentAnswers().empty());
}

void TestSerialSim::zeroOffsetGoesThroughTextModeAndFlash_data() {
  QTest::addColumn<bool>("flashFails");
  QTest::newRow("flash saves") << false;
  QTest::newRow("flash fails") << true;
}

void TestSerialSim::zeroOffsetGoesThroughTextModeAndFlash() {
  QFETCH(bool, flashFails);
  sim::SimulatorConfig config;
  // 720 is the stored value that a failed flash write must leave unchanged.
  config.zeroOffset = 720;
  config.flashSaveFails = flashFails;
  sim::SerialLidarSimulator lidar(config);
  HostPort port;
  QVERIFY(port.openPty(lidar.startPty()));
  auto exchange = [&](const Bytes& out, const std::string& reply) {
    if (!port.write(out)) return std::string("write failed");
    const Bytes in = port.read(reply.size());
    return std::string(in.begin(), in.end());
  };

  // Three 0xF0 are not yet the debug sequence.
  QVERIFY(port.write({0xA5, 0xF0, 0xA5, 0xF0, 0xA5, 0xF0}));
  QVERIFY(port.read(1, 300).empty());
  // The fourth A5 F0 in a row switches debug mode on.
  QCOMPARE(exchange({0xA5, 0xF0}, "Debug Mode ON\r\n"), std::string("Debug Mode ON\r\n"));
  QVERIFY(lidar.inDebugMode());
  QCOMPARE(exchange({0xA5, 0xFA}, "Enter Text Mode OK\r\n"), std::string("Enter Text Mode OK\r\n"));
  QVERIFY(lidar.inTextMode());
  // In text mode, commands are plain lines ending in CR LF, and the new offset stays pending until
  // it is saved.
  QCOMPARE(exchange(sim::bytesOf("E -5\r\n"), "Zero Offset Set: -5\r\n"),
           std::string("Zero Offset Set: -5\r\n"));
  QCOMPARE(lidar.pendingZeroOffset(), -5);
  QCOMPARE(exchange(sim::bytesOf("G\r\n"), "Leave Text Mode OK\r\n"), std::string("Leave Text Mode OK\r\n"));
  QVERIFY(!lidar.inTextMode());
  const std::string saved = flashFails ? "Flash Write Failed!\r\n" : "Save Configuration OK\r\n";
  // Two A5 D6 frames save to flash. On failure the stored offset stays 720, which the binary query
  // then reports.
  QCOMPARE(exchange({0xA5, 0xD6, 0xA5, 0xD6}, saved), saved);
  const int32_t stored = flashFails ? 720 : -5;
  QCOMPARE(lidar.zeroOffset(), stored);
  QVERIFY(port.write({0xA5, 0x93}));
  // 11 bytes: the 7-byte answer header and a 4-byte offset.
  QCOMPARE(sim::hexString(port.read(11)), sim::hexString(sim::zeroOffsetAnswer(stored)));
  // A5 40 resets the device, which counts the reset and leaves debug mode.
  QCOMPARE(exchange({0xA5, 0x40}, "Lidar Reset, Booting...\r\n"), std::string("Lidar Reset, Booting...\r\n"));
  QCOMPARE(lidar.resetCount(), 1);
  QVERIFY(!lidar.inDebugMode());
  // Text lines are recorded without their CR LF.
  QCOMPARE(lidar.receivedTextLines(), (std::vector<std::string>{"E -5", "G"}));
}

void TestSerialSim::faultsShapeTheAnswers() {
  sim::SerialLidarSimulator lidar;
  HostPort port;
  QVERIFY(port.openPty(lidar.startPty()));
  const Bytes health = sim::healthAnswer(0, 0);

  // The garbage bytes are sent ahead of every answer until cleared.
  lidar.setGarbageBeforeAnswers({0x11, 0xAA, 0x55});
  QVERIFY(port.write({0xA5, 0x92}));
  QCOMPARE(sim::hexString(port.read(3 + health.size())), sim::hexString(cat({0x11, 0xAA, 0x55}, health)));
  lidar.setGarbageBeforeAnswers({});

  // When silent, the simulator still receives and records the frame but sends no answer.
  lidar.setSilent(true);
  QVERIFY(port.write({0xA5, 0x90}));
  QVERIFY(lidar.waitForFrame(0x90, TimeoutMs));
  QVERIFY(port.read(1, 300).empty());
  lidar.setSilent(false);

  lidar.setIgnoredCommands({0x92});
  QVERIFY(port.write({0xA5, 0x92}));
  QVERIFY(port.read(1, 300).empty());
  lidar.setIgnoredCommands({});

  // A late answer still arrives whole.
  lidar.setAnswerDelay(300);
  QVERIFY(port.write({0xA5, 0x92}));
  QCOMPARE(sim::hexString(port.read(health.size())), sim::hexString(health));
  lidar.setAnswerDelay(0);

  // A raw answer replaces the bytes, here a device information of size 24.
  sim::DeviceIdentity id;
  Bytes body = sim::deviceInfoBody(id);
  // The 20-byte device info body is padded with EE to 24 bytes, so the length field says 24.
  body.resize(24, 0xEE);
  const Bytes raw = sim::encodeAnswer(sim::AnswerTypeData, body);
  lidar.setRawAnswer(0x90, raw);
  QVERIFY(port.write({0xA5, 0x90}));
  QCOMPARE(sim::hexString(port.read(raw.size())), sim::hexString(raw));
  lidar.clearRawAnswers();

  // Injected bytes go out unframed, just as given.
  lidar.injectBytes({0x01, 0x02, 0x03});
  QCOMPARE(sim::hexString(port.read(3)), std::string("01 02 03"));

  // The endless garbage contains neither A5 nor AA, so a host cannot find an answer or packet
  // start in it.
  lidar.setEndlessGarbage(true);
  QVERIFY(port.write({0xA5, 0x92}));
  const Bytes garbage = port.read(600);
  QCOMPARE(garbage.size(), size_t(600));
  QVERIFY(std::find(garbage.begin(), garbage.end(), 0xA5) == garbage.end());
  QVERIFY(std::find(garbage.begin(), garbage.end(), 0xAA) == garbage.end());
  lidar.setEndlessGarbage(false);

  // Every byte received was recorded, also those that were never answered.
  QVERIFY(lidar.waitForReceivedCount(12, TimeoutMs));
  const Bytes received = lidar.receivedBytes();
  QCOMPARE(std::count(received.begin(), received.end(), uint8_t(0xA5)), std::ptrdiff_t(6));
  lidar.clearReceived();
  QVERIFY(lidar.receivedBytes().empty());
  QVERIFY(lidar.receivedFrames().empty());
}

void TestSerialSim::hangUpAndReturnOnTheSamePath() {
  sim::SerialLidarSimulator lidar;
  const std::string path = lidar.startPty();
  QVERIFY(!path.empty());
  const Bytes info = sim::deviceInfoAnswer(sim::DeviceIdentity());
  HostPort port;
  QVERIFY(port.openPty(path));
  QVERIFY(port.write({0xA5, 0x90}));
  QCOMPARE(port.read(info.size()), info);
  // Closing and reopening the port on the host's side changes nothing.
  QVERIFY(port.openPty(path));
  QVERIFY(port.write({0xA5, 0x90}));
  QCOMPARE(port.read(info.size()), info);

  QVERIFY(port.write({0xA5, 0x60}));
  QVERIFY(lidar.waitForStreaming(true, TimeoutMs));
  // −1 keeps the device down until comeBack. While down, its path cannot be opened and streaming
  // has stopped.
  lidar.hangUp(-1);
  QVERIFY(!lidar.isUp());
  QVERIFY(!lidar.isStreaming());
  QVERIFY(port.seesHangUp());
  HostPort other;
  QVERIFY(!other.openPty(path));

  lidar.comeBack();
  QVERIFY(lidar.isUp());
  QVERIFY(port.openPty(path));
  QVERIFY(port.write({0xA5, 0x90}));
  // After comeBack the simulator is idle, so the device info answer arrives without packets around
  // it.
  QCOMPARE(port.read(info.size()), info);  // back idle: the answer alone, no stream
  QCOMPARE(lidar.hangUpCount(), 1);

  // A timed hang-up comes back by itself.
  lidar.hangUp(100);
  QVERIFY(port.seesHangUp());
  for (int guard = 0; guard < 500 && !lidar.isUp(); ++guard)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  QVERIFY(lidar.isUp());
  QVERIFY(port.openPty(path));
  QVERIFY(port.write({0xA5, 0x90}));
  QCOMPARE(port.read(info.size()), info);
}

void TestSerialSim::servesTcpAndComesBackOnTheSamePort() {
  sim::SerialLidarSimulator lidar;
  const uint16_t tcpPort = lidar.startTcp();
  QVERIFY(tcpPort != 0);
  // Once TCP serves, opening a pseudo-terminal as well fails with an empty path.
  QVERIFY(lidar.startPty().empty());  // one channel per simulator
  const Bytes info = sim::deviceInfoAnswer(sim::DeviceIdentity());
  HostPort port;
  QVERIFY(port.openTcp(tcpPort));
  QVERIFY(port.write({0xA5, 0x90}));
  QCOMPARE(port.read(info.size()), info);

  // A second client replaces the first.
  HostPort second;
  // A new connection makes the simulator drop the old one, which then sees a hang-up.
  QVERIFY(second.openTcp(tcpPort));
  QVERIFY(port.seesHangUp());
  QVERIFY(second.write({0xA5, 0x90}));
  QCOMPARE(second.read(info.size()), info);

  lidar.hangUp(-1);
  QVERIFY(second.seesHangUp());
  HostPort refused;
  // While hung up, the simulator no longer listens, so connecting is refused.
  QVERIFY(!refused.openTcp(tcpPort));
  lidar.comeBack();
  // comeBack listens on the same port number again.
  QVERIFY(port.openTcp(tcpPort));
  QVERIFY(port.write({0xA5, 0x92}));
  QCOMPARE(port.read(10), sim::healthAnswer(0, 0));
}

QTEST_GUILESS_MAIN(TestSerialSim)
#include "tst_serial_sim.moc"
