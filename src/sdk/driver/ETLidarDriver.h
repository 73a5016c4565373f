// The driver of network lidars: configuration over a TCP text exchange (lines
// "key=value\n" on the command port) and scan datagrams over UDP on the data
// port the lidar reports. The scan thread turns datagrams into nodes and hands
// complete revolutions over through the revolution event, as the serial driver
// does. Most serial-only operations have nothing to do here.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/DriverInterface.h"
#include "driver/NetworkPacketDecoder.h"
#include "socket/SimpleSocket.h"

namespace quorvel {

class ETLidarDriver : public DriverInterface {
 public:
  static constexpr size_t RevolutionSize = 7200;
  static constexpr uint16_t DefaultDataPort = 8000;
  static constexpr uint16_t DefaultCommandPort = 9000;
  // Nodes one grab of the scan thread asks for.
  static constexpr size_t NodesPerGrab = 100;
  static constexpr uint32_t GrabTimeoutMs = 2000;
  // How long a command waits for its answer.
  static constexpr uint32_t AnswerTimeoutMs = 500;
  // How long an interrupted stop gives a lidar that answered to take its switch-off
  // (connection and both answers): a lidar on the local network needs a few ms.
  static constexpr uint32_t StopGraceMs = 300;

  ETLidarDriver();
  ~ETLidarDriver() override;

  int32_t connect(const char* address, uint32_t port) override;
  // The command socket's error text.
  const char* errorText() override { return errorText(true); }
  // The command socket's (true) or the data socket's (false) error text.
  const char* errorText(bool commandChannel);
  void disconnect() override;
  std::string sdkVersion() const override { return "1.2.0"; }
  bool isScanning() const override { return scanning_; }
  bool isConnected() const override { return connected_; }
  int32_t setIntensities(const bool& intensities) override;
  void setAutoReconnect(const bool& enable) override { autoReconnect_ = enable; }
  lidar_config scanConfig() const override;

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

  // The UDP port scans are received on (the reported one once connected).
  uint16_t dataPort() const { return dataPort_; }

  // Scan frequency in hundredths of a hertz for a motor speed in rpm.
  static uint32_t frequencyFromRpm(int32_t rpm);

 private:
  // Internal result of a wait that ran out of time (the grab reports -2).
  static constexpr int32_t DeadlinePassed = 1;

  // The scan thread and the reconnection (ETLidarDriverScan.cpp).
  static int scanThreadEntry(void* driver);
  int scanThreadLoop();
  void stopThread();
  int32_t reconnect();
  void notifyAutoConnect(int state);
  // Sleeps, waking early when a stop ends the reconnection; false when woken so.
  bool pauseUnlessStopping(uint32_t ms) {
    return sleepUnless(ms, [this] { return reconnectAborted(); });
  }
  bool reconnectAborted() const;

  // The configuration channel (ETLidarDriver.cpp).
  bool openCommandSocket();
  void closeCommandSocket();
  // One exchange; true with the answered value in `answer`. A query passes no value.
  bool sendCommand(const char* key, const char* value, std::string& answer);
  bool getScanCfg(lidar_config& config);
  bool turnLidarOn();
  bool turnLidarOff();
  bool switchLidar(const char* state);
  int32_t stepFrequency(int32_t rpmStep, scan_frequency& frequency);

  // The data channel (ETLidarDriverScan.cpp).
  bool openDataSocket();
  void closeDataSocket();
  int32_t readPacket(int64_t deadline);
  int32_t nextNode(node_info& node, int64_t deadline);
  int32_t grabNodes(node_info* nodes, size_t& count, uint32_t timeout);
  // Scan-thread bookkeeping of one node; publishes a finished revolution.
  void collectNode(node_info node);

  std::string deviceAddress_;
  std::atomic<uint16_t> dataPort_{DefaultDataPort};
  uint16_t commandPort_ = DefaultCommandPort;

  Mutex commandMutex_;     // the command socket and every exchange
  Mutex dataSocketMutex_;  // the data socket and packet reading
  Mutex dataMutex_;        // the published revolution and the scanning flag at stop
  std::unique_ptr<CActiveSocket> commandSocket_;
  std::unique_ptr<CPassiveSocket> dataSocket_;

  mutable std::mutex configGuard_;  // config_ is read by the facade while the scan thread reconnects
  lidar_config wantedCfg_;
  bool wantedCfgSet_ = false;

  // Only datagrams from this address (numeric, taken from the command connection) are decoded.
  std::mutex peerGuard_;
  std::string lidarPeer_;

  // Scan-thread state.
  std::array<uint8_t, NetworkPacketDecoder::MaxDatagramSize> packet_{};
  std::array<node_info, NetworkPacketDecoder::MaxPoints> packetNodes_{};
  size_t packetCount_ = 0;
  size_t pointIndex_ = 0;
  std::vector<node_info> ring_;
  size_t ringCount_ = 0;
  bool ringBegun_ = false;  // the ring began right after a revolution ended
  uint32_t reconnectCount_ = 0;
  std::atomic<bool> stopGraceSpent_{false};  // an interrupted stop tried its switch-off

  std::atomic<bool> intensities_{false};
};

}  // namespace quorvel
