// The abstract lidar driver. The facade creates one driver (serial protocol or
// network) and drives the lidar only through these operations; both drivers
// share the flags, locks, callbacks and status code kept here.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "QuorvelTypes.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"

#pragma pack(push, 1)
// Configuration of a network lidar; field names are the device's own keys.
struct lidar_config {
  int32_t laser_en = 0;
  int32_t motor_en = 0;
  int32_t motor_rpm = 1200;
  int32_t fov_start = 0;  // degrees
  int32_t fov_end = 0;    // degrees
  int32_t trans_sel = 0;
  char dataRecvIp[16] = {};
  int32_t dataRecvPort = 0;
  int32_t dhcp_en = 0;
  char deviceIp[16] = {};
  char deviceNetmask[16] = {};
  char deviceGatewayIp[16] = {};
  int32_t laserScanFrequency = 50;
  int32_t correction_angle = 20640;
  int32_t correction_distance = 6144;
};
#pragma pack(pop)
static_assert(sizeof(lidar_config) == 108, "lidar_config is 108 bytes");

namespace quorvel {

class DriverInterface {
 public:
  using AutoConnectCallback = std::function<void(int)>;
  using ZeroAngleCallback = std::function<void(float)>;
  using DeviceInfoCallback = std::function<void(const device_info&)>;
  using ParsingCallback = std::function<void(int)>;

  DriverInterface() = default;
  virtual ~DriverInterface() = default;
  DriverInterface(const DriverInterface&) = delete;
  DriverInterface& operator=(const DriverInterface&) = delete;

  // Stored before scanning; the scan thread is their only caller. Every driver keeps
  // them alike, so they live here.
  virtual void setAutoConnectCallback(AutoConnectCallback callback) {
    autoConnectCallback_ = std::move(callback);
  }
  virtual void setZeroAngleCallback(ZeroAngleCallback callback) { zeroAngleCallback_ = std::move(callback); }
  virtual void setDeviceInfoCallback(DeviceInfoCallback callback) {
    deviceInfoCallback_ = std::move(callback);
  }
  virtual void setParsingCallback(ParsingCallback callback) { parsingCallback_ = std::move(callback); }

  virtual int32_t connect(const char* port, uint32_t baudrateOrPort) = 0;
  virtual const char* errorText() = 0;
  virtual void disconnect() = 0;
  virtual std::string sdkVersion() const = 0;
  virtual bool isScanning() const = 0;
  virtual bool isConnected() const = 0;
  // The sample size in bytes with intensities, 0 without.
  virtual int32_t setIntensities(const bool& intensities) = 0;
  virtual void setAutoReconnect(const bool& enable) = 0;
  virtual lidar_config scanConfig() const = 0;

  virtual int32_t getHealth(device_health& health, uint32_t timeout) = 0;
  virtual int32_t getDeviceInfo(device_info& info, uint32_t timeout) = 0;
  virtual int32_t startScan(bool force, uint32_t timeout) = 0;
  virtual int32_t stop() = 0;
  // Waits for the next revolution; count is the room in nodes on entry and the
  // number of nodes copied on success.
  virtual int32_t grabScanData(node_info* nodes, size_t& count, uint32_t timeout) = 0;

  virtual int32_t getScanFrequency(scan_frequency& frequency, uint32_t timeout) = 0;
  virtual int32_t raiseScanFrequency(scan_frequency& frequency, uint32_t timeout) = 0;
  virtual int32_t lowerScanFrequency(scan_frequency& frequency, uint32_t timeout) = 0;
  virtual int32_t raiseScanFrequencyFine(scan_frequency& frequency, uint32_t timeout) = 0;
  virtual int32_t lowerScanFrequencyFine(scan_frequency& frequency, uint32_t timeout) = 0;
  virtual int32_t getSampleRate(sample_rate& rate, uint32_t timeout) = 0;
  virtual int32_t stepSampleRate(sample_rate& rate, uint32_t timeout) = 0;
  virtual int32_t getZeroOffset(zero_offset& offset, uint32_t timeout) = 0;

  // The status code (DriverStatus), shared by both drivers.
  virtual void setStatus(const int32_t& status) {
    ScopedLocker lock(statusMutex_);
    status_ = status;
  }
  virtual int32_t getStatus() {
    ScopedLocker lock(statusMutex_);
    return status_;
  }

  // Text exchanges: the reply is whatever arrives; received is its length.
  virtual int32_t textCommandC9(std::string& reply, size_t& received, size_t count, uint32_t timeout) = 0;
  virtual int32_t textCommandC8(std::string& reply, size_t& received, size_t count, uint32_t timeout) = 0;
  virtual int32_t textCommandCA(std::string& reply, size_t& received, size_t count, uint32_t timeout) = 0;
  virtual int32_t textCommandCB(std::string& reply, size_t& received, size_t count, uint32_t timeout) = 0;
  virtual int32_t enterDebugMode(std::string& reply, size_t& received, size_t count, uint32_t timeout) = 0;
  virtual int32_t reset(uint32_t timeout) = 0;
  virtual int32_t enterTextMode(std::string& reply, size_t& received, size_t count, uint32_t timeout) = 0;
  virtual int32_t leaveTextMode(std::string& reply, size_t& received, size_t count, uint32_t timeout) = 0;
  virtual int32_t sendText(const std::string& text, std::string& reply, size_t& received, size_t count,
                           uint32_t timeout) = 0;
  virtual int32_t saveToFlash(std::string& reply, size_t& received, size_t count, uint32_t timeout) = 0;
  virtual int32_t textCommandDA(std::string& reply, size_t& received, size_t count, uint32_t timeout) = 0;

  // A stop that must not wait for a lidar that is gone (the window's disconnect and
  // quit). Every wait of the calls in progress and of the scan thread ends at once:
  // grabScanData, the answers to queries and starts, the scan stream, the
  // reconnection's back-off and its attempts. Those calls fail; the scan thread ends.
  // A stop still sends its stop sequence. Any thread may call it; it holds until
  // clearInterrupt().
  void interrupt() {
    abandonAt_ = millisecondsNow();
    interrupted_ = true;
    wakeSleepers();
    revolutionEvent_.set();
  }
  void clearInterrupt() {
    interrupted_ = false;
    abandonAt_ = 0;
  }
  bool interrupted() const { return interrupted_; }

  // Written by the facade after construction; the scan thread reads them, hence atomics.
  std::atomic<bool> singleChannel{false};  // one-way lidar: answers no commands
  std::atomic<int32_t> lidarType{LidarTypeTOF};
  std::atomic<uint32_t> pointTime{200000};  // ns between two samples
  std::atomic<bool> debugOn{false};
  std::atomic<bool> dtrSense{true};  // true: DTR high runs the motor
  std::atomic<bool> noSecondLevel{false};
  std::atomic<bool> zeroCalibration{false};
  std::atomic<int32_t> dataVersion{0};

 protected:
  // Sleeps up to ms; false when woken early because `until` became true. Whoever
  // makes `until` true calls wakeSleepers() afterwards.
  template <typename Predicate>
  bool sleepUnless(uint32_t ms, Predicate until) {
    std::unique_lock<std::mutex> lock(wakeMutex_);
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), until);
  }
  void wakeSleepers() {
    // Taking the mutex orders the change before a sleeper's next look at it.
    { std::lock_guard<std::mutex> lock(wakeMutex_); }
    wake_.notify_all();
  }
  // The end of a grab, under the lock that guards the published revolution: at most
  // `count` of its nodes go to `nodes`, `count` says how many did, and it is taken.
  // An interrupt that came while the grab waited for the lock hands out nothing.
  int32_t takePublished(node_info* nodes, size_t& count) {
    if (interrupted_) {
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
  // A genuine silence or failure of the lidar, not a wait an interrupt cut short.
  void lidarSilent() {
    if (!interrupted_) lidarAnswering_ = false;
  }
  // Waits for the lidar are cut short from this time on (ms of millisecondsNow; 0 =
  // never). The channels read it too, so a wait inside them (a socket's connect)
  // ends as well. A stop may move it a little ahead to let a lidar that answers
  // take its stop commands.
  std::atomic<int64_t> abandonAt_{0};
  std::atomic<bool> interrupted_{false};
  // The lidar answered or streamed at its last chance; a stop waits for nothing
  // more from a lidar that did not.
  std::atomic<bool> lidarAnswering_{false};

  // The last finished revolution, until a grab takes it; each driver guards it with
  // the lock it holds for takePublished.
  std::vector<node_info> published_;
  size_t publishedCount_ = 0;

  std::atomic<bool> scanning_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> autoReconnect_{true};
  std::atomic<bool> reconnecting_{false};

  Event revolutionEvent_;  // set by the scan thread, waited on by grabScanData
  Mutex channelMutex_;     // every exchange with the lidar and the revolution hand-over
  Mutex connectionMutex_;  // connect, disconnect, channel replacement; taken before channelMutex_
  Mutex statusMutex_;
  Thread scanThread_;

  std::string port_;
  uint32_t baudrate_ = 230400;

  AutoConnectCallback autoConnectCallback_;
  ZeroAngleCallback zeroAngleCallback_;
  DeviceInfoCallback deviceInfoCallback_;
  ParsingCallback parsingCallback_;

  lidar_config config_;

 private:
  std::mutex wakeMutex_;
  std::condition_variable wake_;

  int32_t status_ = NoError;
};

}  // namespace quorvel
