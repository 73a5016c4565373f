// The serial-protocol driver's commands and queries: the connection, command frames
// and their answers, the text exchanges, and starting and stopping a scan. The scan
// thread and the reconnection are in QuorvelDriverScan.cpp.
#include "QuorvelDriver.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "serial/Serial.h"
#include "socket/SimpleSocket.h"

namespace quorvel {

namespace {
// A command starts with A5. An answer header is A5 5A, then a 32-bit little-endian size-and-mode
// field, then a type byte: seven bytes in all.
constexpr uint8_t CommandSync = 0xA5;
constexpr uint8_t AnswerSync1 = 0x5A;
// These are the types compared with header.type: data for device info, zero offset, frequencies
// and sample rates; health; and the reply to a scan start.
constexpr uint8_t AnswerTypeData = 0x04;
constexpr uint8_t AnswerTypeHealth = 0x06;
constexpr uint8_t AnswerTypeStart = 0x81;
constexpr size_t AnswerHeaderSize = 7;
}  // namespace

// Sizes both revolution buffers at RevolutionSize and gives the stream parser hooks into this
// driver: progress goes to parsingCallback_ only when one is set, and status is read and written
// through getStatus and setStatus.
QuorvelDriver::QuorvelDriver(bool tcpChannel)
    : channelKind_(tcpChannel ? TcpChannel : SerialChannel), revolution_(RevolutionSize) {
  published_.resize(RevolutionSize);
  ScanStreamParser::Hooks hooks;
  hooks.parsing = [this](int value) {
    if (parsingCallback_) parsingCallback_(value);
  };
  hooks.status = [this] { return getStatus(); };
  hooks.setStatus = [this](int32_t code) { setStatus(code); };
  parser_.setHooks(std::move(hooks));
}

// Clears autoReconnect_ and scanning_ and then wakes sleepers and the revolution event, so a
// pausing scan thread or a waiting grab returns before the join. The channel is closed only after
// the join.
QuorvelDriver::~QuorvelDriver() {
  autoReconnect_ = false;
  scanning_ = false;
  wakeSleepers();
  revolutionEvent_.set();
  scanThread_.join();
  ScopedLocker lock(connectionMutex_);
  if (channel_ && channel_->isOpen()) channel_->close();
  channel_.reset();
  connected_ = false;
}

// Without a payload the frame is just A5 and the code. With a payload the code gets bit 7 set, a
// length byte follows, the payload is cut to 255 bytes, and a final byte XORs every byte before
// it. Example: code 0x10 with payload {0x01} gives A5 90 01 01 and checksum 0x35.
std::vector<uint8_t> QuorvelDriver::commandFrame(uint8_t code, const uint8_t* payload, size_t length) {
  std::vector<uint8_t> frame{CommandSync};
  if (payload == nullptr || length == 0) {
    frame.push_back(code);
    return frame;
  }
  length = std::min<size_t>(length, 255);
  frame.push_back(static_cast<uint8_t>(code | 0x80));
  frame.push_back(static_cast<uint8_t>(length));
  frame.insert(frame.end(), payload, payload + length);
  uint8_t checksum = 0;
  for (uint8_t b : frame) checksum ^= b;
  frame.push_back(checksum);
  return frame;
}

// Stores the port and the baud rate (or TCP port) and creates the channel when there is none. A
// channel that is still open is reused as it is, so a new port takes effect only after a close.
int32_t QuorvelDriver::connect(const char* port, uint32_t baudrateOrPort) {
  ScopedLocker connection(connectionMutex_);
  baudrate_ = baudrateOrPort;
  port_ = port ? port : "";
  if (channel_ && !channel_->isOpen()) channel_.reset();  // a closed channel takes the new port
  if (!channel_) {
    if (channelKind_ == TcpChannel) {
      channel_ = std::make_unique<CActiveSocket>(CSimpleSocket::SocketTypeTcp);
    } else {
      serial::Timeout timeout;
      timeout.interByteTimeout = 0xFFFFFFFF;
      timeout.readTimeoutConstant = 2000;
      timeout.writeTimeoutConstant = 2000;
      channel_ = std::make_unique<serial::Serial>(port_, baudrate_, timeout);
    }
    // An interrupt ends the channel's waits too, a socket's connect among them.
    channel_->setAbandonTime(&abandonAt_);
    channel_->bind(port_.c_str(), baudrate_);
  }
  bool opened = false;
  {
    ScopedLocker lock(channelMutex_);
    opened = channel_->open();
    if (opened) connected_ = true;
  }
  // Only a serial channel has a system error to report; a failed TCP open just returns failure.
  if (!opened) {
    if (channelKind_ == SerialChannel) {
      setStatus(serial::getSystemError(static_cast<serial::Serial*>(channel_.get())->lastError()));
    }
    return ResultFailure;
  }
  // Once open, stop and motor-stop are sent, then a 100 ms rest, then DTR is set false.
  sendStop();
  rest(100);
  if (connected_) {
    ScopedLocker lock(channelMutex_);
    channel_->setDTR(false);
  }
  return ResultOk;
}

const char* QuorvelDriver::errorText() {
  ScopedLocker connection(connectionMutex_);
  // Empty text when no channel exists.
  return channel_ ? channel_->errorText() : "";
}

void QuorvelDriver::disconnect() {
  autoReconnect_ = false;
  // A scan thread that is reconnecting counts as not connected but still runs.
  if (connected_ || scanThread_.running()) {
    stop();
    sleepMilliseconds(10);
  }
  // Takes the connection lock before the channel lock, the same order connect uses.
  ScopedLocker connection(connectionMutex_);
  ScopedLocker lock(channelMutex_);
  if (channel_ && channel_->isOpen()) channel_->close();
  connected_ = false;
}

// Returns 0 with intensities off; otherwise it returns the sample size that configureParser will
// set: 4 for a TOF lidar, 3 for others.
int32_t QuorvelDriver::setIntensities(const bool& intensities) {
  intensities_ = intensities;
  if (!intensities) return 0;
  return lidarType == LidarTypeTOF ? 4 : 3;
}

// On the scan thread itself it returns at once, since a thread cannot join itself. Otherwise it
// clears scanning_, sets the event so a waiting grab returns, wakes any pause, and joins.
void QuorvelDriver::stopScanThread() {
  if (scanThread_.isCurrentThread()) return;
  if (scanning_) {
    scanning_ = false;
    revolutionEvent_.set();
  }
  wakeSleepers();
  scanThread_.join();
}

// Loops until every byte is written. A write of zero bytes ends in failure, possibly with part of
// the frame already sent.
int32_t QuorvelDriver::sendData(const uint8_t* data, size_t n) {
  if (!channel_) return ResultFailure;
  size_t sent = 0;
  while (sent < n) {
    const size_t written = channel_->write(data + sent, n - sent);
    if (written == 0) return ResultFailure;
    sent += written;
  }
  return ResultOk;
}

int32_t QuorvelDriver::sendCommand(uint8_t code, const uint8_t* payload, size_t length) {
  if (!connected_) return ResultFailure;
  const std::vector<uint8_t> frame = commandFrame(code, payload, length);
  // A command that did not leave completely did not happen.
  return sendData(frame.data(), frame.size());
}

// A read of zero bytes fails the whole request, even though earlier bytes are already in buffer.
int32_t QuorvelDriver::getData(uint8_t* buffer, size_t n) {
  if (!connected_ || !channel_) return ResultFailure;
  size_t got = 0;
  while (got < n) {
    const size_t read = channel_->read(buffer + got, n - got);
    if (read == 0) return ResultFailure;
    got += read;
  }
  return ResultOk;
}

// Discards only what is available at the moment of the call, in 512-byte pieces. It then sleeps 20
// ms even when there is no channel.
void QuorvelDriver::flushInput() {
  if (channel_) {
    size_t left = channel_->available();
    uint8_t discard[512];
    while (left > 0) {
      const size_t got = channel_->read(discard, std::min(left, sizeof(discard)));
      if (got == 0) break;
      left -= std::min(got, left);
    }
  }
  sleepMilliseconds(20);
}

// Assembles a seven-byte header that starts A5 5A within timeout ms. Each read takes at most the
// bytes still missing, so bytes after the header stay in the channel for the body.
int32_t QuorvelDriver::waitResponseHeader(AnswerHeader& header, uint32_t timeout) {
  const int64_t start = millisecondsNow();
  uint8_t bytes[AnswerHeaderSize];
  size_t pos = 0;
  bool sawBytes = false;
  while (millisecondsSince(start) <= static_cast<int64_t>(timeout)) {
    if (!connected_ || !channel_) return ResultFailure;
    const size_t missing = AnswerHeaderSize - pos;
    const uint32_t remaining =
        static_cast<uint32_t>(std::max<int64_t>(0, timeout - millisecondsSince(start)));
    size_t available = 0;
    const int32_t waited = channel_->waitForData(missing, remaining, &available);
    // Every failed wait is reported to lidarSilent before its result is looked at.
    if (waited != ResultOk) lidarSilent();
    // Running out of time while bytes kept coming is a lidar talking nonsense, not silence.
    if (waited == ResultTimeout && sawBytes) return ResultFailure;
    if (waited != ResultOk) return waited;
    sawBytes = true;
    if (available == 0 && !channel_->isOpen()) return ResultFailure;
    // When the channel reports no count, all missing bytes are read in one blocking getData.
    const size_t n = available == 0 ? missing : std::min(available, missing);
    uint8_t chunk[AnswerHeaderSize];
    if (getData(chunk, n) != ResultOk) return ResultFailure;
    // Scan bytes may precede the answer; only A5 5A starts it.
    for (size_t i = 0; i < n; ++i) {
      const uint8_t b = chunk[i];
      if (pos == 0) {
        if (b == CommandSync) bytes[pos++] = b;
      } else if (pos == 1) {
        if (b == AnswerSync1) {
          bytes[pos++] = b;
        } else {
          // A repeated A5 may itself start the header: A5 A5 5A leaves pos at 1 after the second
          // A5 and completes the sync on 5A.
          pos = b == CommandSync ? 1 : 0;
        }
      } else {
        bytes[pos++] = b;
        if (pos == AnswerHeaderSize) {
          header.sync0 = bytes[0];
          header.sync1 = bytes[1];
          // Little-endian: bytes 02 00 00 40 give 0x40000002.
          header.sizeAndMode = static_cast<uint32_t>(bytes[2]) | (bytes[3] << 8) | (bytes[4] << 16) |
                               (static_cast<uint32_t>(bytes[5]) << 24);
          header.type = bytes[6];
          // stopMotor reads this flag to decide whether an interrupted stop still waits for the
          // motor.
          lidarAnswering_ = true;
          return ResultOk;
        }
      }
    }
  }
  return ResultFailure;
}

// Runs one request and answer: it may stop the scan thread, flushes input, sends the code, then
// checks the header's type and announced size. Exactly demands that the announced size equals
// size, while AtLeast only demands it is not smaller. Only size bytes are read, so any extra bytes
// stay in the channel.
int32_t QuorvelDriver::binaryQuery(uint8_t code, uint8_t type, SizeRule rule, uint32_t size, void* body,
                                   uint32_t timeout, bool stopThread) {
  if (!connected_) return ResultFailure;
  if (stopThread) stopScanThread();
  if (connected_) flushInput();
  ScopedLocker lock(channelMutex_);
  int32_t result = sendCommand(code);
  if (result != ResultOk) return result;
  AnswerHeader header{};
  result = waitResponseHeader(header, timeout);
  if (result != ResultOk) return result;
  const uint32_t answered = header.size();
  if (header.type != type) return ResultFailure;
  if (rule == SizeRule::Exactly ? answered != size : answered < size) return ResultFailure;
  size_t available = 0;
  if (channel_->waitForData(size, timeout, &available) != ResultOk) return ResultFailure;
  // Read into a scratch record so a short body never leaves a half-filled answer.
  uint8_t scratch[sizeof(device_info)];
  // The scratch record holds sizeof(device_info) bytes, so a larger body is refused before
  // anything is read.
  if (size > sizeof(scratch) || getData(scratch, size) != ResultOk) return ResultFailure;
  std::memcpy(body, scratch, size);
  return ResultOk;
}

// Fills info only on success and records the model for updatePointTime and configureParser.
int32_t QuorvelDriver::queryDeviceInfo(device_info& info, uint32_t timeout, bool stopThread) {
  device_info answer{};
  const int32_t result = binaryQuery(CmdDeviceInfo, AnswerTypeData, SizeRule::AtLeast, sizeof(device_info),
                                     &answer, timeout, stopThread);
  if (result != ResultOk) return result;
  info = answer;
  deviceModel_ = info.model;
  return ResultOk;
}

int32_t QuorvelDriver::queryZeroOffset(zero_offset& offset, uint32_t timeout, bool stopThread) {
  return binaryQuery(CmdZeroOffset, AnswerTypeData, SizeRule::AtLeast, sizeof(zero_offset), &offset, timeout,
                     stopThread);
}

int32_t QuorvelDriver::getHealth(device_health& health, uint32_t timeout) {
  // The parser's rate limit is reset even when the driver is not connected.
  parser_.resetRateLimit();
  if (!connected_) return ResultFailure;
  if (singleChannel) {
    // A one-way lidar answers nothing: report what it announced in its stream.
    if (!parser_.capturedHealth(health)) health = device_health{};
    return ResultOk;
  }
  return binaryQuery(CmdHealth, AnswerTypeHealth, SizeRule::AtLeast, sizeof(device_health), &health, timeout,
                     true);
}

int32_t QuorvelDriver::getDeviceInfo(device_info& info, uint32_t timeout) {
  if (!connected_) return ResultFailure;
  if (singleChannel) {
    // Without captured device info, a one-way lidar is taken as model 12 with versions 0, which
    // updatePointTime maps to 3000 Hz.
    if (!parser_.capturedDeviceInfo(info)) {
      info.model = 12;
      info.firmwareVersion = 0;
      info.hardwareVersion = 0;
    }
    deviceModel_ = info.model;
    return ResultOk;
  }
  return queryDeviceInfo(info, timeout, true);
}

int32_t QuorvelDriver::getZeroOffset(zero_offset& offset, uint32_t timeout) {
  return queryZeroOffset(offset, timeout, true);
}

// Frequency answers must be exactly sizeof(scan_frequency) bytes, and the scan thread is always
// stopped first.
int32_t QuorvelDriver::frequencyQuery(uint8_t code, scan_frequency& frequency, uint32_t timeout) {
  return binaryQuery(code, AnswerTypeData, SizeRule::Exactly, sizeof(scan_frequency), &frequency, timeout,
                     true);
}

int32_t QuorvelDriver::getScanFrequency(scan_frequency& frequency, uint32_t timeout) {
  return frequencyQuery(CmdScanFrequency, frequency, timeout);
}
int32_t QuorvelDriver::raiseScanFrequency(scan_frequency& frequency, uint32_t timeout) {
  return frequencyQuery(CmdFrequencyUp, frequency, timeout);
}
int32_t QuorvelDriver::lowerScanFrequency(scan_frequency& frequency, uint32_t timeout) {
  return frequencyQuery(CmdFrequencyDown, frequency, timeout);
}
int32_t QuorvelDriver::raiseScanFrequencyFine(scan_frequency& frequency, uint32_t timeout) {
  return frequencyQuery(CmdFrequencyUpFine, frequency, timeout);
}
int32_t QuorvelDriver::lowerScanFrequencyFine(scan_frequency& frequency, uint32_t timeout) {
  return frequencyQuery(CmdFrequencyDownFine, frequency, timeout);
}

int32_t QuorvelDriver::getSampleRate(sample_rate& rate, uint32_t timeout) {
  const int32_t result = binaryQuery(CmdSampleRate, AnswerTypeData, SizeRule::Exactly, sizeof(sample_rate),
                                     &rate, timeout, true);
  // The cached code lets updatePointTime skip a query of its own.
  if (result == ResultOk) sampleRateCode_ = rate.rate;
  return result;
}

int32_t QuorvelDriver::stepSampleRate(sample_rate& rate, uint32_t timeout) {
  return binaryQuery(CmdStepSampleRate, AnswerTypeData, SizeRule::Exactly, sizeof(sample_rate), &rate,
                     timeout, true);
}

// Sends the bytes repeat times, either raw or as a one-byte command frame, then waits up to
// timeout for count bytes. With failureIsOne a failed wait returns 1 instead of the wait's code.
// reply receives what was read and received its length.
int32_t QuorvelDriver::textExchange(const uint8_t* bytes, size_t length, int repeat, uint32_t sleepBefore,
                                    uint32_t sleepAfter, bool rawText, bool failureIsOne, std::string& reply,
                                    size_t& received, size_t count, uint32_t timeout) {
  if (!connected_) return ResultFailure;
  // The scan thread must be gone before anything else reads the channel.
  stopScanThread();
  if (connected_) flushInput();
  if (sleepBefore) rest(sleepBefore);
  reply.clear();
  received = 0;
  ScopedLocker lock(channelMutex_);
  for (int i = 0; i < repeat; ++i) {
    const int32_t sent = rawText ? sendData(bytes, length) : sendCommand(bytes[0]);
    // Flash saves go out twice; only the second one has to arrive.
    const bool mustArrive = !(bytes[0] == CmdSaveFlash && !rawText && i == 0);
    if (sent != ResultOk && mustArrive) return ResultFailure;
  }
  if (sleepAfter) rest(sleepAfter);
  if (!channel_) return ResultFailure;
  size_t available = 0;
  const int32_t waited = channel_->waitForData(count, timeout, &available);
  if (waited != ResultOk) return failureIsOne ? 1 : waited;
  // Reads the largest of count and the available counts. Example: count 10 with 14 bytes available
  // reads 14; a short read ends the loop and keeps what arrived.
  const size_t want = std::max({count, available, channel_->available()});
  std::vector<uint8_t> buffer(want);
  size_t got = 0;
  while (got < want) {
    const size_t n = channel_->read(buffer.data() + got, want - got);
    if (n == 0) break;
    got += n;
  }
  reply.append(reinterpret_cast<const char*>(buffer.data()), got);
  received = reply.size();
  return ResultOk;
}

// The C8 to CB commands share one pattern: one send, no pauses, and 1 on a failed wait.
int32_t QuorvelDriver::textCommandC8(std::string& reply, size_t& received, size_t count, uint32_t timeout) {
  const uint8_t code = 0xC8;
  return textExchange(&code, 1, 1, 0, 0, false, true, reply, received, count, timeout);
}
int32_t QuorvelDriver::textCommandC9(std::string& reply, size_t& received, size_t count, uint32_t timeout) {
  const uint8_t code = 0xC9;
  return textExchange(&code, 1, 1, 0, 0, false, true, reply, received, count, timeout);
}
int32_t QuorvelDriver::textCommandCA(std::string& reply, size_t& received, size_t count, uint32_t timeout) {
  const uint8_t code = 0xCA;
  return textExchange(&code, 1, 1, 0, 0, false, true, reply, received, count, timeout);
}
int32_t QuorvelDriver::textCommandCB(std::string& reply, size_t& received, size_t count, uint32_t timeout) {
  const uint8_t code = 0xCB;
  return textExchange(&code, 1, 1, 0, 0, false, true, reply, received, count, timeout);
}
int32_t QuorvelDriver::enterDebugMode(std::string& reply, size_t& received, size_t count, uint32_t timeout) {
  const uint8_t code = CmdDebugMode;
  // Sent four times, with 10 ms before and 200 ms after.
  return textExchange(&code, 1, 4, 10, 200, false, true, reply, received, count, timeout);
}
int32_t QuorvelDriver::enterTextMode(std::string& reply, size_t& received, size_t count, uint32_t timeout) {
  const uint8_t code = CmdTextMode;
  return textExchange(&code, 1, 1, 50, 20, false, false, reply, received, count, timeout);
}
int32_t QuorvelDriver::sendText(const std::string& text, std::string& reply, size_t& received, size_t count,
                                uint32_t timeout) {
  // Empty text is refused before the scan thread is touched.
  if (text.empty()) return ResultFailure;
  return textExchange(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 1, 20, 20, true, false,
                      reply, received, count, timeout);
}
int32_t QuorvelDriver::leaveTextMode(std::string& reply, size_t& received, size_t count, uint32_t timeout) {
  // Leaving text mode is the raw text G followed by CR LF.
  return sendText("G\r\n", reply, received, count, timeout);
}
int32_t QuorvelDriver::saveToFlash(std::string& reply, size_t& received, size_t count, uint32_t timeout) {
  const uint8_t code = CmdSaveFlash;
  // Two sends, of which only the second has to arrive, then a 200 ms rest before the reply is
  // awaited.
  return textExchange(&code, 1, 2, 30, 200, false, false, reply, received, count, timeout);
}
int32_t QuorvelDriver::textCommandDA(std::string& reply, size_t& received, size_t count, uint32_t timeout) {
  const uint8_t code = 0xDA;
  return textExchange(&code, 1, 1, 20, 20, false, false, reply, received, count, timeout);
}

// After the reset command it rests 1 s, waits for any byte, rests 100 ms more, then drains what is
// available in 256-byte pieces. No byte within timeout returns the wait's code.
int32_t QuorvelDriver::reset(uint32_t timeout) {
  if (!connected_) return ResultFailure;
  stopScanThread();
  flushInput();
  sleepMilliseconds(20);
  ScopedLocker lock(channelMutex_);
  if (sendCommand(CmdReset) != ResultOk) return ResultFailure;
  rest(1000);
  size_t available = 0;
  const int32_t waited = channel_->waitForData(1, timeout, &available);
  if (waited != ResultOk) return waited;
  rest(100);
  size_t left = channel_->available();
  uint8_t discard[256];
  while (left > 0) {
    const size_t got = channel_->read(discard, std::min(left, sizeof(discard)));
    if (got == 0) break;
    left -= std::min(got, left);
  }
  return ResultOk;
}

// Both commands are sent even when the first fails; ResultOk needs both to succeed.
int32_t QuorvelDriver::sendStop() {
  if (!connected_) return ResultFailure;
  ScopedLocker lock(channelMutex_);
  const int32_t first = sendCommand(CmdStop);
  sleepMilliseconds(5);
  const int32_t second = sendCommand(CmdStopMotor);
  sleepMilliseconds(5);
  return first == ResultOk && second == ResultOk ? ResultOk : ResultFailure;
}

void QuorvelDriver::startMotor() {
  if (!connected_) return;
  {
    ScopedLocker lock(channelMutex_);
    // DTR at dtrSense here and its opposite in stopMotor start and stop the motor. Clearing
    // motorStopped_ lets the next stop settle again.
    if (channel_) channel_->setDTR(dtrSense);
  }
  motorStopped_ = false;
  // A start being given up has no motor to wait for.
  rest(500);
}

void QuorvelDriver::stopMotor() {
  if (!connected_) return;
  {
    ScopedLocker lock(channelMutex_);
    if (channel_) channel_->setDTR(!dtrSense);
  }
  // The motor settles once after it was stopped; a second stop with no start in
  // between (a disconnect right after a stop) has nothing to wait for. The settle
  // is kept for a lidar that answers, also when the window closes: the whole stop
  // of a scanning lidar measured about 0.6 s, inside the second a close may take,
  // and the engineer can rely on the motor having stopped. A lidar that fell
  // silent or is being reconnected gets no settle on an interrupted stop: nothing
  // tells us its motor heard the stop, and waiting for it would only hold the close.
  if (motorStopped_.exchange(true)) return;
  if (interrupted_ && !lidarAnswering_) return;
  sleepMilliseconds(500);
}

int32_t QuorvelDriver::stop() {
  // During a reconnection, clearing these flags first lets the reconnecting thread see the stop
  // before the join.
  if (reconnecting_) {
    autoReconnect_ = false;
    scanning_ = false;
  }
  stopScanThread();
  sendStop();
  stopMotor();
  return ResultOk;
}

int32_t QuorvelDriver::startScanCommand(bool force, uint32_t timeout) {
  ScopedLocker lock(channelMutex_);
  int32_t result = sendCommand(force ? CmdForceScan : CmdStartScan);
  if (result != ResultOk) return result;
  // A one-way lidar sends no reply, so the sent command counts as started. Otherwise the reply
  // must be of the start type with size at least 5.
  if (singleChannel) return ResultOk;
  AnswerHeader header{};
  result = waitResponseHeader(header, timeout);
  if (result != ResultOk) return result;
  if (header.type != AnswerTypeStart || header.size() < 5) return ResultFailure;
  return ResultOk;
}

void QuorvelDriver::configureParser() {
  const bool withIntensities = intensities_;
  const int32_t type = lidarType;
  // Sample size is 2 without intensities, otherwise 4 for TOF and 3 for others, matching what
  // setIntensities returns.
  parser_.setSampleSize(withIntensities ? (type == LidarTypeTOF ? 4 : 3) : 2);
  parser_.setOneWay(singleChannel);
  parser_.setLidarType(type);
  parser_.setDataVersion(dataVersion);
  parser_.setNoSecondLevel(noSecondLevel);
  parser_.setDeviceModel(deviceModel_);
  parser_.setDebug(debugOn);
}

// Order: end any earlier scan and motor, set the point timing (which may query the sample rate),
// flush, send the start, configure the parser, clear the last revolution and its event, and start
// the thread. The motor starts last.
int32_t QuorvelDriver::startScan(bool force, uint32_t timeout) {
  if (!connected_ || interrupted_) return ResultFailure;
  if (scanning_) return ResultOk;
  stop();
  updatePointTime();
  if (connected_) flushInput();
  sleepMilliseconds(30);
  {
    ScopedLocker lock(channelMutex_);
    const int32_t result = startScanCommand(force, timeout);
    if (result != ResultOk) return result;
    configureParser();
    revolutionEvent_.reset();
    publishedCount_ = 0;
    // Set before the thread starts so that its loop runs; a failed start clears it again.
    scanning_ = true;
    if (scanThread_.start(&QuorvelDriver::scanThreadProcedure, this) != 0) {
      scanning_ = false;
      return ResultFailure;
    }
  }
  startMotor();
  return ResultOk;
}

// Sets sampleRateHz_ and pointTime, which is 1,000,000,000 divided by the rate and truncated: 3000
// Hz gives 333333 and 18000 Hz gives 55555.
void QuorvelDriver::updatePointTime() {
  if (channel_) byteTime_ = channel_->byteTime();
  uint32_t rate = 4000;
  uint32_t time = 250000;
  const int32_t model = deviceModel_;
  switch (model) {
    case 6:
    case 9:
    case 14:
    case 15:
      rate = 5000;
      time = 200000;
      break;
    case 10:
      rate = 10000;
      time = 100000;
      break;
    case 12:
      rate = 3000;
      time = 333333;
      break;
    case 19:
      rate = 9000;
      time = 111111;
      break;
    case 200:
      rate = 20000;
      time = 50000;
      break;
    case 5:
    case 7:
    case 8:
    case 13:
    case 20:
    case 21:
    case 100:
    case 101:
    case 102: {
      // -1 means not yet read. The code is queried once with a 2 s timeout, and a failed query
      // counts as code 0.
      if (sampleRateCode_ == -1) {
        sample_rate answer{};
        sampleRateCode_ = getSampleRate(answer, 2000) == ResultOk ? answer.rate : 0;
      }
      const int32_t code = sampleRateCode_;
      // Models 13 and 21 map codes 0 and 3 to 10000 Hz, code 1 to 16000 Hz and any other code to
      // 18000 Hz. The rest of the group uses 4000, 8000 (6000 for model 8), 20000 and 9000 Hz.
      if (model == 13 || model == 21) {
        if (code == 0 || code == 3) {
          rate = 10000;
          time = 100000;
        } else if (code == 1) {
          rate = 16000;
          time = 62500;
        } else {
          rate = 18000;
          time = 55555;
        }
      } else if (code == 0) {
        rate = 4000;
        time = 250000;
      } else if (code == 1) {
        rate = model == 8 ? 6000 : 8000;
        time = model == 8 ? 166666 : 125000;
      } else if (code == 3) {
        rate = 20000;
        time = 50000;
      } else {
        rate = 9000;
        time = 111111;
      }
      break;
    }
    // Unlisted models keep 4000 Hz.
    default:
      break;
  }
  sampleRateHz_ = rate;
  pointTime = time;
}

}  // namespace quorvel
