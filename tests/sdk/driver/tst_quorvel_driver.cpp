// The serial driver against the simulated lidar, on a pseudo-terminal and over
// loopback TCP: command frames and answer decoding, answers that arrive late,
// split or behind scan bytes, silence and garbage, revolutions handed over
// whole and in order, and the reconnection of a lidar that went away.
#include <spdlog/sinks/base_sink.h>

#include <QtTest>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "LoggerTable.h"
#include "driver/QuorvelDriver.h"
#include "sim/SerialLidarSimulator.h"

using quorvel::QuorvelDriver;
using sim::Bytes;

// Lets Bytes and std::vector<int> serve as QTest data columns.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(std::vector<int>)

namespace {
constexpr uint32_t Generous = 5000;  // ms; a loaded CI machine must not turn a wait into a failure

// Owns one simulated lidar and one driver, and records what the driver's three callbacks report.
// The vectors are guarded by the mutex, so the test thread reads them through the copying
// accessors while callbacks may append.
struct Rig {
  std::unique_ptr<sim::SerialLidarSimulator> lidar;
  std::unique_ptr<QuorvelDriver> driver;
  std::mutex mutex;
  std::vector<int> autoConnect;
  std::vector<int> parsing;
  std::vector<device_info> infos;

  // Each call builds a fresh simulator and driver. The callbacks are installed before connect, so
  // nothing reported during the connection is missed.
  bool open(bool tcp, const sim::SimulatorConfig& config = sim::SimulatorConfig()) {
    lidar = std::make_unique<sim::SerialLidarSimulator>(config);
    driver = std::make_unique<QuorvelDriver>(tcp);
    driver->setAutoConnectCallback([this](int v) {
      std::lock_guard<std::mutex> lock(mutex);
      autoConnect.push_back(v);
    });
    driver->setParsingCallback([this](int v) {
      std::lock_guard<std::mutex> lock(mutex);
      parsing.push_back(v);
    });
    driver->setDeviceInfoCallback([this](const device_info& info) {
      std::lock_guard<std::mutex> lock(mutex);
      infos.push_back(info);
    });
    if (tcp) {
      const uint16_t port = lidar->startTcp();
      // startTcp gives port 0 when the listener could not start; the connect is then not tried.
      return port != 0 && driver->connect("127.0.0.1", port) == ResultOk;
    }
    const std::string path = lidar->startPty();
    // An empty path means the pseudo-terminal was not created. The baud rate is the one the
    // simulator was configured with.
    return !path.empty() && driver->connect(path.c_str(), config.baudRate) == ResultOk;
  }
  // Returns a copy taken under the lock, so callers can scan it without holding the mutex.
  std::vector<int> autoConnectValues() {
    std::lock_guard<std::mutex> lock(mutex);
    return autoConnect;
  }
  std::vector<int> parsingValues() {
    std::lock_guard<std::mutex> lock(mutex);
    return parsing;
  }
  // Waits (bounded) until the auto-connect callback has sent `value` `times` times.
  bool waitForAutoConnect(int value, int times, int timeoutMs) {
    // Polls every 20 ms with qWait, so Qt events keep running. It succeeds as soon as the value
    // has been seen at least `times` times, and gives false once the deadline passes.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
      const std::vector<int> values = autoConnectValues();
      if (std::count(values.begin(), values.end(), value) >= times) return true;
      QTest::qWait(20);
    }
    return false;
  }
  ~Rig() {
    driver.reset();  // joins the scan thread before the lidar goes
    // lidar is null when open never ran.
    if (lidar) lidar->stop();
  }
};

// A bare command frame without payload: the start byte 0xA5 and the code, as commandFrame(0x90)
// produces.
Bytes frameOf(uint8_t code) { return Bytes{0xA5, code}; }

// True when needle occurs as a contiguous run of bytes anywhere in haystack.
bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// The streamed revolution whose distances a grabbed one has, sample for sample.
const sim::RevolutionRecord* recordOf(const std::vector<sim::RevolutionRecord>& streamed,
                                      const std::vector<node_info>& nodes, size_t count) {
  // Only the sample count and the distances are compared. The first record that matches is
  // returned, and nullptr when none does.
  for (const auto& record : streamed) {
    if (record.samples.size() != count) continue;
    bool same = true;
    for (size_t k = 0; k < count && same; ++k) same = record.samples[k].distance == nodes[k].distance;
    if (same) return &record;
  }
  return nullptr;
}

// The info logger's lines, written by the scan thread and read by the test.
class TextSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // base_sink calls sink_it_ with mutex_ held, so taking the same mutex here keeps reads and
  // appends apart.
  bool contains(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_.find(part) != std::string::npos;
  }

 protected:
  // Only the message payload is kept, without level or time, one message per line, so contains()
  // matches the message text.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    text_.append(msg.payload.data(), msg.payload.size());
    text_ += '\n';
  }
  void flush_() override {}

 private:
  std::string text_;
};

// Adds the text sink to the info logger for the lifetime of the object. On destruction it removes
// exactly that sink and leaves the logger's other sinks in place.
struct LogCapture {
  std::shared_ptr<TextSink> sink = std::make_shared<TextSink>();
  LogCapture() { loggerAt(LogInfo).sinks().push_back(sink); }
  ~LogCapture() {
    auto& sinks = loggerAt(LogInfo).sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
  }
};

// The same pty and tcp rows feed every test that runs on both channels.
void addChannelRows() {
  QTest::addColumn<bool>("tcp");
  QTest::newRow("pty") << false;
  QTest::newRow("tcp") << true;
}
}  // namespace

class TestQuorvelDriver : public QObject {
  Q_OBJECT

 private slots:
  void commandFrames();
  void queriesDecodeTheirAnswers_data() { addChannelRows(); }
  void queriesDecodeTheirAnswers();
  void answersBehindScanBytesAndSplit_data() { addChannelRows(); }
  void answersBehindScanBytesAndSplit();
  void answerSizeRules_data();
  void answerSizeRules();
  void silenceAndGarbage_data() { addChannelRows(); }
  void silenceAndGarbage();
  void textExchanges_data() { addChannelRows(); }
  void textExchanges();
  void pointTimeByModel_data();
  void pointTimeByModel();
  void revolutionsArriveWholeAndInOrder_data() { addChannelRows(); }
  void revolutionsArriveWholeAndInOrder();
  void queryDuringScanStopsTheThread();
  void reconnectsAfterHangUp_data() { addChannelRows(); }
  void reconnectsAfterHangUp();
  void stopWhileReconnectingToASilentLidar();
  void statusFromBytesLeftAtReconnection_data();
  void statusFromBytesLeftAtReconnection();
  void lossReports_data();
  void lossReports();
  void settingsFollowTheLidarWhileScanning();
  void oneWayLidarAnnouncesItself();
  void notConnected();
  void interruptEndsTheWaits_data();
  void interruptEndsTheWaits();
};

// A frame without payload is 0xA5 and the code. With payload, the length, the bytes and an XOR
// checksum follow. The checksum folds in 0x90 for the requested 0x10: 0xA5^0x90 = 0x35, ^3 = 0x36,
// ^1 = 0x37, ^2 = 0x35, ^3 = 0x36.
void TestQuorvelDriver::commandFrames() {
  QCOMPARE(QuorvelDriver::commandFrame(0x90), (std::vector<uint8_t>{0xA5, 0x90}));
  const uint8_t payload[] = {0x01, 0x02, 0x03};
  const std::vector<uint8_t> frame = QuorvelDriver::commandFrame(0x10, payload, 3);
  QCOMPARE(frame, sim::encodeCommand(0x10, Bytes{0x01, 0x02, 0x03}));
  QCOMPARE(int(frame.back()), 0xA5 ^ 0x90 ^ 3 ^ 1 ^ 2 ^ 3);
}

void TestQuorvelDriver::queriesDecodeTheirAnswers() {
  QFETCH(bool, tcp);
  sim::SimulatorConfig config;
  config.identity.model = 8;
  config.identity.firmwareVersion = 0x0305;
  config.healthStatus = 2;
  config.healthErrorCode = 0x0102;
  // A negative offset must come back with its sign.
  config.zeroOffset = -1234;
  config.sampleRateCode = 1;
  config.scanFrequencyCentiHz = 1000;
  Rig rig;
  QVERIFY(rig.open(tcp, config));

  device_info info{};
  QCOMPARE(rig.driver->getDeviceInfo(info, Generous), int(ResultOk));
  QCOMPARE(int(info.model), 8);
  QCOMPARE(int(info.firmwareVersion), 0x0305);
  QCOMPARE(std::memcmp(info.serialNumber, config.identity.serialNumber.data(), 16), 0);
  QCOMPARE(rig.driver->deviceModel(), 8);

  device_health health{};
  QCOMPARE(rig.driver->getHealth(health, Generous), int(ResultOk));
  QCOMPARE(int(health.status), 2);
  QCOMPARE(int(health.errorCode), 0x0102);

  zero_offset offset{};
  QCOMPARE(rig.driver->getZeroOffset(offset, Generous), int(ResultOk));
  QCOMPARE(offset.angle, -1234);

  scan_frequency frequency{};
  QCOMPARE(rig.driver->getScanFrequency(frequency, Generous), int(ResultOk));
  QCOMPARE(frequency.frequency, 1000u);
  // Coarse steps move the frequency by 100 and fine steps by 10, in the simulator's centi-Hz:
  // 1000, 1100, 1090, 1100, 1000.
  QCOMPARE(rig.driver->raiseScanFrequency(frequency, Generous), int(ResultOk));
  QCOMPARE(frequency.frequency, 1100u);
  QCOMPARE(rig.driver->lowerScanFrequencyFine(frequency, Generous), int(ResultOk));
  QCOMPARE(frequency.frequency, 1090u);
  QCOMPARE(rig.driver->raiseScanFrequencyFine(frequency, Generous), int(ResultOk));
  QCOMPARE(rig.driver->lowerScanFrequency(frequency, Generous), int(ResultOk));
  QCOMPARE(frequency.frequency, 1000u);

  sample_rate rate{};
  QCOMPARE(rig.driver->getSampleRate(rate, Generous), int(ResultOk));
  QCOMPARE(int(rate.rate), 1);
  // The point time is 1e9 / rate, truncated: 1e9 / 6000 = 166666.67, which gives 166666.
  rig.driver->updatePointTime();
  QCOMPARE(rig.driver->sampleRateHz(), 6000u);  // model 8, code 1
  QCOMPARE(rig.driver->pointTime.load(), 166666u);
  QCOMPARE(rig.driver->stepSampleRate(rate, Generous), int(ResultOk));
  QCOMPARE(int(rate.rate), 2);
  QCOMPARE(rig.driver->sampleRateCode(), 1);  // stepping does not refresh the cache

  // Each query went out as its exact frame, after the connect's stop sequence.
  const Bytes received = rig.lidar->receivedBytes();
  // The stop sequence that connect sends before any query.
  QVERIFY(contains(received, Bytes{0xA5, 0x00, 0xA5, 0x65}));
  // One code per query made above, each found as a bare two-byte frame among everything the lidar
  // received.
  for (uint8_t code : {0x90, 0x92, 0x93, 0x0D, 0x0B, 0x0A, 0x09, 0x0C, 0xD1, 0xD0}) {
    QVERIFY2(contains(received, frameOf(code)), qPrintable(QString::number(code, 16)));
  }
}

void TestQuorvelDriver::answersBehindScanBytesAndSplit() {
  QFETCH(bool, tcp);
  Rig rig;
  QVERIFY(rig.open(tcp));
  sim::ScanPacket p;
  p.ct = sim::ringStartCt(100);
  p.samples.resize(3);
  // The driver must skip a whole ring-start scan packet of three samples, and two 0xA5 bytes not
  // followed by 0x5A, before it finds the answer header.
  Bytes garbage = sim::encodePacket(p);
  garbage.push_back(0xA5);  // a lone A5 that is not followed by 5A
  garbage.push_back(0xA5);
  rig.lidar->setGarbageBeforeAnswers(garbage);
  // The answer comes 150 ms late, well inside the Generous wait.
  rig.lidar->setAnswerDelay(150);
  // Split: the header alone first, the body later.
  Bytes answer = sim::scanFrequencyAnswer(1234);
  rig.lidar->setRawAnswer(0x0D, answer);
  scan_frequency frequency{};
  QCOMPARE(rig.driver->getScanFrequency(frequency, Generous), int(ResultOk));
  QCOMPARE(frequency.frequency, 1234u);
  // A second query after the first also gets through the garbage and decodes the default identity.
  device_info info{};
  QCOMPARE(rig.driver->getDeviceInfo(info, Generous), int(ResultOk));
  QCOMPARE(int(info.model), int(sim::DeviceIdentity().model));
}

void TestQuorvelDriver::answerSizeRules_data() {
  QTest::addColumn<int>("code");
  QTest::addColumn<Bytes>("answer");
  QTest::addColumn<int>("expected");
  // The device-info body is 20 bytes (the 19-byte row is the body minus one). So 24 is the body
  // plus four extra bytes, and a longer answer is still taken.
  Bytes info24 = sim::encodeAnswerHeader(24, 0, 4);
  Bytes body = sim::deviceInfoBody(sim::DeviceIdentity());
  info24.insert(info24.end(), body.begin(), body.end());
  info24.insert(info24.end(), {1, 2, 3, 4});
  QTest::newRow("identity of 24 bytes is taken") << 0x90 << info24 << int(ResultOk);
  Bytes info19 = sim::encodeAnswerHeader(19, 0, 4);
  info19.insert(info19.end(), body.begin(), body.end() - 1);
  QTest::newRow("identity of 19 bytes is refused") << 0x90 << info19 << int(ResultFailure);
  Bytes freq5 = sim::encodeAnswerHeader(5, 0, 4);
  freq5.insert(freq5.end(), {1, 2, 3, 4, 5});
  QTest::newRow("frequency of 5 bytes is refused") << 0x0D << freq5 << int(ResultFailure);
  // A health query answered with the answer type used for identity above must be refused.
  QTest::newRow("wrong answer type") << 0x92 << sim::encodeAnswer(4, sim::healthBody(0, 0))
                                     << int(ResultFailure);
  // A header that promises a body which never comes: a failure, not a half record.
  QTest::newRow("body cut short") << 0x90 << sim::encodeAnswerHeader(20, 0, 4) << int(ResultFailure);
}

void TestQuorvelDriver::answerSizeRules() {
  QFETCH(int, code);
  QFETCH(Bytes, answer);
  QFETCH(int, expected);
  Rig rig;
  QVERIFY(rig.open(false));
  rig.lidar->setRawAnswer(static_cast<uint8_t>(code), answer);
  device_info info{};
  // 0x5C fills every byte, so a refused answer is seen to leave the record as it was.
  std::memset(&info, 0x5C, sizeof(info));
  int32_t result = ResultFailure;
  if (code == 0x90) {
    // 1500 ms is enough for the raw answer to arrive. It also bounds the wait in the row whose
    // promised body never comes.
    result = rig.driver->getDeviceInfo(info, 1500);
  } else if (code == 0x0D) {
    scan_frequency f{};
    result = rig.driver->getScanFrequency(f, 1500);
  } else {
    device_health h{};
    result = rig.driver->getHealth(h, 1500);
  }
  QCOMPARE(result, expected);
  if (code == 0x90 && expected == ResultOk) QCOMPARE(int(info.model), int(sim::DeviceIdentity().model));
  if (code == 0x90 && expected != ResultOk) QCOMPARE(int(info.model), 0x5C);  // untouched
}

void TestQuorvelDriver::silenceAndGarbage() {
  QFETCH(bool, tcp);
  Rig rig;
  QVERIFY(rig.open(tcp));
  rig.lidar->setSilent(true);
  device_health health{};
  // Nothing arrives at all, which gives a timeout.
  QCOMPARE(rig.driver->getHealth(health, 500), int(ResultTimeout));
  rig.lidar->setSilent(false);
  rig.lidar->setEndlessGarbage(true);
  // Bytes keep arriving but no valid answer is among them. Within the same 500 ms this gives a
  // failure, not a timeout.
  QCOMPARE(rig.driver->getHealth(health, 500), int(ResultFailure));
  rig.lidar->setEndlessGarbage(false);
  // Once the garbage stops, the same connection answers normally again.
  QCOMPARE(rig.driver->getHealth(health, Generous), int(ResultOk));
}

void TestQuorvelDriver::textExchanges() {
  QFETCH(bool, tcp);
  Rig rig;
  QVERIFY(rig.open(tcp));
  std::string reply;
  size_t received = 0;
  // 13 is the expected reply length. The received count equals the reply's size.
  QCOMPARE(rig.driver->enterDebugMode(reply, received, 13, Generous), int(ResultOk));
  QVERIFY2(reply.find("ON") != std::string::npos, reply.c_str());
  QCOMPARE(received, reply.size());
  // Debug mode goes out as four A5 F0 frames in a row.
  QVERIFY(contains(rig.lidar->receivedBytes(), Bytes{0xA5, 0xF0, 0xA5, 0xF0, 0xA5, 0xF0, 0xA5, 0xF0}));

  QCOMPARE(rig.driver->enterTextMode(reply, received, 18, Generous), int(ResultOk));
  QVERIFY(rig.lidar->inTextMode());
  QCOMPARE(rig.driver->sendText("E 40\r\n", reply, received, 18, Generous), int(ResultOk));
  QVERIFY2(reply.find("40") != std::string::npos, reply.c_str());
  QCOMPARE(rig.driver->leaveTextMode(reply, received, 18, Generous), int(ResultOk));
  QVERIFY(!rig.lidar->inTextMode());
  QCOMPARE(rig.driver->saveToFlash(reply, received, 20, Generous), int(ResultOk));
  QVERIFY2(reply.find("Save") != std::string::npos, reply.c_str());
  // The offset sent as "E 40" in text mode takes effect in the lidar once it is saved to flash.
  QCOMPARE(rig.lidar->zeroOffset(), 40);
  QCOMPARE(rig.driver->textCommandC8(reply, received, 10, Generous), int(ResultOk));
  QVERIFY2(reply.find("C8") != std::string::npos, reply.c_str());
  QCOMPARE(rig.driver->textCommandDA(reply, received, 10, Generous), int(ResultOk));
  QCOMPARE(rig.driver->reset(Generous), int(ResultOk));
  QCOMPARE(rig.lidar->resetCount(), 1);

  rig.lidar->setSilent(true);
  QCOMPARE(rig.driver->textCommandCB(reply, received, 10, 300), 1);  // a wait that fails answers 1 here
  QCOMPARE(rig.driver->enterTextMode(reply, received, 10, 300), int(ResultTimeout));
}

void TestQuorvelDriver::pointTimeByModel_data() {
  QTest::addColumn<int>("model");
  QTest::addColumn<int>("code");
  QTest::addColumn<uint>("rate");
  QTest::addColumn<uint>("pointTime");
  // Pairs a model and a rate code with the expected rate and the point time 1e9 / rate, truncated.
  // For example, 18000 Hz gives 55555 and 3000 Hz gives 333333.
  QTest::newRow("model 11 without a query") << 11 << 3 << 4000u << 250000u;
  QTest::newRow("model 12") << 12 << 0 << 3000u << 333333u;
  QTest::newRow("model 200") << 200 << 0 << 20000u << 50000u;
  QTest::newRow("model 8, code 1") << 8 << 1 << 6000u << 166666u;
  QTest::newRow("model 13, code 2") << 13 << 2 << 18000u << 55555u;
  QTest::newRow("model 100, code 3") << 100 << 3 << 20000u << 50000u;
}

void TestQuorvelDriver::pointTimeByModel() {
  QFETCH(int, model);
  QFETCH(int, code);
  QFETCH(uint, rate);
  QFETCH(uint, pointTime);
  sim::SimulatorConfig config;
  config.identity.model = static_cast<uint8_t>(model);
  config.sampleRateCode = static_cast<uint8_t>(code);
  Rig rig;
  QVERIFY(rig.open(false, config));
  device_info info{};
  QCOMPARE(rig.driver->getDeviceInfo(info, Generous), int(ResultOk));
  // Clearing after the identity query leaves only the bytes sent by updatePointTime.
  rig.lidar->clearReceived();
  rig.driver->updatePointTime();
  QCOMPARE(rig.driver->sampleRateHz(), rate);
  QCOMPARE(rig.driver->pointTime.load(), pointTime);
  const bool asked = contains(rig.lidar->receivedBytes(), frameOf(0xD1));
  // Only models 8, 13 and 100 ask the lidar for its rate code with 0xD1. The others derive the
  // rate from the model.
  QCOMPARE(asked, model == 8 || model == 13 || model == 100);
}

void TestQuorvelDriver::revolutionsArriveWholeAndInOrder() {
  QFETCH(bool, tcp);
  sim::SimulatorConfig config;
  config.sampleRateHz = 4000;
  config.scanFrequencyCentiHz = 1000;
  config.identity.model = 11;
  Rig rig;
  QVERIFY(rig.open(tcp, config));
  QCOMPARE(rig.driver->startScan(false, Generous), int(ResultOk));
  QVERIFY(rig.driver->isScanning());
  rig.lidar->clearReceived();
  // A second start while scanning is answered OK without any bytes reaching the lidar.
  QCOMPARE(rig.driver->startScan(false, Generous), int(ResultOk));  // already scanning: nothing sent
  QVERIFY(rig.lidar->receivedBytes().empty());

  std::vector<node_info> nodes(QuorvelDriver::RevolutionSize);
  std::vector<std::vector<uint16_t>> grabbed;
  for (int i = 0; i < 6; ++i) {
    size_t count = nodes.size();
    // count goes in as the buffer size and comes back as the number of samples in the revolution.
    QCOMPARE(rig.driver->grabScanData(nodes.data(), count, Generous), int(ResultOk));
    QVERIFY(count > 0);
    // A revolution begins with the ring-start flag 1, and every later sample has flag 2.
    QCOMPARE(int(nodes[0].syncFlag), 1);
    // The configured 1000 centi-Hz shows as 100 in each node's frequency field.
    QCOMPARE(int(nodes[0].scanFrequency), 100);
    std::vector<uint16_t> distances;
    for (size_t k = 0; k < count; ++k) {
      if (k > 0) QCOMPARE(int(nodes[k].syncFlag), 2);
      QCOMPARE(int(nodes[k].checkError), 0);
      distances.push_back(uint16_t(nodes[k].distance));  // a copy: the record is packed
    }
    grabbed.push_back(distances);
  }
  // Every grabbed revolution is one the lidar streamed, sample for sample, and
  // they come in the order they were streamed.
  const std::vector<sim::RevolutionRecord> streamed = rig.lidar->revolutions();
  int64_t lastIndex = -1;
  for (const auto& distances : grabbed) {
    bool found = false;
    for (const auto& record : streamed) {
      if (record.samples.size() != distances.size()) continue;
      bool same = true;
      for (size_t k = 0; k < distances.size() && same; ++k) same = record.samples[k].distance == distances[k];
      if (same) {
        // Strictly increasing indices: no revolution comes twice or out of order.
        QVERIFY(int64_t(record.index) > lastIndex);
        lastIndex = int64_t(record.index);
        found = true;
        break;
      }
    }
    QVERIFY2(found, "a grabbed revolution matches no streamed one");
  }

  QCOMPARE(rig.driver->stop(), int(ResultOk));
  QVERIFY(!rig.driver->isScanning());
  // Waiting until the lidar has really stopped streaming ensures that no new revolution can be
  // completed after this point.
  QVERIFY(rig.lidar->waitForStreaming(false, Generous));
  size_t count = nodes.size();
  rig.driver->grabScanData(nodes.data(), count, Generous);  // may still hand out the last revolution
  count = nodes.size();
  // With scanning stopped, even an unbounded wait returns a failure at once instead of blocking.
  QCOMPARE(rig.driver->grabScanData(nodes.data(), count, WaitForever), int(ResultFailure));
}

// A query made while scanning stops the scan thread first. Afterwards the scan can be started
// again and revolutions flow.
void TestQuorvelDriver::queryDuringScanStopsTheThread() {
  Rig rig;
  QVERIFY(rig.open(false));
  QCOMPARE(rig.driver->startScan(false, Generous), int(ResultOk));
  std::vector<node_info> nodes(QuorvelDriver::RevolutionSize);
  size_t count = nodes.size();
  QCOMPARE(rig.driver->grabScanData(nodes.data(), count, Generous), int(ResultOk));
  // The stream keeps flowing while the query runs; the answer is found behind it.
  scan_frequency frequency{};
  QCOMPARE(rig.driver->getScanFrequency(frequency, Generous), int(ResultOk));
  // 1000 is the simulator's default frequency.
  QCOMPARE(frequency.frequency, 1000u);
  QVERIFY(!rig.driver->isScanning());
  QCOMPARE(rig.driver->startScan(false, Generous), int(ResultOk));
  count = nodes.size();
  QCOMPARE(rig.driver->grabScanData(nodes.data(), count, Generous), int(ResultOk));
}

void TestQuorvelDriver::reconnectsAfterHangUp() {
  QFETCH(bool, tcp);
  Rig rig;
  QVERIFY(rig.open(tcp));
  QCOMPARE(rig.driver->startScan(false, Generous), int(ResultOk));
  std::vector<node_info> nodes(QuorvelDriver::RevolutionSize);
  size_t count = nodes.size();
  QCOMPARE(rig.driver->grabScanData(nodes.data(), count, Generous), int(ResultOk));

  // The lidar goes away for 1500 ms. Up to 60 grabs of 1 s each give the driver time to notice and
  // reconnect.
  rig.lidar->hangUp(1500);
  // Revolutions come back once the driver has reconnected by itself.
  bool back = false;
  for (int i = 0; i < 60 && !back; ++i) {
    count = nodes.size();
    const int32_t result = rig.driver->grabScanData(nodes.data(), count, 1000);
    const std::vector<int> values = rig.autoConnectValues();
    back = result == ResultOk && !values.empty() && values.back() == 0;
  }
  QVERIFY(back);
  const std::vector<int> values = rig.autoConnectValues();
  // The first auto-connect report is 1 (reconnecting), the last one 0 (back), and -1 never
  // appears.
  QCOMPARE(values.front(), 1);
  QVERIFY(std::find(values.begin(), values.end(), -1) == values.end());
  QVERIFY(rig.driver->isScanning());
  QCOMPARE(rig.driver->getStatus(), int(NoError));
  {
    std::lock_guard<std::mutex> lock(rig.mutex);
    QVERIFY(!rig.infos.empty());  // re-identified after reopening
  }
  // At least two starts: the test's own start and the one made after reconnecting.
  QVERIFY(rig.lidar->startCount() >= 2);
}

void TestQuorvelDriver::stopWhileReconnectingToASilentLidar() {
  Rig rig;
  QVERIFY(rig.open(false));
  QCOMPARE(rig.driver->startScan(false, Generous), int(ResultOk));
  rig.lidar->setSilent(true);
  // Two empty collections in a row start the reconnection.
  for (int i = 0; i < 100; ++i) {
    if (!rig.autoConnectValues().empty()) break;
    QTest::qWait(100);
  }
  QVERIFY(!rig.autoConnectValues().empty());
  const int32_t status = rig.driver->getStatus();
  // Which error the status holds depends on how far the reconnection got, so any of these six is
  // accepted.
  QVERIFY2(status == OperationTimedOut || status == DeviceFailed || status == DeviceTremble ||
               status == DeviceBlock || status == DeviceNotFound || status == DeviceNotOpen,
           qPrintable(QString::number(status)));
  QCOMPARE(rig.driver->stop(), int(ResultOk));  // must come back although the lidar never answers
  QVERIFY(!rig.driver->isScanning());
  const std::vector<int> values = rig.autoConnectValues();
  // Stopping during a reconnection ends it with -1 as the last report.
  QCOMPARE(values.back(), -1);
  std::vector<node_info> nodes(QuorvelDriver::RevolutionSize);
  size_t count = nodes.size();
  rig.driver->grabScanData(nodes.data(), count, Generous);  // may still hand out the last revolution
  count = nodes.size();
  QCOMPARE(rig.driver->grabScanData(nodes.data(), count, WaitForever), int(ResultFailure));
}

// Bytes left unread at reconnection set the status: none gives DeviceFailed, 13 gives
// DeviceTremble, and 14 (a multiple of 7) gives DeviceBlock.
void TestQuorvelDriver::statusFromBytesLeftAtReconnection_data() {
  QTest::addColumn<int>("waiting");
  QTest::addColumn<int>("status");
  QTest::newRow("nothing waiting: the lidar failed") << 0 << int(DeviceFailed);
  QTest::newRow("13 bytes: the lidar trembles") << 13 << int(DeviceTremble);
  QTest::newRow("14 bytes, a multiple of 7: the lidar is blocked") << 14 << int(DeviceBlock);
}

// A lidar that stops in the middle of a packet: what it left unread in the
// channel tells the reconnection which state it is in.
void TestQuorvelDriver::statusFromBytesLeftAtReconnection() {
  QFETCH(int, waiting);
  QFETCH(int, status);
  sim::SimulatorConfig config;
  // No scan is generated, so the channel carries only what the test injects.
  config.generateScan = false;
  Rig rig;
  QVERIFY(rig.open(false, config));
  QCOMPARE(rig.driver->startScan(false, Generous), int(ResultOk));
  // Silence from the start: a first reconnection finds nothing waiting.
  QVERIFY(rig.waitForAutoConnect(0, 1, 30000));

  // The header of a packet of 255 samples, then part of its samples: the parser
  // waits for the rest, so these bytes stay in the channel.
  sim::ScanPacket p;
  p.ct = sim::debugCt(1);
  p.samples.resize(255);
  const Bytes packet = sim::encodePacket(p);
  // Only the header of a 255-sample packet is sent. The filler of 0x11 bytes follows 300 ms later,
  // when the row has any.
  rig.lidar->injectBytes(Bytes(packet.begin(), packet.begin() + sim::PacketHeaderSize));
  QTest::qWait(300);
  if (waiting > 0) rig.lidar->injectBytes(Bytes(size_t(waiting), 0x11));

  // Waiting for 1 to be reported a second time gives the reconnection that sees the injected
  // bytes.
  QVERIFY(rig.waitForAutoConnect(1, 2, 30000));
  const QDeadlineTimer deadline(Generous);
  int32_t now = rig.driver->getStatus();
  // OperationTimedOut is passed over until the reconnection has set its verdict, for up to
  // Generous.
  while (now == OperationTimedOut && !deadline.hasExpired()) {
    QTest::qWait(10);
    now = rig.driver->getStatus();
  }
  QCOMPARE(now, status);
  QCOMPARE(rig.driver->stop(), int(ResultOk));
}

void TestQuorvelDriver::lossReports_data() {
  QTest::addColumn<uint32_t>("dropPacketEvery");
  QTest::addColumn<uint32_t>("ringStartsEvery");
  QTest::addColumn<std::vector<int>>("expected");
  // Packet losses are only judged 5 s into the stream: revolution 70 at 10 Hz is later.
  QTest::newRow("clean stream: nothing to report") << 0u << 0u << std::vector<int>{};
  // A packet dropped every 37 reports 11. Two ring starts missing in a row every 70 revolutions
  // report 12. A clean stream reports nothing.
  QTest::newRow("a data packet dropped now and then") << 37u << 0u << std::vector<int>{11};
  QTest::newRow("two ring starts missing in a row") << 0u << 70u << std::vector<int>{12};
}

void TestQuorvelDriver::lossReports() {
  QFETCH(uint32_t, dropPacketEvery);
  QFETCH(uint32_t, ringStartsEvery);
  QFETCH(std::vector<int>, expected);
  sim::SimulatorConfig config;
  // Angles in Q6 are degrees times 64: 180 * 64 = 11520.
  config.startAngleQ6 = 180 * 64;  // the packets pass 0 degrees in the middle of a revolution
  Rig rig;
  QVERIFY(rig.open(false, config));
  sim::StreamFaults faults;
  faults.dropPacketEvery = dropPacketEvery;
  faults.skipRingStartsEvery = ringStartsEvery;
  faults.skipRingStartsRun = 2;
  rig.lidar->setStreamFaults(faults);
  QCOMPARE(rig.driver->startScan(false, Generous), int(ResultOk));
  // 80 revolutions at 10 Hz are 8 s of stream, past the 5 s after which losses are judged.
  QVERIFY(rig.lidar->waitForCompletedRevolutions(80, 60000));
  QCOMPARE(rig.driver->stop(), int(ResultOk));

  std::vector<int> values = rig.parsingValues();
  // Sorting and removing duplicates turns the parsing reports into the set of codes seen.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  // Not even the partial revolution that a start joins may report (a dark laser, 8).
  QCOMPARE(values, expected);
}

// The parser works with what holds now: the model of a lidar that came back after a
// reconnection (its angle correction), and the debug switch flipped while scanning.
void TestQuorvelDriver::settingsFollowTheLidarWhileScanning() {
  sim::SimulatorConfig config;
  config.identity.model = 11;  // no angle correction on a time-of-flight lidar
  Rig rig;
  QVERIFY(rig.open(false, config));
  QCOMPARE(rig.driver->startScan(false, Generous), int(ResultOk));
  std::vector<node_info> nodes(QuorvelDriver::RevolutionSize);

  // Compares each grabbed sample's angle (angle >> 1, in Q6) with the streamed angle. Up to 20
  // revolutions are tried, since one begun under the old settings may not match.
  auto checkAngles = [&](bool corrected) {
    for (int tries = 0; tries < 20; ++tries) {
      size_t count = nodes.size();
      if (rig.driver->grabScanData(nodes.data(), count, Generous) != ResultOk) continue;
      const std::vector<sim::RevolutionRecord> streamed = rig.lidar->revolutions();
      const sim::RevolutionRecord* record = recordOf(streamed, nodes, count);
      if (!record) continue;
      // The revolution in which the lidar came back may have begun under the old
      // settings: the next whole one must follow the new.
      bool matches = true;
      for (size_t k = 0; k < count && matches; ++k) {
        double expected = record->samples[k].angleQ6;
        const double d = nodes[k].distance * 0.5;
        if (corrected && nodes[k].distance != 0) {
          // The expected correction for one sample, with d as half the distance. For distance 200,
          // d = 100 gives atan(0.07763) = 4.439 degrees, times 64 is 284.09, truncated to 284.
          expected += std::trunc(std::atan(((155.3 - d) * 21.8 / 155.3) / d) * 180.0 / 3.1415 * 64.0);
        }
        // Adding 23040 (360 * 64) before fmod wraps negative and oversized angles into [0, 23040).
        expected = std::fmod(expected + 23040.0, 23040.0);
        const int got = nodes[k].angle >> 1;
        // A difference of 1 is tolerated, and so is one that wraps across zero, for example 0
        // against 23039.
        if (std::abs(got - int(expected)) > 1 && std::abs(got - int(expected)) < 23039) {
          qWarning("sample %zu: angle %d, expected %f", k, got, expected);
          matches = false;
        }
      }
      if (matches) return true;
    }
    return false;
  };
  QVERIFY(checkAngles(false));

  // Back after a power loss as a model with the angle correction of models 13 and 21.
  sim::DeviceIdentity identity = config.identity;
  identity.model = 13;
  rig.lidar->setIdentity(identity);
  // After 500 ms away, the lidar comes back as model 13. The reconnection's 0 report means the
  // driver has re-read the model.
  rig.lidar->hangUp(500);
  QVERIFY(rig.waitForAutoConnect(0, 1, 30000));
  QCOMPARE(rig.driver->deviceModel(), 13);
  QVERIFY(checkAngles(true));

  LogCapture log;
  // The debug switch is flipped while the scan thread is running. Its packet dump reaches the
  // captured info logger.
  rig.driver->debugOn = true;
  bool dumped = false;
  for (int tries = 0; tries < 20 && !dumped; ++tries) {
    size_t count = nodes.size();
    rig.driver->grabScanData(nodes.data(), count, Generous);
    dumped = log.sink->contains("[[FREQUENCE[");
  }
  QVERIFY2(dumped, "no packet dump after debug was switched on");
  rig.driver->debugOn = false;
  QCOMPARE(rig.driver->stop(), int(ResultOk));
}

// A one-way lidar is never asked for its identity. The driver keeps a copy, which holds model 12
// until the lidar announces itself while scanning.
void TestQuorvelDriver::oneWayLidarAnnouncesItself() {
  sim::SimulatorConfig config;
  config.oneWay = true;
  config.identity.model = 19;
  config.identityEveryRevolutions = 0;
  Rig rig;
  QVERIFY(rig.open(false, config));
  // singleChannel is set before the query, so the driver answers from its copy.
  rig.driver->singleChannel = true;
  device_info info{};
  QCOMPARE(rig.driver->getDeviceInfo(info, Generous), int(ResultOk));
  QCOMPARE(int(info.model), 12);  // nothing announced yet
  // The stream starts at once, so only the hunt for packet headers (with the
  // packet diagnostics on) sees an identity that the lidar sends while scanning.
  rig.driver->debugOn = true;
  QCOMPARE(rig.driver->startScan(false, Generous), int(ResultOk));
  std::vector<node_info> nodes(QuorvelDriver::RevolutionSize);
  size_t count = nodes.size();
  QCOMPARE(rig.driver->grabScanData(nodes.data(), count, Generous), int(ResultOk));
  rig.lidar->announceIdentity();
  // Up to 50 grabs give the scan thread time to come across the announced identity.
  for (int i = 0; i < 50 && info.model != 19; ++i) {
    count = nodes.size();
    rig.driver->grabScanData(nodes.data(), count, Generous);
    QCOMPARE(rig.driver->getDeviceInfo(info, Generous), int(ResultOk));
  }
  QCOMPARE(int(info.model), 19);
  QVERIFY(rig.driver->isScanning());  // a one-way lidar answers from its copy without a stop
  QVERIFY(!contains(rig.lidar->receivedBytes(), frameOf(0x90)));  // never asked
}

void TestQuorvelDriver::notConnected() {
  QuorvelDriver driver;
  device_info info{};
  QCOMPARE(driver.getDeviceInfo(info, 100), int(ResultFailure));
  QCOMPARE(driver.startScan(false, 100), int(ResultFailure));
  std::string reply;
  size_t received = 0;
  QCOMPARE(driver.enterDebugMode(reply, received, 13, 100), int(ResultFailure));
  // Connecting to a path that does not exist fails.
  QCOMPARE(driver.connect("/nonexistent/tty", 230400), int(ResultFailure));
  // The system's reason reaches the user, and the code says what kind it is.
  QCOMPARE(driver.getStatus(), int(DeviceNotFound));
  // ENOENT's system message is passed through unchanged, and the status classifies it as
  // DeviceNotFound.
  QCOMPARE(QString(driver.errorText()), QString("No such file or directory"));
}

void TestQuorvelDriver::interruptEndsTheWaits_data() {
  QTest::addColumn<bool>("tcp");
  QTest::addColumn<QString>("wait");
  // Two channels times four waits gives eight rows.
  for (bool tcp : {false, true}) {
    const char* channel = tcp ? "tcp" : "pty";
    QTest::addRow("%s: a grab for a revolution that never comes", channel) << tcp << "grab";
    QTest::addRow("%s: a query the lidar never answers", channel) << tcp << "query";
    QTest::addRow("%s: a start the lidar never answers", channel) << tcp << "start";
    QTest::addRow("%s: the reconnection of a lidar that is gone", channel) << tcp << "reconnection";
  }
}

// The window's stop must not wait for a lidar that does not answer: every wait it
// can meet, even one without a time limit, ends on an interrupt, and the stop that
// follows still sends the stop sequence.
void TestQuorvelDriver::interruptEndsTheWaits() {
  QFETCH(bool, tcp);
  QFETCH(QString, wait);
  Rig rig;
  QVERIFY(rig.open(tcp));
  // Grab and reconnection waits need a running scan that has already delivered two revolutions.
  if (wait == "grab" || wait == "reconnection") {
    QCOMPARE(rig.driver->startScan(false, Generous), int(ResultOk));
    QVERIFY(rig.lidar->waitForCompletedRevolutions(2, Generous));
  }
  if (wait == "grab") {
    rig.lidar->setSilent(true);
  } else if (wait == "query") {
    rig.lidar->setIgnoredCommands({QuorvelDriver::CmdDeviceInfo});
  } else if (wait == "start") {
    rig.lidar->setIgnoredCommands({QuorvelDriver::CmdStartScan});
  } else {
    // A hang-up of -1 keeps the lidar away. Reconnection has started once 1 is reported.
    rig.lidar->hangUp(-1);
    QVERIFY(rig.waitForAutoConnect(1, 1, 30000));
  }

  // The waiter overwrites the initial 1 only when its wait returns, so reading 1 means it is still
  // blocked.
  std::atomic<int32_t> result{1};
  std::thread waiter([&] {
    int32_t r = ResultFailure;
    if (wait == "grab") {
      std::vector<node_info> nodes(QuorvelDriver::RevolutionSize);
      size_t count = 0;
      // Grabs repeat while they succeed, so only the wait for a revolution that never comes is
      // left.
      do {  // a revolution that was on its way may still come first
        count = nodes.size();
        r = rig.driver->grabScanData(nodes.data(), count, WaitForever);
      } while (r == ResultOk);
    } else if (wait == "query") {
      device_info info{};
      r = rig.driver->getDeviceInfo(info, WaitForever);
    } else if (wait == "start") {
      r = rig.driver->startScan(false, WaitForever);
    } else {
      while (rig.driver->isScanning()) QThread::msleep(5);
    }
    result = r;
  });
  // Whatever the verdict, the waiter is let go before the test returns.
  struct Release {
    std::thread& thread;
    QuorvelDriver& driver;
    ~Release() {
      driver.interrupt();
      if (thread.joinable()) thread.join();
    }
  } release{waiter, *rig.driver};
  // 500 ms for the waiter to reach its blocking wait.
  QThread::msleep(500);
  QCOMPARE(result.load(), int32_t(1));  // still waiting
  // Clearing first means the stop sequence checked below must have been sent after the interrupt.
  rig.lidar->clearReceived();
  rig.driver->interrupt();
  // Joined here; the destructor's join is then skipped because the thread is no longer joinable.
  waiter.join();
  QVERIFY(result.load() != ResultOk);
  // The scan thread also ends on the interrupt, though possibly later than the waiter; QTRY polls
  // for up to Generous.
  QTRY_VERIFY_WITH_TIMEOUT(!rig.driver->isScanning(), Generous);
  if (wait == "reconnection") QCOMPARE(rig.autoConnectValues().back(), -1);  // given up

  QCOMPARE(rig.driver->stop(), int(ResultOk));
  // A reconnection that gave up may have left the driver unconnected, and then there is nothing to
  // send.
  if (rig.driver->isConnected()) {
    // The stop still went out.
    QVERIFY(rig.lidar->waitForReceived(Bytes{0xA5, 0x00, 0xA5, 0x65}, Generous));
  }
  std::vector<node_info> nodes(QuorvelDriver::RevolutionSize);
  size_t count = nodes.size();
  // After stop, an unbounded grab still fails at once.
  QCOMPARE(rig.driver->grabScanData(nodes.data(), count, WaitForever), int(ResultFailure));

  // Cleared, the driver waits and answers again.
  rig.driver->clearInterrupt();
  rig.lidar->setSilent(false);
  rig.lidar->setIgnoredCommands({});
  rig.lidar->comeBack();
  if (!rig.driver->isConnected()) {
    QVERIFY(rig.lidar->isUp() || QTest::qWaitFor([&] { return rig.lidar->isUp(); }, Generous));
    // The reconnection case left the driver unconnected, so it reconnects to the same endpoint:
    // the pty at 230400 baud or the loopback port.
    QCOMPARE(
        rig.driver->connect(tcp ? "127.0.0.1" : rig.lidar->path().c_str(), tcp ? rig.lidar->port() : 230400),
        int(ResultOk));
  }
  device_info info{};
  QCOMPARE(rig.driver->getDeviceInfo(info, Generous), int(ResultOk));
}

// A QCoreApplication without widgets is enough here; qWait and QTRY still process events.
QTEST_GUILESS_MAIN(TestQuorvelDriver)
#include "tst_quorvel_driver.moc"
