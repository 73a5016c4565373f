// Sockets as byte channels of the lidar drivers: a TCP client carries the serial
// protocol to lidars behind a network bridge, and the network lidars use a TCP
// configuration channel and UDP scan datagrams.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ChannelDevice.h"

struct pollfd;

namespace quorvel {

// Releases the process-wide network start-up, where the platform has one.
void cleanupNetwork();

class CActiveSocket;
class CPassiveSocket;

class CSimpleSocket : public ChannelDevice {
 public:
  enum CSocketType : int {
    SocketTypeInvalid = 0,
    SocketTypeTcp = 1,  // IPv4 stream
    SocketTypeUdp = 2,  // IPv4 datagram
    SocketTypeRaw = 3,  // IPv6 raw
    SocketTypeRdm = 4,  // IPv6 reliably delivered message
  };

  enum SocketError : int {
    SocketGenericError = -1,
    SocketSuccess = 0,
    SocketInvalidSocket = 1,
    SocketInvalidAddress = 2,
    SocketInvalidPort = 3,
    SocketConnectionRefused = 4,
    SocketTimedout = 5,
    SocketEwouldblock = 6,
    SocketNotconnected = 7,
    SocketEinprogress = 8,
    SocketInterrupted = 9,
    SocketConnectionAborted = 10,
    SocketProtocolError = 11,
    SocketFirewallError = 12,
    SocketInvalidSocketBuffer = 13,
    SocketConnectionReset = 14,
    SocketAddressInUse = 15,
    SocketInvalidPointer = 16,
    SocketEunknown = 17,
  };

  using SocketHandle = intptr_t;
  static constexpr SocketHandle InvalidSocket = -1;

  explicit CSimpleSocket(CSocketType type = SocketTypeTcp);
  ~CSimpleSocket() override;
  CSimpleSocket(const CSimpleSocket&) = delete;
  CSimpleSocket& operator=(const CSimpleSocket&) = delete;

  // ChannelDevice. bind() stores host and port for open(); open() creates the
  // socket, connects (clients) and applies the receive and send time-outs.
  bool bind(const char* address, uint32_t port) override;
  bool open() override;
  bool isOpen() override;
  void close() override;
  size_t available() override;
  void flush() override;
  // 0 once the socket is readable (reporting `size` bytes waiting, or more when
  // more are already queued), -1 on time-out, -2 when the socket is invalid,
  // failed or the peer has closed.
  int32_t waitForData(size_t size, uint32_t timeout, size_t* available) override;
  std::string readString(size_t n) override;
  size_t write(const uint8_t* data, size_t n) override;
  size_t read(uint8_t* buffer, size_t n) override;
  const char* errorText() override;

  // Creates the socket of this object's family and type.
  virtual bool initialize();
  // Closes the socket and frees the receive buffer; true when closed.
  virtual bool closeSocket();
  // Ends the send direction.
  virtual bool shutdown();
  // Waits until the socket is readable, writable or failed: without limit, or
  // for sec + usec. False on time-out (code SocketTimedout) or a pending error.
  virtual bool select();
  virtual bool select(int32_t sec, int32_t usec);
  virtual bool isValid() const;
  // Bytes received, 0 when the peer closed, -1 on failure or time-out (see
  // getSocketError). Without a buffer the socket's own buffer (data()) is used.
  virtual int32_t receive(int32_t size, uint8_t* buffer = nullptr);
  // Bytes sent or -1. Never raises SIGPIPE.
  virtual int32_t send(const uint8_t* buffer, size_t length);
  // Connects (clients); the base class has nothing to connect and succeeds.
  virtual bool open(const char* host, uint16_t port);

  bool setBlocking();
  bool setNonblocking();
  bool isNonblocking() const { return !m_isBlocking; }
  // Switches Nagle's algorithm off (TCP only).
  bool disableNagleAlgoritm();

  void setConnectTimeout(int32_t sec, int32_t usec);
  int32_t connectTimeoutSec() const { return m_connectTimeoutSec; }
  int32_t connectTimeoutUSec() const { return m_connectTimeoutUSec; }
  bool setReceiveTimeout(int32_t sec, int32_t usec);
  int32_t receiveTimeoutSec() const { return m_receiveTimeoutSec; }
  int32_t receiveTimeoutUSec() const { return m_receiveTimeoutUSec; }
  bool setSendTimeout(int32_t sec, int32_t usec);
  int32_t sendTimeoutSec() const { return m_sendTimeoutSec; }
  int32_t sendTimeoutUSec() const { return m_sendTimeoutUSec; }

  SocketError getSocketError() const { return m_socketErrno; }
  const char* describeError() const { return describeError(m_socketErrno); }
  static const char* describeError(SocketError code);
  // The code of a system error number (errno here).
  static SocketError translateSystemError(int systemError);

  CSocketType socketType() const { return m_socketType; }
  SocketHandle socketDescriptor() const { return m_socket; }
  int32_t bytesReceived() const { return m_bytesReceived; }
  int32_t bytesSent() const { return m_bytesSent; }
  // The socket's own receive buffer (filled by receive() without a buffer).
  const uint8_t* data() const { return m_buffer.empty() ? nullptr : m_buffer.data(); }

  // Numeric addresses and ports in host order; empty and 0 when unknown.
  std::string peerAddress() const;
  uint16_t peerPort() const;
  std::string localAddress() const;
  uint16_t localPort() const;
  // The sender of the last datagram received.
  std::string senderAddress() const;
  uint16_t senderPort() const;

 protected:
  struct Addresses;
  friend class CActiveSocket;
  friend class CPassiveSocket;

  void setSocketError(SocketError code) { m_socketErrno = code; }
  // Takes the code from errno.
  void translateSocketError();
  bool applyTimeout(int option, int32_t sec, int32_t usec);
  void readEndpoints();
  // poll() of one descriptor that ends early, with PollAbandoned and code
  // SocketInterrupted, when the owner gives up; timeout in ms, -1 without limit.
  int pollAbandonable(struct pollfd* p, int timeoutMs);

  SocketHandle m_socket = InvalidSocket;
  SocketError m_socketErrno = SocketInvalidSocket;
  std::vector<uint8_t> m_buffer;
  int m_socketDomain = 0;
  CSocketType m_socketType = SocketTypeInvalid;
  int32_t m_bytesReceived = -1;
  int32_t m_bytesSent = -1;
  uint32_t m_flags = 0;
  bool m_isBlocking = true;
  int32_t m_connectTimeoutSec = 2;
  int32_t m_connectTimeoutUSec = 50000;
  int32_t m_receiveTimeoutSec = 0;
  int32_t m_receiveTimeoutUSec = 0;
  int32_t m_sendTimeoutSec = 0;
  int32_t m_sendTimeoutUSec = 0;
  std::unique_ptr<Addresses> m_addresses;
  std::string m_host;
  uint16_t m_port = 0;
  bool m_isOpen = false;
};

// A client: connects to a host and port (TCP), or sets the default destination (UDP).
class CActiveSocket : public CSimpleSocket {
 public:
  explicit CActiveSocket(CSocketType type = SocketTypeTcp);
  using CSimpleSocket::open;
  // Resolves the host (IPv4 for TCP and UDP) and connects; a connect that cannot
  // complete at once on a non-blocking socket waits for the connect time-out.
  bool open(const char* host, uint16_t port) override;
};

// The listening side: binds and listens (TCP) or receives datagrams (UDP).
class CPassiveSocket : public CSimpleSocket {
 public:
  explicit CPassiveSocket(CSocketType type = SocketTypeTcp);
  // Binds to the address (any local address when null or empty) and port, 0
  // for an ephemeral one (localPort() tells which); TCP also listens. On failure
  // the socket is closed and its error code kept.
  bool listen(const char* address, uint16_t port, int32_t backlog = 30000);
  // The next connection, or null (code set).
  std::unique_ptr<CActiveSocket> accept();
  // On a datagram socket, answers the sender of the last datagram received.
  int32_t send(const uint8_t* buffer, size_t length) override;
};

}  // namespace quorvel
