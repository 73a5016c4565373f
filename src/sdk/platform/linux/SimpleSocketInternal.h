// What the socket files of this system share: the steady clock of the waits, the
// poll() time-out, and the address handling of BSD sockets. For SimpleSocket.cpp,
// ActiveSocket.cpp and PassiveSocket.cpp only.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/linux/AbandonablePoll.h"
#include "socket/SimpleSocket.h"

namespace quorvel {

struct CSimpleSocket::Addresses {
  sockaddr_storage peer{};
  sockaddr_storage local{};
  sockaddr_storage sender{};
};

namespace simplesocket {

using Clock = std::chrono::steady_clock;

inline int64_t microsecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

// poll() time-out for sec + usec; both 0 means without limit.
inline int pollTimeout(int32_t sec, int32_t usec) {
  if (sec <= 0 && usec <= 0) return -1;
  int64_t ms = static_cast<int64_t>(std::max(sec, 0)) * 1000 + (std::max(usec, 0) + 999) / 1000;
  return static_cast<int>(std::min<int64_t>(ms, std::numeric_limits<int>::max()));
}

inline void setAddressPort(sockaddr_storage& address, uint16_t port) {
  if (address.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
  if (address.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
}

inline socklen_t addressLength(const sockaddr_storage& address) {
  return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Looks the host up in the socket's family; 0 or the getaddrinfo code.
inline int resolve(const char* host, int domain, int type, bool passive, sockaddr_storage* out) {
  addrinfo hints{};
  hints.ai_family = domain;
  hints.ai_socktype = type;
  if (passive) hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &found);
  if (rc != 0) return rc;
  int result = EAI_NONAME;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family == domain && a->ai_addrlen <= sizeof(sockaddr_storage)) {
      std::memset(out, 0, sizeof(*out));
      std::memcpy(out, a->ai_addr, a->ai_addrlen);
      result = 0;
      break;
    }
  }
  freeaddrinfo(found);
  return result;
}

inline int socketKind(CSimpleSocket::CSocketType type) {
  switch (type) {
    case CSimpleSocket::SocketTypeUdp:
      return SOCK_DGRAM;
    case CSimpleSocket::SocketTypeRaw:
      return SOCK_RAW;
    case CSimpleSocket::SocketTypeRdm:
      return SOCK_RDM;
    default:
      return SOCK_STREAM;
  }
}

}  // namespace simplesocket
}  // namespace quorvel
