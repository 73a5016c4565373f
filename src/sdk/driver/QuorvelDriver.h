// The serial-protocol lidar driver: command frames and answers, the scan thread
// that parses the stream into revolutions, and the reconnection of a lidar that
// fell silent. Runs over a serial port or, behind a network bridge, a TCP socket.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "ChannelDevice.h"
#include "driver/DriverInterface.h"
#include "driver/ScanStreamParser.h"

namespace quorvel {

class QuorvelDriver : public DriverInterface {
 public:
  enum ChannelKind : int { SerialChannel = 0, TcpChannel = 1 };
  static constexpr size_t RevolutionSize = 7200;
  static constexpr size_t NodesPerWait = 128;
  // How long the scan thread waits for a full read buffer before it takes what
  // has come: about fifty wakes a second whatever the sample rate.
  static constexpr uint32_t BlockWaitMs = 20;

  // Command codes of the serial protocol.
  enum Command : uint8_t {
    CmdStop = 0x00,
    CmdStopMotor = 0x65,
    CmdStartScan = 0x60,
    CmdForceScan = 0x61,
    CmdReset = 0x40,
    CmdDeviceInfo = 0x90,
    CmdHealth = 0x92,
    CmdZeroOffset = 0x93,
    CmdScanFrequency = 0x0D,
    CmdFrequencyUp = 0x0B,
    CmdFrequencyDown = 0x0C,
    CmdFrequencyUpFine = 0x09,
    CmdFrequencyDownFine = 0x0A,
    CmdSampleRate = 0xD1,
    CmdStepSampleRate = 0xD0,
    CmdDebugMode = 0xF0,
    CmdTextMode = 0xFA,
    CmdSaveFlash = 0xD6,
  };

  explicit QuorvelDriver(bool tcpChannel = false);
  ~QuorvelDriver() override;

  int32_t connect(const char* port, uint32_t baudrateOrPort) override;
  const char* errorText() override;
  void disconnect() override;
  std::string sdkVersion() const override { return "1.4.5"; }
  bool isScanning() const override { return scanning_; }
  bool isConnected() const override { return connected_; }
  int32_t setIntensities(const bool& intensities) override;
  void setAutoReconnect(const bool& enable) override { autoReconnect_ = enable; }
  lidar_config scanConfig() const override { return config_; }

  int32_t getHealth(device_health& health, uint32_t timeout) override;
  int32_t getDeviceInfo(device_info& info, uint32_t timeout) override;
  int32_t startScan(bool force, uint32_t timeout) override;
  int32_t stop() override;
  int32_t grabScanData(node_info* nodes, size_t& count, uint32_t timeout) override;

  int32_t getScanFrequency(scan_frequency& frequency, uint32_t timeout) override;
  int32_t raiseScanFrequency(scan_frequency& frequency, uint32_t timeout) override;
  int32_t lowerScanFrequency(scan_frequency& frequency, uint32_t timeout) override;
  int32_t raiseScanFrequencyFine(scan_frequency& frequency, uint32_t timeout) override;
  int32_t lowerScanFrequencyFine(scan_frequency& frequency, uint32_t timeout) override;
  int32_t getSampleRate(sample_rate& rate, uint32_t timeout) override;
  int32_t stepSampleRate(sample_rate& rate, uint32_t timeout) override;
  int32_t getZeroOffset(zero_offset& offset, uint32_t timeout) override;

  int32_t textCommandC9(std::string& reply, size_t& received, size_t count, uint32_t timeout) override;
  int32_t textCommandC8(std::string& reply, size_t& received, size_t count, uint32_t timeout) override;
  int32_t textCommandCA(std::string& reply, size_t& received, size_t count, uint32_t timeout) override;
  int32_t textCommandCB(std::string& reply, size_t& received, size_t count, uint32_t timeout) override;
  int32_t enterDebugMode(std::string& reply, size_t& received, size_t count, uint32_t timeout) override;
  int32_t reset(uint32_t timeout) override;
  int32_t enterTextMode(std::string& reply, size_t& received, size_t count, uint32_t timeout) override;
  int32_t leaveTextMode(std::string& reply, size_t& received, size_t count, uint32_t timeout) override;
  int32_t sendText(const std::string& text, std::string& reply, size_t& received, size_t count,
                   uint32_t timeout) override;
  int32_t saveToFlash(std::string& reply, size_t& received, size_t count, uint32_t timeout) override;
  int32_t textCommandDA(std::string& reply, size_t& received, size_t count, uint32_t timeout) override;

  // Sample rate and point time from the device model (and its sample-rate code).
  void updatePointTime();
  int32_t deviceModel() const { return deviceModel_; }
  uint32_t sampleRateHz() const { return sampleRateHz_; }
  int32_t sampleRateCode() const { return sampleRateCode_; }
  uint32_t byteTime() const { return byteTime_; }

  // The frame of a command: A5 code, or with a payload A5, code|0x80, length,
  // payload, XOR checksum. Payloads longer than 255 bytes are cut.
  static std::vector<uint8_t> commandFrame(uint8_t code, const uint8_t* payload = nullptr, size_t length = 0);

 private:
  struct AnswerHeader {
    uint8_t sync0;
    uint8_t sync1;
    uint32_t sizeAndMode;
    uint8_t type;
    uint32_t size() const { return sizeAndMode & 0x3FFFFFFF; }
  };
  enum class SizeRule { AtLeast, Exactly };

  // The scan thread and the reconnection (QuorvelDriverScan.cpp).
  static int scanThreadProcedure(void* parameter);
  int32_t scanLoop();
  int32_t reconnect(int32_t reason);
  // Sleeps up to ms, waking early when the scan is being stopped; false then.
  bool pause(uint32_t ms) {
    return sleepUnless(ms, [this] { return !keepReconnecting(); });
  }
  // Sleeps up to ms, waking early on an interrupt; false then.
  bool rest(uint32_t ms) {
    return sleepUnless(ms, [this] { return interrupted_.load(); });
  }
  bool keepReconnecting() const { return autoReconnect_ && reconnecting_ && scanning_ && !interrupted_; }

  // Commands and their answers (QuorvelDriver.cpp).
  int32_t sendCommand(uint8_t code, const uint8_t* payload = nullptr, size_t length = 0);
  int32_t sendData(const uint8_t* data, size_t n);
  int32_t getData(uint8_t* buffer, size_t n);
  void flushInput();
  int32_t waitResponseHeader(AnswerHeader& header, uint32_t timeout);
  int32_t binaryQuery(uint8_t code, uint8_t type, SizeRule rule, uint32_t size, void* body, uint32_t timeout,
                      bool stopThread);
  int32_t frequencyQuery(uint8_t code, scan_frequency& frequency, uint32_t timeout);
  int32_t queryDeviceInfo(device_info& info, uint32_t timeout, bool stopThread);
  int32_t queryZeroOffset(zero_offset& offset, uint32_t timeout, bool stopThread);
  int32_t textExchange(const uint8_t* bytes, size_t length, int repeat, uint32_t sleepBefore,
                       uint32_t sleepAfter, bool stopFirst, bool failureIsOne, std::string& reply,
                       size_t& received, size_t count, uint32_t timeout);
  void stopScanThread();
  int32_t sendStop();
  void startMotor();
  void stopMotor();
  std::atomic<bool> motorStopped_{false};  // stopped by us, not started since
  int32_t startScanCommand(bool force, uint32_t timeout);

  // The scan stream side (QuorvelDriverScan.cpp).
  int32_t parseNode(node_info& node, uint32_t timeout);
  int32_t waitScanData(node_info* nodes, size_t& count, uint32_t timeout);
  void captureOneWayInfo();
  void configureParser();
  void appendToRevolution(const node_info* nodes, size_t count);

  const ChannelKind channelKind_;
  std::unique_ptr<ChannelDevice> channel_;
  std::atomic<bool> intensities_{false};
  ScanStreamParser parser_;
  // Read-ahead of the scan stream: room for a few packets of the widest samples.
  std::array<uint8_t, 4 * (ScanStreamParser::HeaderSize + ScanStreamParser::MaxSamples * 4)> readBuffer_{};
  size_t rxPos_ = 0;
  size_t rxLength_ = 0;

  std::vector<node_info> revolution_;  // the scan thread's revolution in progress
  size_t revolutionCount_ = 0;
  bool revolutionStarted_ = false;

  std::atomic<int32_t> deviceModel_{-1};
  std::atomic<int32_t> sampleRateCode_{-1};
  std::atomic<uint32_t> sampleRateHz_{5000};
  std::atomic<uint32_t> byteTime_{0};

  int reconnectAttempts_ = 0;
  size_t waitingTotal_ = 0;
};

}  // namespace quorvel
