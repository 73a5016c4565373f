// The serial port on a Linux tty: non-blocking descriptor, poll() for every wait,
// and an eventfd so that close() wakes a thread blocked in a wait or a read.
#include "serial/Serial.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "QuorvelTypes.h"
#include "SerialTermios2.h"
#include "platform/Clock.h"
#include "platform/linux/AbandonablePoll.h"

namespace serial {

namespace {

// The last error a channel call of this thread failed with; getSystemError(-1)
// reads it, so logging between the failure and the query cannot overwrite it.
thread_local int lastChannelError = 0;

// What errorText() returned last on this thread: the caller's pointer stays valid
// until its own next call, whichever other thread asks or the port goes away.
thread_local std::string lastErrorText;

constexpr uint32_t NoIntervalLimit = 0xFFFFFFFF;

using Clock = std::chrono::steady_clock;

// A time limit in ms; WaitForever (or more) means none.
class Deadline {
 public:
  explicit Deadline(uint64_t ms)
      : forever_(ms >= WaitForever), end_(Clock::now() + std::chrono::milliseconds(ms)) {}
  static Deadline none() { return Deadline(WaitForever); }
  bool forever() const { return forever_; }
  // Milliseconds left for poll(): -1 without limit, else >= 0 (rounded up).
  int pollTimeout() const {
    if (forever_) return -1;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(end_ - Clock::now()).count();
    if (left <= 0) return 0;
    int64_t ms = (left + 999) / 1000;
    return static_cast<int>(std::min<int64_t>(ms, std::numeric_limits<int>::max()));
  }
  bool passed() const { return !forever_ && Clock::now() >= end_; }

 private:
  bool forever_;
  Clock::time_point end_;
};

int minTimeout(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

}  // namespace

int getSystemError(int code) {
  if (code == -1) code = lastChannelError;
  switch (code) {
    case 0:
    case EINPROGRESS:
      return NoError;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ENXIO:
    case ENODEV:
      return DeviceNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:  // held by another program
      return DeviceNotPermitted;
    case EBADF:
    case EIO:
    case ECANCELED:
    case EPIPE:
      return DeviceDisappeared;
    case EINVAL:
    case ENOTTY:
    case EOPNOTSUPP:
    case ENOSYS:
      return UnsupportedOperation;
    case ETIMEDOUT:
    case EAGAIN:
      return OperationTimedOut;
    default:
      return UnknownError;
  }
}

class Serial::SerialImpl {
 public:
  SerialImpl(const ChannelDevice& channel, const std::string& portName, uint32_t baud,
             const Timeout& timeouts, DataBits bits, Parity par, StopBits stops, FlowControl flow)
      : owner(channel),
        port(portName),
        baudrate(baud),
        dataBits(bits),
        parity(par),
        stopBits(stops),
        flowControl(flow),
        requested(timeouts),
        effective(timeouts) {
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }

  virtual ~SerialImpl() {
    close();
    if (wakeFd >= 0) ::close(wakeFd);
  }

  void fail(int err) {
    lastErrno.store(err);
    lastChannelError = err;
  }

  tty::LineSettings lineSettings() const {
    tty::LineSettings s;
    s.baudrate = baudrate;
    s.dataBits = dataBits;
    s.parity = parity;
    s.stopBits = stopBits;
    s.flowControl = flowControl;
    return s;
  }

  // Inter-byte interval, write multiplier and byte time follow from the line
  // settings; the read limits and the write constant come from the time-out record.
  void computeTiming() {
    uint64_t bits = 1 + static_cast<uint64_t>(dataBits) + (parity != ParityNone ? 1 : 0) +
                    (stopBits == StopBitsOne ? 1 : 2);
    uint64_t m = baudrate == 0 ? 1 : (bits * 1000 + baudrate - 1) / baudrate;
    effective = requested;
    effective.interByteTimeout = static_cast<uint32_t>(m);
    effective.writeTimeoutMultiplier = static_cast<uint32_t>(m);
    uint64_t ns = baudrate == 0 ? 0 : (1000000000ull / baudrate) * m;
    byteTimeNs = static_cast<uint32_t>(std::min<uint64_t>(ns, std::numeric_limits<uint32_t>::max()));
    frameNs = baudrate == 0 ? 0 : bits * 1000000000ull / baudrate;
  }

  std::string devicePath() const {
    // A bare name such as "ttyUSB0" means the device node of that name.
    if (!port.empty() && port[0] != '/') return "/dev/" + port;
    return port;
  }

  bool open() {
    std::unique_lock<std::shared_mutex> guard(fdGuard);
    if (isOpen.load()) return true;
    if (port.empty()) {
      fail(ENOENT);
      return false;
    }
    if (baudrate == 0) {
      fail(EINVAL);
      return false;
    }
    int handle = ::open(devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) {
      fail(errno);
      return false;
    }
    // Exclusive: the advisory lock keeps out every cooperating program (root
    // included), TIOCEXCL any other non-root opener.
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
      int err = (errno == EWOULDBLOCK) ? EBUSY : errno;
      ::close(handle);
      fail(err);
      return false;
    }
    int err = 0;
    if (::ioctl(handle, TIOCEXCL) != 0) err = errno;
    if (err == 0) err = tty::applyLineSettings(handle, lineSettings());
    if (err != 0) {
      ::close(handle);
      fail(err);
      return false;
    }
    computeTiming();
    ::tcflush(handle, TCIOFLUSH);
    drainWake();
    fd = handle;
    lineErrorsCounted = true;
    lineErrors = 0;
    uint64_t count = 0;
    if (tty::lineErrorCount(fd, &count) == 0) {
      lineErrors = count;
    } else {
      lineErrorsCounted = false;
    }
    isOpen.store(true);
    fail(0);
    return true;
  }

  void close() {
    isOpen.store(false);
    wake();
    std::unique_lock<std::shared_mutex> guard(fdGuard);
    if (fd >= 0) {
      ::close(fd);  // releases the lock and the exclusive claim
      fd = -1;
    }
    drainWake();
  }

  void wake() {
    if (wakeFd < 0) return;
    uint64_t one = 1;
    ssize_t r = ::write(wakeFd, &one, sizeof(one));
    (void)r;
  }

  void drainWake() {
    if (wakeFd < 0) return;
    uint64_t value = 0;
    ssize_t r = ::read(wakeFd, &value, sizeof(value));
    (void)r;
  }

  // True once when the driver counted new framing, overrun, parity or break errors.
  bool lineErrorPending() {
    std::lock_guard<std::mutex> lock(lineErrorMutex);
    if (!lineErrorsCounted) return false;
    uint64_t count = 0;
    if (tty::lineErrorCount(fd, &count) != 0) {
      lineErrorsCounted = false;
      return false;
    }
    bool pending = count != lineErrors;
    lineErrors = count;
    return pending;
  }

  // Bytes queued; drops the input and reports 0 after a line error. Holds fdGuard.
  size_t queued(bool* failed) {
    if (failed) *failed = false;
    if (!isOpen.load() || fd < 0) {
      if (failed) *failed = true;
      return 0;
    }
    if (lineErrorPending()) {
      ::tcflush(fd, TCIFLUSH);
      return 0;
    }
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) {
      fail(errno);
      if (failed) *failed = true;
      return 0;
    }
    return n < 0 ? 0 : static_cast<size_t>(n);
  }

  struct PortReadiness {
    int rc;          // poll's result
    short events;    // what the port reported
    bool closed;     // close() woke the wait, or the descriptor is gone
    bool abandoned;  // the owner gave up waiting
  };

  // Waits for `events` on the port (none: only a hang-up or an error), until
  // close() wakes it, or until the owner gives up (checked every few ms while an
  // owner watches). What is ready already is reported also after the owner gave up.
  PortReadiness pollPort(short events, int timeoutMs) {
    struct pollfd p[2] = {};
    p[0].fd = fd;
    p[0].events = events;
    p[1].fd = wakeFd;
    p[1].events = POLLIN;
    const int rc = quorvel::abandonablePoll(p, 2, timeoutMs, owner);
    if (rc == quorvel::PollAbandoned) return {0, 0, false, true};
    const bool closed = rc > 0 && ((p[1].revents & POLLIN) || (p[0].revents & POLLNVAL));
    return {rc, rc > 0 ? p[0].revents : short(0), closed || (rc > 0 && !isOpen.load()), false};
  }

  // Milliseconds that `bytes` more take on the line (at least 1, at most 1000).
  int lineTimeMs(size_t bytes) const {
    const uint64_t ns = bytes * std::max<uint64_t>(frameNs, 1);
    return static_cast<int>(std::min<uint64_t>(std::max<uint64_t>((ns + 999999) / 1000000, 1), 1000));
  }

  // The line's settings stay as open() made them (a read returns from one byte
  // on): waits sleep in poll() instead of retuning the terminal for each count,
  // which costs two settings changes per packet at a lidar's rate.
  int32_t waitForData(size_t count, uint32_t timeout, size_t* out) {
    size_t dummy = 0;
    size_t& avail = out ? *out : dummy;
    avail = 0;
    std::shared_lock<std::shared_mutex> guard(fdGuard);
    if (!isOpen.load() || fd < 0) {
      fail(EBADF);
      return ResultFailure;
    }
    Deadline deadline(timeout);
    for (;;) {
      if (!isOpen.load()) {
        fail(EBADF);
        return ResultFailure;
      }
      bool failed = false;
      const size_t n = queued(&failed);
      if (failed) return ResultFailure;
      if (n >= count) {
        avail = n;
        return ResultOk;
      }
      if (deadline.passed()) {
        fail(ETIMEDOUT);
        return ResultTimeout;
      }
      // Nothing queued: poll() wakes at the first byte. Part of it queued: sleep
      // for about the time the rest takes instead of waking at every byte; a
      // hang-up or close() still ends the sleep.
      const int wait =
          n == 0 ? deadline.pollTimeout() : minTimeout(deadline.pollTimeout(), lineTimeMs(count - n));
      const PortReadiness ready = pollPort(n == 0 ? POLLIN : 0, wait);
      if (ready.abandoned) {
        fail(ECANCELED);
        return ResultFailure;
      }
      if (ready.rc < 0) {
        if (errno == EINTR) continue;
        fail(errno);
        return ResultFailure;
      }
      if (ready.closed) {
        fail(EBADF);
        return ResultFailure;
      }
      if (ready.events & (POLLHUP | POLLERR)) {
        const size_t left = queued(&failed);
        if (failed) return ResultFailure;
        if (left >= count) {
          avail = left;
          return ResultOk;
        }
        fail(EIO);  // hung up: what is left will never grow to `count`
        return ResultFailure;
      }
    }
  }

  size_t read(uint8_t* buffer, size_t n) {
    if (!buffer || n == 0) return 0;
    std::lock_guard<std::mutex> lock(readMutex);
    std::shared_lock<std::shared_mutex> guard(fdGuard);
    if (!isOpen.load() || fd < 0) {
      fail(EBADF);
      return 0;
    }
    uint64_t total = static_cast<uint64_t>(effective.readTimeoutConstant) +
                     static_cast<uint64_t>(effective.readTimeoutMultiplier) * n;
    uint32_t interval = effective.interByteTimeout;
    bool immediate = interval == NoIntervalLimit && total == 0;
    Deadline deadline = total == 0 ? Deadline::none() : Deadline(std::min<uint64_t>(total, WaitForever - 1));
    size_t got = 0;
    while (got < n) {
      if (got > 0 && interval == NoIntervalLimit) break;
      int wait = immediate ? 0 : deadline.pollTimeout();
      if (got > 0 && interval != 0)
        wait = minTimeout(wait, static_cast<int>(std::min<uint32_t>(interval, 1 << 30)));
      const PortReadiness ready = pollPort(POLLIN, wait);
      const int rc = ready.rc;
      if (ready.abandoned) {
        fail(ECANCELED);
        break;
      }
      if (rc < 0) {
        if (errno == EINTR) continue;
        fail(errno);
        break;
      }
      if (rc == 0) {
        if (got == 0 && !immediate) fail(ETIMEDOUT);
        break;
      }
      if (ready.closed) {
        fail(EBADF);
        break;
      }
      ssize_t r = ::read(fd, buffer + got, n - got);
      if (r > 0) {
        got += static_cast<size_t>(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno == EAGAIN && !(ready.events & (POLLHUP | POLLERR))) continue;
      fail(r < 0 && errno != EAGAIN ? errno : EIO);
      break;
    }
    return got;
  }

  size_t write(const uint8_t* data, size_t n) {
    if (!data || n == 0) return 0;
    std::lock_guard<std::mutex> lock(writeMutex);
    std::shared_lock<std::shared_mutex> guard(fdGuard);
    if (!isOpen.load() || fd < 0) {
      fail(EBADF);
      return 0;
    }
    if (lineErrorPending()) ::tcflush(fd, TCOFLUSH);
    uint64_t total = static_cast<uint64_t>(effective.writeTimeoutConstant) +
                     static_cast<uint64_t>(effective.writeTimeoutMultiplier) * n;
    Deadline deadline = total == 0 ? Deadline::none() : Deadline(std::min<uint64_t>(total, WaitForever - 1));
    size_t sent = 0;
    while (sent < n) {
      ssize_t r = ::write(fd, data + sent, n - sent);
      if (r > 0) {
        sent += static_cast<size_t>(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno != EAGAIN) {
        fail(errno);
        break;
      }
      const PortReadiness ready = pollPort(POLLOUT, deadline.pollTimeout());
      const int rc = ready.rc;
      if (ready.abandoned) {
        fail(ECANCELED);
        break;
      }
      if (rc < 0) {
        if (errno == EINTR) continue;
        fail(errno);
        break;
      }
      if (rc == 0) {
        fail(ETIMEDOUT);
        break;
      }
      if (ready.closed) {
        fail(EBADF);
        break;
      }
      if ((ready.events & (POLLHUP | POLLERR)) && !(ready.events & POLLOUT)) {
        fail(EIO);
        break;
      }
    }
    return sent;
  }

  void flush() {
    std::scoped_lock locks(readMutex, writeMutex);
    std::shared_lock<std::shared_mutex> guard(fdGuard);
    if (isOpen.load() && fd >= 0) ::tcflush(fd, TCIOFLUSH);
  }

  bool setDTR(bool level) {
    std::lock_guard<std::mutex> lock(writeMutex);
    std::shared_lock<std::shared_mutex> guard(fdGuard);
    if (!isOpen.load() || fd < 0) {
      fail(EBADF);
      return false;
    }
    int line = TIOCM_DTR;
    if (::ioctl(fd, level ? TIOCMBIS : TIOCMBIC, &line) != 0) {
      fail(errno);  // e.g. a pseudo-terminal has no modem lines; the port stays open
      return false;
    }
    return true;
  }

  // Applies the line settings to an open port; the caller holds fdGuard exclusively.
  bool reconfigureLocked() {
    if (!isOpen.load() || fd < 0) return true;
    int err = tty::applyLineSettings(fd, lineSettings());
    if (err != 0) {
      fail(err);
      return false;
    }
    computeTiming();
    return true;
  }

  const ChannelDevice& owner;  // holds the owner's abandon time the waits look at
  std::string port;
  uint32_t baudrate;
  DataBits dataBits;
  Parity parity;
  StopBits stopBits;
  FlowControl flowControl;
  Timeout requested;
  Timeout effective;
  std::atomic<uint32_t> byteTimeNs{0};
  uint64_t frameNs = 0;  // one character frame on the line

  int fd = -1;
  int wakeFd = -1;
  std::atomic<bool> isOpen{false};
  std::atomic<int> lastErrno{0};

  // Shared by every call that uses the descriptor, exclusive for open and close.
  std::shared_mutex fdGuard;
  std::mutex readMutex;
  std::mutex writeMutex;

  std::mutex lineErrorMutex;
  bool lineErrorsCounted = true;
  uint64_t lineErrors = 0;
};

Serial::Serial(const std::string& port, uint32_t baudrate, Timeout timeout, DataBits dataBits, Parity parity,
               StopBits stopBits, FlowControl flowControl)
    : pimpl_(std::make_unique<SerialImpl>(*this, port, baudrate, timeout, dataBits, parity, stopBits,
                                          flowControl)) {
  if (!port.empty()) pimpl_->open();
}

Serial::~Serial() = default;

bool Serial::open() { return pimpl_->open(); }
bool Serial::isOpen() { return pimpl_->isOpen.load(); }
void Serial::close() { pimpl_->close(); }

size_t Serial::available() {
  std::shared_lock<std::shared_mutex> guard(pimpl_->fdGuard);
  return pimpl_->queued(nullptr);
}

void Serial::flush() { pimpl_->flush(); }

int32_t Serial::waitForData(size_t count, uint32_t timeout, size_t* available) {
  return pimpl_->waitForData(count, timeout, available);
}

std::string Serial::readString(size_t n) {
  std::string text;
  if (n == 0) return text;
  std::vector<uint8_t> buffer(n);
  size_t got = pimpl_->read(buffer.data(), n);
  text.append(reinterpret_cast<const char*>(buffer.data()), got);
  return text;
}

size_t Serial::write(const uint8_t* data, size_t n) { return pimpl_->write(data, n); }
size_t Serial::read(uint8_t* buffer, size_t n) { return pimpl_->read(buffer, n); }
bool Serial::setDTR(bool level) { return pimpl_->setDTR(level); }
uint32_t Serial::byteTime() { return pimpl_->byteTimeNs.load(); }

namespace {

// The group that owns the device node `path` (links followed), empty when unknown.
std::string owningGroup(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::string();
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->gr_name == nullptr) {
    return std::string();
  }
  return found->gr_name;
}

// Why the user may not open the device (EACCES, EPERM) and what it takes: the rights
// to `device`, through `group` when the owning group is known.
std::string permissionText(int systemError, const std::string& device, const std::string& group) {
  std::string text = std::string(strerrordesc_np(systemError)) + ": the user needs the rights to " + device;
  text += group.empty() ? ", for example membership of the group that owns it"
                        : ", for example membership of the group \"" + group + "\" that owns it";
  return text;
}

}  // namespace

const char* Serial::errorText() {
  const int systemError = pimpl_->lastErrno.load();
  std::string& text = lastErrorText;
  if (systemError == EACCES || systemError == EPERM) {
    // Who may open a serial device is the group that owns it: name that group.
    std::string path;
    {
      std::shared_lock<std::shared_mutex> guard(pimpl_->fdGuard);
      path = pimpl_->devicePath();
    }
    text = permissionText(systemError, path, owningGroup(path));
  } else {
    text = errorTextOf(systemError);
  }
  return text.c_str();
}

// The texts the driver status codes have for the channel; a code without a text of
// its own (the port not found, not permitted, not supported, an unknown failure)
// gives the system's reason, which says what happened ("No such file or
// directory"). In English whatever the locale, as every text of the drivers.
const char* Serial::errorTextOf(int systemError) {
  switch (getSystemError(systemError)) {
    case NoError:
      return "No error";
    case DeviceAlreadyOpen:
      return "Device is already open";
    case WriteError:
      return "Error writing to device";
    case ReadError:
      return "Error reading from device";
    case DeviceDisappeared:
      return "Device disappeared from the system";
    case OperationTimedOut:
      return "Operation timed out";
    case DeviceNotOpen:
      return "Device is not open";
    default:
      break;
  }
  switch (systemError) {
    case EBUSY:
      return "Device or resource busy: another program has the port open";
    case EACCES: {
      static const std::string text = permissionText(EACCES, "the device", std::string());
      return text.c_str();
    }
    case EPERM: {
      static const std::string text = permissionText(EPERM, "the device", std::string());
      return text.c_str();
    }
    default:
      break;
  }
  const char* reason = strerrordesc_np(systemError);
  return reason ? reason : "Unknown error";
}

int Serial::lastError() const { return pimpl_->lastErrno.load(); }

void Serial::setPort(const std::string& port) {
  std::unique_lock<std::shared_mutex> guard(pimpl_->fdGuard);
  pimpl_->port = port;
}

std::string Serial::port() const { return pimpl_->port; }

namespace {

// Stores a new line setting and applies it to an open port; restores the old one
// when the port refuses it.
template <typename T>
bool changeSetting(Serial::SerialImpl& impl, T& field, T value) {
  std::unique_lock<std::shared_mutex> guard(impl.fdGuard);
  T old = field;
  field = value;
  if (impl.reconfigureLocked()) return true;
  field = old;
  int err = impl.lastErrno.load();
  impl.reconfigureLocked();
  impl.fail(err);
  return false;
}

}  // namespace

bool Serial::setBaudrate(uint32_t baudrate) {
  if (baudrate == 0) {
    pimpl_->fail(EINVAL);
    return false;
  }
  return changeSetting(*pimpl_, pimpl_->baudrate, baudrate);
}
uint32_t Serial::baudrate() const { return pimpl_->baudrate; }
bool Serial::setDataBits(DataBits dataBits) { return changeSetting(*pimpl_, pimpl_->dataBits, dataBits); }
DataBits Serial::dataBits() const { return pimpl_->dataBits; }
bool Serial::setParity(Parity parity) { return changeSetting(*pimpl_, pimpl_->parity, parity); }
Parity Serial::parity() const { return pimpl_->parity; }
bool Serial::setStopBits(StopBits stopBits) { return changeSetting(*pimpl_, pimpl_->stopBits, stopBits); }
StopBits Serial::stopBits() const { return pimpl_->stopBits; }
bool Serial::setFlowControl(FlowControl flowControl) {
  return changeSetting(*pimpl_, pimpl_->flowControl, flowControl);
}
FlowControl Serial::flowControl() const { return pimpl_->flowControl; }

void Serial::setTimeout(const Timeout& timeout) {
  std::unique_lock<std::shared_mutex> guard(pimpl_->fdGuard);
  pimpl_->requested = timeout;
  pimpl_->computeTiming();
}

Timeout Serial::timeout() const { return pimpl_->effective; }

}  // namespace serial
