// The sockets on BSD sockets. Waits use poll(), sends never raise SIGPIPE, and a
// receive whose SO_RCVTIMEO runs out (EAGAIN on a blocking socket) is a time-out.
// This file holds what every socket does; the client's connect is in
// ActiveSocket.cpp, the listening side in PassiveSocket.cpp.
#include "socket/SimpleSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include "QuorvelTypes.h"
#include "platform/Clock.h"
#include "platform/linux/SimpleSocketInternal.h"

namespace quorvel {

using namespace simplesocket;

namespace {

// An interrupted call is retried for this long (µs) before it counts as a time-out.
constexpr int64_t RetryLimitUs = 2000999;

// Formats an IPv4 or IPv6 address as text with inet_ntop. Any other family, such as a storage that
// was never filled (family 0), or a failed conversion gives an empty string.
std::string addressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text))) return text;
  } else if (address.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
    if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text))) return text;
  }
  return std::string();
}

// The port in host byte order for IPv4 and IPv6, converted from network order with ntohs; 0 for
// any other family.
uint16_t addressPort(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return 0;
}

}  // namespace

// Nothing is started process-wide for BSD sockets, so nothing is released.
void cleanupNetwork() {}

// Raw and Rdm sockets get AF_INET6 and every other type AF_INET; initialize() passes this domain
// to socket(). The Addresses record is allocated once here, and closeSocket() resets its contents
// instead of freeing it.
CSimpleSocket::CSimpleSocket(CSocketType type)
    : m_socketType(type), m_addresses(std::make_unique<Addresses>()) {
  m_socketDomain = (type == SocketTypeRaw || type == SocketTypeRdm) ? AF_INET6 : AF_INET;
}

CSimpleSocket::~CSimpleSocket() { closeSocket(); }

// Maps an errno value to a socket error code, and any value not listed to SocketEunknown. Because
// 0 maps to SocketSuccess, a pending value read through SO_ERROR can be passed straight in.
CSimpleSocket::SocketError CSimpleSocket::translateSystemError(int systemError) {
  switch (systemError) {
    case 0:
      return SocketSuccess;
    case EINTR:
      return SocketInterrupted;
    case EBADF:
    case ENOTCONN:
      return SocketNotconnected;
    case EACCES:
    case EINVAL:
    case EMFILE:
    case ENOTSOCK:
    case EPROTONOSUPPORT:
    case EAFNOSUPPORT:
    case ENOBUFS:
      return SocketInvalidSocket;
    case EFAULT:
      return SocketInvalidPointer;
    case EAGAIN:
      return SocketEwouldblock;
    case EINPROGRESS:
    case EALREADY:
      return SocketEinprogress;
    case EADDRINUSE:
      return SocketAddressInUse;
    case ECONNABORTED:
      return SocketConnectionAborted;
    case ECONNRESET:
    case EPIPE:  // sending after the peer closed
      return SocketConnectionReset;
    case ETIMEDOUT:
      return SocketTimedout;
    case ECONNREFUSED:
      return SocketConnectionRefused;
    case EPERM:  // a packet filter refused the connection
      return SocketFirewallError;
    default:
      return SocketEunknown;
  }
}

// Returns static text for every named code; the final return covers values outside those cases.
const char* CSimpleSocket::describeError(SocketError code) {
  switch (code) {
    case SocketGenericError:
      return "Generic socket error translates to error below.";
    case SocketSuccess:
      return "No socket error.";
    case SocketInvalidSocket:
      return "Invalid socket handle.";
    case SocketInvalidAddress:
      return "Invalid destination address specified.";
    case SocketInvalidPort:
      return "Invalid destination port specified.";
    case SocketConnectionRefused:
      return "No server is listening at remote address.";
    case SocketTimedout:
      return "Timed out while attempting operation.";
    case SocketEwouldblock:
      return "Operation would block if socket were blocking.";
    case SocketNotconnected:
      return "Currently not connected.";
    case SocketEinprogress:
      return "Socket is non-blocking and the connection cannot be completed immediately";
    case SocketInterrupted:
      return "Call was interrupted by a signal that was caught before a valid connection arrived.";
    case SocketConnectionAborted:
      return "The connection has been aborted.";
    case SocketProtocolError:
      return "Invalid protocol for operation.";
    case SocketFirewallError:
      return "Firewall rules forbid connection.";
    case SocketInvalidSocketBuffer:
      return "The receive buffer point outside the process's address space.";
    case SocketConnectionReset:
      return "Connection was forcibly closed by the remote host.";
    case SocketAddressInUse:
      return "Address already in use.";
    case SocketInvalidPointer:
      return "Pointer type supplied as argument is invalid.";
    case SocketEunknown:
      return "Unknown error";
  }
  return "No such CSimpleSocket error";
}

// Reads errno directly, so it must run right after the failing call, before anything else can
// overwrite errno.
void CSimpleSocket::translateSocketError() { m_socketErrno = translateSystemError(errno); }

bool CSimpleSocket::initialize() {
  if (isValid()) closeSocket();  // a second initialize must not leak the first socket
  // IPPROTO_RAW for raw sockets; 0 lets the kernel choose the default protocol for the socket
  // kind.
  int protocol = m_socketType == SocketTypeRaw ? IPPROTO_RAW : 0;
  int fd = ::socket(m_socketDomain, socketKind(m_socketType) | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    translateSocketError();
    return false;
  }
  m_socket = fd;
  // socket() returns a blocking descriptor, and m_isBlocking mirrors that; receive() and send()
  // rely on the flag to tell a time-out from a would-block.
  m_isBlocking = true;
  m_socketErrno = SocketSuccess;
  return true;
}

bool CSimpleSocket::isValid() const { return m_socket != InvalidSocket; }

// Polls one descriptor with this object as the owner that may give up the wait. On PollAbandoned
// it records SocketInterrupted, so callers that return early still leave a cause. Callers must
// test for PollAbandoned before they look at errno.
int CSimpleSocket::pollAbandonable(pollfd* p, int timeoutMs) {
  const int rc = abandonablePoll(p, 1, timeoutMs, *this);
  if (rc == PollAbandoned) m_socketErrno = SocketInterrupted;
  return rc;
}

bool CSimpleSocket::closeSocket() {
  // Swapping with an empty vector frees the scratch buffer's capacity, which clear() would keep.
  std::vector<uint8_t>().swap(m_buffer);
  if (!isValid()) return true;
  int fd = static_cast<int>(m_socket);
  // The handle is invalidated before close(), so the object counts as closed even when close()
  // fails.
  m_socket = InvalidSocket;
  *m_addresses = Addresses();
  // The descriptor is gone even when close() reports an error.
  if (::close(fd) != 0) {
    translateSocketError();
    return false;
  }
  return true;
}

// SHUT_WR only ends the sending direction; the socket can still read until the peer closes.
bool CSimpleSocket::shutdown() {
  if (!isValid()) {
    m_socketErrno = SocketInvalidSocket;
    return false;
  }
  if (::shutdown(static_cast<int>(m_socket), SHUT_WR) != 0) {
    translateSocketError();
    return false;
  }
  m_socketErrno = SocketSuccess;
  return true;
}

bool CSimpleSocket::select() { return select(0, 0); }

// Waits until the socket is readable or writable, then returns true only when SO_ERROR shows no
// pending error; a time-out, an abandoned wait or a poll failure gives false with the cause in
// m_socketErrno.
bool CSimpleSocket::select(int32_t sec, int32_t usec) {
  if (!isValid()) {
    m_socketErrno = SocketInvalidSocket;
    return false;
  }
  pollfd p{};
  p.fd = static_cast<int>(m_socket);
  p.events = POLLIN | POLLOUT;
  int timeout = pollTimeout(sec, usec);
  auto start = Clock::now();
  for (;;) {
    int rc = pollAbandonable(&p, timeout);
    if (rc == PollAbandoned) return false;
    if (rc < 0 && errno == EINTR) {
      // After a signal the remaining time is recomputed from the start, so repeated signals cannot
      // stretch the wait. For example, a 1000 ms limit hit by a signal at 400 ms polls again for
      // 600 ms. A negative (unlimited) timeout simply retries.
      if (timeout >= 0) {
        int64_t left = timeout - microsecondsSince(start) / 1000;
        if (left <= 0) {
          m_socketErrno = SocketTimedout;
          return false;
        }
        timeout = static_cast<int>(left);
      }
      continue;
    }
    if (rc < 0) {
      translateSocketError();
      return false;
    }
    if (rc == 0) {
      m_socketErrno = SocketTimedout;
      return false;
    }
    break;
  }
  int pending = 0;
  socklen_t length = sizeof(pending);
  // Reading SO_ERROR also clears the pending error on the socket.
  if (::getsockopt(static_cast<int>(m_socket), SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
    translateSocketError();
    return false;
  }
  m_socketErrno = translateSystemError(pending);
  return pending == 0;
}

// Returns ResultOk at once when FIONREAD already shows `size` bytes. Otherwise TCP and UDP return
// after the first readiness and report at least `size`, leaving the rest to the blocking receive.
// Other socket types re-check the queue every 5 ms until enough bytes are queued or time runs out.
int32_t CSimpleSocket::waitForData(size_t size, uint32_t timeout, size_t* available) {
  size_t dummy = 0;
  size_t& waiting = available ? *available : dummy;
  waiting = 0;
  if (!isValid()) {
    m_socketErrno = SocketInvalidSocket;
    return ResultFailure;
  }
  int fd = static_cast<int>(m_socket);
  int queued = 0;
  if (::ioctl(fd, FIONREAD, &queued) != 0) {
    translateSocketError();
    return ResultFailure;
  }
  // The queued > 0 test makes a zero `size` with an empty queue fall through to the next line,
  // which returns ResultOk with 0 available.
  if (queued > 0 && static_cast<size_t>(queued) >= size) {
    waiting = static_cast<size_t>(queued);
    return ResultOk;
  }
  if (size == 0) return ResultOk;

  // A timeout of WaitForever or more means no limit: `left` stays -1 and poll() waits without end.
  bool forever = timeout >= WaitForever;
  auto start = Clock::now();
  for (;;) {
    int left = -1;
    if (!forever) {
      // The remaining time is recomputed on every pass and clamped at 0, so poll() returns at once
      // once time is up. For example, a 500 ms limit with 620 ms already passed gives -120, which
      // becomes 0.
      int64_t ms = static_cast<int64_t>(timeout) - microsecondsSince(start) / 1000;
      left = static_cast<int>(std::max<int64_t>(ms, 0));
    }
    pollfd p{};
    p.fd = fd;
    p.events = POLLIN;
    int rc = pollAbandonable(&p, left);
    if (rc == PollAbandoned) return ResultFailure;
    if (rc < 0) {
      if (errno == EINTR) continue;
      translateSocketError();
      return ResultFailure;
    }
    if (rc == 0) {
      m_socketErrno = SocketTimedout;
      return ResultTimeout;
    }
    // POLLNVAL: the descriptor is not open (any more).
    if (p.revents & POLLNVAL) {
      m_socketErrno = SocketInvalidSocket;
      return ResultFailure;
    }
    // POLLERR: SO_ERROR supplies the cause; when it reports none, the generic error is recorded.
    if (p.revents & POLLERR) {
      int pending = 0;
      socklen_t length = sizeof(pending);
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length);
      m_socketErrno = pending ? translateSystemError(pending) : SocketGenericError;
      return ResultFailure;
    }
    if (::ioctl(fd, FIONREAD, &queued) != 0) {
      translateSocketError();
      return ResultFailure;
    }
    if (m_socketType == SocketTypeTcp && queued == 0) {
      // Readable with nothing queued: the peer has closed (or the connection failed).
      uint8_t byte = 0;
      // The peek neither consumes nor blocks. A result of 0 means an orderly close by the peer.
      // EAGAIN or EINTR means a spurious wake-up, so the loop polls again. A peeked byte means
      // data arrived between the ioctl and the peek, and it is counted as one queued byte.
      ssize_t r = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      if (r == 0) {
        m_socketErrno = SocketNotconnected;
        return ResultFailure;
      }
      if (r < 0 && errno != EAGAIN && errno != EINTR) {
        translateSocketError();
        return ResultFailure;
      }
      if (r < 0) continue;
      queued = 1;
    }
    if (m_socketType == SocketTypeTcp || m_socketType == SocketTypeUdp) {
      // The rest of the bytes are waited for by the blocking read with its time-out.
      waiting = std::max(size, static_cast<size_t>(std::max(queued, 0)));
      m_socketErrno = SocketSuccess;
      return ResultOk;
    }
    if (static_cast<size_t>(queued) >= size) {
      waiting = static_cast<size_t>(queued);
      m_socketErrno = SocketSuccess;
      return ResultOk;
    }
    // Reached only by socket types other than TCP and UDP, after a pass that found too few bytes;
    // the 5 ms sleep below paces the re-checks.
    if (!forever && microsecondsSince(start) / 1000 >= timeout) {
      m_socketErrno = SocketTimedout;
      return ResultTimeout;
    }
    ::poll(nullptr, 0, 5);
  }
}

// m_bytesReceived stays -1 unless a read succeeds. With a null buffer the data goes into the
// internal buffer, grown to at least `size` and at least one byte, and that buffer is freed again
// on failure. UDP reads with recvfrom and records the sender. m_flags is passed to the call
// unchanged.
int32_t CSimpleSocket::receive(int32_t size, uint8_t* buffer) {
  m_bytesReceived = -1;
  if (!isValid()) {
    m_socketErrno = SocketInvalidSocket;
    return -1;
  }
  if (size < 0) {
    m_socketErrno = SocketInvalidSocketBuffer;
    return -1;
  }
  uint8_t* target = buffer;
  if (!target) {
    if (m_buffer.size() < static_cast<size_t>(size) || m_buffer.empty()) {
      m_buffer.resize(std::max<size_t>(static_cast<size_t>(size), 1));
    }
    target = m_buffer.data();
  }
  int fd = static_cast<int>(m_socket);
  auto start = Clock::now();
  ssize_t r = -1;
  int err = 0;
  bool datagram = m_socketType == SocketTypeUdp;
  for (;;) {
    if (datagram) {
      sockaddr_storage from{};
      socklen_t length = sizeof(from);
      r = ::recvfrom(fd, target, static_cast<size_t>(size), static_cast<int>(m_flags),
                     reinterpret_cast<sockaddr*>(&from), &length);
      if (r >= 0) m_addresses->sender = from;
    } else {
      r = ::recv(fd, target, static_cast<size_t>(size), static_cast<int>(m_flags));
    }
    err = r < 0 ? errno : 0;
    if (r < 0 && err == EINTR) {
      // Interrupted stream reads are retried for up to RetryLimitUs (about 2 s) and then reported
      // as ETIMEDOUT. Interrupted datagram reads are retried without a limit.
      if (!datagram && microsecondsSince(start) > RetryLimitUs) {
        err = ETIMEDOUT;
        break;
      }
      continue;
    }
    break;
  }
  if (r < 0) {
    // On a blocking socket EAGAIN means SO_RCVTIMEO ran out.
    if (err == EAGAIN) {
      m_socketErrno = m_isBlocking ? SocketTimedout : SocketEwouldblock;
    } else {
      m_socketErrno = translateSystemError(err);
    }
    if (!buffer) std::vector<uint8_t>().swap(m_buffer);
    return -1;
  }
  // A stream that delivers nothing has been closed by the peer.
  m_socketErrno = (r == 0 && size > 0 && !datagram) ? SocketNotconnected : SocketSuccess;
  m_bytesReceived = static_cast<int32_t>(r);
  return m_bytesReceived;
}

// A null or empty buffer returns 0 and leaves m_socketErrno untouched. The length is capped at the
// int32_t maximum so the count fits the return value. UDP sends once; streams loop until
// everything is sent.
int32_t CSimpleSocket::send(const uint8_t* buffer, size_t length) {
  m_bytesSent = -1;
  if (!buffer || length == 0) return 0;
  if (!isValid()) {
    m_socketErrno = SocketInvalidSocket;
    return -1;
  }
  length = std::min<size_t>(length, std::numeric_limits<int32_t>::max());
  int fd = static_cast<int>(m_socket);
  auto start = Clock::now();
  size_t sent = 0;
  int err = 0;
  if (m_socketType == SocketTypeUdp) {
    for (;;) {
      ssize_t r = ::send(fd, buffer, length, MSG_NOSIGNAL);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0)
        err = errno;
      else
        sent = static_cast<size_t>(r);
      break;
    }
  } else {
    // All of it: a blocking send may stop short when a signal or SO_SNDTIMEO hits.
    while (sent < length) {
      ssize_t r = ::send(fd, buffer + sent, length - sent, MSG_NOSIGNAL);
      if (r > 0) {
        sent += static_cast<size_t>(r);
        continue;
      }
      // EINTR is retried while within RetryLimitUs and reported as ETIMEDOUT after that. A send
      // that returns 0 is reported as EPIPE.
      if (r < 0 && errno == EINTR && microsecondsSince(start) <= RetryLimitUs) continue;
      err = r < 0 ? (errno == EINTR ? ETIMEDOUT : errno) : EPIPE;
      break;
    }
  }
  if (err != 0) {
    // EAGAIN on a blocking socket means SO_SNDTIMEO ran out. When part of the data went out, the
    // partial count is returned and the error code stays set, so the caller sees both.
    m_socketErrno = (err == EAGAIN && m_isBlocking) ? SocketTimedout : translateSystemError(err);
    if (sent == 0) return -1;
  } else {
    m_socketErrno = SocketSuccess;
  }
  m_bytesSent = static_cast<int32_t>(sent);
  return m_bytesSent;
}

// Ignores both arguments and reports success; open() calls it while the socket is non-blocking.
bool CSimpleSocket::open(const char* host, uint16_t port) {
  (void)host;
  (void)port;
  return true;
}

bool CSimpleSocket::setBlocking() {
  if (!isValid()) {
    m_socketErrno = SocketInvalidSocket;
    return false;
  }
  int fd = static_cast<int>(m_socket);
  // A read-modify-write of the status flags keeps every flag except O_NONBLOCK; m_isBlocking
  // changes only when fcntl succeeds.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    translateSocketError();
    return false;
  }
  m_isBlocking = true;
  return true;
}

bool CSimpleSocket::setNonblocking() {
  if (!isValid()) {
    m_socketErrno = SocketInvalidSocket;
    return false;
  }
  int fd = static_cast<int>(m_socket);
  int flags = ::fcntl(fd, F_GETFL);
  // The same read-modify-write as setBlocking, this time setting O_NONBLOCK.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    translateSocketError();
    return false;
  }
  m_isBlocking = false;
  return true;
}

bool CSimpleSocket::disableNagleAlgoritm() {
  if (!isValid()) {
    m_socketErrno = SocketInvalidSocket;
    return false;
  }
  int on = 1;
  // On a socket that is not TCP, or one already closed, setsockopt fails and only the error code
  // is recorded.
  if (::setsockopt(static_cast<int>(m_socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
    translateSocketError();
    return false;
  }
  return true;
}

// Only stored here; nothing in this code applies the values to a descriptor.
void CSimpleSocket::setConnectTimeout(int32_t sec, int32_t usec) {
  m_connectTimeoutSec = sec;
  m_connectTimeoutUSec = usec;
}

bool CSimpleSocket::applyTimeout(int option, int32_t sec, int32_t usec) {
  if (!isValid()) {
    m_socketErrno = SocketInvalidSocket;
    return false;
  }
  // Negative parts are clamped to 0 and microseconds are truncated to whole milliseconds. For
  // example, 2 s and 800000 µs give 2800 ms, i.e. tv 2 s and 800000 µs, while 1500 µs gives 1 ms.
  // A zero timeval means the operation never times out.
  int64_t ms = static_cast<int64_t>(std::max(sec, 0)) * 1000 + std::max(usec, 0) / 1000;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  if (::setsockopt(static_cast<int>(m_socket), SOL_SOCKET, option, &tv, sizeof(tv)) != 0) {
    translateSocketError();
    return false;
  }
  return true;
}

// The values are stored even when applying them fails, for example on a closed socket.
bool CSimpleSocket::setReceiveTimeout(int32_t sec, int32_t usec) {
  m_receiveTimeoutSec = sec;
  m_receiveTimeoutUSec = usec;
  return applyTimeout(SO_RCVTIMEO, sec, usec);
}

bool CSimpleSocket::setSendTimeout(int32_t sec, int32_t usec) {
  m_sendTimeoutSec = sec;
  m_sendTimeoutUSec = usec;
  return applyTimeout(SO_SNDTIMEO, sec, usec);
}

// Fills the peer and local addresses. A call that fails, such as getpeername on an unconnected
// socket, leaves a zeroed entry, so the accessors return "" and 0. The length is reset before the
// second call because each call writes its actual length back.
void CSimpleSocket::readEndpoints() {
  if (!isValid()) return;
  int fd = static_cast<int>(m_socket);
  socklen_t length = sizeof(sockaddr_storage);
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&m_addresses->peer), &length) != 0) {
    m_addresses->peer = sockaddr_storage{};
  }
  length = sizeof(sockaddr_storage);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&m_addresses->local), &length) != 0) {
    m_addresses->local = sockaddr_storage{};
  }
}

std::string CSimpleSocket::peerAddress() const { return addressText(m_addresses->peer); }
uint16_t CSimpleSocket::peerPort() const { return addressPort(m_addresses->peer); }
std::string CSimpleSocket::localAddress() const { return addressText(m_addresses->local); }
uint16_t CSimpleSocket::localPort() const { return addressPort(m_addresses->local); }
std::string CSimpleSocket::senderAddress() const { return addressText(m_addresses->sender); }
uint16_t CSimpleSocket::senderPort() const { return addressPort(m_addresses->sender); }

// ChannelDevice

bool CSimpleSocket::bind(const char* address, uint32_t port) {
  m_host = address ? address : "";
  // Ports above 65535 become 0. Nothing is bound here; the host and port are only kept for open().
  m_port = port <= 0xFFFF ? static_cast<uint16_t>(port) : 0;
  if (isValid()) {
    closeSocket();
    m_isOpen = false;
  }
  // Recorded for open(); on the closed socket these calls only note the error code.
  disableNagleAlgoritm();
  setConnectTimeout(2, 50000);
  setReceiveTimeout(2, 800000);
  setSendTimeout(2, 800000);
  return true;
}

// The order matters: create the socket if needed, make it non-blocking for open(host, port), then
// set the time-outs and switch back to blocking. On failure the socket is closed but the cause is
// kept in m_socketErrno.
bool CSimpleSocket::open() {
  if (m_isOpen && isValid()) return true;
  if (!isValid() && !initialize()) {
    SocketError code = m_socketErrno;
    closeSocket();
    m_socketErrno = code;
    m_isOpen = false;
    return false;
  }
  setNonblocking();
  if (!open(m_host.c_str(), m_port)) {
    // Keep the cause of the failure, not the result of closing.
    SocketError code = m_socketErrno;
    closeSocket();
    m_socketErrno = code;
    m_isOpen = false;
    return false;
  }
  // The serial protocol sends small frames; waiting to fill segments only delays them.
  if (m_socketType == SocketTypeTcp) disableNagleAlgoritm();
  // Applied to the descriptor that now exists, because bind()'s calls ran on a closed socket: 2.8
  // s each way.
  setReceiveTimeout(2, 800000);
  setSendTimeout(2, 800000);
  setBlocking();
  m_socketErrno = SocketSuccess;
  m_isOpen = true;
  return true;
}

// Also true when a descriptor exists but open() has not completed, as right after initialize().
bool CSimpleSocket::isOpen() { return m_isOpen || isValid(); }

void CSimpleSocket::close() {
  closeSocket();
  m_isOpen = false;
}

size_t CSimpleSocket::available() {
  if (!isValid()) return 0;
  int queued = 0;
  // A failing ioctl reports 0 without recording an error code.
  if (::ioctl(static_cast<int>(m_socket), FIONREAD, &queued) != 0) return 0;
  return queued < 0 ? 0 : static_cast<size_t>(queued);
}

void CSimpleSocket::flush() {
  // Drops what is queued now; waiting for more would stall every flush of a quiet
  // line and swallow bytes that belong to the next exchange.
  if (!isValid()) return;
  int fd = static_cast<int>(m_socket);
  uint8_t scratch[1024];
  // Draining is bounded by the count queued at the start, so bytes that arrive during the flush
  // are kept. MSG_DONTWAIT means it never blocks, and it stops at the first read that returns 0 or
  // fails.
  for (size_t left = available(); left > 0;) {
    ssize_t r = ::recv(fd, scratch, std::min(left, sizeof(scratch)), MSG_DONTWAIT);
    if (r <= 0) break;
    left -= std::min(left, static_cast<size_t>(r));
  }
}

// A single receive, so the result can be shorter than `n`; a failure or a peer close gives an
// empty string.
std::string CSimpleSocket::readString(size_t n) {
  std::string text;
  if (n == 0) return text;
  n = std::min<size_t>(n, std::numeric_limits<int32_t>::max());
  std::vector<uint8_t> buffer(n);
  int32_t got = receive(static_cast<int32_t>(n), buffer.data());
  if (got > 0) text.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(got));
  return text;
}

// Both -1 and 0 from send() become 0; the cause is left in m_socketErrno for errorText().
size_t CSimpleSocket::write(const uint8_t* data, size_t n) {
  int32_t sent = send(data, n);
  return sent > 0 ? static_cast<size_t>(sent) : 0;
}

size_t CSimpleSocket::read(uint8_t* buffer, size_t n) {
  if (!buffer || n == 0) return 0;
  n = std::min<size_t>(n, std::numeric_limits<int32_t>::max());
  int32_t got = receive(static_cast<int32_t>(n), buffer);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

// The text describes the code the most recent operation recorded.
const char* CSimpleSocket::errorText() { return describeError(m_socketErrno); }

}  // namespace quorvel
