// Turns the serial lidar's scan stream into nodes: header hunt, check code,
// ring CRC, sample decoding, loss checks and the answers a lidar embeds in the
// stream. It owns no channel: the driver feeds it the bytes it asks for, so the
// same code runs over a serial port, a TCP socket or a buffer in memory.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "QuorvelTypes.h"
#include "platform/Mutex.h"

namespace quorvel {

class ScanStreamParser {
 public:
  static constexpr size_t HeaderSize = 10;
  static constexpr size_t MaxSamples = 256;
  static constexpr int32_t FullCircle = 23040;  // 360 degrees in 1/64 degree

  // Parsing-callback values.
  enum ParsingState : int {
    HeaderBroken = 2,
    FirstAngleBroken = 4,
    LastAngleBroken = 5,
    CheckMismatch = 6,
    DeviceBlocked = 7,
    LaserDark = 8,
    ChannelFailed = 9,
    NoData = 10,
    PacketLost = 11,
    RingStartLost = 12,
  };

  // How the parser reaches its driver; any of them may be empty.
  struct Hooks {
    std::function<void(int)> parsing;
    std::function<int32_t()> status;
    std::function<void(int32_t)> setStatus;
  };

  ScanStreamParser();

  void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  // 2 (no intensities), 3 (triangulation) or 4 (TOF) bytes per sample; other
  // values fall back to 2. Restarts the header hunt.
  void setSampleSize(int bytes);
  int sampleSize() const { return sampleSize_; }
  void setOneWay(bool oneWay) { oneWay_ = oneWay; }
  void setLidarType(int32_t type) { lidarType_ = type; }
  void setDataVersion(int32_t version) { dataVersion_ = version; }
  void setNoSecondLevel(bool off) { noSecondLevel_ = off; }
  void setDeviceModel(int32_t model) { deviceModel_ = model; }
  void setDebug(bool on) { debug_ = on; }

  // Bytes still missing from the header or the sample area of the packet being
  // assembled; 0 while a decoded packet still hands out nodes.
  size_t bytesMissing() const;
  // Takes bytes up to the end of the next packet and returns how many it took;
  // it takes all of them when n <= bytesMissing().
  size_t feed(const uint8_t* data, size_t n);
  bool hasNode() const { return nodesLeft_ > 0; }
  // The next node of the decoded packet; false when none is left.
  bool nextNode(node_info& node);

  // Starts the header hunt anew and drops a half-assembled or undelivered packet.
  void restartStream();
  void setStreamRunning(bool running) { streamRunning_ = running; }
  bool streamRunning() const { return streamRunning_; }
  // Loss checks begin 5 s after startNs (nanosecondsNow clock).
  void resetLossCheck(uint64_t startNs);
  // Rate-limited callbacks wait 100 ms from now; safe from any thread.
  void resetRateLimit();

  // At each ring start: too few returns in the revolution mean the laser is dark.
  // The partial revolution before the first ring start of a stream is not judged.
  void laserCheck();
  int nonZeroDistances() const { return nonZeroDistances_; }
  void clearNonZeroDistances() { nonZeroDistances_ = 0; }

  // The in-stream answer assembler; true when the byte belonged to an answer.
  bool feedAnswer(uint8_t byte);
  bool capturedDeviceInfo(device_info& info) const;
  bool capturedHealth(device_health& health) const;
  void clearCaptured();

  // Sends a parsing-callback value at most every 100 ms. These two are for the
  // channel's own states (no data, channel failed) and report at any time.
  void reportLimited(int value);
  void report(int value);
  // A ring start has been seen since the stream (re)started: from here on the
  // parser reports what it finds in the stream.
  bool ringStartSeen() const { return ringSeen_; }

  // Delay between the measurement of a ring-start node and its hand-over, from
  // the bytes still waiting behind it in the channel.
  static uint64_t ringStartDelay(size_t waiting, uint32_t pointTime, uint32_t byteTime);

 private:
  enum class Stage { HuntSync, AfterSync, Ct, Lsn, Fsa0, Fsa1, Lsa0, Lsa1, Cs0, Cs1, Samples };

  void hunt(uint8_t byte);
  void afterSync(uint8_t byte);
  void takeCt(uint8_t byte);
  void computeStep();
  void finishPacket();
  void resetCrc();
  void decodeSample(size_t k, node_info& node);
  void lossChecks();
  // Reports about the stream's content; silent until the first ring start, since
  // a stream joined mid-way begins with a partial revolution.
  void reportStream(int value);
  void reportStreamLimited(int value);
  void dump(const char* format, uint8_t byte);
  void flushDump(bool checkFailed);
  int32_t status() const { return hooks_.status ? hooks_.status() : 0; }
  void setStatus(int32_t code) {
    if (hooks_.setStatus) hooks_.setStatus(code);
  }

  Hooks hooks_;
  int sampleSize_ = 2;
  bool oneWay_ = false;
  int32_t lidarType_ = 0;
  int32_t dataVersion_ = 0;
  bool noSecondLevel_ = false;
  int32_t deviceModel_ = -1;
  bool debug_ = false;

  // Packet being assembled; sized for 256 samples of the widest sample.
  Stage stage_ = Stage::HuntSync;
  std::array<uint8_t, MaxSamples * 4> samples_{};
  size_t sampleBytes_ = 0;  // held of the sample area
  bool secondSyncTaken_ = false;
  uint8_t ct_ = 0;
  uint8_t lsn_ = 0;
  uint16_t fsaRaw_ = 0;
  uint16_t lsaRaw_ = 0;
  uint16_t cs_ = 0;
  int32_t fsa_ = 0;
  int32_t lsa_ = 0;
  // 1/64 degree per sample, as a fraction: an integer step would let the angles
  // drift by up to a third of a degree along a packet and jump back at the next.
  double step_ = 0;
  double prevStep_ = 0;  // of the last packet that passed its check
  bool stepComputed_ = false;

  // Decoded packet handing out nodes.
  size_t nodesLeft_ = 0;
  size_t sampleIndex_ = 0;
  bool checkPassed_ = false;
  bool ringStart_ = false;
  bool crcMismatch_ = false;
  bool packetFlagged_ = false;  // stream error was set when the packet ended
  uint8_t packetExtraByte_ = 0xFF;

  // Stream state across packets.
  bool streamError_ = false;
  size_t strayCount_ = 0;
  uint8_t lastStray_ = 0;
  int blockStage_ = 0;  // A5, 5A, then 05 among stray bytes: the lidar reports itself blocked
  uint8_t pendingExtraByte_ = 0xFF;
  uint8_t crc_ = 0;
  uint8_t receivedCrc_ = 0xFF;
  bool crcArmed_ = false;  // the running CRC covers a whole revolution
  std::array<uint8_t, 256> crcTable_{};
  uint32_t packetsSinceRingStart_ = 0;
  uint32_t nodesSinceRingStart_ = 0;  // handed out since the last ring-start node
  uint8_t ringFrequencyDeciHz_ = 0;   // of the last ring-start packet
  bool ringSeen_ = false;             // a ring-start node since the stream (re)started
  bool revolutionWhole_ = false;      // the revolution that just ended began with a ring start
  uint8_t debugCounter_ = 0;
  int nonZeroDistances_ = 0;
  bool havePrevLsa_ = false;
  int32_t prevLsa_ = 0;
  int32_t ringStartFsa_ = 0;
  bool ringPassed_ = false;
  int ringWraps_ = 0;
  uint64_t lossCheckStart_ = 0;
  bool streamRunning_ = false;
  std::atomic<int64_t> lastReport_{0};

  // In-stream answer assembler.
  std::array<uint8_t, 7> answerHeader_{};
  size_t answerHeaderPos_ = 0;
  uint8_t answerLast_ = 0;
  uint8_t answerType_ = 0;
  size_t answerBodyPos_ = 0;
  size_t answerBodySize_ = 0;
  std::array<uint8_t, sizeof(device_info)> answerBody_{};
  mutable Mutex capturedMutex_;  // the facade reads the copies while the scan thread fills them
  device_info capturedInfo_{};
  device_health capturedHealth_{};
  bool infoCaptured_ = false;
  bool healthCaptured_ = false;

  std::string dumpLine_;
};

}  // namespace quorvel
