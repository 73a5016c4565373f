/*
 * Runs a simulated serial lidar for driver tests, reached through a pseudo-terminal behind a
 * symlink or through a loopback TCP listener. One I/O thread, run(), polls an eventfd, the channel
 * and the listener. It feeds received bytes through a byte-level command parser into state changes
 * and queued answers, and it paces all output through pump() at the configured baud rate. All
 * state lives in State, guarded by one mutex apart from the quit flag. Setters go through
 * change(), which also wakes the thread and the waiters; getters go through read(); the waitFor
 * methods block on the condition variable until the thread reports activity. startPty() or
 * startTcp() must run first, and stop() joins the thread and closes every descriptor.
 */
#include "sim/SerialLidarSimulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// Monotonic time in nanoseconds; all due times, budgets and revolution clocks use this one base.
int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

constexpr int64_t NsPerMs = 1000000;
constexpr int64_t NsPerSecond = 1000000000;
// A stream that fell this far behind its sample clock (the process was
// starved, or nobody could take the bytes) restarts its clock instead of
// bursting out everything it missed.
constexpr int64_t MaxStreamLagNs = 200 * NsPerMs;
// Bytes the line may "save up" while the I/O thread sleeps.
constexpr int64_t BudgetWindowNs = 50 * NsPerMs;
// Caps on the traffic records. The received and sent-answer buffers drop their oldest bytes when
// the cap is passed (see appendBounded), text lines keep the newest 10000, and a text line keeps
// at most its first 256 characters.
constexpr size_t MaxReceivedBytes = 4u << 20;
constexpr size_t MaxSentAnswerBytes = 1u << 20;
constexpr size_t MaxTextLines = 10000;
constexpr size_t MaxTextLineLength = 256;

// Owns one descriptor: it closes it on destruction or reset and hands it over on move. This lets
// the error paths in openPty and openListener close what they opened simply by returning.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// With O_NONBLOCK set, a full line makes write return EAGAIN, which writeChannel reports as 0
// bytes written instead of waiting while the mutex is held.
bool setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// These are the codes the parser takes as complete frames without a length byte, whatever the
// state of their bit 7.
bool isKnownCommand(uint8_t code) {
  switch (code) {
    case cmd::StopPrelude:
    case cmd::Stop:
    case cmd::StartScan:
    case cmd::ForceStartScan:
    case cmd::Reset:
    case cmd::DeviceInfo:
    case cmd::Health:
    case cmd::ZeroOffset:
    case cmd::ScanFrequency:
    case cmd::FrequencyUp:
    case cmd::FrequencyDown:
    case cmd::FrequencyUpFine:
    case cmd::FrequencyDownFine:
    case cmd::SampleRate:
    case cmd::StepSampleRate:
    case cmd::DebugMode:
    case cmd::TextMode:
    case cmd::SaveToFlash:
    case cmd::TextC8:
    case cmd::TextC9:
    case cmd::TextCA:
    case cmd::TextCB:
    case cmd::TextDA:
      return true;
    default:
      return false;
  }
}

// The reply pattern comes from the configuration and is given one int; snprintf cuts replies
// longer than 511 characters.
std::string formatReply(const std::string& pattern, int value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, pattern.c_str(), value);
  return buffer;
}

// When the limit is passed, the oldest bytes are dropped so that limit / 2 remain. With the 4 MiB
// receive cap, one overflowing read leaves the newest 2 MiB.
void appendBounded(Bytes& to, const uint8_t* data, size_t n, size_t limit) {
  to.insert(to.end(), data, data + n);
  if (to.size() > limit)
    to.erase(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(to.size() - limit / 2));
}

// An empty pattern counts as found, so waiting for it returns at once.
bool containsPattern(const Bytes& haystack, const Bytes& needle) {
  if (needle.empty()) return true;
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

}  // namespace

// Gives fixed values that depend only on revolution and index. Revolution 1, index 2 gives
// distance 1000 + 59 = 1059 and intensity 11; distances lie in 1000..3999 and intensities in
// 0..1023.
Sample defaultSample(uint64_t revolution, size_t index, double /*angleDegrees*/) {
  Sample s;
  s.distance = static_cast<uint16_t>(1000 + (revolution * 37 + index * 11) % 3000);
  s.intensity = static_cast<uint16_t>((revolution * 5 + index * 3) % 1024);
  return s;
}

// Shared by the I/O thread and the public methods; apart from quit, every member is used only with
// the mutex held. Output is organised as chunks. Answers and injected bytes wait in answers, the
// planned packets of one revolution wait in stream, and current holds the chunk being written,
// which may be partly sent.
struct SerialLidarSimulator::State {
  enum class Kind { None, Pty, Tcp };
  enum class ChunkKind { Answer, Injected, Stream, Garbage };
  enum class Parse { Idle, Code, Length, Payload, Checksum };

  // pos counts bytes already written, and dueAt is the earliest send time on the nowNs clock.
  // endsRevolution and revolution let chunkDone mark the record complete. active marks current as
  // taken from a queue.
  struct Chunk {
    ChunkKind kind = ChunkKind::Answer;
    Bytes bytes;
    size_t pos = 0;
    int64_t dueAt = 0;
    bool endsRevolution = false;
    uint64_t revolution = 0;
    bool active = false;
  };

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // Atomic, so stop() can signal the thread before it takes the mutex.
  std::atomic<bool> quit{false};

  SimulatorConfig config;

  // Channel.
  Kind kind = Kind::None;
  bool running = false;
  UniqueFd wake;
  UniqueFd master;
  UniqueFd keeper;  // our own slave descriptor: the driver may close and reopen freely
  std::string linkPath;
  std::string ownLinkDir;
  std::string devicePath;
  UniqueFd listener;
  UniqueFd client;
  uint16_t port = 0;

  // Up and down.
  bool up = true;
  int64_t upAt = -1;  // -1: until comeBack()
  // hangUp() raises hangUpRequests, and the I/O thread powers down until hangUps catches up. The
  // caller can then wait for its own request by its number.
  int hangUps = 0;
  int hangUpRequests = 0;
  int downMsRequested = 0;
  bool comeBackRequested = false;

  // The lidar.
  bool streaming = false;
  bool textMode = false;
  bool debugMode = false;
  uint32_t frequency = 0;
  uint32_t rate = 0;
  uint8_t rateCode = 0;
  int32_t zero = 0;
  // Offset set by a text-mode E line. It becomes zero only on a successful flash save, and it
  // falls back to zero on reset, on a failed save or on power-down.
  int32_t pendingZero = 0;
  int resets = 0;
  int starts = 0;
  bool announcePending = false;

  // Command parser.
  Parse parse = Parse::Idle;
  uint8_t frameCode = 0;
  uint8_t frameLength = 0;
  Bytes framePayload;
  std::string textLine;
  // Count consecutive 0xF0 and 0xD6 frames; any other frame or any text byte sets them back to 0.
  int debugRun = 0;
  int flashRun = 0;

  // Traffic records.
  Bytes received;
  std::vector<ReceivedFrame> frames;
  std::vector<std::string> lines;
  uint64_t sentCount = 0;
  Bytes sentAnswers;

  // Faults.
  bool silent = false;
  int answerDelayMs = 0;
  Bytes garbageBefore;
  bool endlessGarbage = false;
  StreamFaults faults;
  std::set<uint8_t> ignored;
  std::map<uint8_t, Bytes> rawAnswers;
  // Seed of the xorshift generator in garbage(); the same seed always gives the same garbage.
  uint32_t garbageSeed = 0x2545F491u;

  // Output.
  std::deque<Chunk> answers;  // answers and injected bytes, in order
  std::deque<Chunk> stream;   // planned packets of the current revolution
  Chunk current;
  // budget is the number of bytes the line may send now, refilled by the time since budgetAt.
  // revolutionClock is when the next planned revolution starts, and it is valid only while
  // clockValid is set.
  double budget = 0;
  int64_t budgetAt = 0;
  bool clockValid = false;
  int64_t revolutionClock = 0;
  uint64_t nextRevolution = 0;
  uint64_t packetNumber = 0;
  // Running ring CRC carried from packet to packet; each ring-start CT restarts it.
  uint8_t crc = 0;
  std::deque<RevolutionRecord> records;
  uint64_t completed = 0;

  // Normalises the configuration once. The rate comes from the code table when that entry is
  // non-zero, else from sampleRateHz. The sample size falls back to 2, samples per packet stay in
  // 1..255 to match the one-byte LSN, and the baud rate is at least 10 so pump always has a
  // positive rate.
  explicit State(SimulatorConfig c) : config(std::move(c)) {
    frequency = config.scanFrequencyCentiHz;
    rateCode = config.sampleRateCode & 3;
    rate = config.sampleRateByCode[rateCode] ? config.sampleRateByCode[rateCode] : config.sampleRateHz;
    zero = pendingZero = config.zeroOffset;
    if (!config.sampleFunction) config.sampleFunction = defaultSample;
    if (config.sampleSize != 3 && config.sampleSize != 4) config.sampleSize = 2;
    config.samplesPerPacket = std::clamp<size_t>(config.samplesPerPacket, 1, 255);
    if (config.baudRate < 10) config.baudRate = 10;
  }

  // Bumps the eventfd counter so that a poll in run() returns early. A failed write means the
  // counter is already non-zero and still readable, so nothing is lost.
  void notifyWake() {
    if (!wake.valid()) return;
    const uint64_t one = 1;
    ssize_t ignoredResult = ::write(wake.get(), &one, sizeof one);
    (void)ignoredResult;
  }

  // ---- Records ----

  RevolutionRecord* record(uint64_t index) {
    // Records hold consecutive indexes and are dropped only from the front, so index minus the
    // front index is the position. Indexes already dropped or not yet planned give null.
    if (records.empty() || index < records.front().index) return nullptr;
    const uint64_t offset = index - records.front().index;
    return offset < records.size() ? &records[offset] : nullptr;
  }

  // ---- Channel ----

  bool channelWritable() const {
    if (!up) return false;
    if (kind == Kind::Pty) return master.valid();
    if (kind == Kind::Tcp) return client.valid();
    return false;
  }

  // Bytes written, 0 when the channel cannot take any now, -1 when it broke.
  ssize_t writeChannel(const uint8_t* data, size_t n) {
    // EAGAIN or EINTR on a full pty means try again later, not a broken line.
    if (kind == Kind::Pty && master.valid()) {
      const ssize_t w = ::write(master.get(), data, n);
      if (w >= 0) return w;
      return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    }
    if (kind == Kind::Tcp && client.valid()) {
      const ssize_t w = ::send(client.get(), data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w >= 0) return w;
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
      return -1;
    }
    return -1;
  }

  bool openPty() {
    int m = -1;
    int s = -1;
    if (::openpty(&m, &s, nullptr, nullptr, nullptr) != 0) return false;
    UniqueFd newMaster(m);
    UniqueFd newKeeper(s);
    termios tio{};
    // Raw mode stops the line discipline from echoing or translating bytes, which would alter
    // binary packets and commands.
    if (::tcgetattr(s, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::tcsetattr(s, TCSANOW, &tio);
    }
    ::fcntl(m, F_SETFD, FD_CLOEXEC);
    ::fcntl(s, F_SETFD, FD_CLOEXEC);
    if (!setNonBlocking(m)) return false;
    char name[128] = {};
    // The slave's device name is what the link points to and what devicePath() reports.
    if (::ttyname_r(s, name, sizeof name) != 0) return false;
    // Repoint the link in one step so that an opener never sees a half-made one.
    const std::string temporary = linkPath + ".new";
    ::unlink(temporary.c_str());
    if (::symlink(name, temporary.c_str()) != 0) return false;
    // rename replaces an existing link in one step. On failure, the new descriptors close as the
    // UniqueFd locals go out of scope.
    if (::rename(temporary.c_str(), linkPath.c_str()) != 0) {
      ::unlink(temporary.c_str());
      return false;
    }
    // The members are replaced only now, so a failed attempt leaves the previous descriptors and
    // path in place.
    master = std::move(newMaster);
    keeper = std::move(newKeeper);
    devicePath = name;
    return true;
  }

  bool openListener() {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return false;
    const int yes = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Binds to loopback only. Port 0 on the first start asks for a free port, read back by
    // getsockname. A later power-up binds the same port again, which SO_REUSEADDR allows while old
    // connections linger.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    if (::listen(fd.get(), 4) != 0) return false;
    socklen_t length = sizeof address;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    port = ntohs(address.sin_port);
    listener = std::move(fd);
    return true;
  }

  void acceptClient() {
    // Runs when poll reports the listener readable; if accept fails, the current client stays in
    // place.
    UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid()) return;
    const int yes = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // A new client replaces the old one, as a serial bridge does.
    client = std::move(fd);
    // The parser restarts and a partly written chunk is dropped, so the new client never gets the
    // tail of bytes meant for the old one.
    resetParser();
    current = Chunk();
    if (config.oneWay) announcePending = true;
  }

  void dropClient() {
    client.reset();
    resetParser();
  }

  // ---- Lidar state changes ----

  void resetParser() {
    parse = Parse::Idle;
    framePayload.clear();
    textLine.clear();
    debugRun = 0;
    flashRun = 0;
  }

  // Clearing clockValid makes the next planned revolution start its clock at the moment it is
  // planned.
  void discardStream() {
    stream.clear();
    clockValid = false;
  }

  void startStreaming() {
    discardStream();
    streaming = true;
    if (config.oneWay) announcePending = true;
  }

  void stopStreaming() {
    streaming = false;
    discardStream();
  }

  // Simulates a power loss. Every descriptor closes, the pty link disappears so that opening it
  // fails, queued answers and the stream are lost, and the modes and the unsaved zero offset fall
  // back.
  void powerDown() {
    master.reset();
    keeper.reset();
    client.reset();
    listener.reset();
    if (kind == Kind::Pty) ::unlink(linkPath.c_str());
    up = false;
    streaming = false;
    textMode = false;
    debugMode = false;
    pendingZero = zero;
    answers.clear();
    current = Chunk();
    discardStream();
    resetParser();
    ++hangUps;
  }

  // In one-way mode the lidar streams from power-up, and its identity goes out first through
  // announcePending.
  void powerUp() {
    bool ok = false;
    if (kind == Kind::Pty) ok = openPty();
    if (kind == Kind::Tcp) ok = openListener();
    if (!ok) {
      // Try again shortly rather than give up: the test decides how long it waits.
      upAt = nowNs() + 50 * NsPerMs;
      return;
    }
    up = true;
    upAt = -1;
    if (config.oneWay) startStreaming();
  }

  // The code wraps modulo 4. A zero table entry keeps the current rate but still changes the code
  // that is reported.
  void setRateCode(uint8_t code) {
    rateCode = code & 3;
    if (config.sampleRateByCode[rateCode]) rate = config.sampleRateByCode[rateCode];
  }

  // Kept within the configured limits, so at the maximum FrequencyUp answers with the unchanged
  // frequency.
  void stepFrequency(int delta) {
    const int64_t f = static_cast<int64_t>(frequency) + delta;
    frequency =
        static_cast<uint32_t>(std::clamp<int64_t>(f, config.minFrequencyCentiHz, config.maxFrequencyCentiHz));
  }

  // ---- Answers ----

  void queueAnswer(Bytes bytes, int64_t now) {
    Chunk c;
    c.kind = ChunkKind::Answer;
    c.bytes = garbageBefore;
    c.bytes.insert(c.bytes.end(), bytes.begin(), bytes.end());
    c.dueAt = now + static_cast<int64_t>(answerDelayMs) * NsPerMs;
    answers.push_back(std::move(c));
  }

  void queueText(const std::string& text, int64_t now) { queueAnswer(bytesOf(text), now); }

  // Injected chunks are due at once and get no garbage prefix. They share the answer queue, so
  // they keep their order with the answers.
  void queueInjected(Bytes bytes, ChunkKind kind, int64_t now) {
    Chunk c;
    c.kind = kind;
    c.bytes = std::move(bytes);
    c.dueAt = now;
    answers.push_back(std::move(c));
  }

  // ---- Receiving ----

  void onReceived(const uint8_t* data, size_t n, int64_t now) {
    // Bytes are recorded before parsing, so bytes that form no frame still show up in
    // receivedBytes.
    appendBounded(received, data, n, MaxReceivedBytes);
    for (size_t i = 0; i < n; ++i) onByte(data[i], now);
  }

  void onByte(uint8_t b, int64_t now) {
    switch (parse) {
      case Parse::Idle:
        // Outside a frame, every byte other than the sync byte belongs to a text line.
        if (b == CommandSync) {
          parse = Parse::Code;
        } else {
          onTextByte(b, now);
        }
        return;
      case Parse::Code:
        if (b == CommandSync) return;  // a repeated sync byte: the frame starts at the last one
        frameCode = b;
        // Example: encodeCommand(0x0D, payload) sends 0x8D, which is not a known code, so a length
        // byte follows. 0x0D alone, like any code below 0x80, is a whole frame at once.
        if (isKnownCommand(b) || !(b & 0x80)) {
          // Codes of this lidar with bit 7 set are commands in their own
          // right; a payload is only recognised on codes below 0x80.
          parse = Parse::Idle;
          onFrame(b, Bytes(), true, now);
        } else {
          parse = Parse::Length;
        }
        return;
      case Parse::Length:
        frameLength = b;
        framePayload.clear();
        // A zero length goes straight to the checksum byte.
        parse = frameLength ? Parse::Payload : Parse::Checksum;
        return;
      case Parse::Payload:
        framePayload.push_back(b);
        if (framePayload.size() >= frameLength) parse = Parse::Checksum;
        return;
      case Parse::Checksum: {
        // The checksum is recomputed over the sync byte, the code as received with bit 7 set, the
        // length and the payload, which is the same XOR that encodeCommand writes. The frame is
        // passed on with bit 7 cleared and a flag for whether the checksum matched.
        uint8_t sum = static_cast<uint8_t>(CommandSync ^ frameCode ^ frameLength);
        for (uint8_t p : framePayload) sum ^= p;
        parse = Parse::Idle;
        onFrame(static_cast<uint8_t>(frameCode & 0x7F), framePayload, sum == b, now);
        return;
      }
    }
  }

  void onTextByte(uint8_t b, int64_t now) {
    debugRun = 0;
    flashRun = 0;
    // A line ends at LF and a trailing CR is dropped, so CRLF and LF lines look the same.
    if (b == '\n') {
      std::string line = textLine;
      textLine.clear();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (lines.size() >= MaxTextLines) lines.erase(lines.begin());
      lines.push_back(line);
      onTextLine(line, now);
      return;
    }
    // Characters beyond the limit are dropped, but the line still ends at the next LF.
    if (textLine.size() < MaxTextLineLength) textLine.push_back(static_cast<char>(b));
  }

  // A one-way lidar, silent or endless-garbage mode, and a powered-down line all give no answers;
  // frames and lines are still recorded.
  bool answering() const { return !config.oneWay && !silent && !endlessGarbage && up; }

  void onTextLine(const std::string& line, int64_t now) {
    // Text lines are always recorded but are acted on only in text mode.
    if (!answering() || !textMode) return;
    if (line == "G") {
      textMode = false;
      queueText(config.texts.textModeOff, now);
      return;
    }
    if (line.size() >= 2 && line[0] == 'E' && line[1] == ' ') {
      char* end = nullptr;
      const long value = std::strtol(line.c_str() + 2, &end, 10);
      // Only a whole decimal integer that fits int32 is accepted after "E ". "E -120" sets
      // pendingZero to -120, while "E 12x" or "E " alone gets the unknown-line reply.
      if (end != line.c_str() + 2 && *end == '\0' && value >= INT32_MIN && value <= INT32_MAX) {
        pendingZero = static_cast<int32_t>(value);
        queueText(formatReply(config.texts.zeroOffsetSet, static_cast<int>(value)), now);
        return;
      }
    }
    queueText(config.texts.unknownLine, now);
  }

  void onFrame(uint8_t code, const Bytes& payload, bool checksumOk, int64_t now) {
    // Every frame is recorded before the filters below, including frames with bad checksums and
    // ignored codes.
    frames.push_back(ReceivedFrame{code, payload, checksumOk});
    if (code != cmd::DebugMode) debugRun = 0;
    if (code != cmd::SaveToFlash) flashRun = 0;
    // An ignored code has no effect at all, not merely no answer.
    if (!answering() || !checksumOk || ignored.count(code)) return;

    // A raw answer replaces only the bytes; the command still takes effect.
    auto answer = [&](Bytes bytes) {
      auto raw = rawAnswers.find(code);
      queueAnswer(raw != rawAnswers.end() ? raw->second : std::move(bytes), now);
    };
    auto text = [&](const std::string& t) { answer(bytesOf(t)); };

    switch (code) {
      case cmd::StopPrelude:
      case cmd::Stop:
        stopStreaming();
        break;
      case cmd::StartScan:
      case cmd::ForceStartScan:
        ++starts;
        // The answer is queued before streaming starts. Due answers go before stream chunks in
        // nextChunk, so the start header comes before the first packet unless an answer delay
        // holds it back.
        answer(startScanAnswer());
        startStreaming();
        break;
      case cmd::Reset:
        ++resets;
        stopStreaming();
        textMode = false;
        debugMode = false;
        pendingZero = zero;
        text(config.texts.reset);
        break;
      case cmd::DeviceInfo:
        answer(deviceInfoAnswer(config.identity));
        break;
      case cmd::Health:
        answer(healthAnswer(config.healthStatus, config.healthErrorCode));
        break;
      case cmd::ZeroOffset:
        answer(zeroOffsetAnswer(zero));
        break;
      case cmd::ScanFrequency:
        answer(scanFrequencyAnswer(frequency));
        break;
      case cmd::FrequencyUp:
        stepFrequency(100);
        answer(scanFrequencyAnswer(frequency));
        break;
      case cmd::FrequencyDown:
        stepFrequency(-100);
        answer(scanFrequencyAnswer(frequency));
        break;
      case cmd::FrequencyUpFine:
        stepFrequency(10);
        answer(scanFrequencyAnswer(frequency));
        break;
      case cmd::FrequencyDownFine:
        stepFrequency(-10);
        answer(scanFrequencyAnswer(frequency));
        break;
      case cmd::SampleRate:
        answer(sampleRateAnswer(rateCode));
        break;
      case cmd::StepSampleRate:
        // setRateCode wraps rateCode + 1 from 3 back to 0.
        setRateCode(static_cast<uint8_t>(rateCode + 1));
        answer(sampleRateAnswer(rateCode));
        break;
      case cmd::DebugMode:
        // The lidar takes debug mode only from four 0xF0 in a row, a guard
        // against a stray byte switching it.
        if (++debugRun >= 4) {
          debugRun = 0;
          debugMode = true;
          text(config.texts.debugMode);
        }
        break;
      case cmd::TextMode:
        // In text mode the lidar talks text only, so the stream stops.
        stopStreaming();
        textMode = true;
        text(config.texts.textModeOn);
        break;
      case cmd::SaveToFlash:
        // Two 0xD6 in a row write the flash, the same guard as debug mode.
        if (++flashRun >= 2) {
          flashRun = 0;
          if (config.flashSaveFails) {
            pendingZero = zero;
            text(config.texts.flashFailed);
          } else {
            zero = pendingZero;
            text(config.texts.flashSaved);
          }
        }
        break;
      case cmd::TextC8:
      case cmd::TextC9:
      case cmd::TextCA:
      case cmd::TextCB:
      case cmd::TextDA:
        text(formatReply(config.texts.textCommand, code));
        break;
      default:
        break;
    }
  }

  // ---- Stream planning ----

  void planRevolution(int64_t now) {
    // Keeping frequency and rate at 1 or more avoids dividing by zero below.
    const uint32_t f = std::max<uint32_t>(frequency, 1);
    const uint32_t r = std::max<uint32_t>(rate, 1);
    // Samples per revolution are rate / frequency: 4000 Hz at 1000 centiHz (10 Hz) gives 400. A
    // configured list of sizes is used in turn instead. Either way there are at least 2 samples,
    // so a ring start and one data packet always exist.
    const size_t n =
        config.revolutionSizes.empty()
            ? static_cast<size_t>(std::clamp<long long>(std::llround(r * 100.0 / f), 2, 100000))
            : std::max<size_t>(config.revolutionSizes[nextRevolution % config.revolutionSizes.size()], 2);
    // The clock restarts when it is invalid, more than 200 ms behind, or more than a second ahead
    // of now; otherwise revolutions follow each other back to back.
    if (!clockValid || now - revolutionClock > MaxStreamLagNs || revolutionClock - now > NsPerSecond) {
      revolutionClock = now;
      clockValid = true;
    }

    RevolutionRecord rec;
    rec.index = nextRevolution++;
    rec.frequencyCentiHz = f;
    rec.sampleRateHz = r;
    // The CT carries the frequency in 0.1 Hz, so 1000 centiHz rounds to 100. The configured offset
    // lets a test send a CT that disagrees with the frequency it answers.
    const int ctFrequency = static_cast<int>(std::lround(f / 10.0)) + config.ctFrequencyOffsetDeciHz;
    rec.ringCt = ringStartCt(ctFrequency);

    // In one-way mode the identity answer is sent in the stream ahead of the ring start and is due
    // at the revolution start. This happens when an announcement is pending, or every
    // identityEveryRevolutions revolutions.
    if (config.oneWay && (announcePending || (config.identityEveryRevolutions &&
                                              rec.index % config.identityEveryRevolutions == 0))) {
      announcePending = false;
      Chunk c;
      c.kind = ChunkKind::Answer;
      c.bytes = deviceInfoAnswer(config.identity);
      c.dueAt = revolutionClock;
      stream.push_back(std::move(c));
    }

    // Sample j's ideal angle in 1/64 degree, spreading the n samples evenly over the full circle
    // from the start angle. It may exceed 23040; wordFor folds it back.
    auto idealAngle = [&](size_t j) {
      return static_cast<double>(config.startAngleQ6 % FullCircleQ6) +
             static_cast<double>(j) * FullCircleQ6 / n;
    };
    auto wordFor = [&](size_t j) {
      return angleWord(static_cast<uint32_t>(std::llround(idealAngle(j))) % FullCircleQ6);
    };

    // Packet 0 is the ring start with one sample; data packets follow.
    std::vector<std::pair<size_t, size_t>> groups{{0, 0}};
    // Example: n = 400 with 40 samples per packet gives {0,0}, {1,40}, {41,80} ... {361,399}. That
    // is eleven packets, the last holding 39 samples.
    for (size_t first = 1; first < n; first += config.samplesPerPacket)
      groups.emplace_back(first, std::min(n - 1, first + config.samplesPerPacket - 1));

    const double nsPerSample = static_cast<double>(NsPerSecond) / r;
    for (size_t g = 0; g < groups.size(); ++g) {
      const bool ring = g == 0;
      const bool last = g + 1 == groups.size();
      ScanPacket p;
      p.sampleSize = config.sampleSize;
      if (ring) {
        p.ct = rec.ringCt;
      } else {
        // Data packets take the debug values in order, and 0 once the list runs out.
        p.ct = debugCt(g - 1 < config.debugValues.size() ? config.debugValues[g - 1] : 0);
      }
      p.fsa = wordFor(groups[g].first);
      p.lsa = wordFor(groups[g].second);
      for (size_t j = groups[g].first; j <= groups[g].second; ++j)
        p.samples.push_back(config.sampleFunction(rec.index, j, idealAngle(j) / 64.0));

      PacketRecord pr;
      pr.number = ++packetNumber;
      pr.ringStart = ring;
      pr.ct = p.ct;
      pr.lsn = static_cast<uint8_t>(p.samples.size());
      pr.fsa = p.fsa;
      pr.lsa = p.lsa;
      pr.firstSample = groups[g].first;
      pr.checkCode = packetCheckCode(p);
      // Packet numbers count from 1 across revolutions, so a setting of k hits packets k, 2k and
      // so on; k = 0 turns it off.
      auto every = [&](uint32_t k) { return k && pr.number % k == 0; };
      if (every(faults.badCheckCodeEvery)) {
        pr.badCheckCode = true;
        // Both bytes of the check code are flipped, so the packet is still written in full but
        // with a wrong code.
        pr.checkCode ^= 0x0101;
      }
      pr.truncated = every(faults.truncateEvery);
      const uint64_t revolutionNumber = rec.index + 1;
      // Example: every 10 with a run of 2 drops the ring starts of revolutions 10, 11, 20, 21 and
      // so on, counting revolutions from 1.
      const bool ringStartInRun = faults.skipRingStartsEvery &&
                                  revolutionNumber >= faults.skipRingStartsEvery &&
                                  revolutionNumber % faults.skipRingStartsEvery < faults.skipRingStartsRun;
      pr.dropped = ring ? (faults.skipRingStart || ringStartInRun) : every(faults.dropPacketEvery);
      if (every(faults.insertBytesEvery)) pr.bytesBefore = faults.insertedBytes;

      // The CRC takes every planned CT, including those of dropped packets.
      crc = ringCrcUpdate(crc, p.ct);
      if (config.dataVersion == 1) {
        uint8_t extra = crc;
        // With badRingCrc, the last packet's extra byte differs from the true CRC in a low bit,
        // while rec.ringCrc keeps the true value.
        if (last && faults.badRingCrc) extra = static_cast<uint8_t>(crc ^ (crc == 0xAB ? 0x02 : 0x01));
        pr.extraByte = extra;
      }
      if (last) rec.ringCrc = crc;

      const std::vector<double> angles = sampleAnglesQ6(p);
      // The record keeps the angles and values a decoder should read back, each with its packet's
      // index, also for dropped or truncated packets.
      for (size_t k = 0; k < p.samples.size(); ++k) {
        const Sample d = decodedSample(p.samples[k], p.sampleSize);
        rec.samples.push_back(SampleRecord{angles[k], d.distance, d.intensity, g});
      }

      Chunk c;
      c.kind = ChunkKind::Stream;
      c.revolution = rec.index;
      c.endsRevolution = last;
      // A packet is due once its last sample has been measured. At 4000 Hz, group {1,40} is due 41
      // x 250 us = 10.25 ms after the revolution start.
      c.dueAt =
          revolutionClock + static_cast<int64_t>(nsPerSample * static_cast<double>(groups[g].second + 1));
      // A dropped packet still leaves an empty chunk, so its timing and the end-of-revolution mark
      // stay in place.
      if (!pr.dropped) {
        c.bytes = pr.bytesBefore;
        Bytes packet = encodePacket(p, pr.checkCode);
        if (pr.truncated)
          packet.resize(PacketHeaderSize + (p.samples.size() / 2) * static_cast<size_t>(p.sampleSize));
        c.bytes.insert(c.bytes.end(), packet.begin(), packet.end());
        if (pr.extraByte >= 0) c.bytes.push_back(static_cast<uint8_t>(pr.extraByte));
      }
      rec.packets.push_back(std::move(pr));
      stream.push_back(std::move(c));
    }
    // The next revolution starts where this one ends, n sample periods later.
    revolutionClock += static_cast<int64_t>(nsPerSample * static_cast<double>(n));

    // Only the newest keptRevolutions records, and at least one, are kept.
    records.push_back(std::move(rec));
    while (records.size() > std::max<size_t>(config.keptRevolutions, 1)) records.pop_front();
  }

  // ---- Sending ----

  Bytes garbage(size_t n) {
    // xorshift32 steps on garbageSeed, so the garbage bytes can be repeated.
    Bytes out(n);
    for (auto& b : out) {
      garbageSeed ^= garbageSeed << 13;
      garbageSeed ^= garbageSeed >> 17;
      garbageSeed ^= garbageSeed << 5;
      b = static_cast<uint8_t>(garbageSeed >> 24);
      // Never a sync byte: garbage must not look like an answer or a packet.
      if (b == AnswerSync0 || b == PacketHeader0) b ^= 0x01;
    }
    return out;
  }

  bool outputDead() const { return silent || endlessGarbage || !channelWritable(); }

  // Priority order is endless garbage, then due answers, then stream packets. A revolution is
  // planned only when the stream queue is empty.
  bool nextChunk(int64_t now) {
    if (!channelWritable()) return false;
    if (endlessGarbage) {
      current = Chunk();
      current.kind = ChunkKind::Garbage;
      current.bytes = garbage(64);
      return true;
    }
    if (silent) return false;
    if (!answers.empty() && answers.front().dueAt <= now) {
      current = std::move(answers.front());
      answers.pop_front();
      return true;
    }
    if (streaming && config.generateScan) {
      if (stream.empty()) planRevolution(now);
      if (!stream.empty() && stream.front().dueAt <= now) {
        current = std::move(stream.front());
        stream.pop_front();
        return true;
      }
    }
    return false;
  }

  // Completion is counted when the last packet's chunk has been fully handled, even if it was
  // dropped and empty.
  void chunkDone(const Chunk& c) {
    if (c.kind == ChunkKind::Stream && c.endsRevolution) {
      if (RevolutionRecord* rec = record(c.revolution)) rec->complete = true;
      ++completed;
    }
  }

  // Keeps run()'s poll timeout at 1 ms while anything may still go out.
  bool hasPendingOutput() const {
    return current.active || !answers.empty() || endlessGarbage || (streaming && config.generateScan);
  }

  // Writes what the line can carry now; true when anything went out.
  bool pump(int64_t now) {
    // A byte takes 10 bits on the line. 115200 baud gives 11520 bytes per second and a cap of 576
    // bytes for the 50 ms window; slow lines still get at least 64.
    const double bytesPerNs = static_cast<double>(config.baudRate) / 10.0 / NsPerSecond;
    const double cap = std::max(64.0, bytesPerNs * BudgetWindowNs);
    if (budgetAt == 0) budgetAt = now;
    // budgetAt starts at the first call, so time before that earns no budget.
    budget = std::min(cap, budget + bytesPerNs * static_cast<double>(now - budgetAt));
    budgetAt = now;

    // While nothing can go out, the planned stream is dropped, so streaming resumes with a fresh
    // clock instead of sending stale packets.
    if (outputDead()) discardStream();

    bool wrote = false;
    // The guard bounds the loop; empty chunks finish without using any budget.
    for (int guard = 0; guard < 100000; ++guard) {
      if (!current.active) {
        if (!nextChunk(now)) break;
        current.active = true;
      }
      if (current.pos < current.bytes.size()) {
        const size_t room = static_cast<size_t>(budget);
        // Fractional budget carries over to the next call; only whole bytes are written.
        if (room == 0) break;
        const size_t n = std::min(room, current.bytes.size() - current.pos);
        const ssize_t w = writeChannel(current.bytes.data() + current.pos, n);
        // A broken channel drops the chunk. Over TCP the client goes too, so a reconnect starts
        // clean.
        if (w < 0) {
          if (kind == Kind::Tcp) dropClient();
          current = Chunk();
          break;
        }
        if (w == 0) break;
        // Only answer chunks feed sentAnswers; injected and stream bytes count only in sentCount.
        if (current.kind == ChunkKind::Answer)
          appendBounded(sentAnswers, current.bytes.data() + current.pos, static_cast<size_t>(w),
                        MaxSentAnswerBytes);
        current.pos += static_cast<size_t>(w);
        budget -= static_cast<double>(w);
        sentCount += static_cast<uint64_t>(w);
        wrote = true;
        if (current.pos < current.bytes.size()) continue;
      }
      chunkDone(current);
      current = Chunk();
    }
    return wrote;
  }
};

// Runs f under the mutex on a const view of the state and returns its result.
template <typename F>
auto SerialLidarSimulator::read(F f) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return f(static_cast<const State&>(*state_));
}

// After f, the I/O thread is woken to act on the change and the waiters check their conditions
// again.
template <typename F>
void SerialLidarSimulator::change(F f) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  f(*state_);
  state_->notifyWake();
  state_->changed.notify_all();
}

SerialLidarSimulator::SerialLidarSimulator(SimulatorConfig config)
    : state_(std::make_unique<State>(std::move(config))) {}

// Stopping first joins the thread before state_ goes away.
SerialLidarSimulator::~SerialLidarSimulator() { stop(); }

// Called with the mutex held by startPty or startTcp; the new thread waits on that mutex until the
// caller returns.
bool SerialLidarSimulator::startCommon() {
  State& s = *state_;
  s.wake.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!s.wake.valid()) return false;
  s.running = true;
  s.up = true;
  if (s.config.oneWay) s.startStreaming();
  s.quit = false;
  thread_ = std::thread([this] { run(); });
  return true;
}

std::string SerialLidarSimulator::startPty() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  // stop() leaves kind set, so each simulator can start only once.
  if (s.running || s.kind != State::Kind::None) return std::string();
  if (s.config.ptyLinkPath.empty()) {
    // mkdtemp makes a private directory, which stop() or the failure path below removes again.
    char pattern[] = "/tmp/tarsel-sim-XXXXXX";
    if (!::mkdtemp(pattern)) return std::string();
    s.ownLinkDir = pattern;
    s.linkPath = s.ownLinkDir + "/ttyLidar";
  } else {
    s.linkPath = s.config.ptyLinkPath;
  }
  s.kind = State::Kind::Pty;
  // On failure the descriptors close and the link and any own directory are removed before
  // returning an empty path.
  if (!s.openPty() || !startCommon()) {
    s.master.reset();
    s.keeper.reset();
    ::unlink(s.linkPath.c_str());
    if (!s.ownLinkDir.empty()) ::rmdir(s.ownLinkDir.c_str());
    s.ownLinkDir.clear();
    s.kind = State::Kind::None;
    return std::string();
  }
  return s.linkPath;
}

uint16_t SerialLidarSimulator::startTcp() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.running || s.kind != State::Kind::None) return 0;
  s.kind = State::Kind::Tcp;
  s.port = 0;
  // On failure the listener closes and 0 is returned.
  if (!s.openListener() || !startCommon()) {
    s.listener.reset();
    s.kind = State::Kind::None;
    return 0;
  }
  return s.port;
}

void SerialLidarSimulator::stop() {
  State& s = *state_;
  // quit is set before the mutex is taken, and the thread is joined outside the mutex, because
  // run() needs the mutex to finish its pass and see quit.
  s.quit = true;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.notifyWake();
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.running = false;
  s.master.reset();
  s.keeper.reset();
  s.client.reset();
  s.listener.reset();
  s.wake.reset();
  if (s.kind == State::Kind::Pty) {
    ::unlink(s.linkPath.c_str());
    if (!s.ownLinkDir.empty()) ::rmdir(s.ownLinkDir.c_str());
    s.ownLinkDir.clear();
  }
  s.streaming = false;
  s.changed.notify_all();
}

// Each pass polls with the mutex released. It then handles wake-ups, new clients, received bytes,
// pending hang-ups and power-ups, and finally pumps output, notifying waiters when anything
// happened.
void SerialLidarSimulator::run() {
  State& s = *state_;
  uint8_t buffer[4096];
  while (!s.quit) {
    pollfd fds[3];
    nfds_t count = 0;
    int timeoutMs = 20;
    int channelIndex = -1;
    int listenerIndex = -1;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      // The eventfd always sits at index 0.
      fds[count++] = pollfd{s.wake.get(), POLLIN, 0};
      if (s.up && s.kind == State::Kind::Pty && s.master.valid()) {
        channelIndex = static_cast<int>(count);
        fds[count++] = pollfd{s.master.get(), POLLIN, 0};
      }
      if (s.up && s.kind == State::Kind::Tcp) {
        if (s.listener.valid()) {
          listenerIndex = static_cast<int>(count);
          fds[count++] = pollfd{s.listener.get(), POLLIN, 0};
        }
        if (s.client.valid()) {
          channelIndex = static_cast<int>(count);
          fds[count++] = pollfd{s.client.get(), POLLIN, 0};
        }
      }
      // 20 ms is enough when idle; pending output or a pending power-up needs 1 ms steps.
      if (s.hasPendingOutput() || !s.up) timeoutMs = 1;
    }
    // The descriptors are only closed on this thread, so polling them unlocked is safe.
    ::poll(fds, count, timeoutMs);

    std::lock_guard<std::mutex> lock(s.mutex);
    bool activity = false;
    const int64_t now = nowNs();
    if (fds[0].revents & POLLIN) {
      uint64_t value = 0;
      // Drains the eventfd so that it stops making poll return at once.
      while (::read(s.wake.get(), &value, sizeof value) > 0) {
      }
    }
    if (listenerIndex >= 0 && (fds[listenerIndex].revents & POLLIN)) {
      s.acceptClient();
      activity = true;
    }
    if (channelIndex >= 0 && (fds[channelIndex].revents & (POLLIN | POLLHUP | POLLERR))) {
      const int fd = fds[channelIndex].fd;
      // The descriptor may have been replaced while the mutex was released, for example by an
      // accepted client; the read is skipped then.
      const bool stillOurs = (s.kind == State::Kind::Pty && s.master.get() == fd) ||
                             (s.kind == State::Kind::Tcp && s.client.get() == fd);
      if (stillOurs) {
        const ssize_t n = s.kind == State::Kind::Pty ? ::read(fd, buffer, sizeof buffer)
                                                     : ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
          s.onReceived(buffer, static_cast<size_t>(n), now);
          activity = true;
        } else if (s.kind == State::Kind::Tcp && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
          s.dropClient();
          activity = true;
        }
      }
    }
    // Each outstanding request powers down once and increments hangUps, so requests made while
    // already down still count. downMs < 0 keeps the line down until comeBack().
    while (s.hangUpRequests > s.hangUps) {
      s.powerDown();
      s.upAt = s.downMsRequested < 0 ? -1 : now + static_cast<int64_t>(s.downMsRequested) * NsPerMs;
      activity = true;
    }
    // When opening fails, powerUp sets upAt 50 ms ahead, so this branch retries.
    if (!s.up && (s.comeBackRequested || (s.upAt >= 0 && now >= s.upAt))) {
      s.comeBackRequested = false;
      s.powerUp();
      activity = true;
    }
    if (s.pump(now)) activity = true;
    if (activity) s.changed.notify_all();
  }
}

bool SerialLidarSimulator::isRunning() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->running;
}

std::string SerialLidarSimulator::path() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->kind == State::Kind::Pty ? state_->linkPath : std::string();
}

std::string SerialLidarSimulator::devicePath() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->devicePath;
}

uint16_t SerialLidarSimulator::port() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->port;
}

bool SerialLidarSimulator::isStreaming() const {
  return read([](const State& s) { return s.streaming; });
}
bool SerialLidarSimulator::inTextMode() const {
  return read([](const State& s) { return s.textMode; });
}
bool SerialLidarSimulator::inDebugMode() const {
  return read([](const State& s) { return s.debugMode; });
}
uint32_t SerialLidarSimulator::scanFrequencyCentiHz() const {
  return read([](const State& s) { return s.frequency; });
}
void SerialLidarSimulator::setScanFrequencyCentiHz(uint32_t centiHz) {
  // The new frequency applies from the next planned revolution.
  change([&](State& s) { s.frequency = centiHz; });
}
uint32_t SerialLidarSimulator::sampleRateHz() const {
  return read([](const State& s) { return s.rate; });
}
void SerialLidarSimulator::setSampleRateHz(uint32_t hz) {
  change([&](State& s) { s.rate = hz; });
}
uint8_t SerialLidarSimulator::sampleRateCode() const {
  return read([](const State& s) { return s.rateCode; });
}
int32_t SerialLidarSimulator::zeroOffset() const {
  return read([](const State& s) { return s.zero; });
}
int32_t SerialLidarSimulator::pendingZeroOffset() const {
  return read([](const State& s) { return s.pendingZero; });
}
void SerialLidarSimulator::setZeroOffset(int32_t value) {
  // Sets both the active and the pending offset, as if already saved.
  change([&](State& s) { s.zero = s.pendingZero = value; });
}
void SerialLidarSimulator::setHealth(uint8_t status, uint16_t errorCode) {
  change([&](State& s) {
    s.config.healthStatus = status;
    s.config.healthErrorCode = errorCode;
  });
}
void SerialLidarSimulator::setIdentity(const DeviceIdentity& identity) {
  change([&](State& s) { s.config.identity = identity; });
}
void SerialLidarSimulator::setFlashSaveFails(bool fails) {
  change([&](State& s) { s.config.flashSaveFails = fails; });
}
void SerialLidarSimulator::setGenerateScan(bool on) {
  // With scanning off, nextChunk neither plans nor sends stream chunks.
  change([&](State& s) { s.config.generateScan = on; });
}
int SerialLidarSimulator::resetCount() const {
  return read([](const State& s) { return s.resets; });
}
int SerialLidarSimulator::startCount() const {
  return read([](const State& s) { return s.starts; });
}

Bytes SerialLidarSimulator::receivedBytes() const {
  return read([](const State& s) { return s.received; });
}
void SerialLidarSimulator::clearReceived() {
  change([](State& s) {
    // Frames and text lines are cleared together with the raw bytes.
    s.received.clear();
    s.frames.clear();
    s.lines.clear();
  });
}
std::vector<ReceivedFrame> SerialLidarSimulator::receivedFrames() const {
  return read([](const State& s) { return s.frames; });
}
std::vector<std::string> SerialLidarSimulator::receivedTextLines() const {
  return read([](const State& s) { return s.lines; });
}
uint64_t SerialLidarSimulator::sentByteCount() const {
  return read([](const State& s) { return s.sentCount; });
}
Bytes SerialLidarSimulator::sentAnswers() const {
  return read([](const State& s) { return s.sentAnswers; });
}
void SerialLidarSimulator::clearSentAnswers() {
  change([](State& s) { s.sentAnswers.clear(); });
}

std::vector<RevolutionRecord> SerialLidarSimulator::revolutions() const {
  // Returns copies, so the caller can read them while the thread goes on.
  return read(
      [](const State& s) { return std::vector<RevolutionRecord>(s.records.begin(), s.records.end()); });
}
uint64_t SerialLidarSimulator::completedRevolutions() const {
  return read([](const State& s) { return s.completed; });
}
void SerialLidarSimulator::clearRevolutions() {
  change([](State& s) {
    // The revolution being streamed keeps its record so that its completion still finds it.
    const bool inFlight =
        !s.stream.empty() || (s.current.active && s.current.kind == State::ChunkKind::Stream);
    const size_t keep = inFlight ? 1 : 0;
    while (s.records.size() > keep) s.records.pop_front();
  });
}

namespace {
template <typename Predicate>
bool waitUntil(std::mutex& mutex, std::condition_variable& cv, int timeoutMs, Predicate predicate) {
  std::unique_lock<std::mutex> lock(mutex);
  // A negative timeout counts as 0. The predicate runs under the mutex, and the result is false
  // only if it still fails at the deadline.
  return cv.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), predicate);
}
}  // namespace

bool SerialLidarSimulator::waitForReceived(const Bytes& pattern, int timeoutMs) const {
  return waitUntil(state_->mutex, state_->changed, timeoutMs,
                   [&] { return containsPattern(state_->received, pattern); });
}

bool SerialLidarSimulator::waitForReceivedCount(size_t count, int timeoutMs) const {
  return waitUntil(state_->mutex, state_->changed, timeoutMs,
                   [&] { return state_->received.size() >= count; });
}

bool SerialLidarSimulator::waitForFrame(uint8_t code, int timeoutMs) const {
  return waitUntil(state_->mutex, state_->changed, timeoutMs, [&] {
    for (const auto& f : state_->frames)
      if (f.code == code) return true;
    return false;
  });
}

bool SerialLidarSimulator::waitForCompletedRevolutions(uint64_t count, int timeoutMs) const {
  return waitUntil(state_->mutex, state_->changed, timeoutMs, [&] { return state_->completed >= count; });
}

bool SerialLidarSimulator::waitForStreaming(bool streaming, int timeoutMs) const {
  return waitUntil(state_->mutex, state_->changed, timeoutMs, [&] { return state_->streaming == streaming; });
}

bool SerialLidarSimulator::waitForSentAnswerBytes(size_t count, int timeoutMs) const {
  return waitUntil(state_->mutex, state_->changed, timeoutMs,
                   [&] { return state_->sentAnswers.size() >= count; });
}

void SerialLidarSimulator::setSilent(bool silent) {
  change([&](State& s) { s.silent = silent; });
}

void SerialLidarSimulator::hangUp(int downMs) {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  // Does nothing before start or after stop.
  if (!s.running) return;
  // target identifies this request. The wait ends when the thread has carried it out, when the
  // simulator stops, or after 10 s.
  const int target = ++s.hangUpRequests;
  s.downMsRequested = downMs;
  s.comeBackRequested = false;
  s.notifyWake();
  // The descriptors belong to the I/O thread; wait until it has closed them so
  // the caller sees the hang-up as done.
  s.changed.wait_for(lock, std::chrono::seconds(10), [&] { return s.hangUps >= target || !s.running; });
}

void SerialLidarSimulator::comeBack() {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  // Returns at once when not running or already up; otherwise it waits up to 10 s for the I/O
  // thread to reopen the channel.
  if (!s.running || s.up) return;
  s.comeBackRequested = true;
  s.notifyWake();
  s.changed.wait_for(lock, std::chrono::seconds(10), [&] { return s.up || !s.running; });
}

bool SerialLidarSimulator::isUp() const {
  return read([](const State& s) { return s.up; });
}
int SerialLidarSimulator::hangUpCount() const {
  return read([](const State& s) { return s.hangUps; });
}
void SerialLidarSimulator::setAnswerDelay(int ms) {
  // Negative delays count as 0; the delay applies to answers queued afterwards.
  change([&](State& s) { s.answerDelayMs = std::max(ms, 0); });
}
void SerialLidarSimulator::setGarbageBeforeAnswers(const Bytes& bytes) {
  change([&](State& s) { s.garbageBefore = bytes; });
}
void SerialLidarSimulator::setEndlessGarbage(bool on) {
  // Endless garbage replaces all other output, including answers, until it is turned off.
  change([&](State& s) { s.endlessGarbage = on; });
}
void SerialLidarSimulator::setStreamFaults(const StreamFaults& faults) {
  change([&](State& s) { s.faults = faults; });
}
void SerialLidarSimulator::setIgnoredCommands(const std::set<uint8_t>& codes) {
  change([&](State& s) { s.ignored = codes; });
}
void SerialLidarSimulator::setRawAnswer(uint8_t code, const Bytes& bytes) {
  // A later raw answer for the same code replaces an earlier one; the garbage prefix and answer
  // delay still apply to it.
  change([&](State& s) { s.rawAnswers[code] = bytes; });
}
void SerialLidarSimulator::clearRawAnswers() {
  change([](State& s) { s.rawAnswers.clear(); });
}

void SerialLidarSimulator::injectBytes(const Bytes& bytes) {
  // Injected bytes go through the answer queue with no garbage prefix or delay, and they stay out
  // of sentAnswers.
  change([&](State& s) { s.queueInjected(bytes, State::ChunkKind::Injected, nowNs()); });
}

void SerialLidarSimulator::announceIdentity() {
  change([](State& s) {
    // Queued as an answer kind, so it appears in sentAnswers; it gets no garbage prefix or delay.
    s.queueInjected(deviceInfoAnswer(s.config.identity), State::ChunkKind::Answer, nowNs());
  });
}

}  // namespace sim
