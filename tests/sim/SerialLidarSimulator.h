// A simulated serial-protocol lidar for tests and for trying the program
// without hardware. It serves one channel, a pseudo-terminal or a loopback TCP
// port, answers command frames with the lidar's answers, streams paced scan
// packets after a start command, records what it receives and what it sends,
// and injects the faults a real lidar or cable produces.
//
// Channel behaviour:
//  - Pseudo-terminal: startPty() returns a stable path, a symbolic link in a
//    private temporary directory that points at the current slave device.
//    The master is raw; the simulator also holds one slave descriptor open
//    itself, so the driver may close and reopen the port without the
//    simulator seeing a hang-up. hangUp() closes the pair (the driver's reads
//    fail at once) and removes the link (opening fails meanwhile); coming back
//    makes a fresh pair and repoints the same link, so a driver that reopens
//    the path it was given reaches the lidar again.
//  - TCP: startTcp() listens on 127.0.0.1, port 0, and returns the port. One
//    client at a time; a new client replaces the old one. hangUp() closes the
//    client and the listener; coming back listens on the same port again.
//
// Timing: every byte goes out at no more than baud / 10 bytes per second.
// A scan packet is due when its last sample has been measured (sample clock at
// the configured sample rate), so the sample rate a receiver measures is the
// configured one as long as the baud rate can carry the stream. When a queued
// answer and the stream compete, the answer goes out between two packets.
//
// Lidar behaviour (two-way lidar):
//  - 0x60/0x61 answer A5 5A 05 00 00 40 81 and (re)start the stream at a ring
//    start; 0x00 and 0x65 stop it after the packet in flight.
//  - Queries answer at once (or after setAnswerDelay), between packets while
//    streaming: the lidar keeps streaming through queries.
//  - Frequency steps move by 1 Hz / 0.1 Hz within the configured limits and
//    apply from the next revolution. 0xD0 steps the rate code 0-3 cyclically.
//  - Four 0xF0 in a row enter debug mode; 0xFA enters text mode (the stream
//    stops); in text mode "E <n>\r\n" sets the pending zero offset and
//    "G\r\n" leaves; two 0xD6 in a row store the pending offset (0x93 reports
//    the stored one) unless flash saves fail; 0x40 stops everything, leaves
//    both modes and drops the pending offset.
//  - A hang-up is a power loss: the lidar comes back idle.
// A one-way lidar ignores every command and streams whenever it is up.
// A pseudo-terminal has no modem lines: setting DTR on it fails with ENOTTY.
//
// Thread-safety: every public member may be called from any thread while the
// simulator runs; one internal thread does all channel I/O. Hooks (sample
// function) run on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/ScanPacketEncoder.h"

namespace sim {

// The sample a lidar measures at position `index` (0 = the ring-start sample)
// of revolution `revolution`, at `angleDegrees`.
using SampleFunction = std::function<Sample(uint64_t revolution, size_t index, double angleDegrees)>;

// Default pattern: non-zero distances that differ from sample to sample and
// from revolution to revolution, so a receiver's revolution can be matched to
// its record; intensities vary too.
Sample defaultSample(uint64_t revolution, size_t index, double angleDegrees);

// The texts the lidar answers in its text exchanges. Each is at least as long
// as the reply length the program waits for (13 for debug mode, 20 otherwise).
struct TextReplies {
  std::string debugMode = "Debug Mode ON\r\n";            // after four 0xF0 in a row
  std::string textModeOn = "Enter Text Mode OK\r\n";      // 0xFA
  std::string textModeOff = "Leave Text Mode OK\r\n";     // "G\r\n" in text mode
  std::string zeroOffsetSet = "Zero Offset Set: %d\r\n";  // "E <n>\r\n" in text mode; %d = n
  std::string unknownLine = "Unknown Text Command\r\n";   // any other line in text mode
  std::string flashSaved = "Save Configuration OK\r\n";   // after two 0xD6 in a row
  std::string flashFailed = "Flash Write Failed!\r\n";    // same, when the save fails
  std::string reset = "Lidar Reset, Booting...\r\n";      // 0x40
  std::string textCommand = "Command 0x%02X Done!\r\n";   // 0xC8-0xCB, 0xDA; %02X = code
};

struct SimulatorConfig {
  // Identity and state reported by the queries.
  DeviceIdentity identity;
  uint8_t healthStatus = 0;  // 0 good, 2 error
  uint16_t healthErrorCode = 0;
  int32_t zeroOffset = 0;      // device units (quarter or hundredth degrees by model)
  uint8_t sampleRateCode = 0;  // 0-3; 0xD0 steps it 0 -> 1 -> 2 -> 3 -> 0

  // Stream.
  uint32_t baudRate = 230400;
  uint32_t scanFrequencyCentiHz = 1000;  // 10 Hz; what 0x0D answers and what is streamed
  uint32_t minFrequencyCentiHz = 100;    // the frequency steps stop at these limits
  uint32_t maxFrequencyCentiHz = 5000;
  uint32_t sampleRateHz = 5000;
  // Streamed sample rate per sample-rate code; 0 keeps sampleRateHz. Lets a
  // test see a rate change after 0xD0.
  uint32_t sampleRateByCode[4] = {0, 0, 0, 0};
  int sampleSize = 2;            // 2 (no intensities), 3 (triangulation), 4 (TOF)
  int dataVersion = 0;           // 1 adds the ring-CRC byte after every packet; 2 and 3 stream as 0
  size_t samplesPerPacket = 40;  // data packets; the ring-start packet carries one sample
  // When not empty, revolution i holds revolutionSizes[i % size] samples (at least 2)
  // instead of sampleRate / frequency, still paced at the sample rate: a lidar
  // whose revolutions differ by a few points.
  std::vector<size_t> revolutionSizes;
  uint32_t startAngleQ6 = 0;  // angle of the ring-start sample, 1/64 degree
  // Added to the frequency in the ring-start CT (0.1 Hz). Time-of-flight
  // lidars of this family report 3 Hz less there: use -30 to mimic them.
  int ctFrequencyOffsetDeciHz = 0;
  // Debug values (7 bits) carried in the CT of data packets 1, 2, 3, ... of a
  // revolution; later packets carry 0. The default makes a plausible block for
  // both debug layouts.
  std::vector<uint8_t> debugValues{0x21, 0x0A, 0x12, 0x35, 0x1C, 0x23, 0x09, 0x01, 0x40, 0x00, 0x11, 0x3C};
  SampleFunction sampleFunction;  // empty: defaultSample

  // One-way lidar: answers no commands, streams from the moment the channel
  // is up and announces its device information (an answer of type 4) before
  // its first packet and then every identityEveryRevolutions revolutions
  // (0: only before the first).
  bool oneWay = false;
  uint32_t identityEveryRevolutions = 0;

  // Behaviour.
  bool flashSaveFails = false;
  bool generateScan = true;  // false: a start is answered but nothing is streamed (use injectBytes)
  TextReplies texts;

  // How many revolution records are kept (oldest dropped first).
  size_t keptRevolutions = 200;

  // Pseudo-terminal: where the stable link goes; empty makes one in a private
  // temporary directory (removed again by stop()).
  std::string ptyLinkPath;
};

// Faults in the scan stream. Counters run over all packets streamed since the
// simulator was constructed (1-based); "every n" = packets whose number is a
// multiple of n; 0 = off.
struct StreamFaults {
  uint32_t badCheckCodeEvery = 0;         // check code XORed with 0x0101
  uint32_t truncateEvery = 0;             // header and half the samples only
  uint32_t dropPacketEvery = 0;           // data packet not sent at all (never a ring start)
  uint32_t insertBytesEvery = 0;          // insertedBytes before the packet
  Bytes insertedBytes{0xA5, 0x5A, 0x05};  // default: a stray answer start and a 0x05 (device blocked)
  bool skipRingStart = false;             // ring-start packets are left out
  bool badRingCrc = false;                // data version 1: the byte before each ring start is wrong
  // Runs of missing ring starts: of every skipRingStartsEvery revolutions (counted
  // from 1 since construction), the first skipRingStartsRun lose their ring-start
  // packet; with every 10 and run 2, revolutions 10, 11, 20, 21, ... 0 = off.
  uint32_t skipRingStartsEvery = 0;
  uint32_t skipRingStartsRun = 1;
};

// One streamed packet as planned.
struct PacketRecord {
  uint64_t number = 0;  // the stream-wide packet number (1-based)
  bool ringStart = false;
  uint8_t ct = 0;
  uint8_t lsn = 0;
  uint16_t fsa = 0;  // raw words as sent
  uint16_t lsa = 0;
  uint16_t checkCode = 0;  // as sent (wrong when badCheckCode)
  size_t firstSample = 0;  // index of its first sample in the revolution
  bool badCheckCode = false;
  bool truncated = false;
  bool dropped = false;
  Bytes bytesBefore;   // injected before it
  int extraByte = -1;  // data version 1: the CRC byte sent after it, else -1
};

// One sample as streamed, with what a decoder must read back.
struct SampleRecord {
  // The decoder's angle in 1/64 degree, interpolated between the packet's
  // first and last angle, before any triangulation correction. A node's angle
  // field is trunc(angleQ6) x 2 + 1; allow one unit for single precision.
  double angleQ6 = 0;
  uint16_t distance = 0;
  uint16_t intensity = 0;
  size_t packet = 0;  // index into RevolutionRecord::packets
};

// One revolution: the ring-start packet and the data packets that follow.
struct RevolutionRecord {
  uint64_t index = 0;  // 0-based count of revolutions streamed
  uint32_t frequencyCentiHz = 0;
  uint32_t sampleRateHz = 0;
  uint8_t ringCt = 0;
  std::vector<SampleRecord> samples;
  std::vector<PacketRecord> packets;
  uint8_t ringCrc = 0;    // data version 1: CRC of this revolution's CT bytes
  bool complete = false;  // every byte of it reached the channel
};

// A command frame as received.
struct ReceivedFrame {
  uint8_t code = 0;
  Bytes payload;
  bool checksumOk = true;
};

class SerialLidarSimulator {
 public:
  explicit SerialLidarSimulator(SimulatorConfig config = SimulatorConfig());
  ~SerialLidarSimulator();
  SerialLidarSimulator(const SerialLidarSimulator&) = delete;
  SerialLidarSimulator& operator=(const SerialLidarSimulator&) = delete;

  // Starts serving. One channel per simulator; a second start fails.
  std::string startPty();  // the stable path, empty on failure
  uint16_t startTcp();     // the port on 127.0.0.1, 0 on failure
  void stop();             // idempotent; joins the I/O thread, closes everything
  bool isRunning() const;
  std::string path() const;        // the stable pty path (empty for TCP)
  std::string devicePath() const;  // the current /dev/pts/N
  uint16_t port() const;

  // ---- The lidar's state ----
  bool isStreaming() const;
  bool inTextMode() const;
  bool inDebugMode() const;
  uint32_t scanFrequencyCentiHz() const;
  void setScanFrequencyCentiHz(uint32_t centiHz);
  uint32_t sampleRateHz() const;  // the streamed rate
  void setSampleRateHz(uint32_t hz);
  uint8_t sampleRateCode() const;
  int32_t zeroOffset() const;         // the stored (flash) value that 0x93 answers
  int32_t pendingZeroOffset() const;  // set by "E <n>", stored by a flash save
  void setZeroOffset(int32_t value);
  void setHealth(uint8_t status, uint16_t errorCode);
  void setIdentity(const DeviceIdentity& identity);
  void setFlashSaveFails(bool fails);
  void setGenerateScan(bool on);
  int resetCount() const;
  int startCount() const;  // start commands answered

  // ---- Traffic ----
  Bytes receivedBytes() const;  // every byte received, in order
  void clearReceived();         // also clears receivedFrames() and receivedTextLines()
  std::vector<ReceivedFrame> receivedFrames() const;
  std::vector<std::string> receivedTextLines() const;  // lines without "\r\n"
  uint64_t sentByteCount() const;
  Bytes sentAnswers() const;  // every byte sent that was not scan stream (answers, texts)
  void clearSentAnswers();

  std::vector<RevolutionRecord> revolutions() const;  // oldest first, complete or not
  uint64_t completedRevolutions() const;              // count since construction
  void clearRevolutions();

  // Bounded waits for tests; false when the time ran out.
  bool waitForReceived(const Bytes& pattern, int timeoutMs) const;  // pattern anywhere in receivedBytes()
  bool waitForReceivedCount(size_t count, int timeoutMs) const;     // receivedBytes().size() >= count
  bool waitForFrame(uint8_t code, int timeoutMs) const;
  bool waitForCompletedRevolutions(uint64_t count, int timeoutMs) const;  // total since construction
  bool waitForStreaming(bool streaming, int timeoutMs) const;
  bool waitForSentAnswerBytes(size_t count, int timeoutMs) const;

  // ---- Faults ----
  void setSilent(bool silent);  // nothing is answered or streamed; bytes are still recorded
  void hangUp(int downMs);      // down for downMs, then back; -1: until comeBack()
  void comeBack();
  bool isUp() const;
  int hangUpCount() const;
  void setAnswerDelay(int ms);                       // every answer goes out this late
  void setGarbageBeforeAnswers(const Bytes& bytes);  // sent in front of every answer
  void setEndlessGarbage(bool on);  // only garbage (never 0xA5 or 0xAA) instead of answers and stream
  void setStreamFaults(const StreamFaults& faults);
  void setIgnoredCommands(const std::set<uint8_t>& codes);  // received but never answered
  void setRawAnswer(uint8_t code, const Bytes& bytes);      // sent instead of the answer to code
  void clearRawAnswers();
  void injectBytes(const Bytes& bytes);  // sent as soon as possible, between two packets
  void announceIdentity();               // a device-information answer between two packets

 private:
  struct State;
  void run();
  bool startCommon();
  template <typename F>
  auto read(F f) const;  // f(state) under the lock
  template <typename F>
  void change(F f);  // f(state) under the lock, then wakes the I/O thread

  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace sim
