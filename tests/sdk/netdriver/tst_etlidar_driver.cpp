// The network lidar driver against the simulated network lidar over loopback:
// the configuration exchange line by line, the data port, the frequency
// commands, revolutions from the datagram stream, strangers and broken
// datagrams in the stream, and the reconnection of a lidar that went away.
// Every test function runs its own simulator on its own loopback address.
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/ETLidarDriver.h"
#include "sim/net/NetLidarSimulator.h"
#include "sim/net/NetScanDatagramEncoder.h"

using quorvel::ETLidarDriver;
using sim::NetLidarSimulator;

namespace {

// Simulated lidars of this test live in 127.0.7.0 - 127.0.8.255, each on an
// address of its own; a second run of this program at the same time (another
// build, another sanitizer) takes the addresses this one leaves free.
constexpr int LidarAddresses = 2 * 254;
std::string lidarAddress(int index) {
  index %= LidarAddresses;
  return "127.0." + std::to_string(7 + index / 254) + "." + std::to_string(1 + index % 254);
}
// Nothing listens here.
const char* const SilentAddress = "127.0.9.250";
// Strangers send from here.
const char* const StrangerAddress = "127.0.9.9";

const QStringList ConnectQueries = {
    "laser_en=(null)",           "motor_en=(null)",         "motor_rpm=(null)",
    "fov_start=(null)",          "fov_end=(null)",          "trans_sel=(null)",
    "dataRecvPort=(null)",       "dhcp_en=(null)",          "dataRecvIp=(null)",
    "deviceIp=(null)",           "deviceNetmask=(null)",    "deviceGatewayIp=(null)",
    "laserScanFrequency=(null)", "correction_angle=(null)", "correction_distance=(null)",
};

QStringList linesOf(const NetLidarSimulator& lidar) {
  QStringList out;
  for (const std::string& line : lidar.receivedLines()) out << QString::fromStdString(line);
  return out;
}

// The auto-connect states the driver reports, for waiting on from the test thread.
class StateLog {
 public:
  void add(int state) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      states_.push_back(state);
    }
    changed_.notify_all();
  }
  bool waitFor(int state, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      return std::find(states_.begin(), states_.end(), state) != states_.end();
    });
  }
  std::vector<int> states() {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> states_;
};

// A simulated lidar with a data port of its own, started on the next free address.
struct Bench {
  explicit Bench(uint16_t dataPort = 47100)
      : simulator(startSimulator(dataPort)), lidar(*simulator), started(simulator->running()) {}

  static std::unique_ptr<NetLidarSimulator> startSimulator(uint16_t dataPort) {
    static int next = static_cast<int>(QCoreApplication::applicationPid() % LidarAddresses);
    std::unique_ptr<NetLidarSimulator> s;
    for (int attempt = 0; attempt < LidarAddresses; ++attempt) {
      s = std::make_unique<NetLidarSimulator>(lidarAddress(next++));
      s->setValue("dataRecvPort", std::to_string(dataPort));
      if (s->start()) break;
    }
    return s;
  }

  std::unique_ptr<NetLidarSimulator> simulator;
  NetLidarSimulator& lidar;
  bool started;
};

// The next revolution, or an empty one after `timeoutMs`.
std::vector<node_info> grabRevolution(ETLidarDriver& driver, uint32_t timeoutMs = 10000) {
  std::vector<node_info> nodes(ETLidarDriver::RevolutionSize);
  size_t count = nodes.size();
  if (driver.grabScanData(nodes.data(), count, timeoutMs) != ResultOk) count = 0;
  nodes.resize(count);
  return nodes;
}

// The stream's revolution (netRevolution of 4 packets with 90 points) arrived whole:
// each of its points once, in order, beginning with the revolution's first.
bool wholeRevolution(const std::vector<node_info>& nodes, QString* why) {
  if (nodes.size() != 360) {
    *why = QString("%1 nodes").arg(nodes.size());
    return false;
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].distance != i + 1) {
      *why = QString("node %1 has distance %2").arg(i).arg(int(nodes[i].distance));
      return false;
    }
    if (nodes[i].syncFlag != (i == 0 ? 1 : 2)) {
      *why = QString("node %1 has sync flag %2").arg(i).arg(int(nodes[i].syncFlag));
      return false;
    }
  }
  return true;
}

// A streaming lidar, the driver connected and scanning with its auto-connect states
// logged, and a first whole revolution taken.
bool scanningWholeRevolutions(Bench& bench, StateLog& log, ETLidarDriver& driver, QString* why) {
  *why = "the simulated lidar did not start";
  if (!bench.started) return false;
  bench.lidar.setStreaming(true);
  driver.setAutoConnectCallback([&log](int state) { log.add(state); });
  *why = "no connection or no start";
  if (driver.connect(bench.lidar.address().c_str(), 47100) != ResultOk) return false;
  if (driver.startScan(false, 1000) != ResultOk) return false;
  return wholeRevolution(grabRevolution(driver), why);
}

}  // namespace

class TestETLidarDriver : public QObject {
  Q_OBJECT

 private slots:
  void connectQueriesEveryKeyInOrder();
  void startAndStopSwitchMotorThenLaser();
  void optionalKeysFallBackToDefaults_data();
  void optionalKeysFallBackToDefaults();
  void requiredKeyWithoutAnswerFailsConnect_data();
  void requiredKeyWithoutAnswerFailsConnect();
  void lateAnswerDoesNotAnswerTheNextQuery();
  void noLidarFailsConnect();
  void reportedDataPort_data();
  void reportedDataPort();
  void frequencyCommands_data();
  void frequencyCommands();
  void absurdMotorSpeedsStayInRange_data();
  void absurdMotorSpeedsStayInRange();
  void queriesThatNeedNoExchange();
  void revolutionsBeginWithTheirOwnFirstPoint();
  void strangersCannotInjectScans();
  void brokenDatagramsDropTheirRevolution();
  void pausesInTheStream_data();
  void pausesInTheStream();
  void lidarLostAndBackReconnects();
  void stopDuringReconnectionReturns();
  void interruptEndsTheWaits_data();
  void interruptEndsTheWaits();
  void interruptedStopSwitchesOffALidarThatAnswers_data();
  void interruptedStopSwitchesOffALidarThatAnswers();
};

void TestETLidarDriver::connectQueriesEveryKeyInOrder() {
  Bench bench;
  QVERIFY(bench.started);
  ETLidarDriver driver;
  QCOMPARE(driver.connect(bench.lidar.address().c_str(), 47100), ResultOk);
  QVERIFY(driver.isConnected());
  QCOMPARE(linesOf(bench.lidar), ConnectQueries);

  const lidar_config cfg = driver.scanConfig();
  QCOMPARE(cfg.motor_rpm, 1200);
  QCOMPARE(cfg.fov_end, 360);
  QCOMPARE(cfg.dataRecvPort, 47100);
  QCOMPARE(QString(cfg.deviceIp), QString::fromStdString(bench.lidar.address()));
  QCOMPARE(QString(cfg.deviceNetmask), QString("255.0.0.0"));
  QCOMPARE(cfg.laserScanFrequency, 60);
  QCOMPARE(cfg.correction_angle, 20480);
  QCOMPARE(cfg.correction_distance, 6000);

  // An address longer than its field keeps 15 characters.
  bench.lidar.setValue("deviceGatewayIp", "192.168.100.1001234");
  QCOMPARE(driver.connect(bench.lidar.address().c_str(), 47100), ResultOk);
  QCOMPARE(QString(driver.scanConfig().deviceGatewayIp), QString("192.168.100.100"));
}

void TestETLidarDriver::startAndStopSwitchMotorThenLaser() {
  Bench bench;
  QVERIFY(bench.started);
  ETLidarDriver driver;
  QCOMPARE(driver.startScan(false, 1000), ResultFailure);  // not connected
  QVERIFY(bench.lidar.receivedLines().empty());
  QCOMPARE(driver.connect(bench.lidar.address().c_str(), 47100), ResultOk);
  bench.lidar.clearReceivedLines();

  QCOMPARE(driver.startScan(false, 1000), ResultOk);
  QVERIFY(driver.isScanning());
  QCOMPARE(linesOf(bench.lidar), QStringList({"motor_en=1", "laser_en=1"}));
  QCOMPARE(bench.lidar.value("laser_en"), std::string("1"));
  QCOMPARE(driver.startScan(false, 1000), ResultOk);  // already scanning: nothing sent
  QCOMPARE(linesOf(bench.lidar).size(), 2);

  bench.lidar.clearReceivedLines();
  QCOMPARE(driver.stop(), ResultOk);
  QVERIFY(!driver.isScanning());
  QCOMPARE(linesOf(bench.lidar), QStringList({"motor_en=0", "laser_en=0"}));
  QCOMPARE(bench.lidar.value("motor_en"), std::string("0"));

  driver.disconnect();
  QVERIFY(!driver.isConnected());
}

void TestETLidarDriver::optionalKeysFallBackToDefaults_data() {
  QTest::addColumn<QStringList>("missing");
  QTest::addColumn<int>("scanFrequency");
  QTest::addColumn<int>("correctionAngle");
  QTest::addColumn<int>("correctionDistance");
  QTest::newRow("laserScanFrequency") << QStringList{"laserScanFrequency"} << 50 << 20480 << 6000;
  QTest::newRow("correction_angle") << QStringList{"correction_angle"} << 60 << 20640 << 6000;
  QTest::newRow("correction_distance") << QStringList{"correction_distance"} << 60 << 20480 << 6144;
  QTest::newRow("all three") << QStringList{"laserScanFrequency", "correction_angle", "correction_distance"}
                             << 50 << 20640 << 6144;
}

void TestETLidarDriver::optionalKeysFallBackToDefaults() {
  QFETCH(QStringList, missing);
  QFETCH(int, scanFrequency);
  QFETCH(int, correctionAngle);
  QFETCH(int, correctionDistance);
  Bench bench;
  QVERIFY(bench.started);
  for (const QString& key : missing) bench.lidar.removeKey(key.toStdString());
  ETLidarDriver driver;
  QCOMPARE(driver.connect(bench.lidar.address().c_str(), 47100), ResultOk);
  const lidar_config cfg = driver.scanConfig();
  QCOMPARE(cfg.laserScanFrequency, scanFrequency);
  QCOMPARE(cfg.correction_angle, correctionAngle);
  QCOMPARE(cfg.correction_distance, correctionDistance);
  QCOMPARE(cfg.motor_rpm, 1200);
}

void TestETLidarDriver::requiredKeyWithoutAnswerFailsConnect_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QByteArray>("rawAnswer");  // empty: the key is unknown to the lidar
  QTest::newRow("laser_en unknown") << QString("laser_en") << QByteArray();
  QTest::newRow("dataRecvPort unknown") << QString("dataRecvPort") << QByteArray();
  QTest::newRow("deviceGatewayIp unknown") << QString("deviceGatewayIp") << QByteArray();
  QTest::newRow("answer names another key") << QString("motor_rpm") << QByteArray("motor_en=1200\n");
  QTest::newRow("answer without equals sign") << QString("fov_start") << QByteArray("fov_start 0\n");
  QTest::newRow("answer with empty value") << QString("fov_end") << QByteArray("fov_end=\n");
  QTest::newRow("answer with empty key") << QString("trans_sel") << QByteArray("=0\n");
  QTest::newRow("answer is a prefix of the key") << QString("dhcp_en") << QByteArray("dhcp=0\n");
  QTest::newRow("binary noise") << QString("deviceIp") << QByteArray("\xff\x00\x01=\x02", 5);
  QTest::newRow("over 100 bytes without a line end") << QString("deviceNetmask") << QByteArray(300, 'x');
}

void TestETLidarDriver::requiredKeyWithoutAnswerFailsConnect() {
  QFETCH(QString, key);
  QFETCH(QByteArray, rawAnswer);
  Bench bench;
  QVERIFY(bench.started);
  if (rawAnswer.isEmpty()) {
    bench.lidar.removeKey(key.toStdString());
  } else {
    bench.lidar.setRawAnswer(key.toStdString(), rawAnswer.toStdString());
  }
  ETLidarDriver driver;
  QCOMPARE(driver.connect(bench.lidar.address().c_str(), 47100), ResultFailure);
  QVERIFY(!driver.isConnected());
  // The lidar was still asked every required key.
  QCOMPARE(linesOf(bench.lidar).mid(0, 12), ConnectQueries.mid(0, 12));
  // Nothing read is taken over when the read failed.
  QCOMPARE(driver.scanConfig().correction_angle, 20640);
  QCOMPARE(driver.startScan(false, 1000), ResultFailure);
}

void TestETLidarDriver::lateAnswerDoesNotAnswerTheNextQuery() {
  Bench bench;
  QVERIFY(bench.started);
  // Answered after the driver stopped waiting; the next query must get its own answer.
  bench.lidar.setAnswerDelay("laserScanFrequency", 900);
  ETLidarDriver driver;
  QCOMPARE(driver.connect(bench.lidar.address().c_str(), 47100), ResultOk);
  const lidar_config cfg = driver.scanConfig();
  QCOMPARE(cfg.laserScanFrequency, 50);
  QCOMPARE(cfg.correction_angle, 20480);
  QCOMPARE(cfg.correction_distance, 6000);
}

void TestETLidarDriver::noLidarFailsConnect() {
  ETLidarDriver driver;
  // Nothing listens there.
  QCOMPARE(driver.connect(SilentAddress, 47100), ResultFailure);
  QVERIFY(!driver.isConnected());
  QVERIFY(QString(driver.errorText()).size() > 0);
  QCOMPARE(driver.connect(nullptr, 47100), ResultFailure);
  QCOMPARE(driver.connect("", 47100), ResultFailure);
}

void TestETLidarDriver::reportedDataPort_data() {
  QTest::addColumn<QString>("reported");
  QTest::addColumn<int>("expected");
  QTest::newRow("another port") << "47123" << 47123;
  QTest::newRow("the given port") << "47110" << 47110;
  QTest::newRow("zero") << "0" << 47110;
  QTest::newRow("negative") << "-47120" << 47110;
  QTest::newRow("above 65535") << "112646" << 47110;  // would wrap to 47110 + 65536
  QTest::newRow("not a number") << "port" << 47110;
}

void TestETLidarDriver::reportedDataPort() {
  QFETCH(QString, reported);
  QFETCH(int, expected);
  Bench bench;
  QVERIFY(bench.started);
  bench.lidar.setValue("dataRecvPort", reported.toStdString());
  ETLidarDriver driver;
  QCOMPARE(driver.connect(bench.lidar.address().c_str(), 47110), ResultOk);
  QCOMPARE(int(driver.dataPort()), expected);

  // Scans sent to that port arrive.
  bench.lidar.setValue("dataRecvPort", std::to_string(expected));
  bench.lidar.setStreaming(true);
  QCOMPARE(driver.startScan(false, 1000), ResultOk);
  QString why;
  QVERIFY2(wholeRevolution(grabRevolution(driver), &why), qPrintable(why));
  driver.disconnect();
}

void TestETLidarDriver::frequencyCommands_data() {
  QTest::addColumn<QString>("operation");
  QTest::addColumn<QString>("sent");  // the set line after the motor_rpm query; empty for none
  QTest::addColumn<int>("rpm");
  QTest::addColumn<int>("frequency");  // hundredths of a hertz
  QTest::newRow("get") << "get"
                       << "" << 1200 << 2040;
  QTest::newRow("raise") << "raise"
                         << "motor_rpm=1260" << 1260 << 2140;
  QTest::newRow("lower") << "lower"
                         << "motor_rpm=1140" << 1140 << 1940;
  QTest::newRow("raise fine") << "raiseFine"
                              << "motor_rpm=1206" << 1206 << 2050;
  QTest::newRow("lower fine") << "lowerFine"
                              << "motor_rpm=1194" << 1194 << -1;
}

void TestETLidarDriver::frequencyCommands() {
  QFETCH(QString, operation);
  QFETCH(QString, sent);
  QFETCH(int, rpm);
  QFETCH(int, frequency);
  Bench bench;
  QVERIFY(bench.started);
  ETLidarDriver driver;
  QCOMPARE(driver.connect(bench.lidar.address().c_str(), 47100), ResultOk);
  bench.lidar.clearReceivedLines();

  scan_frequency answer{};
  int32_t r = ResultFailure;
  if (operation == "get") r = driver.getScanFrequency(answer, 2000);
  if (operation == "raise") r = driver.raiseScanFrequency(answer, 2000);
  if (operation == "lower") r = driver.lowerScanFrequency(answer, 2000);
  if (operation == "raiseFine") r = driver.raiseScanFrequencyFine(answer, 2000);
  if (operation == "lowerFine") r = driver.lowerScanFrequencyFine(answer, 2000);
  QCOMPARE(r, ResultOk);
  QStringList expected{"motor_rpm=(null)"};
  if (!sent.isEmpty()) expected << sent;
  QCOMPARE(linesOf(bench.lidar), expected);
  QCOMPARE(bench.lidar.value("motor_rpm"), std::to_string(rpm));
  QCOMPARE(driver.scanConfig().motor_rpm, rpm);
  if (frequency >= 0) QCOMPARE(int(answer.frequency), frequency);

  // A lidar that does not answer the query gives no frequency.
  bench.lidar.removeKey("motor_rpm");
  QCOMPARE(driver.getScanFrequency(answer, 2000), ResultFailure);
  QCOMPARE(driver.raiseScanFrequency(answer, 2000), ResultFailure);
}

void TestETLidarDriver::absurdMotorSpeedsStayInRange_data() {
  QTest::addColumn<QString>("reported");
  QTest::addColumn<bool>("raise");
  QTest::addColumn<QString>("sent");
  QTest::newRow("raise at the top") << "2147483647" << true << "motor_rpm=2147483647";
  QTest::newRow("beyond 32 bits") << "99999999999999" << true << "motor_rpm=2147483647";
  QTest::newRow("lower at the bottom") << "-2147483648" << false << "motor_rpm=-2147483648";
  QTest::newRow("no number") << "fast" << true << "motor_rpm=60";
}

void TestETLidarDriver::absurdMotorSpeedsStayInRange() {
  QFETCH(QString, reported);
  QFETCH(bool, raise);
  QFETCH(QString, sent);
  Bench bench;
  QVERIFY(bench.started);
  ETLidarDriver driver;
  QCOMPARE(driver.connect(bench.lidar.address().c_str(), 47100), ResultOk);
  bench.lidar.setValue("motor_rpm", reported.toStdString());
  bench.lidar.clearReceivedLines();
  scan_frequency answer{};
  QCOMPARE(raise ? driver.raiseScanFrequency(answer, 2000) : driver.lowerScanFrequency(answer, 2000),
           ResultOk);
  QCOMPARE(linesOf(bench.lidar).value(1), sent);
  // A motor reported turning backwards reads as standing still.
  if (!raise) QCOMPARE(int(answer.frequency), 40);
}

void TestETLidarDriver::queriesThatNeedNoExchange() {
  Bench bench;
  QVERIFY(bench.started);
  ETLidarDriver driver;
  sample_rate rate{};
  QCOMPARE(driver.getSampleRate(rate, 2000), ResultFailure);  // no lidar named yet
  QCOMPARE(driver.connect(bench.lidar.address().c_str(), 47100), ResultOk);
  bench.lidar.clearReceivedLines();
  bench.lidar.setValue("laserScanFrequency", "70");
  QCOMPARE(driver.getSampleRate(rate, 2000), ResultOk);
  QCOMPARE(int(rate.rate), 3);
  QCOMPARE(linesOf(bench.lidar), QStringList{"laserScanFrequency=(null)"});
  QCOMPARE(driver.scanConfig().laserScanFrequency, 70);

  device_info info{};
  info.serialNumber[0] = 9;
  QCOMPARE(driver.getDeviceInfo(info, 2000), ResultOk);
  QCOMPARE(int(info.model), 200);
  QCOMPARE(int(info.serialNumber[0]), 0);
  device_health health{2, 7};
  QCOMPARE(driver.getHealth(health, 2000), ResultOk);
  QCOMPARE(int(health.status), 0);
  QCOMPARE(int(health.errorCode), 0);
  QCOMPARE(driver.stepSampleRate(rate, 2000), ResultFailure);
  zero_offset offset{};
  QCOMPARE(driver.getZeroOffset(offset, 2000), ResultFailure);
  QCOMPARE(QString::fromStdString(driver.sdkVersion()), QString("1.2.0"));
  QCOMPARE(int(driver.lidarType), int(LidarTypeNetwork));
}

void TestETLidarDriver::revolutionsBeginWithTheirOwnFirstPoint() {
  Bench bench(47130);
  QVERIFY(bench.started);
  bench.lidar.setStreaming(true);
  ETLidarDriver driver;
  QCOMPARE(driver.connect(bench.lidar.address().c_str(), 47100), ResultOk);
  QCOMPARE(driver.startScan(false, 1000), ResultOk);
  for (int i = 0; i < 5; ++i) {
    const std::vector<node_info> nodes = grabRevolution(driver);
    QString why;
    QVERIFY2(wholeRevolution(nodes, &why), qPrintable(QString("revolution %1: %2").arg(i).arg(why)));
    // 0.0 up to 359.0 degrees, one degree apart.
    QCOMPARE(int(nodes.front().angle >> 1), 0);
    QCOMPARE(int(nodes.back().angle >> 1), 359 * 64);
    QVERIFY(nodes.front().stamp != 0);  // the stamp of the packet that completed it
  }
  // A smaller room gets the beginning of the revolution.
  std::vector<node_info> few(10);
  size_t count = few.size();
  QCOMPARE(driver.grabScanData(few.data(), count, 10000), ResultOk);
  QCOMPARE(count, size_t(10));
  QCOMPARE(int(few[0].syncFlag), 1);
  QCOMPARE(int(few[9].distance), 10);
  driver.disconnect();
  // After the stop, a waiting grab has nothing to take.
  QVERIFY(grabRevolution(driver, 200).empty());
}

void TestETLidarDriver::strangersCannotInjectScans() {
  Bench bench(47140);
  QVERIFY(bench.started);
  bench.lidar.setStreaming(true);
  bench.lidar.setStreamInterval(3);
  ETLidarDriver driver;
  QCOMPARE(driver.connect(bench.lidar.address().c_str(), 47100), ResultOk);
  QCOMPARE(driver.startScan(false, 1000), ResultOk);
  QString why;
  QVERIFY2(wholeRevolution(grabRevolution(driver), &why), qPrintable(why));

  // A stranger sends revolution ends with distances of its own: were any taken,
  // a revolution would be cut short or carry the stranger's points.
  std::atomic<bool> sending{true};
  std::thread stranger([&] {
    const std::vector<std::vector<uint8_t>> fake = sim::netRevolution(40, 2, 50);
    for (int i = 0; i < 2000 && sending; ++i) {
      bench.lidar.sendDatagramFrom(StrangerAddress, fake[static_cast<size_t>(i) % fake.size()]);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int i = 0; i < 5; ++i) {
    const std::vector<node_info> nodes = grabRevolution(driver);
    if (!wholeRevolution(nodes, &why)) {
      sending = false;
      stranger.join();
      QFAIL(qPrintable(QString("revolution %1: %2").arg(i).arg(why)));
    }
  }
  sending = false;
  stranger.join();
  driver.disconnect();
}

void TestETLidarDriver::brokenDatagramsDropTheirRevolution() {
  Bench bench(47150);
  QVERIFY(bench.started);
  ETLidarDriver driver;
  driver.setAutoReconnect(false);
  QCOMPARE(driver.connect(bench.lidar.address().c_str(), 47100), ResultOk);
  QCOMPARE(driver.startScan(false, 1000), ResultOk);

  const auto revolution = sim::netRevolution(0, 4, 90);
  auto sendRevolution = [&] {
    for (const auto& d : revolution) QVERIFY(bench.lidar.sendDatagram(d));
  };
  std::vector<std::vector<uint8_t>> broken;
  sim::NetScanDatagram bad;
  bad.startAngle = 0;
  bad.endAngle = 100;
  bad.points.resize(20);
  bad.countOverride = 21;
  broken.push_back(bad.encode());  // one point short
  bad.countOverride = 0;
  broken.push_back(bad.encode());
  bad.countOverride = -1;
  bad.magic = 0x1234;
  broken.push_back(bad.encode());
  broken.push_back({0xFF, 0xEE, 0x21});
  broken.push_back(std::vector<uint8_t>(3000, 0xFF));  // more than one read, all 0xFF
  {
    std::vector<uint8_t> cut = revolution[1];
    cut.resize(cut.size() - 2);  // the last point cut in half
    broken.push_back(cut);
  }

  // The thread drops what it first sees and hands over the first revolution it
  // saw begin: two revolutions give exactly one.
  sendRevolution();
  sendRevolution();
  QString why;
  QVERIFY2(wholeRevolution(grabRevolution(driver), &why), qPrintable(why));

  for (const std::vector<uint8_t>& d : broken) {
    // A broken datagram in the middle of a revolution: that revolution is not
    // handed over, the next whole one is.
    QVERIFY(bench.lidar.sendDatagram(revolution[0]));
    QVERIFY(bench.lidar.sendDatagram(d));
    for (size_t k = 1; k < revolution.size(); ++k) QVERIFY(bench.lidar.sendDatagram(revolution[k]));
    QVERIFY2(grabRevolution(driver, 500).empty(), qPrintable(QString("after %1 bytes").arg(d.size())));
    sendRevolution();
    QVERIFY2(wholeRevolution(grabRevolution(driver), &why),
             qPrintable(QString("after %1 bytes: %2").arg(d.size()).arg(why)));
    QVERIFY(driver.isScanning());
  }

  // A datagram longer than one read whose announced points fit is whole.
  std::vector<uint8_t> padded = revolution[1];
  padded.resize(3000, 0x55);
  QVERIFY(bench.lidar.sendDatagram(revolution[0]));
  QVERIFY(bench.lidar.sendDatagram(padded));
  QVERIFY(bench.lidar.sendDatagram(revolution[2]));
  QVERIFY(bench.lidar.sendDatagram(revolution[3]));
  QVERIFY2(wholeRevolution(grabRevolution(driver), &why), qPrintable(why));
  driver.disconnect();
}

void TestETLidarDriver::pausesInTheStream_data() {
  QTest::addColumn<int>("pauseMs");
  QTest::addColumn<bool>("reconnects");
  // Every grab waits 2 s: a pause that spans one or two of them is tolerated, the
  // third empty grab in a row reconnects.
  QTest::newRow("2.5 s: one or two empty grabs") << 2500 << false;
  QTest::newRow("7.5 s: three empty grabs") << 7500 << true;
}

void TestETLidarDriver::pausesInTheStream() {
  QFETCH(int, pauseMs);
  QFETCH(bool, reconnects);
  Bench bench(47150);
  StateLog log;
  ETLidarDriver driver;
  QString why;
  QVERIFY2(scanningWholeRevolutions(bench, log, driver, &why), qPrintable(why));

  bench.lidar.clearReceivedLines();
  bench.lidar.setStreaming(false);
  QTest::qWait(pauseMs);
  bench.lidar.setStreaming(true);
  bool whole = false;
  for (int i = 0; i < 10 && !whole; ++i) whole = wholeRevolution(grabRevolution(driver), &why);
  QVERIFY2(whole, qPrintable(why));
  QVERIFY(driver.isScanning());

  const std::vector<int> states = log.states();
  const QStringList lines = linesOf(bench.lidar);
  if (reconnects) {
    QVERIFY(!states.empty());
    QCOMPARE(states.front(), 1);
    QCOMPARE(states.back(), 0);
    QVERIFY2(lines.contains("laser_en=1"), qPrintable(lines.join(' ')));
  } else {
    // No reconnection: no socket closed, no key read again, laser and motor left alone.
    QCOMPARE(states, std::vector<int>{});
    QCOMPARE(lines, QStringList{});
  }
  driver.disconnect();
}

void TestETLidarDriver::lidarLostAndBackReconnects() {
  Bench bench(47160);
  StateLog log;
  ETLidarDriver driver;
  QString why;
  QVERIFY2(scanningWholeRevolutions(bench, log, driver, &why), qPrintable(why));

  bench.lidar.stop();
  QVERIFY(log.waitFor(1, 30000));  // reconnecting
  QVERIFY(log.waitFor(2, 30000));  // an attempt failed
  QVERIFY(driver.isScanning());
  QVERIFY(bench.lidar.start());
  QVERIFY(log.waitFor(0, 60000));  // back
  const std::vector<int> states = log.states();
  QCOMPARE(states.front(), 1);
  QCOMPARE(states.back(), 0);
  QVERIFY(std::find(states.begin(), states.end(), -1) == states.end());
  // The reconnection switched the lidar on again and the stream flows.
  QCOMPARE(bench.lidar.value("laser_en"), std::string("1"));
  std::vector<node_info> nodes = grabRevolution(driver, 20000);
  QVERIFY2(wholeRevolution(nodes, &why), qPrintable(why));
  driver.disconnect();
}

void TestETLidarDriver::stopDuringReconnectionReturns() {
  Bench bench(47170);
  StateLog log;
  ETLidarDriver driver;
  QString why;
  QVERIFY2(scanningWholeRevolutions(bench, log, driver, &why), qPrintable(why));

  bench.lidar.stop();
  QVERIFY(log.waitFor(2, 30000));
  // Long after the reconnection has backed off to its longer pauses, stop ends it.
  std::future<int32_t> stopped = std::async(std::launch::async, [&driver] { return driver.stop(); });
  // Generous bound: a hang, not a slow machine, fails this.
  QVERIFY(stopped.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
  QCOMPARE(stopped.get(), ResultOk);
  QVERIFY(!driver.isScanning());
  QVERIFY(log.waitFor(-1, 10000));
  const std::vector<int> states = log.states();
  QVERIFY(std::find(states.begin(), states.end(), 0) == states.end());
}

void TestETLidarDriver::interruptEndsTheWaits_data() {
  QTest::addColumn<QString>("wait");
  QTest::addRow("a grab for a revolution that never comes") << "grab";
  QTest::addRow("a connect to a lidar that answers nothing") << "connect";
  QTest::addRow("the reconnection of a lidar that is gone") << "reconnection";
}

// The window's stop must not wait for a lidar that does not answer: the waits it can
// meet end on an interrupt.
void TestETLidarDriver::interruptEndsTheWaits() {
  QFETCH(QString, wait);
  Bench bench(47180);
  StateLog log;
  ETLidarDriver driver;
  QString why;
  if (wait == "connect") {
    QVERIFY(bench.started);
    bench.lidar.removeAllKeys();
  } else {
    QVERIFY2(scanningWholeRevolutions(bench, log, driver, &why), qPrintable(why));
  }
  if (wait == "grab") bench.lidar.setStreaming(false);
  if (wait == "reconnection") {
    bench.lidar.stop();
    QVERIFY(log.waitFor(2, 30000));
  }

  std::atomic<int32_t> result{1};
  std::thread waiter([&] {
    if (wait == "grab") {
      std::vector<node_info> nodes(ETLidarDriver::RevolutionSize);
      size_t count = 0;
      int32_t r = ResultOk;
      do {  // a revolution that was on its way may still come first
        count = nodes.size();
        r = driver.grabScanData(nodes.data(), count, WaitForever);
      } while (r == ResultOk);
      result = r;
    } else if (wait == "connect") {
      result = driver.connect(bench.lidar.address().c_str(), 47180);
    } else {
      while (driver.isScanning()) QThread::msleep(5);
      result = ResultFailure;
    }
  });
  // Whatever the verdict, the waiter is let go before the test returns.
  struct Release {
    std::thread& thread;
    ETLidarDriver& driver;
    ~Release() {
      driver.interrupt();
      if (thread.joinable()) thread.join();
    }
  } release{waiter, driver};
  QThread::msleep(400);
  QCOMPARE(result.load(), int32_t(1));  // still waiting
  driver.interrupt();
  waiter.join();
  QVERIFY(result.load() != ResultOk);
  // Unanswered, the connect would go on to ask all twelve keys it needs, half a second
  // each; interrupted while it waits for an answer, it asks no more.
  if (wait == "connect") {
    const std::vector<std::string> asked = bench.lidar.receivedLines();
    QVERIFY2(!asked.empty() && asked.size() < 12, qPrintable(QString::number(asked.size())));
  }
  QTRY_VERIFY_WITH_TIMEOUT(!driver.isScanning(), 10000);
  if (wait == "reconnection") QVERIFY(log.waitFor(-1, 10000));  // given up
}

void TestETLidarDriver::interruptedStopSwitchesOffALidarThatAnswers_data() {
  QTest::addColumn<bool>("answering");
  QTest::addColumn<QStringList>("lines");
  QTest::addRow("answering: switched off") << true << QStringList{"motor_en=0", "laser_en=0"};
  // Tried once, within the grace; not again at the disconnect, and not waited for twice.
  QTest::addRow("answering nothing: one try") << false << QStringList{"motor_en=0"};
}

void TestETLidarDriver::interruptedStopSwitchesOffALidarThatAnswers() {
  QFETCH(bool, answering);
  QFETCH(QStringList, lines);
  Bench bench(47190);
  StateLog log;
  ETLidarDriver driver;
  QString why;
  QVERIFY2(scanningWholeRevolutions(bench, log, driver, &why), qPrintable(why));
  if (!answering) {
    // Queries go unanswered, and the switches are answered only long after.
    bench.lidar.setStreaming(false);
    bench.lidar.removeAllKeys();
    bench.lidar.setAnswerDelay("motor_en", 1500);
    bench.lidar.setAnswerDelay("laser_en", 1500);
  }
  bench.lidar.clearReceivedLines();
  driver.interrupt();
  QCOMPARE(driver.stop(), ResultOk);
  QVERIFY(!driver.isScanning());
  if (answering) {
    QCOMPARE(linesOf(bench.lidar), lines);
    QCOMPARE(bench.lidar.value("laser_en"), std::string("0"));
  }
  driver.disconnect();
  if (!answering) {
    QVERIFY(bench.lidar.waitForLineCount(1, 5000));
    QTest::qWait(300);
    QCOMPARE(linesOf(bench.lidar).join(' '), lines.join(' '));
  }
}

QTEST_GUILESS_MAIN(TestETLidarDriver)
#include "tst_etlidar_driver.moc"
