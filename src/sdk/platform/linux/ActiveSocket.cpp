// The client socket: connects to a host and port (TCP), or sets the default
// destination of its datagrams (UDP).
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/SimpleSocketInternal.h"
#include "socket/SimpleSocket.h"

namespace quorvel {

using namespace simplesocket;

CActiveSocket::CActiveSocket(CSocketType type) : CSimpleSocket(type) {}

// Checks the socket, host and port before any system call. Each failure is recorded in
// m_socketErrno and returns false; success leaves SocketSuccess and reads the endpoints.
bool CActiveSocket::open(const char* host, uint16_t port) {
  if (!isValid()) {
    m_socketErrno = SocketInvalidSocket;
    return false;
  }
  if (!host || !*host) {
    m_socketErrno = SocketInvalidAddress;
    return false;
  }
  if (port == 0) {
    m_socketErrno = SocketInvalidPort;
    return false;
  }
  sockaddr_storage target{};
  // Resolves for the socket's own domain and kind. A resolver system error is mapped from errno;
  // any other resolver failure counts as an invalid address.
  int rc = resolve(host, m_socketDomain, socketKind(m_socketType), false, &target);
  if (rc != 0) {
    m_socketErrno = (rc == EAI_SYSTEM) ? translateSystemError(errno) : SocketInvalidAddress;
    return false;
  }
  setAddressPort(target, port);
  int fd = static_cast<int>(m_socket);
  int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), addressLength(target));
  if (r != 0) {
    int err = errno;
    SocketError code = translateSystemError(err);
    // Only TCP and RDM sockets may finish connecting later. For them, would-block, in-progress and
    // interrupted results go on to the wait below; anything else fails at once.
    bool stream = m_socketType == SocketTypeTcp || m_socketType == SocketTypeRdm;
    if (!stream || (code != SocketEwouldblock && code != SocketEinprogress && code != SocketInterrupted)) {
      m_socketErrno = code;
      return false;
    }
    // Connecting in the background: wait for it within the connect time-out.
    pollfd p{};
    p.fd = fd;
    p.events = POLLOUT;
    int timeout = pollTimeout(m_connectTimeoutSec, m_connectTimeoutUSec);
    auto start = Clock::now();
    for (;;) {
      // The time-out counts from the first poll, so a retry after EINTR waits only for what is
      // left. For example, 3000 ms with 1200 ms gone polls for 1800, never below 0. A negative
      // time-out is passed on unchanged.
      int left = timeout;
      if (timeout >= 0)
        left = static_cast<int>(std::max<int64_t>(timeout - microsecondsSince(start) / 1000, 0));
      int ready = pollAbandonable(&p, left);
      // Returns without setting m_socketErrno when the owner gave up on the wait.
      if (ready == PollAbandoned) return false;
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) {
        translateSocketError();
        return false;
      }
      // No ready descriptor means the connect time-out ran out.
      if (ready == 0) {
        m_socketErrno = SocketTimedout;
        return false;
      }
      break;
    }
    // Being writable alone does not mean success: SO_ERROR holds the outcome of the background
    // connect, and a nonzero value is translated as the failure.
    int pending = 0;
    socklen_t length = sizeof(pending);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
      translateSocketError();
      return false;
    }
    if (pending != 0) {
      m_socketErrno = translateSystemError(pending);
      return false;
    }
  }
  readEndpoints();
  m_socketErrno = SocketSuccess;
  return true;
}

}  // namespace quorvel
