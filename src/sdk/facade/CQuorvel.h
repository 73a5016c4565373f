// The one class through which the application drives a lidar: it creates the
// driver for the chosen model, connects and identifies the device, starts and
// stops scanning, turns each revolution of nodes into a LaserScan, and tunes
// the sample rate, the scan frequency and the zero-offset angle.
//
// Threads: the device loop calls initialize/turnOn/doProcessSimple/turnOff/
// disconnecting; the window thread calls the frequency query and the debug
// switch meanwhile; the driver's scan thread runs the device-information and
// zero-angle callbacks. Fields that one of them writes while another reads are
// atomics (or a GuardedValue); the driver pointer is shared, so a caller on
// another thread keeps the driver alive until its call returns.
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QuorvelTypes.h"
#include "facade/GuardedValue.h"

namespace quorvel {
class DriverInterface;
}

class CQuorvel {
 public:
  static constexpr size_t NodeBufferSize = 7200;

  // Start and end of one revolution on the nanosecond clock, and its duration.
  struct RevolutionTimes {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t duration = 0;
  };

  CQuorvel();
  virtual ~CQuorvel();
  CQuorvel(const CQuorvel&) = delete;
  CQuorvel& operator=(const CQuorvel&) = delete;

  // ---- Configuration and state; the application writes these directly ----
  float maxRange = 64.0f;                     // metres; ranges above become 0
  float minRange = 0.01f;                     // metres; ranges below become 0
  float maxAngle = 360.0f;                    // degrees, upper end of the kept window
  float minAngle = 0.0f;                      // degrees, lower end of the kept window
  std::atomic<int32_t> sampleRate{5};         // thousands of samples per second
  std::atomic<float> scanFrequency{10.0f};    // Hz
  std::atomic<bool> fixedSizeEnabled{false};  // angle increment from fixedSize
  bool addPi = false;
  bool mirror = false;
  bool autoReconnect = true;
  uint32_t baudrateOrPort = 230400;
  int32_t abnormalCheckCount = 2;
  std::string port;                 // serial port name or IPv4 address
  std::vector<float> ignoreAngles;  // degrees, pairs [from, to]
  float offsetTime = 0.0f;          // seconds added to the revolution's clock time
  bool singleChannel = false;       // one-way lidar
  int32_t lidarType = LidarTypeTOF;
  int32_t modelCode = 15;  // -1 = none chosen
  bool intensity = false;
  LidarModel lidarModel;
  int32_t isNetwork = 0;
  bool zeroCalibration = true;
  std::atomic<bool> isScanning{false};
  std::atomic<int32_t> fixedSize{720};
  std::atomic<float> zeroOffset{0.0f};     // degrees added to every node angle
  std::atomic<float> rawZeroOffset{0.0f};  // degrees, as the device reported it
  std::atomic<bool> zeroOffsetCorrected{false};
  float frequencyOffset = 0.4f;  // Hz subtracted from the device's frequency answers
  std::atomic<int32_t> deviceModel{15};
  std::atomic<uint8_t> firmwareMajor{0};
  std::atomic<uint8_t> firmwareMinor{0};
  std::atomic<uint64_t> pointTime{200000};  // ns between two samples
  uint64_t lastStamp;                       // ns, end of the previous revolution
  std::unique_ptr<node_info[]> nodeBuffer;  // NodeBufferSize nodes
  std::function<void(device_info&)> laserInfoCallback;
  std::function<void(int)> autoConnectCallback;
  std::function<void(int)> parsingCallback;
  double lastScanFrequency = 0.0;
  uint64_t rateWindowStart;      // ns
  uint64_t rateWindowCount = 0;  // 0 = no window
  std::map<int, int> rateVotes;
  GuardedValue<std::string> serialNumber;  // the 16 serial digits as decimal text
  float angleSpan = 0.0f;                  // degrees covered by one revolution
  std::atomic<bool> debugOn{false};

  // ---- Connection, identification, revolutions (CQuorvel.cpp) ----
  int initialize();  // 0 ready, -2 connection failed, -1 identification failed
  bool checkCOMMs();
  bool checkStatus();
  bool getDeviceHealth();
  bool getDeviceInfo();
  bool turnOn();
  bool turnOff();
  void disconnecting();
  bool doProcessSimple(LaserScan& outscan, bool& hardwareError);
  void parsePackageNode(const node_info& node, LaserDebug& debug);
  const char* DescribeError();
  bool checkHardware();
  bool getCurrentScanFrequency(scan_frequency& frequency);
  void handleSingleChannelDevice();
  void onLaserInfoCallback(const device_info& info);
  void onZeroAngleOffsetCallback(float angle);
  void setStartDebugON(bool on);
  bool getDebugON() const;
  bool isRangeValid(double range) const;
  bool isRangeIgnore(double angle) const;  // angle in radians
  float getAngleOffset() const;
  bool isAngleOffetCorrected() const;
  void RegisterLIDARDriverLaserInfoCallback(std::function<void(device_info&)> callback);
  void RegisterLIDARDriverAutoConnectCallback(std::function<void(int)> callback);
  void RegisterLIDARDriverPasringCallback(std::function<void(int)> callback);

  // A stop that must not wait for a lidar that does not answer (the window's
  // disconnect and quit), from any thread: the facade's own pauses and every wait of
  // the driver end at once, the calls in progress fail soon, and a driver created
  // meanwhile starts interrupted. The stop sequence of turnOff and disconnecting still
  // goes out. In force until clearInterrupt().
  void interrupt();
  void clearInterrupt();
  bool interrupted() const { return interrupted_; }

  // The conversion of doProcessSimple without the grab: the first `count` nodes
  // of nodeBuffer, grabbed between t0 and t1, become `outscan`; stamps, rate
  // window and lastStamp advance as for a grabbed revolution.
  void convertRevolution(uint64_t t0, uint64_t t1, size_t count, LaserScan& outscan);
  // Stamps of a revolution of n samples: it ends when the grab returned (moved
  // by offsetNs, less one point time and the driver's delay), never starts
  // before the grab began and never overlaps the previous one.
  static RevolutionTimes revolutionTimes(uint64_t t0, uint64_t t1, uint64_t n, uint64_t pointTime,
                                         uint64_t firstNodeStamp, int64_t offsetNs, uint64_t lastStamp);
  // Device-path prefix for COM5 and above, which the system only opens that way.
  static std::string withDevicePathPrefix(const std::string& port);

  // ---- Sample rate, scan frequency and zero angle (CQuorvelTuning.cpp) ----
  bool checkLidarAbnormal();
  bool CalculateSampleRate(int count);
  bool checkSampleRate();
  bool checkScanFrequency();
  void checkCalibrationAngle(const std::string& lidarName);
  bool saveZeroAngle(double delta, QString& error);
  bool DebugON();
  bool EnterTextModel();
  bool ExitTextModel();
  bool SaveAngleMemery();
  bool saveAngleToLidar(std::string text);

 private:
  std::shared_ptr<quorvel::DriverInterface> currentDriver() const;
  bool usesHundredthDegrees() const;
  void setPointTimeFromRate();
  bool grabForCheck(size_t& count, double& seconds);
  std::string logIdentity(const device_info& info);
  // Sleeps up to ms; false when an interrupt woke it early.
  bool pause(uint32_t ms);

  mutable std::mutex driverMutex_;
  std::shared_ptr<quorvel::DriverInterface> driver_;  // created by checkCOMMs, dropped by disconnecting
  mutable std::mutex callbackMutex_;
  std::vector<float> ignoreRadians_;  // ignoreAngles in radians, rebuilt per revolution
  std::atomic<bool> interrupted_{false};
  std::mutex pauseMutex_;
  std::condition_variable pauseWake_;
};
