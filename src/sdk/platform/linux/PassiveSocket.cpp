// The listening socket: binds and listens (TCP), or receives datagrams and answers
// their sender (UDP).
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/linux/SimpleSocketInternal.h"
#include "socket/SimpleSocket.h"

namespace quorvel {

using namespace simplesocket;

CPassiveSocket::CPassiveSocket(CSocketType type) : CSimpleSocket(type) {}

// Binds to the resolved address, or to the wildcard of the socket's domain when the address is
// null or empty. It then listens, but only for TCP; UDP just stays bound.
bool CPassiveSocket::listen(const char* address, uint16_t port, int32_t backlog) {
  if (!isValid()) {
    m_socketErrno = SocketInvalidSocket;
    return false;
  }
  sockaddr_storage local{};
  if (!address || !*address) {
    local.ss_family = static_cast<sa_family_t>(m_socketDomain);  // zeroed: any address
  } else if (resolve(address, m_socketDomain, socketKind(m_socketType), true, &local) != 0) {
    m_socketErrno = SocketInvalidAddress;
    // closeSocket may overwrite m_socketErrno, so the code is saved across the close and restored.
    // Resolve, bind and listen failures all close the socket; an invalid socket is not closed.
    SocketError code = m_socketErrno;
    closeSocket();
    m_socketErrno = code;
    return false;
  }
  setAddressPort(local, port);
  int fd = static_cast<int>(m_socket);
  bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), addressLength(local)) == 0;
  // A negative backlog is raised to 0, and listen runs only when bind succeeded.
  if (ok && m_socketType == SocketTypeTcp) ok = ::listen(fd, std::max(backlog, 0)) == 0;
  if (!ok) {
    translateSocketError();
    SocketError code = m_socketErrno;
    closeSocket();
    m_socketErrno = code;
    return false;
  }
  readEndpoints();
  m_socketErrno = SocketSuccess;
  return true;
}

// Accepts one TCP connection, retrying on EINTR, and puts the new descriptor into a CActiveSocket
// of the same type. Otherwise it returns null with the error set.
std::unique_ptr<CActiveSocket> CPassiveSocket::accept() {
  if (!isValid()) {
    m_socketErrno = SocketInvalidSocket;
    return nullptr;
  }
  if (m_socketType != SocketTypeTcp) {
    m_socketErrno = SocketProtocolError;
    return nullptr;
  }
  int fd = -1;
  for (;;) {
    // SOCK_CLOEXEC keeps the accepted descriptor out of programs started by exec.
    fd = ::accept4(static_cast<int>(m_socket), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    break;
  }
  if (fd < 0) {
    translateSocketError();
    return nullptr;
  }
  auto client = std::make_unique<CActiveSocket>(m_socketType);
  client->m_socket = fd;
  client->m_socketErrno = SocketSuccess;
  client->readEndpoints();
  m_socketErrno = SocketSuccess;
  return client;
}

// TCP goes through the base send. UDP sends to the address kept in m_addresses->sender. Other
// types report a protocol error and return 0.
int32_t CPassiveSocket::send(const uint8_t* buffer, size_t length) {
  if (m_socketType == SocketTypeTcp) return CSimpleSocket::send(buffer, length);
  if (m_socketType != SocketTypeUdp) {
    m_socketErrno = SocketProtocolError;
    return 0;
  }
  // m_bytesSent stays -1 unless the UDP send succeeds, in which case it holds the byte count.
  m_bytesSent = -1;
  // A null buffer or zero length sends nothing and returns 0 without touching m_socketErrno.
  if (!buffer || length == 0) return 0;
  if (!isValid()) {
    m_socketErrno = SocketInvalidSocket;
    return -1;
  }
  const sockaddr_storage& to = m_addresses->sender;
  if (to.ss_family != AF_INET && to.ss_family != AF_INET6) {
    m_socketErrno = SocketInvalidAddress;  // nothing received yet, nobody to answer
    return -1;
  }
  ssize_t r = -1;
  for (;;) {
    // MSG_NOSIGNAL makes a failed send return an error instead of raising SIGPIPE; an interrupted
    // send is retried.
    r = ::sendto(static_cast<int>(m_socket), buffer, length, MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&to), addressLength(to));
    if (r < 0 && errno == EINTR) continue;
    break;
  }
  if (r < 0) {
    // On a blocking socket EAGAIN means the send time-out expired, so it is reported as
    // SocketTimedout.
    m_socketErrno = (errno == EAGAIN && m_isBlocking) ? SocketTimedout : translateSystemError(errno);
    return -1;
  }
  m_socketErrno = SocketSuccess;
  m_bytesSent = static_cast<int32_t>(r);
  return m_bytesSent;
}

}  // namespace quorvel
