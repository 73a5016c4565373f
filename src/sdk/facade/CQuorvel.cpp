// CQuorvel's connection, identification and revolutions. The sample rate, the scan
// frequency and the zero angle are in CQuorvelTuning.cpp.
#include "facade/CQuorvel.h"

#include <QString>
#include <QVariant>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>

#include "QuorvelUtils.h"
#include "TarselSettings.h"
#include "driver/DriverInterface.h"
#include "driver/ETLidarDriver.h"
#include "driver/QuorvelDriver.h"
#include "facade/CQuorvelInternal.h"
#include "platform/Clock.h"

using namespace cquorvel;

namespace {

constexpr float Pi = 3.14159265358979f;
constexpr float TwoPi = 6.28318530717959f;

// Default sample rate in kHz by model code, 4 for any code not listed; getDeviceInfo compares it
// with the configured rate.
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
  // Codes without a table name are shown as "QV-" and the number, matched by the lookup's exact
  // spelling.
  if (name == "unkown") name = formatString("QV-%d", model);
  return name;
}

}  // namespace

// Both time references start at construction, and the node buffer is value-initialized.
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
  // Only names beginning COM, in any case, gain the device-path prefix, and only when the number
  // is 5 or more. COM3 and COM4 pass unchanged; COM5 and COM10 are prefixed.
  if (port.size() <= 2) return port;
  const bool com = std::tolower(static_cast<unsigned char>(port[0])) == 'c' &&
                   std::tolower(static_cast<unsigned char>(port[1])) == 'o' &&
                   std::tolower(static_cast<unsigned char>(port[2])) == 'm';
  if (!com) return port;
  if (port.size() > 4 || (port.size() > 3 && port[3] > '4')) return "\\\\.\\" + port;
  return port;
}

// The driver is created once, by lidar type, and receives the callbacks and protocol settings.
// Connection is tried only while it is not connected. singleChannel, lidarType and intensities are
// passed only after a successful connect.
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
    // Both driver callbacks route back into this object.
    driver->setDeviceInfoCallback([this](const device_info& info) { onLaserInfoCallback(info); });
    driver->setZeroAngleCallback([this](float angle) { onZeroAngleOffsetCallback(angle); });
    driver->debugOn = debugOn.load();
    // The driver's DTR sense is the inverse of the model's lidarDtr flag.
    driver->dtrSense = !lidarModel.lidarDtr;
    driver->noSecondLevel = lidarModel.noSecondLevel;
    driver->dataVersion = lidarModel.version;
    std::lock_guard<std::mutex> lock(driverMutex_);
    // Under the lock that interrupt() takes, so an interrupt cannot fall in between.
    if (interrupted_) driver->interrupt();
    driver_ = driver;
  }
  // A connected driver needs no second connect; later calls through checkStatus return here.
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
  // An interrupted object does not touch the device. A comms failure returns ResultFailure, and an
  // identification failure returns ResultTimeout.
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
  // Any running scan is stopped before the 300 ms health query.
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
  // A status of 0 is logged as good. Status 2 fails, while any other nonzero status is logged as
  // bad and still passes.
  if (health.status == 2) {
    writeError("Error, Quorvel internal error detected. Please reboot the device to retry.\n");
    return false;
  }
  return true;
}

// Firmware is split into high and low bytes. Each serial byte is logged as a hex digit and
// appended in decimal to the returned string, so a byte of 12 logs as C and adds "12".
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
  // Version 1 clears the offset before the frequency is converted. Version 0 sets 0.4 only
  // afterwards, so its first conversion subtracts the offset held before.
  if (lidarModel.version == 1) frequencyOffset = 0.0f;

  const int32_t m = info.model;
  const bool known = (m >= 1 && m <= 21) || (m >= 100 && m <= 102);
  // A model outside the listed ranges is accepted only if it equals the configured modelCode.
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
      // The answer is in hundredths of a hertz: 1000 gives 10.0 Hz, minus frequencyOffset.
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
  // The point time is recomputed for the listed models, and for any model whose configured rate
  // differs from its default.
  if (rateByCode || sampleRate != defaultRate) setPointTimeFromRate();
  writeOut(formatString("[QUORVEL INFO] Current Sampling Rate : %dK\n", sampleRate.load()));

  if (modelHasZeroOffset(m)) checkCalibrationAngle(serialNumber.load());

  // The callback is copied under the lock and called outside it, so a callback that registers
  // another one does not block on callbackMutex_.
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
  // The period of one sample in nanoseconds: a rate of 5 kHz gives 1e9/5000 = 200000 ns.
  pointTime = static_cast<uint64_t>(1e9 / (rate * 1000.0));
  if (std::shared_ptr<quorvel::DriverInterface> driver = currentDriver()) {
    driver->pointTime = static_cast<uint32_t>(pointTime.load());
  }
}

bool CQuorvel::turnOn() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver || interrupted_) return false;
  // Both this object and the driver must agree the scan runs, or the scan is started anew.
  if (isScanning && driver->isScanning()) return true;

  int32_t result = driver->startScan(false, QueryTimeout);
  // One retry before giving up.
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

  // A full circle unless a network lidar reports its field of view.
  angleSpan = 360.0f;
  if (lidarType == LidarTypeNetwork) {
    const lidar_config config = driver->scanConfig();
    minAngle = static_cast<float>(config.fov_start);
    maxAngle = static_cast<float>(config.fov_end);
    angleSpan = static_cast<float>(config.fov_end - config.fov_start);
  }

  // A new scan starts the sample-rate window afresh.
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
  // The empty lock of pauseMutex_ before notifying means a pause() that has tested the flag but
  // not yet begun waiting cannot miss the wake-up.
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
  // True when the full time passed, false when woken by interrupt().
  return !pauseWake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return interrupted_.load(); });
}

void CQuorvel::disconnecting() {
  std::shared_ptr<quorvel::DriverInterface> driver;
  {
    std::lock_guard<std::mutex> lock(driverMutex_);
    // The driver is swapped out under the lock and disconnected outside it, so currentDriver()
    // callers never wait on the disconnect.
    driver.swap(driver_);
  }
  if (driver) driver->disconnect();
  // The driver goes when the last caller holding it returns; here, normally.
  driver.reset();
  isScanning = false;
}

// Re-queries the device and logs its identity; only deviceModel is updated from the answer.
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
    // The registered callback takes a non-const reference, so it gets a copy.
    device_info copy = info;
    callback(copy);
  }
}

void CQuorvel::onZeroAngleOffsetCallback(float angle) {
  // The raw offset is always kept; it is applied only when zero calibration is on.
  rawZeroOffset = angle;
  zeroOffset = zeroCalibration ? angle : 0.0f;
}

const char* CQuorvel::DescribeError() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  // An empty string when no driver exists.
  return driver ? driver->errorText() : "";
}

bool CQuorvel::checkHardware() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  return driver && isScanning && driver->isScanning();
}

bool CQuorvel::getCurrentScanFrequency(scan_frequency& frequency) {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  // Queried only while nothing is scanning and not on a single channel, with one retry.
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
    // At 10 Hz the pause is 20 ms, and at 0 Hz it is 200 ms.
    pause(static_cast<uint32_t>(200.0f / usable));
    rateWindowCount = 0;
    rateWindowStart = quorvel::nanosecondsNow();
    return false;
  }

  const uint64_t t0 = quorvel::nanosecondsNow();
  // In as the buffer size, out as the number of nodes filled; clamped again before use.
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
  // With t0 1000, t1 5000, n 3, pointTime 100 and no stamp or offset, duration is 200, end is 4900
  // and start is 4700. A lastStamp of 4650 would move start to 4750 and end to 4950.
  RevolutionTimes times;
  // One sample or none spans no time; (n - 1) must not wrap round.
  times.duration = n > 1 ? (n - 1) * pointTime : 0;

  // end = t1 + offset - pointTime - firstNodeStamp, worked out in signed 128
  // bits: a stamp the driver left larger than the clock would otherwise wrap
  // round to a time in the far future.
  const __int128 end = static_cast<__int128>(t1) + offsetNs - static_cast<__int128>(pointTime) -
                       static_cast<__int128>(firstNodeStamp);
  const __int128 start = end - static_cast<__int128>(times.duration);
  // A start earlier than the grab's own start is clamped to it.
  if (start < static_cast<__int128>(t0)) {
    times.start = t0;
  } else {
    times.start = start > static_cast<__int128>(std::numeric_limits<uint64_t>::max())
                      ? t0
                      : static_cast<uint64_t>(start);
  }
  times.end = times.start + times.duration;
  // Each revolution starts at least one point after the previous end, so stamps never overlap or
  // go back.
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
  // With a 270-degree field and 540 nodes, the step is 0.5 degrees, adding 180 unseen points: n is
  // 720.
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
    // With t1 - t0 of 100.5 ms and a duration of 100 ms, the wait is 0.5 ms, under the 10 ms
    // bound, so the window starts.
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
  // Configured limits given in reverse order are swapped.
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
  // Spread over m points: the fixed size when enabled, else the node count.
  outscan.config.angle_increment = m > 1 ? angleSpan * Pi / 180.0f / static_cast<float>(m - 1) : 0.0f;

  // Range scale by model, metres per raw unit.
  float rangeScale = 1.0f / 1000.0f;
  // Metres per raw unit: raw 4000 on a triangulation lidar is 1.0 m, and on the first branch 2.0
  // m.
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
    // A 12-bit TOF model shifts by 4, so 0xFFF0 becomes 0xFFF. A version 1 non-TOF model keeps the
    // raw value.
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
    // The shift drops the check bit: angle 457 gives 228, which is 3.5625 degrees before the zero
    // offset.
    const float degrees = static_cast<float>(node.angle >> 1) / 64.0f + zero;
    const float range = static_cast<float>(node.distance) * rangeScale;
    const uint16_t raw = node.intensity;
    const float intensityValue = static_cast<float>(shiftIntensity ? (raw >> shift) : raw);

    if (node.scanFrequency != 0) {
      // Only ring-start nodes carry a frequency, so the revolution reports the last one seen.
      frequency = nodeFrequency(node.scanFrequency, lidarModel.lidarType, model, major, minor);
    }

    float a = degrees * Pi / 180.0f;
    if (addPi) a = a + Pi;
    if (mirror) a = TwoPi - a;
    // Angles already in [0, 2pi) stay exact, so window limits hold inclusively.
    if (a < 0.0f || a >= TwoPi) a = std::fmod(std::fmod(a, TwoPi) + TwoPi, TwoPi);

    float kept = range;
    // An out-of-range or ignored point keeps its place with range 0.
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
        // The scan stamp is the time of the first node inside the window.
        outscan.stamp = times.start + i * point;
        first = false;
      }
    }

    // Every node updates the debug record, whether or not it falls inside the window.
    parsePackageNode(node, outscan.debug);
    if (node.checkError != 0 || node.streamError != 0) streamError = true;
  }

  outscan.scanFrequency = frequency;
  lastScanFrequency = frequency;
  outscan.pointCount = static_cast<uint32_t>(outscan.points.size());
  outscan.intensityBits = static_cast<int8_t>(static_cast<uint8_t>(lidarModel.byteSize & 0xFF));
  // An error anywhere in the revolution clears byte 12. A clean version 1 revolution copies bytes
  // 0 to 10 to bytes 13 to 23.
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
      // The window restarts when the measurement is 250 off, or 30 off once it spans more than 10
      // s.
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
  // Indexes up to 12 fill fixed slots and store the extra byte at 24 plus the index. Ordinary
  // nodes carry 255 and skip this.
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
  // Byte 12 tracks the highest index seen, up to 99. An index below it marks byte 0 with 0xFF.
  const int highest = static_cast<int8_t>(debug.bytes[12]);
  if (highest > k) {
    debug.bytes[0] = 0xFF;  // an index went backwards within the revolution
  } else if (highest < k && k <= 99) {
    debug.bytes[12] = k;
  }
}
