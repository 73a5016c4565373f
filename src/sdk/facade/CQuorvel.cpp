#include "facade/CQuorvel.h"

#include <QObject>
#include <QVariant>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "QuorvelUtils.h"
#include "TarselSettings.h"
#include "driver/DriverInterface.h"
#include "driver/ETLidarDriver.h"
#include "driver/QuorvelDriver.h"
#include "platform/Clock.h"

namespace {

constexpr float Pi = 3.14159265358979f;
constexpr float TwoPi = 6.28318530717959f;
constexpr uint32_t QueryTimeout = 2000;
constexpr size_t DebugReplyLength = 13;
constexpr size_t TextReplyLength = 20;

void writeOut(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void writeError(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// Lidar values can be anything; converting them must not overflow an int.
int toIntSaturated(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

bool isFirmwareUpTo12(int32_t model, uint8_t major, uint8_t minor) {
  return model >= 100 && model <= 102 && major <= 1 && minor <= 2;
}

int defaultSampleRateOf(int32_t model) {
  switch (model) {
    case 5:
    case 7:
    case 19:
    case 20:
      return 9;
    case 6:
    case 9:
    case 14:
    case 15:
      return 5;
    case 10:
      return 10;
    case 12:
      return 3;
    case 13:
    case 21:
      return 18;
    case 100:
    case 101:
    case 102:
    case 200:
      return 20;
    default:
      return 4;
  }
}

std::string modelNameOf(int32_t model) {
  std::string name = lidarModelName(model);
  if (name == "unkown") name = formatString("QV-%d", model);
  return name;
}

// The frequency a ring-start node carries: 0.1 Hz units, and time-of-flight
// lidars report 3 Hz less there, except the early firmware of models 100-102.
double nodeFrequency(uint8_t deciHz, int32_t type, int32_t model, uint8_t major, uint8_t minor) {
  double frequency = deciHz / 10.0;
  if (type == LidarTypeTOF && !isFirmwareUpTo12(model, major, minor)) frequency += 3.0;
  return frequency;
}

}  // namespace

CQuorvel::CQuorvel()
    : lastStamp(quorvel::nanosecondsNow()),
      nodeBuffer(new node_info[NodeBufferSize]()),
      rateWindowStart(quorvel::nanosecondsNow()) {}

CQuorvel::~CQuorvel() { disconnecting(); }

std::shared_ptr<quorvel::DriverInterface> CQuorvel::currentDriver() const {
  std::lock_guard<std::mutex> lock(driverMutex_);
  return driver_;
}

// ---- Connection and identification -----------------------------------------

std::string CQuorvel::withDevicePathPrefix(const std::string& port) {
  if (port.size() <= 2) return port;
  const bool com = std::tolower(static_cast<unsigned char>(port[0])) == 'c' &&
                   std::tolower(static_cast<unsigned char>(port[1])) == 'o' &&
                   std::tolower(static_cast<unsigned char>(port[2])) == 'm';
  if (!com) return port;
  if (port.size() > 4 || (port.size() > 3 && port[3] > '4')) return "\\\\.\\" + port;
  return port;
}

bool CQuorvel::checkCOMMs() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver) {
    if (lidarType == LidarTypeNetwork) {
      driver = std::make_shared<quorvel::ETLidarDriver>();
    } else {
      driver = std::make_shared<quorvel::QuorvelDriver>(isNetwork != 0);
    }
    {
      std::lock_guard<std::mutex> lock(callbackMutex_);
      if (autoConnectCallback) driver->setAutoConnectCallback(autoConnectCallback);
      if (parsingCallback) driver->setParsingCallback(parsingCallback);
    }
    driver->setDeviceInfoCallback([this](const device_info& info) { onLaserInfoCallback(info); });
    driver->setZeroAngleCallback([this](float angle) { onZeroAngleOffsetCallback(angle); });
    driver->debugOn = debugOn.load();
    driver->dtrSense = !lidarModel.lidarDtr;
    driver->noSecondLevel = lidarModel.noSecondLevel;
    driver->dataVersion = lidarModel.version;
    std::lock_guard<std::mutex> lock(driverMutex_);
    // Under the lock that interrupt() takes, so an interrupt cannot fall in between.
    if (interrupted_) driver->interrupt();
    driver_ = driver;
  }
  if (driver->isConnected()) return true;

  // Changed in place, so a second call finds the prefix already there.
  port = withDevicePathPrefix(port);

  if (driver->connect(port.c_str(), baudrateOrPort) == ResultOk) {
    driver->singleChannel = singleChannel;
    driver->lidarType = lidarType;
    driver->setIntensities(intensity);
    return true;
  }
  writeError(formatString("[CQuorvel] Error, cannot bind to the specified %s[%s] and %s[%d]\n",
                          isNetwork ? "IP Adddress" : "serial port", port.c_str(),
                          isNetwork ? "network port" : "baudrate", static_cast<int>(baudrateOrPort)));
  return false;
}

int CQuorvel::initialize() {
  if (interrupted_) return ResultFailure;
  if (!checkCOMMs()) {
    writeError("[CQuorvel::initialize] Error initializing QUORVEL check Comms.\n");
    return ResultFailure;
  }
  if (!checkStatus()) {
    writeError("[CQuorvel::initialize] Error initializing QUORVEL check status.\n");
    return ResultTimeout;
  }
  return ResultOk;
}

bool CQuorvel::checkStatus() {
  if (!checkCOMMs()) return false;
  getDeviceHealth();  // a bad health answer does not keep the lidar from being identified
  return getDeviceInfo();
}

bool CQuorvel::getDeviceHealth() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver) return false;
  driver->stop();
  writeOut(formatString("[QUORVEL]:SDK Version: %s\n", driver->sdkVersion().c_str()));
  device_health health{};
  const int32_t result = driver->getHealth(health, 300);
  if (result != ResultOk) {
    writeError(
        formatString("Error, cannot retrieve Quorvel health code: %x\n", static_cast<unsigned>(result)));
    return false;
  }
  writeOut(formatString("[QUORVEL]:Lidar running correctly ! The health status: %s\n",
                        health.status == 0 ? "good" : "bad"));
  if (health.status == 2) {
    writeError("Error, Quorvel internal error detected. Please reboot the device to retry.\n");
    return false;
  }
  return true;
}

std::string CQuorvel::logIdentity(const device_info& info) {
  const uint8_t major = static_cast<uint8_t>(info.firmwareVersion >> 8);
  const uint8_t minor = static_cast<uint8_t>(info.firmwareVersion & 0xFF);
  std::string text = formatString(
      "[QUORVEL] Connection established in [%s][%d]:\nFirmware version: %u.%u\nHardware version: %u\nModel: "
      "%s\nSerial: ",
      port.c_str(), static_cast<int>(baudrateOrPort), major, minor, info.hardwareVersion,
      modelNameOf(info.model).c_str());
  std::string serial;
  for (uint8_t digit : info.serialNumber) {
    text += formatString("%01X", digit);
    serial += std::to_string(digit);
  }
  text += "\n";
  writeOut(text);
  return serial;
}

bool CQuorvel::getDeviceInfo() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver) return false;
  device_info info{};
  if (driver->getDeviceInfo(info, 1000) != ResultOk) {
    writeError("get Device Information Error\n");
    return false;
  }
  if (lidarModel.version == 1) frequencyOffset = 0.0f;

  const int32_t m = info.model;
  const bool known = (m >= 1 && m <= 21) || (m >= 100 && m <= 102);
  if (!known && !(modelCode != -1 && modelCode == m)) {
    writeOut(formatString("[QUORVEL INFO] Current SDK does not support current lidar models[%s]\n",
                          lidarModelName(m).c_str()));
    return false;
  }

  // One-way builds of models 6, 11 and 12 answer no frequency query.
  const bool askFrequency = !(m == 6 || m == 11 || m == 12) || lidarType == LidarTypeNetwork ||
                            (lidarType == LidarTypeTOF && !singleChannel);
  if (askFrequency) {
    scan_frequency frequency{};
    if (driver->getScanFrequency(frequency, QueryTimeout) == ResultOk) {
      scanFrequency = static_cast<float>(frequency.frequency) / 100.0f - frequencyOffset;
    }
  }
  if (lidarModel.version == 0) frequencyOffset = 0.4f;
  writeOut(formatString("protocol version: %d[%f]\n", lidarModel.version, frequencyOffset));

  firmwareMajor = static_cast<uint8_t>(info.firmwareVersion >> 8);
  firmwareMinor = static_cast<uint8_t>(info.firmwareVersion & 0xFF);
  deviceModel = m;
  const int defaultRate = defaultSampleRateOf(m);
  driver->setIntensities(intensity);

  serialNumber = logIdentity(info);

  static const int32_t rateByCodeModels[] = {5, 7, 8, 13, 20, 21, 100, 101, 102};
  const bool rateByCode =
      std::find(std::begin(rateByCodeModels), std::end(rateByCodeModels), m) != std::end(rateByCodeModels);
  if (rateByCode || sampleRate != defaultRate) setPointTimeFromRate();
  writeOut(formatString("[QUORVEL INFO] Current Sampling Rate : %dK\n", sampleRate.load()));

  if (modelHasZeroOffset(m)) checkCalibrationAngle(serialNumber.load());

  std::function<void(device_info&)> callback;
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    callback = laserInfoCallback;
  }
  if (callback) callback(info);
  return true;
}

// pointTime from the configured rate; a rate of 0 or below would divide by zero
// and leaves the point time as it is.
void CQuorvel::setPointTimeFromRate() {
  const int32_t rate = sampleRate;
  if (rate <= 0) return;
  pointTime = static_cast<uint64_t>(1e9 / (rate * 1000.0));
  if (std::shared_ptr<quorvel::DriverInterface> driver = currentDriver()) {
    driver->pointTime = static_cast<uint32_t>(pointTime.load());
  }
}

bool CQuorvel::turnOn() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver || interrupted_) return false;
  if (isScanning && driver->isScanning()) return true;

  int32_t result = driver->startScan(false, QueryTimeout);
  if (result != ResultOk) result = driver->startScan(false, QueryTimeout);
  if (result != ResultOk) {
    driver->stop();
    writeError(formatString("[CQuorvel] Failed to start scan mode: %x\n", static_cast<unsigned>(result)));
    isScanning = false;
    return false;
  }
  pointTime = driver->pointTime.load();

  if (checkLidarAbnormal()) {
    driver->stop();
    isScanning = false;
    // A start given up on is no fault of the lidar.
    if (interrupted_) return false;
    writeError(
        "[CQuorvel] Failed to turn on the Lidar, because the lidar is blocked or the lidar hardware is "
        "faulty.\n");
    return false;
  }

  if (singleChannel && lidarType != LidarTypeNetwork) {
    handleSingleChannelDevice();
  } else if (const std::string serial = serialNumber.load(); !serial.empty()) {
    // Confirmed for this lidar: the next start takes it without voting.
    TarselSettings::instance()->setValue(QString::fromStdString(serial), static_cast<int>(sampleRate.load()));
  }

  angleSpan = 360.0f;
  if (lidarType == LidarTypeNetwork) {
    const lidar_config config = driver->scanConfig();
    minAngle = static_cast<float>(config.fov_start);
    maxAngle = static_cast<float>(config.fov_end);
    angleSpan = static_cast<float>(config.fov_end - config.fov_start);
  }

  lastScanFrequency = 0.0;
  rateWindowCount = 0;
  rateWindowStart = quorvel::nanosecondsNow();
  isScanning = true;
  pointTime = driver->pointTime.load();
  driver->setAutoReconnect(autoReconnect);
  writeOut("[QUORVEL INFO] Now QUORVEL is scanning ......\n");
  return true;
}

bool CQuorvel::turnOff() {
  if (std::shared_ptr<quorvel::DriverInterface> driver = currentDriver()) driver->stop();
  if (isScanning) writeOut("[QUORVEL INFO] Now QUORVEL Scanning has stopped ......\n");
  isScanning = false;
  return true;
}

void CQuorvel::interrupt() {
  std::lock_guard<std::mutex> lock(driverMutex_);
  interrupted_ = true;
  { std::lock_guard<std::mutex> pauseLock(pauseMutex_); }
  pauseWake_.notify_all();
  if (driver_) driver_->interrupt();
}

void CQuorvel::clearInterrupt() {
  std::lock_guard<std::mutex> lock(driverMutex_);
  interrupted_ = false;
  if (driver_) driver_->clearInterrupt();
}

bool CQuorvel::pause(uint32_t ms) {
  std::unique_lock<std::mutex> lock(pauseMutex_);
  return !pauseWake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return interrupted_.load(); });
}

void CQuorvel::disconnecting() {
  std::shared_ptr<quorvel::DriverInterface> driver;
  {
    std::lock_guard<std::mutex> lock(driverMutex_);
    driver.swap(driver_);
  }
  if (driver) driver->disconnect();
  // The driver goes when the last caller holding it returns; here, normally.
  driver.reset();
  isScanning = false;
}

void CQuorvel::handleSingleChannelDevice() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver || !driver->singleChannel) return;
  device_info info{};
  if (driver->getDeviceInfo(info, QueryTimeout) != ResultOk) return;
  deviceModel = info.model;
  std::string text = formatString(
      "[QUORVEL] Device Info:\nFirmware version: %u.%u\nHardware version: %u\nModel: %dK\nSerial: ",
      static_cast<unsigned>(info.firmwareVersion >> 8), static_cast<unsigned>(info.firmwareVersion & 0xFF),
      info.hardwareVersion, sampleRate.load());
  for (uint8_t digit : info.serialNumber) text += formatString("%01X", digit);
  text += "\n";
  text += formatString("[QUORVEL INFO] Current Sampling Rate : %dK\n", sampleRate.load());
  writeOut(text);
}

void CQuorvel::onLaserInfoCallback(const device_info& info) {
  firmwareMajor = static_cast<uint8_t>(info.firmwareVersion >> 8);
  firmwareMinor = static_cast<uint8_t>(info.firmwareVersion & 0xFF);
  deviceModel = info.model;
  serialNumber = logIdentity(info);
  std::function<void(device_info&)> callback;
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    callback = laserInfoCallback;
  }
  if (callback) {
    device_info copy = info;
    callback(copy);
  }
}

void CQuorvel::onZeroAngleOffsetCallback(float angle) {
  rawZeroOffset = angle;
  zeroOffset = zeroCalibration ? angle : 0.0f;
}

const char* CQuorvel::DescribeError() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  return driver ? driver->errorText() : "";
}

bool CQuorvel::checkHardware() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  return driver && isScanning && driver->isScanning();
}

bool CQuorvel::getCurrentScanFrequency(scan_frequency& frequency) {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver || isScanning || driver->isScanning() || singleChannel) return false;
  if (driver->getScanFrequency(frequency, QueryTimeout) == ResultOk) return true;
  return driver->getScanFrequency(frequency, QueryTimeout) == ResultOk;
}

void CQuorvel::setStartDebugON(bool on) {
  debugOn = on;
  if (std::shared_ptr<quorvel::DriverInterface> driver = currentDriver()) driver->debugOn = on;
}

bool CQuorvel::getDebugON() const { return debugOn; }

bool CQuorvel::isRangeValid(double range) const { return minRange <= range && range <= maxRange; }

bool CQuorvel::isRangeIgnore(double angle) const {
  // Converted as the node angles are, so a pair's limits hold inclusively.
  for (size_t i = 0; i + 1 < ignoreAngles.size(); i += 2) {
    const float from = ignoreAngles[i] * Pi / 180.0f;
    const float to = ignoreAngles[i + 1] * Pi / 180.0f;
    if (from <= angle && angle <= to) return true;
  }
  return false;
}

float CQuorvel::getAngleOffset() const { return zeroOffset; }

bool CQuorvel::isAngleOffetCorrected() const { return zeroOffsetCorrected; }

void CQuorvel::RegisterLIDARDriverLaserInfoCallback(std::function<void(device_info&)> callback) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  laserInfoCallback = std::move(callback);
}

void CQuorvel::RegisterLIDARDriverAutoConnectCallback(std::function<void(int)> callback) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  autoConnectCallback = std::move(callback);
}

void CQuorvel::RegisterLIDARDriverPasringCallback(std::function<void(int)> callback) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  parsingCallback = std::move(callback);
}

// ---- Revolutions -------------------------------------------------------------

bool CQuorvel::doProcessSimple(LaserScan& outscan, bool& hardwareError) {
  hardwareError = false;
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver || !isScanning || !driver->isScanning()) {
    hardwareError = true;
    // A pause of about a fifth of a revolution keeps the device loop from
    // spinning. A lidar can report 0 Hz (or less): take 1 Hz as the slowest.
    const float frequency = scanFrequency;
    const float usable = (std::isfinite(frequency) && frequency >= 1.0f) ? frequency : 1.0f;
    pause(static_cast<uint32_t>(200.0f / usable));
    rateWindowCount = 0;
    rateWindowStart = quorvel::nanosecondsNow();
    return false;
  }

  const uint64_t t0 = quorvel::nanosecondsNow();
  size_t count = NodeBufferSize;
  const int32_t result = driver->grabScanData(nodeBuffer.get(), count, QueryTimeout);
  const uint64_t t1 = quorvel::nanosecondsNow();
  if (result != ResultOk) {
    rateWindowCount = 0;
    rateWindowStart = t0;
    return false;
  }
  convertRevolution(t0, t1, std::min(count, NodeBufferSize), outscan);
  return true;
}

CQuorvel::RevolutionTimes CQuorvel::revolutionTimes(uint64_t t0, uint64_t t1, uint64_t n, uint64_t pointTime,
                                                    uint64_t firstNodeStamp, int64_t offsetNs,
                                                    uint64_t lastStamp) {
  RevolutionTimes times;
  // One sample or none spans no time; (n - 1) must not wrap round.
  times.duration = n > 1 ? (n - 1) * pointTime : 0;

  // end = t1 + offset - pointTime - firstNodeStamp, worked out in signed 128
  // bits: a stamp the driver left larger than the clock would otherwise wrap
  // round to a time in the far future.
  const __int128 end = static_cast<__int128>(t1) + offsetNs - static_cast<__int128>(pointTime) -
                       static_cast<__int128>(firstNodeStamp);
  const __int128 start = end - static_cast<__int128>(times.duration);
  if (start < static_cast<__int128>(t0)) {
    times.start = t0;
  } else {
    times.start = start > static_cast<__int128>(std::numeric_limits<uint64_t>::max())
                      ? t0
                      : static_cast<uint64_t>(start);
  }
  times.end = times.start + times.duration;
  if (lastStamp + pointTime >= times.start) {
    times.start = lastStamp + pointTime;
    times.end = times.start + times.duration;
  }
  return times;
}

void CQuorvel::convertRevolution(uint64_t t0, uint64_t t1, size_t count, LaserScan& outscan) {
  count = std::min(count, NodeBufferSize);
  const node_info* nodes = nodeBuffer.get();
  const uint64_t point = pointTime;

  // A network lidar with a partial field of view: time the revolution as a whole turn.
  uint64_t n = count;
  if (lidarType == LidarTypeNetwork && count > 0) {
    const float step = angleSpan / static_cast<float>(count);
    if (step != 0.0f && std::isfinite(step)) {
      const int extra = toIntSaturated((360.0f - angleSpan) / step);
      if (extra > 0) n = count + static_cast<uint64_t>(extra);
    }
  }

  const int64_t offsetNs =
      static_cast<int64_t>(std::llround(std::clamp<double>(offsetTime, -1e9, 1e9) * 1e9));
  const RevolutionTimes times =
      revolutionTimes(t0, t1, n, point, count > 0 ? nodes[0].stamp : 0, offsetNs, lastStamp);

  // The rate window starts only on a grab that waited about one revolution
  // (fresh data) and only with a revolution that has a duration.
  if (rateWindowCount != 0) {
    rateWindowCount += n;
  } else if (n > 1) {
    const int64_t waited = static_cast<int64_t>(t1 - t0) - static_cast<int64_t>(times.duration);
    if (std::llabs(waited) < 10000000) {
      rateWindowCount = n;
      rateWindowStart = times.start;
    }
  }
  lastStamp = times.end;

  // Snapshot of what the scan thread may rewrite meanwhile.
  const int32_t model = deviceModel;
  const uint8_t major = firmwareMajor;
  const uint8_t minor = firmwareMinor;
  const float zero = zeroOffset;

  outscan.debug = LaserDebug();
  float minRad = minAngle * Pi / 180.0f;
  float maxRad = maxAngle * Pi / 180.0f;
  if (minRad > maxRad) std::swap(minRad, maxRad);
  outscan.config.min_angle = minRad;
  outscan.config.max_angle = maxRad;
  outscan.config.scan_time = static_cast<float>(times.duration / 1e9);
  outscan.config.time_increment = count > 1 ? outscan.config.scan_time / static_cast<float>(count - 1) : 0.0f;
  outscan.config.min_range = minRange;
  outscan.config.max_range = maxRange;
  outscan.stamp = times.start;
  outscan.scanFrequency = 0.0;
  outscan.sampleRate = 0;
  outscan.points.clear();
  const int64_t m = fixedSizeEnabled ? static_cast<int64_t>(fixedSize.load()) : static_cast<int64_t>(count);
  outscan.config.angle_increment = m > 1 ? angleSpan * Pi / 180.0f / static_cast<float>(m - 1) : 0.0f;

  // Range scale by model, metres per raw unit.
  float rangeScale = 1.0f / 1000.0f;
  if (model == 13 || model == 21 || isFirmwareUpTo12(model, major, minor)) {
    rangeScale = 1.0f / 2000.0f;
  } else if (lidarType == LidarTypeTriangle) {
    rangeScale = 1.0f / 4000.0f;
  }

  // Intensity: a shift that keeps the model's width. A model that declares
  // more bits than the field holds (a user model may say 16) keeps the raw value
  // instead of shifting by a negative amount.
  const int32_t bits = lidarModel.byteSize;
  bool shiftIntensity = false;
  int shift = 0;
  if (bits > 0 && lidarType == LidarTypeTOF) {
    shift = std::clamp(16 - bits, 0, 15);
    shiftIntensity = true;
  } else if (bits > 0 && lidarModel.version != 1) {
    shift = std::clamp(10 - bits, 0, 15);
    shiftIntensity = true;
  }

  ignoreRadians_.clear();
  for (size_t i = 0; i + 1 < ignoreAngles.size(); i += 2) {
    ignoreRadians_.push_back(ignoreAngles[i] * Pi / 180.0f);
    ignoreRadians_.push_back(ignoreAngles[i + 1] * Pi / 180.0f);
  }

  bool streamError = false;
  bool first = true;
  double frequency = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const node_info& node = nodes[i];
    const float degrees = static_cast<float>(node.angle >> 1) / 64.0f + zero;
    const float range = static_cast<float>(node.distance) * rangeScale;
    const uint16_t raw = node.intensity;
    const float intensityValue = static_cast<float>(shiftIntensity ? (raw >> shift) : raw);

    if (node.scanFrequency != 0) {
      frequency = nodeFrequency(node.scanFrequency, lidarModel.lidarType, model, major, minor);
    }

    float a = degrees * Pi / 180.0f;
    if (addPi) a = a + Pi;
    if (mirror) a = TwoPi - a;
    // Angles already in [0, 2pi) stay exact, so window limits hold inclusively.
    if (a < 0.0f || a >= TwoPi) a = std::fmod(std::fmod(a, TwoPi) + TwoPi, TwoPi);

    float kept = range;
    if (kept < minRange || kept > maxRange) {
      kept = 0.0f;
    } else {
      for (size_t k = 0; k + 1 < ignoreRadians_.size(); k += 2) {
        if (ignoreRadians_[k] <= a && a <= ignoreRadians_[k + 1]) {
          kept = 0.0f;
          break;
        }
      }
    }

    if (minRad <= a && a <= maxRad) {
      outscan.points.push_back(LaserPoint{a, kept, intensityValue});
      if (first) {
        outscan.stamp = times.start + i * point;
        first = false;
      }
    }

    parsePackageNode(node, outscan.debug);
    if (node.checkError != 0 || node.streamError != 0) streamError = true;
  }

  outscan.scanFrequency = frequency;
  lastScanFrequency = frequency;
  outscan.pointCount = static_cast<uint32_t>(outscan.points.size());
  outscan.intensityBits = static_cast<int8_t>(static_cast<uint8_t>(lidarModel.byteSize & 0xFF));
  if (streamError) {
    outscan.debug.bytes[12] = 0;
  } else if (lidarModel.version == 1) {
    std::copy(outscan.debug.bytes, outscan.debug.bytes + 11, outscan.debug.bytes + 13);
  }

  if (rateWindowCount != 0) {
    const uint64_t span = times.end > rateWindowStart ? times.end - rateWindowStart : 0;
    // A window without length measures nothing yet.
    if (span > 0) {
      const int measured =
          toIntSaturated(static_cast<double>(rateWindowCount) * 1e9 / static_cast<double>(span));
      outscan.sampleRate = measured;
      const double difference = std::fabs(static_cast<double>(measured) - sampleRate.load() * 1000.0);
      if (difference > 250.0 || (span > 10000000000ULL && difference > 30.0)) {
        rateWindowCount = 0;
        rateWindowStart = times.start;
      }
    }
  }
}

void CQuorvel::parsePackageNode(const node_info& node, LaserDebug& debug) {
  const uint8_t k = node.debugIndex;
  const uint8_t v = node.debugValue;
  if (k <= 12) {
    debug.bytes[24 + k] = node.extraByte;
    if (k == 0) {
      debug.bytes[37] = v;
    } else if (k <= 10) {
      debug.bytes[k - 1] = v;
    } else if (k == 11) {
      debug.bytes[10] = v;
      debug.bytes[11] = v;
    } else {
      debug.bytes[11] = v;
    }
  }
  const int highest = static_cast<int8_t>(debug.bytes[12]);
  if (highest > k) {
    debug.bytes[0] = 0xFF;  // an index went backwards within the revolution
  } else if (highest < k && k <= 99) {
    debug.bytes[12] = k;
  }
}

// ---- Sample rate -------------------------------------------------------------

bool CQuorvel::grabForCheck(size_t& count, double& seconds) {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver) {
    count = 0;
    seconds = 0.0;
    return false;
  }
  count = NodeBufferSize;
  const uint64_t begin = quorvel::nanosecondsNow();
  const int32_t result = driver->grabScanData(nodeBuffer.get(), count, QueryTimeout);
  const uint64_t finish = quorvel::nanosecondsNow();
  seconds = static_cast<double>(finish - begin) / 1e9;
  count = std::min(count, NodeBufferSize);
  return result == ResultOk;
}

bool CQuorvel::checkLidarAbnormal() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver) return true;
  if (abnormalCheckCount < 2) abnormalCheckCount = 2;
  const bool oneWay = driver->singleChannel;
  std::vector<int> sizes;
  int grabs = 0;
  bool lastOk = false;
  int lastSize = 0;

  for (int attempt = 0; attempt < abnormalCheckCount; ++attempt) {
    // An interrupt ends the check; turnOn then gives the start up.
    if (attempt > 0 && !pause(static_cast<uint32_t>(attempt) * 1000)) return true;

    bool attemptEnded = false;
    if (grabs <= 9) {
      for (;;) {
        size_t count = 0;
        double dt = 0.0;
        lastOk = grabForCheck(count, dt);
        ++grabs;
        if (lastOk) {
          lastSize = static_cast<int>(count);
          if (lidarType == LidarTypeNetwork) return false;
          const std::string serial = serialNumber.load();
          if (!oneWay && !serial.empty()) {
            const int stored = TarselSettings::instance()->value(QString::fromStdString(serial), 0).toInt();
            if (stored == sampleRate) {
              setPointTimeFromRate();
              return false;
            }
          }
          if (count > 0 && CalculateSampleRate(static_cast<int>(count)) && !oneWay) return false;
        }
        if (grabs >= 10) {
          attemptEnded = !lastOk;
          break;
        }
        if (dt < 0.05 || !oneWay) {
          if (lastOk) continue;
          attemptEnded = true;
          break;
        }
        // A one-way lidar that took a revolution's time goes on to measuring.
        attemptEnded = !lastOk;
        break;
      }
    }

    if (!attemptEnded) {
      sizes.push_back(lastSize);
      for (int k = 0; k < 5; ++k) {
        size_t count = 0;
        double dt = 0.0;
        lastOk = grabForCheck(count, dt);
        if (!lastOk) continue;
        const int n = static_cast<int>(count);
        if (lidarType == LidarTypeNetwork) return false;
        const bool settled = n > 0 && CalculateSampleRate(n);
        if (!sizes.empty() && std::abs(sizes.front() - n) > 10) sizes.erase(sizes.begin());
        if (dt > 0.05 && dt < 0.5 && oneWay && !settled) {
          sampleRate =
              static_cast<int32_t>((static_cast<float>(n) / static_cast<float>(dt) + 500.0f) / 1000.0f);
          setPointTimeFromRate();
        }
        sizes.push_back(n);
        if (settled) break;
      }
      if (sizes.size() > 1) {
        long long sum = 0;
        for (int size : sizes) sum += size;
        const long long mean = sum / static_cast<long long>(sizes.size());
        fixedSize = static_cast<int32_t>((mean + 5) / 10 * 10);
        writeOut(formatString("[QUORVEL]:Fixed Size: %d\n", fixedSize.load()));
        writeOut(formatString("[QUORVEL]:Sample Rate: %dK\n", sampleRate.load()));
        return false;
      }
    }
  }
  return !lastOk;
}

bool CQuorvel::CalculateSampleRate(int count) {
  if (count <= 0) return false;
  const uint8_t deciHz = nodeBuffer[0].scanFrequency;
  if (deciHz == 0) return false;
  const double frequency = nodeFrequency(deciHz, lidarType, deviceModel, firmwareMajor, firmwareMinor);
  const int rate = static_cast<int>((count * frequency + 500.0) / 1000.0);
  ++rateVotes[rate];

  if (rateVotes.size() == 1 && rateVotes.begin()->second > 1) {
    // The configured rate: the vote only confirms that the revolutions agree.
    setPointTimeFromRate();
    const std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
    const bool oneWay = driver ? driver->singleChannel.load() : singleChannel;
    const float usable = scanFrequency - 0.1f;
    // A lidar can report 0 Hz; no size follows from that.
    if (!oneWay && usable > 0.0f) {
      fixedSize = toIntSaturated(sampleRate * 1000.0 / usable);
    }
    writeOut(formatString("[QUORVEL]:Fixed Size: %d\n", fixedSize.load()));
    writeOut(formatString("[QUORVEL]:Sample Rate: %dK\n", sampleRate.load()));
    return true;
  }
  if (rateVotes.size() > 1) rateVotes.clear();
  return false;
}

bool CQuorvel::checkSampleRate() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver) return false;
  fixedSize = 2880;
  sample_rate rate{};
  if (driver->getSampleRate(rate, QueryTimeout) != ResultOk) {
    sampleRate = 20;
    return false;
  }
  const int32_t model = deviceModel;
  const bool highRate = model == 13 || model == 21;
  const int32_t wantedRate = sampleRate;
  int current = rate.rate;
  int wanted = current;
  if (highRate) {
    switch (wantedRate) {
      case 10:
        wanted = 0;
        break;
      case 16:
        wanted = 1;
        break;
      case 18:
        wanted = 2;
        break;
      case 20:
        wanted = 3;
        break;
      default:
        wanted = current;
        break;
    }
  } else if (model == 8) {
    current = 0;
    fixedSize = 720;
    wanted = wantedRate == 6 ? 1 : 0;
  } else {
    current = 2;
    fixedSize = 1440;
    switch (wantedRate) {
      case 4:
        wanted = 0;
        break;
      case 8:
        wanted = 1;
        break;
      default:
        wanted = 2;
        break;
    }
  }

  for (int calls = 0; current != wanted && calls < 7; ++calls) {
    sample_rate stepped{};
    if (driver->stepSampleRate(stepped, QueryTimeout) != ResultOk) break;
    current = stepped.rate;
  }

  switch (current) {
    case 0:
      sampleRate = highRate ? 10 : 4;
      fixedSize = highRate ? 1440 : 720;
      break;
    case 1:
      sampleRate = highRate ? 16 : (model == 8 ? 6 : 8);
      fixedSize = highRate ? 2400 : (model == 8 ? 720 : 1440);
      break;
    case 2:
      sampleRate = highRate ? 18 : 9;
      fixedSize = highRate ? 2600 : 1440;
      break;
    case 3:
      sampleRate = highRate ? 20 : 10;
      fixedSize = highRate ? 2800 : 1440;
      break;
    default:
      sampleRate = wanted;
      break;
  }
  return true;
}

// ---- Scan frequency ----------------------------------------------------------

bool CQuorvel::checkScanFrequency() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  const float wanted = scanFrequency;
  const int32_t model = deviceModel;
  float low = 3.0f;
  float high = 16.0f;
  if (model >= 100) {
    low = 1.0f;
    high = model >= 200 ? 50.0f : 18.0f;
  }

  scanFrequency = wanted + frequencyOffset;
  if (wanted >= low && wanted <= high) {
    scan_frequency answer{};
    if (driver && driver->getScanFrequency(answer, QueryTimeout) == ResultOk) {
      float diff = scanFrequency - static_cast<float>(answer.frequency) / 100.0f;
      // The valid range spans at most 49 Hz; a lidar answering nonsense must
      // not keep us stepping for ever.
      constexpr int MaxWholeSteps = 50;
      constexpr int MaxFineSteps = 10;
      if (diff > 0) {
        for (int i = 0; diff > 0.95f && i < MaxWholeSteps; ++i) {
          driver->raiseScanFrequency(answer, QueryTimeout);
          diff -= 1.0f;
        }
        for (int i = 0; diff > 0.09f && i < MaxFineSteps; ++i) {
          driver->raiseScanFrequencyFine(answer, QueryTimeout);
          diff -= 0.1f;
        }
      } else {
        for (int i = 0; diff < -0.95f && i < MaxWholeSteps; ++i) {
          driver->lowerScanFrequency(answer, QueryTimeout);
          diff += 1.0f;
        }
        for (int i = 0; diff < -0.09f && i < MaxFineSteps; ++i) {
          driver->lowerScanFrequencyFine(answer, QueryTimeout);
          diff += 0.1f;
        }
      }
    }
  } else {
    writeError(formatString("current scan frequency[%f] is out of range.", static_cast<double>(wanted)));
  }

  float reached = scanFrequency;
  scan_frequency answer{};
  if (driver && driver->getScanFrequency(answer, QueryTimeout) == ResultOk) {
    reached = static_cast<float>(answer.frequency) / 100.0f;
  }
  scanFrequency = reached - frequencyOffset;
  const float usable = scanFrequency - 0.1f;
  // A lidar standing still (0 Hz) gives no revolution size; keep the last one.
  if (usable > 0.0f && std::isfinite(usable)) fixedSize = toIntSaturated(sampleRate * 1000.0 / usable);
  writeOut(formatString("[QUORVEL INFO] Current Scan Frequency: %fHz\n", static_cast<double>(scanFrequency)));
  return true;
}

// ---- Zero angle --------------------------------------------------------------

bool CQuorvel::usesHundredthDegrees() const {
  return deviceModel == 9 && (firmwareMajor > 1 || firmwareMinor > 7);
}

void CQuorvel::checkCalibrationAngle(const std::string& lidarName) {
  zeroOffset = 0.0f;
  zeroOffsetCorrected = false;
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();

  bool found = false;
  int32_t value = 0;
  for (int attempt = 0; attempt < 2 && driver && !found; ++attempt) {
    zero_offset offset{};
    if (driver->getZeroOffset(offset, QueryTimeout) != ResultOk) {
      writeOut("Failed to get zero Offset Angle\n");
      continue;
    }
    if (offset.angle >= -36000 && offset.angle <= 36000) {
      value = offset.angle;
      found = true;
    } else if (driver->getZeroOffset(offset, QueryTimeout) == ResultOk) {
      value = offset.angle;
      found = true;
    }
  }
  if (!found) {
    writeOut(formatString("[QUORVEL INFO] Current %s AngleOffset : %f°\n",
                          zeroOffsetCorrected ? "corrected" : "uncorrrected",
                          static_cast<double>(zeroOffset)));
    return;
  }

  float angle = 0.0f;
  bool corrected = false;
  if (usesHundredthDegrees()) {
    angle = static_cast<float>(value) / 100.0f;
    corrected = value != 18000;
  } else {
    angle = static_cast<float>(value) * 0.25f;
    corrected = value != 720;
  }
  zeroOffsetCorrected = corrected;
  rawZeroOffset = angle;
  zeroOffset = angle;
  writeOut(formatString("[QUORVEL INFO] Successfully obtained the %s offset angle[%f] from the lidar[%s]\n",
                        corrected ? "corrected" : "uncorrrected", static_cast<double>(angle),
                        lidarName.c_str()));
  if (!zeroCalibration) zeroOffset = 0.0f;
}

bool CQuorvel::saveZeroAngle(double delta, QString& error) {
  error.clear();
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver) {
    error = QObject::tr("空指针!!!");
    return false;
  }
  if (!driver->isConnected() && !checkCOMMs()) {
    error = QObject::tr("连接串口失败!!!");
    return false;
  }
  if (driver->isScanning()) {
    error = QObject::tr("雷达在扫描模式,不能保存零位!!!");
    return false;
  }
  if (!zeroCalibration) zeroOffset = 0.0f;

  const double twoPi = 2.0 * M_PI;
  double t = (rawZeroOffset + delta) * M_PI / 180.0;
  t = std::fmod(std::fmod(t, twoPi) + twoPi, twoPi);
  if (t > M_PI) t -= twoPi;
  t = t * 180.0 / M_PI;

  int scale = 0;
  const int32_t model = deviceModel;
  if (usesHundredthDegrees()) {
    scale = 100;
  } else if (modelHasZeroOffset(model)) {
    scale = 4;
  } else {
    error = QObject::tr("不支持零位修正!!!");
    return false;
  }

  const double half = t < 0 ? -0.5 : 0.5;
  if (!DebugON()) {
    error = QObject::tr("进入调试模式失败!!!");
    return false;
  }

  const int written = toIntSaturated(t * scale + half);
  bool result = false;
  if (!EnterTextModel()) {
    error = QObject::tr("进入文本模式失败!!!");
    driver->reset(QueryTimeout);
  } else {
    const bool sent = saveAngleToLidar(formatString("E %d\r\n", written));
    if (!sent) error = QObject::tr("写入零位角度失败!!!");
    ExitTextModel();
    const bool saved = SaveAngleMemery();
    // A value that did not reach the flash is lost at the reset: that is a
    // failed write, and the user must be told so.
    if (sent && !saved) error = QObject::tr("写入零位角度失败!!!");
    result = sent && saved;
    driver->reset(QueryTimeout);
    if (result) {
      pause(500);
      checkCalibrationAngle(serialNumber.load());
    }
  }

  const int readBack = toIntSaturated(scale * static_cast<double>(rawZeroOffset) + half);
  if (!zeroCalibration) zeroOffset = 0.0f;
  if (readBack == written) return result;
  // The first failure says more than the mismatch that follows from it.
  if (error.isEmpty()) {
    error = QObject::tr("实际值[%1]同写入值[%2]不匹配(%3)!!!").arg(readBack).arg(written).arg(scale);
  }
  return false;
}

bool CQuorvel::DebugON() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver) return false;
  std::string reply;
  size_t received = 0;
  int32_t result = driver->enterDebugMode(reply, received, DebugReplyLength, QueryTimeout);
  if (result != ResultOk) result = driver->enterDebugMode(reply, received, DebugReplyLength, QueryTimeout);
  writeOut(reply + "\n");
  return result == ResultOk && reply.find("ON") != std::string::npos;
}

bool CQuorvel::EnterTextModel() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver) return false;
  std::string reply;
  size_t received = 0;
  const int32_t result = driver->enterTextMode(reply, received, TextReplyLength, QueryTimeout);
  writeOut(reply + "\n");
  return result == ResultOk;
}

bool CQuorvel::ExitTextModel() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver) return false;
  std::string reply;
  size_t received = 0;
  int32_t result = driver->leaveTextMode(reply, received, TextReplyLength, QueryTimeout);
  if (result != ResultOk) result = driver->leaveTextMode(reply, received, TextReplyLength, QueryTimeout);
  writeOut(reply + "\n");
  return result == ResultOk;
}

bool CQuorvel::saveAngleToLidar(std::string text) {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver) return false;
  std::string reply;
  size_t received = 0;
  int32_t result = driver->sendText(text, reply, received, TextReplyLength, QueryTimeout);
  if (result != ResultOk) result = driver->sendText(text, reply, received, TextReplyLength, QueryTimeout);
  writeOut(reply + "\n");
  return result == ResultOk;
}

bool CQuorvel::SaveAngleMemery() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver) return false;
  std::string reply;
  size_t received = 0;
  int32_t result = driver->saveToFlash(reply, received, TextReplyLength, QueryTimeout);
  if (result != ResultOk) result = driver->saveToFlash(reply, received, TextReplyLength, QueryTimeout);
  writeOut(reply + "\n");
  return result == ResultOk &&
         (reply.find("Save") != std::string::npos || reply.find("Conf") != std::string::npos ||
          reply.find("OK") != std::string::npos);
}
