#include "driver/ETLidarDriver.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LoggerTable.h"
#include "driver/NetworkAnswer.h"
#include "platform/Clock.h"

namespace quorvel {

namespace {

// Keys of the configuration read at connect, in the order the lidar is asked.
// Each is queried with the "cfg." prefix; only the part after the last '.' goes out.
enum class Field {
  LaserEn,
  MotorEn,
  MotorRpm,
  FovStart,
  FovEnd,
  TransSel,
  DataRecvPort,
  DhcpEn,
  DataRecvIp,
  DeviceIp,
  DeviceNetmask,
  DeviceGatewayIp,
  ScanFrequency,
  CorrectionAngle,
  CorrectionDistance
};

struct ConfigKey {
  const char* key;
  Field field;
};

constexpr ConfigKey RequiredKeys[] = {
    {"cfg.laser_en", Field::LaserEn},
    {"cfg.motor_en", Field::MotorEn},
    {"cfg.motor_rpm", Field::MotorRpm},
    {"cfg.fov_start", Field::FovStart},
    {"cfg.fov_end", Field::FovEnd},
    {"cfg.trans_sel", Field::TransSel},
    {"cfg.dataRecvPort", Field::DataRecvPort},
    {"cfg.dhcp_en", Field::DhcpEn},
    {"cfg.dataRecvIp", Field::DataRecvIp},
    {"cfg.deviceIp", Field::DeviceIp},
    {"cfg.deviceNetmask", Field::DeviceNetmask},
    {"cfg.deviceGatewayIp", Field::DeviceGatewayIp},
};

// Older firmware may lack these; the driver's defaults stand in for them.
constexpr ConfigKey OptionalKeys[] = {
    {"cfg.laserScanFrequency", Field::ScanFrequency},
    {"cfg.correction_angle", Field::CorrectionAngle},
    {"cfg.correction_distance", Field::CorrectionDistance},
};

void copyAddress(char (&field)[16], const std::string& text) {
  // 15 characters and the terminator.
  std::memset(field, 0, sizeof(field));
  std::memcpy(field, text.data(), std::min(text.size(), sizeof(field) - 1));
}

// A number the lidar sent, held to the 32-bit range so arithmetic on it cannot
// overflow; text that is no number reads as 0.
int32_t toNumber(const std::string& text) { return NetworkAnswer::toNumber(text); }

std::string wireKey(const char* key) { return NetworkAnswer::wireKey(key); }

void storeField(lidar_config& config, Field field, const std::string& value) {
  const int32_t number = toNumber(value);
  switch (field) {
    case Field::LaserEn:
      config.laser_en = number;
      break;
    case Field::MotorEn:
      config.motor_en = number;
      break;
    case Field::MotorRpm:
      config.motor_rpm = number;
      break;
    case Field::FovStart:
      config.fov_start = number;
      break;
    case Field::FovEnd:
      config.fov_end = number;
      break;
    case Field::TransSel:
      config.trans_sel = number;
      break;
    case Field::DataRecvPort:
      config.dataRecvPort = number;
      break;
    case Field::DhcpEn:
      config.dhcp_en = number;
      break;
    case Field::DataRecvIp:
      copyAddress(config.dataRecvIp, value);
      break;
    case Field::DeviceIp:
      copyAddress(config.deviceIp, value);
      break;
    case Field::DeviceNetmask:
      copyAddress(config.deviceNetmask, value);
      break;
    case Field::DeviceGatewayIp:
      copyAddress(config.deviceGatewayIp, value);
      break;
    case Field::ScanFrequency:
      config.laserScanFrequency = number;
      break;
    case Field::CorrectionAngle:
      config.correction_angle = number;
      break;
    case Field::CorrectionDistance:
      config.correction_distance = number;
      break;
  }
}

bool validPort(int64_t port) { return port > 0 && port <= 65535; }

// Four dotted decimal numbers up to 255: only such a text is used as a local
// address, so a malformed answer never turns into a name lookup.
bool dottedQuad(const char* text) {
  int parts = 0;
  const char* p = text;
  while (parts < 4) {
    if (*p < '0' || *p > '9') return false;
    int value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p++ - '0');
      if (++digits > 3 || value > 255) return false;
    }
    ++parts;
    if (parts < 4) {
      if (*p != '.') return false;
      ++p;
    }
  }
  return *p == '\0';
}

}  // namespace

ETLidarDriver::ETLidarDriver()
    : commandSocket_(std::make_unique<CActiveSocket>(CSimpleSocket::SocketTypeTcp)),
      dataSocket_(std::make_unique<CPassiveSocket>(CSimpleSocket::SocketTypeUdp)),
      published_(RevolutionSize),
      ring_(RevolutionSize) {
  singleChannel = false;
  lidarType = LidarTypeNetwork;
  pointTime = 50000;
  debugOn = false;
  dtrSense = true;
  noSecondLevel = false;
  zeroCalibration = true;
  dataVersion = 0;
  commandSocket_->setConnectTimeout(2, 50000);
  // An interrupt ends the sockets' waits too, the connect among them.
  commandSocket_->setAbandonTime(&abandonAt_);
  dataSocket_->setAbandonTime(&abandonAt_);
}

ETLidarDriver::~ETLidarDriver() {
  disconnect();
  ScopedLocker command(commandMutex_);
  commandSocket_->close();
}

const char* ETLidarDriver::errorText(bool commandChannel) {
  if (commandChannel) {
    ScopedLocker lock(commandMutex_);
    return commandSocket_ ? commandSocket_->errorText() : "NO Socket";
  }
  ScopedLocker lock(dataSocketMutex_);
  return dataSocket_ ? dataSocket_->errorText() : "NO Socket";
}

int32_t ETLidarDriver::setIntensities(const bool& intensities) {
  // The datagrams always carry intensities; the flag is kept for the facade.
  intensities_ = intensities;
  return 0;
}

lidar_config ETLidarDriver::scanConfig() const {
  std::lock_guard<std::mutex> lock(configGuard_);
  return config_;
}

uint32_t ETLidarDriver::frequencyFromRpm(int32_t rpm) {
  // rpm / 60 plus the fixed 0.4 Hz the lidar reports on top; a motor that
  // reports a negative speed is standing still.
  const float hertz = static_cast<float>(std::max(rpm, 0)) / 60.f + 0.4f;
  return static_cast<uint32_t>(hertz * 100.f);
}

// ---- configuration channel ----

bool ETLidarDriver::openCommandSocket() {
  ScopedLocker lock(commandMutex_);
  if (commandSocket_->isValid()) return true;
  // Nothing to talk to before connect has named the lidar.
  if (deviceAddress_.empty()) return false;
  if (!commandSocket_->initialize()) return false;
  commandSocket_->setNonblocking();
  if (!commandSocket_->open(deviceAddress_.c_str(), commandPort_)) {
    commandSocket_->close();  // keeps the error code for errorText
    return false;
  }
  commandSocket_->setReceiveTimeout(2, 0);
  commandSocket_->setSendTimeout(2, 0);
  commandSocket_->setBlocking();
  std::lock_guard<std::mutex> peer(peerGuard_);
  lidarPeer_ = commandSocket_->peerAddress();
  return commandSocket_->isValid();
}

void ETLidarDriver::closeCommandSocket() {
  {
    ScopedLocker lock(commandMutex_);
    if (commandSocket_->isValid() && !commandSocket_->closeSocket()) {
      loggerAt(LogWarn).warn("Failed to close cmd socket: {}", commandSocket_->errorText());
    }
    commandSocket_->close();
  }
  sleepMilliseconds(20);
}

bool ETLidarDriver::sendCommand(const char* key, const char* value, std::string& answer) {
  answer.clear();
  if (!key) return false;
  ScopedLocker lock(commandMutex_);
  if (!commandSocket_->isValid()) return false;
  const std::string sentKey = wireKey(key);
  const std::string line = NetworkAnswer::commandLine(sentKey, value);

  // An answer that came too late for an earlier exchange must not be taken as
  // the answer to this one.
  commandSocket_->flush();
  size_t sent = 0;
  while (sent < line.size()) {
    int32_t n =
        commandSocket_->send(reinterpret_cast<const uint8_t*>(line.data()) + sent, line.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }

  // Answers come one line each, in the order of the lines sent.
  NetworkAnswer reply(sentKey);
  const int64_t deadline = millisecondsNow() + AnswerTimeoutMs;
  for (;;) {
    const int64_t left = deadline - millisecondsNow();
    if (left <= 0) break;
    int32_t ready = commandSocket_->waitForData(1, static_cast<uint32_t>(left), nullptr);
    if (ready == ResultTimeout) break;
    char received[NetworkAnswer::MaxSize];
    int32_t n = ready == ResultOk ? commandSocket_->receive(static_cast<int32_t>(reply.room()),
                                                            reinterpret_cast<uint8_t*>(received))
                                  : -1;
    if (n <= 0) {
      // The lidar dropped the connection; the next exchange opens a new one.
      commandSocket_->close();
      break;
    }
    const NetworkAnswer::State state = reply.add(received, static_cast<size_t>(n));
    if (state == NetworkAnswer::State::Refused) return false;
    if (state == NetworkAnswer::State::Answered) {
      answer = reply.value();
      lidarAnswering_ = true;
      return true;
    }
  }
  const NetworkAnswer::State state = reply.finish();
  if (state == NetworkAnswer::State::Answered) {
    answer = reply.value();
    lidarAnswering_ = true;
    return true;
  }
  if (!interrupted_) lidarAnswering_ = false;
  if (state == NetworkAnswer::State::Refused || reply.sawLine() || !value || !commandSocket_->isValid())
    return false;
  // Nothing came back in time: a set is taken as done.
  answer = value;
  return true;
}

bool ETLidarDriver::getScanCfg(lidar_config& config) {
  config = scanConfig();
  if (!openCommandSocket()) {
    loggerAt(LogError).error("Failed to get Scan Config: {} in getScanCfg", errorText(true));
    return false;
  }
  lidar_config read = config;
  bool ok = true;
  std::string answer;
  for (const ConfigKey& k : RequiredKeys) {
    if (reconnectAborted()) {
      ok = false;
      break;
    }
    if (sendCommand(k.key, nullptr, answer)) {
      storeField(read, k.field, answer);
    } else {
      loggerAt(LogWarn).warn("Failed to config {}", wireKey(k.key));
      ok = false;
    }
  }
  const lidar_config defaults;
  for (const ConfigKey& k : OptionalKeys) {
    if (!ok || reconnectAborted()) break;
    if (sendCommand(k.key, nullptr, answer)) {
      storeField(read, k.field, answer);
    } else {
      loggerAt(LogWarn).warn("Failed to config {}", wireKey(k.key));
      if (k.field == Field::ScanFrequency) read.laserScanFrequency = defaults.laserScanFrequency;
      if (k.field == Field::CorrectionAngle) read.correction_angle = defaults.correction_angle;
      if (k.field == Field::CorrectionDistance) read.correction_distance = defaults.correction_distance;
    }
  }
  if (ok) {
    config = read;
    std::lock_guard<std::mutex> lock(configGuard_);
    config_ = read;
  }
  closeCommandSocket();
  return ok;
}

bool ETLidarDriver::switchLidar(const char* state) {
  if (!openCommandSocket()) return false;
  std::string answer;
  bool motor = sendCommand("motor_en", state, answer);
  bool laser = sendCommand("laser_en", state, answer);
  closeCommandSocket();
  return motor && laser;
}

bool ETLidarDriver::turnLidarOn() { return switchLidar("1"); }
bool ETLidarDriver::turnLidarOff() { return switchLidar("0"); }

int32_t ETLidarDriver::connect(const char* address, uint32_t port) {
  if (!address || !*address) return ResultFailure;
  // The reconnection passes our own member; take a copy before assigning it.
  const std::string target(address);
  {
    ScopedLocker lock(commandMutex_);
    deviceAddress_ = target;
  }
  connected_ = false;
  stopGraceSpent_ = false;
  dataPort_ = validPort(port) ? static_cast<uint16_t>(port) : DefaultDataPort;

  if (!openCommandSocket()) {
    loggerAt(LogError).error("Failed to config TCP: {}", errorText(true));
    return ResultFailure;
  }
  closeCommandSocket();

  lidar_config device;
  if (!getScanCfg(device)) {
    loggerAt(LogError).error("Failed to get Scan Config: {}", errorText(true));
    return ResultFailure;
  }
  // The lidar sends where its configuration says; a port number it cannot mean
  // (0, negative, above 65535, or no number at all) leaves the given one.
  if (validPort(device.dataRecvPort) && device.dataRecvPort != dataPort_) {
    dataPort_ = static_cast<uint16_t>(device.dataRecvPort);
  }
  if (!wantedCfgSet_) wantedCfg_ = device;

  if (!openDataSocket()) {
    loggerAt(LogError).error("Failed to listen UDP: {}", errorText(false));
    turnLidarOff();
    return ResultFailure;
  }
  connected_ = true;
  return ResultOk;
}

// ---- frequency and sample rate ----

int32_t ETLidarDriver::getScanFrequency(scan_frequency& frequency, uint32_t timeout) {
  (void)timeout;
  ScopedLocker lock(commandMutex_);
  if (!openCommandSocket()) return ResultFailure;
  std::string answer;
  if (!sendCommand("cfg.motor_rpm", nullptr, answer)) return ResultFailure;
  const int32_t rpm = toNumber(answer);
  {
    std::lock_guard<std::mutex> guard(configGuard_);
    config_.motor_rpm = rpm;
  }
  frequency.frequency = frequencyFromRpm(rpm);
  return ResultOk;
}

int32_t ETLidarDriver::stepFrequency(int32_t rpmStep, scan_frequency& frequency) {
  ScopedLocker lock(commandMutex_);
  if (!openCommandSocket()) return ResultFailure;
  std::string answer;
  if (!sendCommand("cfg.motor_rpm", nullptr, answer)) return ResultFailure;
  const int64_t wanted = std::clamp<int64_t>(int64_t{toNumber(answer)} + rpmStep, INT32_MIN, INT32_MAX);
  const std::string text = std::to_string(wanted);
  if (!sendCommand("config.motor_rpm", text.c_str(), answer)) return ResultFailure;
  const int32_t rpm = toNumber(answer);
  {
    std::lock_guard<std::mutex> guard(configGuard_);
    config_.motor_rpm = rpm;
  }
  frequency.frequency = frequencyFromRpm(rpm);
  return ResultOk;
}

// One hertz is 60 rpm, a tenth 6 rpm.
int32_t ETLidarDriver::raiseScanFrequency(scan_frequency& frequency, uint32_t) {
  return stepFrequency(60, frequency);
}
int32_t ETLidarDriver::lowerScanFrequency(scan_frequency& frequency, uint32_t) {
  return stepFrequency(-60, frequency);
}
int32_t ETLidarDriver::raiseScanFrequencyFine(scan_frequency& frequency, uint32_t) {
  return stepFrequency(6, frequency);
}
int32_t ETLidarDriver::lowerScanFrequencyFine(scan_frequency& frequency, uint32_t) {
  return stepFrequency(-6, frequency);
}

int32_t ETLidarDriver::getSampleRate(sample_rate& rate, uint32_t timeout) {
  (void)timeout;
  ScopedLocker lock(commandMutex_);
  if (!openCommandSocket()) return ResultFailure;
  std::string answer;
  if (sendCommand("cfg.laserScanFrequency", nullptr, answer)) {
    std::lock_guard<std::mutex> guard(configGuard_);
    config_.laserScanFrequency = toNumber(answer);
  }
  // Network lidars have one sample rate, reported as the highest code.
  rate.rate = 3;
  return ResultOk;
}

// ---- operations of serial lidars ----

int32_t ETLidarDriver::getHealth(device_health& health, uint32_t timeout) {
  (void)timeout;
  stopThread();
  health.status = 0;
  health.errorCode = 0;
  return ResultOk;
}

int32_t ETLidarDriver::getDeviceInfo(device_info& info, uint32_t timeout) {
  (void)timeout;
  std::memset(&info, 0, sizeof(info));
  info.model = 200;
  return ResultOk;
}

int32_t ETLidarDriver::stepSampleRate(sample_rate&, uint32_t) { return ResultFailure; }
int32_t ETLidarDriver::getZeroOffset(zero_offset&, uint32_t) { return ResultFailure; }
int32_t ETLidarDriver::textCommandC9(std::string&, size_t&, size_t, uint32_t) { return ResultFailure; }
int32_t ETLidarDriver::textCommandC8(std::string&, size_t&, size_t, uint32_t) { return ResultFailure; }
int32_t ETLidarDriver::textCommandCA(std::string&, size_t&, size_t, uint32_t) { return ResultFailure; }
int32_t ETLidarDriver::textCommandCB(std::string&, size_t&, size_t, uint32_t) { return ResultFailure; }
int32_t ETLidarDriver::enterDebugMode(std::string&, size_t&, size_t, uint32_t) { return ResultOk; }
int32_t ETLidarDriver::reset(uint32_t) { return ResultOk; }
int32_t ETLidarDriver::enterTextMode(std::string&, size_t&, size_t, uint32_t) { return ResultOk; }
int32_t ETLidarDriver::leaveTextMode(std::string&, size_t&, size_t, uint32_t) { return ResultOk; }
int32_t ETLidarDriver::sendText(const std::string&, std::string&, size_t&, size_t, uint32_t) {
  return ResultOk;
}
int32_t ETLidarDriver::saveToFlash(std::string&, size_t&, size_t, uint32_t) { return ResultOk; }
int32_t ETLidarDriver::textCommandDA(std::string&, size_t&, size_t, uint32_t) { return ResultOk; }

// ---- data channel ----

bool ETLidarDriver::openDataSocket() {
  ScopedLocker lock(dataSocketMutex_);
  const uint16_t port = dataPort_;
  if (dataSocket_->isValid() && dataSocket_->localPort() == port) return true;
  dataSocket_->close();
  // Listen on the address the lidar sends to when that is one of ours, so the
  // port is not opened on every network; otherwise on any local address.
  char receiveIp[16] = {};
  {
    std::lock_guard<std::mutex> guard(configGuard_);
    std::memcpy(receiveIp, config_.dataRecvIp, sizeof(receiveIp) - 1);
  }
  bool listening = false;
  if (dottedQuad(receiveIp) && dataSocket_->initialize()) {
    listening = dataSocket_->listen(receiveIp, port);
  }
  if (!listening) {
    if (!dataSocket_->initialize() || !dataSocket_->listen(nullptr, port)) {
      dataSocket_->close();
      return false;
    }
  }
  dataSocket_->setReceiveTimeout(2, 0);
  return true;
}

void ETLidarDriver::closeDataSocket() {
  ScopedLocker lock(dataSocketMutex_);
  dataSocket_->close();
  packetCount_ = 0;
  pointIndex_ = 0;
}

int32_t ETLidarDriver::readPacket(int64_t deadline) {
  ScopedLocker lock(dataSocketMutex_);
  if (!dataSocket_->isValid()) return ResultFailure;
  std::string lidar;
  {
    std::lock_guard<std::mutex> guard(peerGuard_);
    lidar = lidarPeer_;
  }
  for (;;) {
    // A stop must not wait for the whole grab time.
    if (!scanning_) return ResultTimeout;
    const int64_t left = deadline - millisecondsNow();
    if (left <= 0) return DeadlinePassed;
    const uint32_t slice = static_cast<uint32_t>(std::min<int64_t>(left, 100));
    int32_t ready = dataSocket_->waitForData(1, slice, nullptr);
    if (ready == ResultTimeout) continue;
    if (ready != ResultOk) return ResultTimeout;
    int32_t got = dataSocket_->receive(static_cast<int32_t>(packet_.size()), packet_.data());
    if (got < 0) return ResultTimeout;
    // Nobody but the lidar may put scans into the stream.
    if (lidar.empty() || dataSocket_->senderAddress() != lidar) continue;
    int32_t count = NetworkPacketDecoder::decode(packet_.data(), static_cast<size_t>(got),
                                                 packetNodes_.data(), packetNodes_.size());
    if (count <= 0) return ResultTimeout;
    packetCount_ = static_cast<size_t>(count);
    pointIndex_ = 0;
    return ResultOk;
  }
}

int32_t ETLidarDriver::nextNode(node_info& node, int64_t deadline) {
  if (pointIndex_ >= packetCount_) {
    packetCount_ = 0;
    pointIndex_ = 0;
    int32_t r = readPacket(deadline);
    if (r != ResultOk) return r;
  }
  node = packetNodes_[pointIndex_++];
  return ResultOk;
}

int32_t ETLidarDriver::grabNodes(node_info* nodes, size_t& count, uint32_t timeout) {
  const size_t wanted = count;
  count = 0;
  if (!connected_) return ResultFailure;
  const int64_t deadline = millisecondsNow() + timeout;
  while (count < wanted) {
    node_info node;
    int32_t r = nextNode(node, deadline);
    // A grab that saw nothing in time is a receive time-out like any other: the
    // scan thread tolerates two in a row and only the third reconnects.
    if (r == DeadlinePassed) return ResultTimeout;
    if (r != ResultOk) return r;
    node.extraByte = 0;
    nodes[count++] = node;
    if (node.syncFlag & 1) break;
  }
  return ResultOk;
}

int32_t ETLidarDriver::grabScanData(node_info* nodes, size_t& count, uint32_t timeout) {
  // An interrupted driver hands nothing out; its event may already have been taken.
  if (interrupted_) {
    count = 0;
    return ResultFailure;
  }
  int32_t r = revolutionEvent_.wait(timeout);
  if (r == Event::TimedOut) {
    count = 0;
    return ResultTimeout;
  }
  if (r != Event::Signalled) {
    count = 0;
    return ResultFailure;
  }
  ScopedLocker lock(dataMutex_);
  if (publishedCount_ == 0 || !nodes || interrupted_) {
    count = 0;
    return ResultFailure;
  }
  const size_t n = std::min(count, publishedCount_);
  std::memcpy(nodes, published_.data(), n * sizeof(node_info));
  count = n;
  publishedCount_ = 0;
  // A revolution handed over between our wake-up and taking the lock set the event
  // again; it is taken now, so that signal must not wake the next grab to nothing.
  // (A stop clears scanning_ first and its wake-up is kept.)
  if (scanning_) revolutionEvent_.reset();
  return ResultOk;
}

// ---- scan thread ----

int ETLidarDriver::scanThreadEntry(void* driver) {
  return static_cast<ETLidarDriver*>(driver)->scanThreadLoop();
}

int32_t ETLidarDriver::startScan(bool force, uint32_t timeout) {
  (void)force;
  (void)timeout;
  if (scanning_) return ResultOk;
  if (!connected_ || interrupted_) return ResultFailure;
  if (!turnLidarOn() && !turnLidarOn()) return ResultFailure;
  // A thread that ended by itself (lidar lost for good) is joined before the next.
  scanThread_.join();
  {
    // Neither a revolution nor the wake-up of the last stop carries over.
    ScopedLocker lock(dataMutex_);
    publishedCount_ = 0;
    revolutionEvent_.reset();
  }
  scanning_ = true;
  if (scanThread_.start(&ETLidarDriver::scanThreadEntry, this) != 0) {
    scanning_ = false;
    return ResultFailure;
  }
  return ResultOk;
}

void ETLidarDriver::stopThread() {
  {
    ScopedLocker lock(dataMutex_);
    scanning_ = false;
  }
  wakeSleepers();
  revolutionEvent_.set();
  if (!scanThread_.isCurrentThread()) {
    scanThread_.join();
    // The thread may have handed over one more revolution while it was being
    // stopped; after a stop a grab takes nothing.
    ScopedLocker lock(dataMutex_);
    publishedCount_ = 0;
  }
}

int32_t ETLidarDriver::stop() {
  if (reconnecting_) {
    autoReconnect_ = false;
    scanning_ = false;
  }
  stopThread();
  if (!interrupted_) {
    if (!turnLidarOff()) turnLidarOff();
    return ResultOk;
  }
  // Interrupted (the window disconnects or closes): the lidar gets one switch-off
  // within a short grace, so that laser and motor of a lidar that answers go off;
  // after one that went unanswered no more, as every further wait for a lidar that
  // is gone would only hold the close. The scan thread is gone, so the grace holds
  // for this exchange alone.
  if (!stopGraceSpent_ || lidarAnswering_) {
    stopGraceSpent_ = true;
    lidarAnswering_ = false;  // an answer sets it again
    abandonAt_ = millisecondsNow() + StopGraceMs;
    turnLidarOff();
    abandonAt_ = millisecondsNow();
  }
  return ResultOk;
}

void ETLidarDriver::disconnect() {
  autoReconnect_ = false;
  stop();
  closeDataSocket();
  connected_ = false;
}

void ETLidarDriver::collectNode(node_info node) {
  const bool endsRevolution = node.syncFlag & 1;
  if (endsRevolution) {
    node.syncFlag = 2;
  } else if (ringCount_ == 0 && ringBegun_) {
    // The point after a revolution's last one starts the next revolution.
    node.syncFlag = 1;
  }
  if (ringCount_ < ring_.size()) {
    ring_[ringCount_++] = node;
  } else {
    ring_[ring_.size() - 1] = node;  // an overlong revolution keeps its last point
  }
  if (!endsRevolution) return;

  // Only a revolution seen from its first point on is handed over.
  if (ringBegun_ && ringCount_ > 0) {
    ScopedLocker lock(dataMutex_);
    ring_[0].stamp = node.stamp;
    ring_[0].scanFrequency = node.scanFrequency;
    std::memcpy(published_.data(), ring_.data(), ringCount_ * sizeof(node_info));
    publishedCount_ = ringCount_;
    revolutionEvent_.set();
  }
  ringCount_ = 0;
  ringBegun_ = true;
}

int ETLidarDriver::scanThreadLoop() {
  std::vector<node_info> nodes(NodesPerGrab);
  std::memset(ring_.data(), 0, ring_.size() * sizeof(node_info));
  ringCount_ = 0;
  ringBegun_ = false;
  packetCount_ = 0;
  pointIndex_ = 0;
  // The first nodes may belong to a revolution already under way; drop them.
  size_t count = NodesPerGrab;
  grabNodes(nodes.data(), count, GrabTimeoutMs);
  reconnectCount_ = 0;
  int errors = 0;

  while (scanning_) {
    count = NodesPerGrab;
    int32_t r = grabNodes(nodes.data(), count, GrabTimeoutMs);
    for (size_t i = 0; i < count; ++i) collectNode(nodes[i]);
    if (r == ResultOk) {
      reconnectCount_ = 0;
      errors = 0;
      continue;
    }
    // A stop or an interrupt cut the wait short: nothing to reconnect.
    if (!scanning_ || interrupted_) break;
    // A gap in the stream leaves the current revolution incomplete.
    ringBegun_ = false;
    ringCount_ = 0;
    if (r == ResultFailure || errors > 1) {
      if (!autoReconnect_) {
        std::fprintf(stderr, "exit scanning thread!!\n");
        scanning_ = false;
        break;
      }
      if (reconnect() != ResultOk) {
        scanning_ = false;
        break;
      }
      errors = 0;
      packetCount_ = 0;
      pointIndex_ = 0;
    } else {
      ++errors;
      std::fprintf(stderr, "timout count: %d\n", errors);
    }
  }
  scanning_ = false;  // also when an interrupt ended the thread
  return 0;
}

// ---- reconnection ----

void ETLidarDriver::notifyAutoConnect(int state) {
  if (autoConnectCallback_) autoConnectCallback_(state);
}

bool ETLidarDriver::reconnectAborted() const {
  return interrupted_ || (reconnecting_ && (!scanning_ || !autoReconnect_));
}

int32_t ETLidarDriver::reconnect() {
  reconnecting_ = true;
  notifyAutoConnect(1);
  for (;;) {
    if (reconnectAborted()) {
      notifyAutoConnect(-1);
      reconnecting_ = false;
      return ResultFailure;
    }
    closeCommandSocket();
    closeDataSocket();
    reconnectCount_ = std::min<uint32_t>(reconnectCount_ + 1, 100);
    if (!pauseUnlessStopping(reconnectCount_ * 100)) continue;

    std::string address;
    {
      ScopedLocker lock(commandMutex_);
      address = deviceAddress_;
    }
    uint32_t attempts = 0;
    bool linked = true;
    while (connect(address.c_str(), dataPort_) != ResultOk) {
      if (reconnectAborted()) {
        linked = false;
        break;
      }
      ++attempts;
      if (!pauseUnlessStopping(std::min<uint32_t>(attempts, 25) * 200)) {
        linked = false;
        break;
      }
      notifyAutoConnect(2);
    }
    if (!linked) continue;  // the check at the top ends the reconnection

    if (!pauseUnlessStopping(100)) continue;
    bool on = false;
    for (int round = 0; round < 2 && !on && !reconnectAborted(); ++round) {
      on = turnLidarOn() || turnLidarOn();
    }
    if (on) break;
  }
  notifyAutoConnect(0);
  reconnecting_ = false;
  return ResultOk;
}

}  // namespace quorvel
