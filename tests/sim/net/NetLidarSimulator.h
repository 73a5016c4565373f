// A simulated network lidar for tests and for trying the program without
// hardware. On one loopback address it serves the TCP configuration channel
// (lines "key=value\n"; a query carries the value "(null)" and is answered with
// "key=<value>\n", a set is stored and echoed the same way) and sends UDP scan
// datagrams from that address to dataRecvIp:dataRecvPort of its configuration.
//
// Scripting: keys can be removed (then a query gets no answer), answers delayed,
// replaced by any raw text (malformed lines), and datagrams of any content sent
// on demand. While streaming is on and both laser_en and motor_en are "1", it
// sends its revolution over and over. Every line it receives is logged.
//
// Each simulator takes its own loopback address, so tests running in parallel
// can all use the fixed configuration port. stop() behaves like a lidar losing
// power: connections drop, nothing is sent, and laser and motor come back off.
//
// Thread-safety: every public member may be called from any thread. One
// internal thread serves TCP and another streams datagrams.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class NetLidarSimulator {
 public:
  static constexpr uint16_t DefaultCommandPort = 9000;

  // Only loopback addresses (127.0.0.0/8) are accepted; start() fails otherwise.
  explicit NetLidarSimulator(std::string address, uint16_t commandPort = DefaultCommandPort);
  ~NetLidarSimulator();
  NetLidarSimulator(const NetLidarSimulator&) = delete;
  NetLidarSimulator& operator=(const NetLidarSimulator&) = delete;

  // Listens on address:commandPort and starts the threads; false when the address
  // is not loopback or cannot be bound.
  bool start();
  // Drops every connection, joins the threads; laser_en and motor_en become "0".
  void stop();
  bool running() const { return running_; }
  const std::string& address() const { return address_; }
  uint16_t commandPort() const { return commandPort_; }

  // The configuration the lidar holds, as wire texts.
  void setValue(const std::string& key, const std::string& value);
  std::string value(const std::string& key) const;
  // A query of a removed key gets no answer at all.
  void removeKey(const std::string& key);
  // Every key removed: the lidar takes connections and answers nothing.
  void removeAllKeys();
  // Waits this long before answering the key.
  void setAnswerDelay(const std::string& key, int milliseconds);
  // Sends `text` verbatim (no newline added) instead of the answer to the key.
  void setRawAnswer(const std::string& key, const std::string& text);
  void clearScript();

  // Every line received, without its newline, in order; lines from all connections.
  std::vector<std::string> receivedLines() const;
  void clearReceivedLines();
  // Waits (bounded) until at least `count` lines have been received.
  bool waitForLineCount(size_t count, int timeoutMs) const;
  int connectionCount() const { return connections_; }

  // Sends one datagram from the simulator's address to dataRecvIp:dataRecvPort.
  bool sendDatagram(const std::vector<uint8_t>& datagram);
  // Sends one datagram to the same destination from another loopback address, as
  // a stranger on the network would.
  bool sendDatagramFrom(const std::string& fromAddress, const std::vector<uint8_t>& datagram);
  // What streaming sends, one revolution of datagrams; by default 4 datagrams of
  // 90 points. Stamps are rewritten as the simulator's running packet counter.
  void setRevolution(std::vector<std::vector<uint8_t>> datagrams);
  void setStreaming(bool on);
  // Pause between two streamed datagrams. Datagrams keep to a schedule, so a revolution
  // of n datagrams takes n intervals however long each send takes.
  void setStreamInterval(int milliseconds);
  void setStreamIntervalMicroseconds(int microseconds);
  uint64_t datagramsSent() const { return datagramsSent_; }

 private:
  struct Client {
    int fd = -1;
    std::string pending;
  };

  void serveLoop();
  void streamLoop();
  void handleLine(int fd, const std::string& line);
  bool sendTo(const std::vector<uint8_t>& datagram);
  bool dataTarget(void* target) const;
  bool scanning() const;

  const std::string address_;
  const uint16_t commandPort_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, std::string> values_;
  std::map<std::string, int> delays_;
  std::map<std::string, std::string> rawAnswers_;
  std::vector<std::string> lines_;
  std::vector<std::vector<uint8_t>> revolution_;
  int streamIntervalUs_ = 2000;
  bool streaming_ = false;

  std::atomic<bool> running_{false};
  std::atomic<int> connections_{0};
  std::atomic<uint64_t> datagramsSent_{0};
  int listenFd_ = -1;
  int udpFd_ = -1;
  std::mutex udpMutex_;
  int wakePipe_[2] = {-1, -1};
  std::thread serveThread_;
  std::thread streamThread_;
};

// A started simulator on a loopback address of its own, 127.0.x.(firstHost + k) with x
// drawn from the process id, so that test programs running at once, all on the fixed
// configuration port, each find a free one; sending to `dataPort` unless it is 0.
// Empty when none of the addresses it tries could be taken.
std::unique_ptr<NetLidarSimulator> startOnOwnLoopbackAddress(int firstHost, uint16_t dataPort = 0);

}  // namespace sim
