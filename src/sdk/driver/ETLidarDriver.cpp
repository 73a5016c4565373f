// The network driver's configuration channel: the TCP text exchange that connects,
// reads the configuration and switches the lidar, the frequency and sample-rate
// queries, and the serial-only operations that have nothing to do here. The data
// channel, the scan thread and the reconnection are in ETLidarDriverScan.cpp.
#include "driver/ETLidarDriver.h"

#include <algorithm>
#include <chrono>
#include <climits>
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

}  // namespace

ETLidarDriver::ETLidarDriver()
    : commandSocket_(std::make_unique<CActiveSocket>(CSimpleSocket::SocketTypeTcp)),
      dataSocket_(std::make_unique<CPassiveSocket>(CSimpleSocket::SocketTypeUdp)),
      ring_(RevolutionSize) {
  published_.resize(RevolutionSize);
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
  lidarSilent();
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

}  // namespace quorvel
