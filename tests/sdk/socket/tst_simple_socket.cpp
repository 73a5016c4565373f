// The sockets on loopback only, always on ephemeral ports.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtTest>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "QuorvelTypes.h"
#include "platform/Clock.h"
#include "socket/SimpleSocket.h"

using quorvel::CActiveSocket;
using quorvel::CPassiveSocket;
using quorvel::CSimpleSocket;

// Exercises the SDK socket classes against real loopback TCP and UDP sockets: refused and
// timed-out connects, abandoning waits that have no limit, echo traffic, wait and read results
// after time-outs, closes and resets, datagram replies, and the table that maps errno values to
// socket errors. Helpers in the anonymous namespace build the fixtures: a port that is bound but
// not listening, a connected TcpPair, a listener whose queue is filled so connects hang, and a
// read loop with a bound on its rounds. Most tests drive a socket both through its ChannelDevice
// interface and through its own CSimpleSocket calls, then check getSocketError and errorText.
// Registering SocketError as a metatype lets it be a QTest data column.
Q_DECLARE_METATYPE(CSimpleSocket::SocketError)

namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A TCP port that is bound but not listening: connecting to it is refused, and
// nobody else can take it while the test runs.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    // If socket or bind fails, port_ stays 0, which connectIsRefused checks before it uses the
    // port.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return;
    socklen_t length = sizeof(a);
    // getsockname reads back the port the kernel chose for port 0.
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0) port_ = ntohs(a.sin_port);
  }
  ~ClosedPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Closes each collected raw descriptor when it leaves scope, so the filler connections keep the
// listener's queue full for the whole test and are closed even after an early return.
struct Descriptors {
  std::vector<int> fds;
  ~Descriptors() {
    for (int fd : fds) ::close(fd);
  }
};

// A listening TCP server on an ephemeral loopback port and a client connected to it.
struct TcpPair {
  CPassiveSocket server{CSimpleSocket::SocketTypeTcp};
  CActiveSocket client{CSimpleSocket::SocketTypeTcp};
  std::unique_ptr<CActiveSocket> accepted;

  // Order matters: the server listens first, bind only records the client's target, open performs
  // the connect, and accept runs after it. Returns false at the first failing step, leaving
  // accepted null if accept fails.
  bool connect() {
    if (!server.initialize() || !server.listen("127.0.0.1", 0, 8)) return false;
    ChannelDevice& channel = client;
    channel.bind("127.0.0.1", server.localPort());
    if (!channel.open()) return false;
    accepted = server.accept();
    return accepted != nullptr;
  }
};

// Fills the queue of a listener with a backlog of 0 with connections nobody accepts;
// the loopback stack then drops further handshakes, so a connect hangs. False when
// this stack completed every handshake anyway.
bool fillListener(CPassiveSocket& server, Descriptors& fillers) {
  // A backlog of 0 makes the queue as short as the stack allows.
  if (!server.initialize() || !server.listen("127.0.0.1", 0, 0)) return false;
  sockaddr_in target = loopback(server.localPort());
  // Each descriptor is recorded before its connect, so it is closed on every return path. A
  // connect that finishes at once only adds to the queue and the loop goes on.
  for (int i = 0; i < 16; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    fillers.fds.push_back(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) == 0) continue;
    if (errno != EINPROGRESS) return false;
    pollfd p{fd, POLLOUT, 0};
    // poll returning 0 means 500 ms passed without the handshake finishing, so the queue is full.
    // Any finished or failed handshake goes on to the next filler; if all 16 finish, the function
    // reports false.
    if (::poll(&p, 1, 500) == 0) return true;
  }
  return false;
}

// Gathers up to n bytes in at most 20 rounds, each waiting up to 5000 ms for one byte. Any result
// other than ResultOk ends the loop, so a short result means a time-out or a failure. Each read
// asks for at most the bytes still missing: for n = 18 with all of them queued, one read of
// min(256, 18) = 18 bytes ends the loop.
QByteArray readAll(ChannelDevice& channel, int n) {
  QByteArray got;
  uint8_t buffer[256];
  for (int tries = 0; tries < 20 && got.size() < n; ++tries) {
    size_t available = 0;
    if (channel.waitForData(1, 5000, &available) != ResultOk) break;
    size_t r = channel.read(buffer, std::min<size_t>(sizeof(buffer), n - got.size()));
    got.append(reinterpret_cast<const char*>(buffer), static_cast<int>(r));
  }
  return got;
}

}  // namespace

class TestSimpleSocket : public QObject {
  Q_OBJECT

 private slots:
  void connectIsRefused();
  void connectTimesOut();
  void abandonedWaitsEnd();
  void missingHostOrPortFailsOpen_data();
  void missingHostOrPortFailsOpen();
  void echoesOverTcp();
  void waitReportsReadableStream();
  void receiveTimesOut();
  void peerCloseFailsWaitAndRead();
  void sendToClosedPeerKeepsProcessAlive();
  void closedSocketFailsWaitAndRead();
  void datagramsCarryTheSender();
  void listenOnUsedPortFails();
  void errnoTable_data();
  void errnoTable();
};

// The refusal shows up in open, not in bind, and afterwards the socket is neither valid nor open.
void TestSimpleSocket::connectIsRefused() {
  ClosedPort closed;
  QVERIFY(closed.port() != 0);
  CActiveSocket client;
  ChannelDevice& channel = client;
  QVERIFY(channel.bind("127.0.0.1", closed.port()));
  QVERIFY(!channel.open());
  QCOMPARE(client.getSocketError(), CSimpleSocket::SocketConnectionRefused);
  QCOMPARE(QString(channel.errorText()), QString("No server is listening at remote address."));
  QVERIFY(!client.isValid());
  QVERIFY(!channel.isOpen());
}

void TestSimpleSocket::connectTimesOut() {
  CPassiveSocket server;
  Descriptors fillers;
  // Without a listener that leaves handshakes hanging, this test has nothing to check.
  if (!fillListener(server, fillers)) {
    QSKIP("this network stack completed every handshake; no loopback connect time-out to test");
  }

  CActiveSocket client;
  ChannelDevice& channel = client;
  channel.bind("127.0.0.1", server.localPort());
  // A short connect limit turns the hanging handshake into SocketTimedout instead of an open that
  // blocks.
  client.setConnectTimeout(0, 300000);
  QVERIFY(!channel.open());
  QCOMPARE(client.getSocketError(), CSimpleSocket::SocketTimedout);
  QCOMPARE(QString(channel.errorText()), QString("Timed out while attempting operation."));
}

// The owner stops waiting (its lidar is being let go): a connect and a wait that
// would run without limit end.
void TestSimpleSocket::abandonedWaitsEnd() {
  // Zero means the owner has not given up. The helper thread stores the current millisecond time
  // after 150 ms, and the socket sees it through the pointer passed to setAbandonTime.
  std::atomic<int64_t> abandonAt{0};
  auto abandonSoon = [&] {
    return std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      abandonAt = quorvel::millisecondsNow();
    });
  };

  CPassiveSocket server;
  Descriptors fillers;
  if (fillListener(server, fillers)) {
    CActiveSocket client;
    ChannelDevice& channel = client;
    channel.bind("127.0.0.1", server.localPort());
    client.setConnectTimeout(0, 0);  // no limit of its own
    client.setAbandonTime(&abandonAt);
    std::thread abandoner = abandonSoon();
    const bool opened = channel.open();
    // Joined before any check, because a QVERIFY failure returns early and destroying a joinable
    // std::thread calls std::terminate.
    abandoner.join();
    QVERIFY(!opened);
    QCOMPARE(client.getSocketError(), CSimpleSocket::SocketInterrupted);
  } else {
    qWarning("this network stack completed every handshake; the connect part is not tried");
  }

  // Reset so the second client starts out not abandoned.
  abandonAt = 0;
  TcpPair pair;
  QVERIFY(pair.connect());
  pair.client.setAbandonTime(&abandonAt);
  std::thread abandoner = abandonSoon();
  // No data is ever sent before the abandonment, so only the abandonment can end this wait with no
  // limit. It reports ResultFailure with SocketInterrupted.
  const int32_t waited = pair.client.waitForData(1, WaitForever, nullptr);
  abandoner.join();
  QCOMPARE(waited, int32_t(ResultFailure));
  QCOMPARE(pair.client.getSocketError(), CSimpleSocket::SocketInterrupted);
  // What has arrived is still handed out.
  const uint8_t byte = 0x5A;
  QCOMPARE(pair.accepted->send(&byte, 1), 1);
  // QTRY_VERIFY polls until the byte is queued, so the read below does not race the send.
  QTRY_VERIFY(pair.client.available() >= 1);
  QCOMPARE(readAll(pair.client, 1), QByteArray(1, char(0x5A)));
}

void TestSimpleSocket::missingHostOrPortFailsOpen_data() {
  QTest::addColumn<QString>("host");
  QTest::addColumn<uint>("port");
  QTest::addColumn<CSimpleSocket::SocketError>("code");
  // bind accepts all three rows and only open rejects them: an empty host gives an invalid
  // address, and port 0 or a port above 65535 gives an invalid port.
  QTest::newRow("no host") << "" << 8000u << CSimpleSocket::SocketInvalidAddress;
  QTest::newRow("port 0") << "127.0.0.1" << 0u << CSimpleSocket::SocketInvalidPort;
  QTest::newRow("port too large") << "127.0.0.1" << 70000u << CSimpleSocket::SocketInvalidPort;
}

void TestSimpleSocket::missingHostOrPortFailsOpen() {
  QFETCH(QString, host);
  QFETCH(uint, port);
  QFETCH(CSimpleSocket::SocketError, code);
  CActiveSocket client;
  QByteArray hostText = host.toLatin1();
  QVERIFY(client.bind(hostText.constData(), port));
  QVERIFY(!client.open());
  QCOMPARE(client.getSocketError(), code);
}

void TestSimpleSocket::echoesOverTcp() {
  TcpPair pair;
  // On failure, the message shows the client's error text.
  QVERIFY2(pair.connect(), pair.client.errorText());
  QCOMPARE(QString(pair.client.errorText()), QString("No socket error."));
  // Checks both ends: the client's peer is the listening port, and the accepted socket's peer is
  // the client's ephemeral local port.
  QCOMPARE(pair.client.peerPort(), pair.server.localPort());
  QCOMPARE(QString::fromStdString(pair.client.peerAddress()), QString("127.0.0.1"));
  QCOMPARE(pair.accepted->peerPort(), pair.client.localPort());

  ChannelDevice& client = pair.client;
  ChannelDevice& server = *pair.accepted;
  // The explicit length of 18 (5 leading bytes plus 13 text characters) keeps the embedded zero
  // byte, where a C-string constructor would stop.
  QByteArray frame("\xA5\x5A\x00\x01\xFF serial frame", 18);
  QCOMPARE(client.write(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size()),
           size_t(frame.size()));
  QByteArray atServer = readAll(server, frame.size());
  QCOMPARE(atServer, frame);
  QCOMPARE(server.write(reinterpret_cast<const uint8_t*>(atServer.constData()), atServer.size()),
           size_t(atServer.size()));
  QCOMPARE(readAll(client, frame.size()), frame);

  // A zero-length write returns 0 and is not treated as a failure.
  QCOMPARE(client.write(reinterpret_cast<const uint8_t*>("x"), 0), size_t(0));
  QVERIFY(server.write(reinterpret_cast<const uint8_t*>("answer"), 6) == 6);
  // The wait asks for all 6 bytes, so readString(6) finds them ready.
  QCOMPARE(client.waitForData(6, 5000, nullptr), int32_t(ResultOk));
  QCOMPARE(QString::fromStdString(client.readString(6)), QString("answer"));
  // The serial-line calls of ChannelDevice still answer on a socket: setDTR reports true and
  // byteTime is 0.
  QCOMPARE(client.setDTR(true), true);
  QCOMPARE(client.byteTime(), 0u);
}

void TestSimpleSocket::waitReportsReadableStream() {
  TcpPair pair;
  QVERIFY(pair.connect());
  QCOMPARE(pair.accepted->send(reinterpret_cast<const uint8_t*>("abc"), 3), 3);

  // Readable is enough on a stream: the blocking read waits for the rest.
  size_t available = 0;
  // 10 bytes are requested but only 3 are sent, and the wait still reports the requested 10 once
  // the stream is readable.
  QCOMPARE(pair.client.waitForData(10, 5000, &available), int32_t(ResultOk));
  QCOMPARE(available, size_t(10));
  QTRY_COMPARE_WITH_TIMEOUT(pair.client.available(), size_t(3), 5000);
  // Already queued: the real count.
  QCOMPARE(pair.client.waitForData(2, 0, &available), int32_t(ResultOk));
  QCOMPARE(available, size_t(3));
  // flush discards the queued input, so nothing is left to read.
  pair.client.flush();
  QCOMPARE(pair.client.available(), size_t(0));
}

void TestSimpleSocket::receiveTimesOut() {
  TcpPair pair;
  QVERIFY(pair.connect());
  QVERIFY(pair.client.setReceiveTimeout(0, 200000));
  uint8_t buffer[16];
  // The raw receive returns -1 on time-out, while read through ChannelDevice turns the same
  // outcome into 0 bytes.
  QCOMPARE(pair.client.receive(sizeof(buffer), buffer), -1);
  QCOMPARE(pair.client.getSocketError(), CSimpleSocket::SocketTimedout);
  QCOMPARE(QString(pair.client.errorText()), QString("Timed out while attempting operation."));
  QCOMPARE(pair.client.read(buffer, sizeof(buffer)), size_t(0));

  size_t available = 99;
  // The wait's own 200 ms limit yields ResultTimeout and sets the same SocketTimedout error.
  QCOMPARE(pair.client.waitForData(1, 200, &available), int32_t(ResultTimeout));
  QCOMPARE(pair.client.getSocketError(), CSimpleSocket::SocketTimedout);

  // The select wait of the configuration exchange: a connected stream is writable.
  QVERIFY(pair.client.select(0, 500000));
}

void TestSimpleSocket::peerCloseFailsWaitAndRead() {
  TcpPair pair;
  QVERIFY(pair.connect());
  pair.accepted->close();
  // Preset to 99 so the check below proves the failed wait wrote 0.
  size_t available = 99;
  // The peer's close reaches the client as end of stream, which the wait reports as a failure with
  // SocketNotconnected.
  QCOMPARE(pair.client.waitForData(1, 5000, &available), int32_t(ResultFailure));
  QCOMPARE(available, size_t(0));
  QCOMPARE(pair.client.getSocketError(), CSimpleSocket::SocketNotconnected);
  uint8_t byte = 0;
  QCOMPARE(pair.client.read(&byte, 1), size_t(0));
}

void TestSimpleSocket::sendToClosedPeerKeepsProcessAlive() {
  TcpPair pair;
  QVERIFY(pair.connect());
  pair.accepted->close();
  std::vector<uint8_t> block(1024, 0x42);
  bool failed = false;
  // The first send may still be taken; the peer's reset makes the next ones fail
  // (EPIPE, which would raise SIGPIPE and end the process without MSG_NOSIGNAL).
  for (int i = 0; i < 100 && !failed; ++i) {
    failed = pair.client.send(block.data(), block.size()) < 0;
    if (!failed) QThread::msleep(20);
  }
  QVERIFY(failed);
  QCOMPARE(pair.client.getSocketError(), CSimpleSocket::SocketConnectionReset);
  // Once the connection is reset, a ChannelDevice write reports 0 bytes instead of a negative
  // count.
  QCOMPARE(pair.client.write(block.data(), block.size()), size_t(0));
}

void TestSimpleSocket::closedSocketFailsWaitAndRead() {
  TcpPair pair;
  QVERIFY(pair.connect());
  ChannelDevice& client = pair.client;
  // After a local close, every ChannelDevice call below fails or returns 0, and the error is
  // SocketInvalidSocket.
  client.close();
  QVERIFY(!client.isOpen());
  size_t available = 99;
  QCOMPARE(client.waitForData(1, 100, &available), int32_t(ResultFailure));
  QCOMPARE(available, size_t(0));
  uint8_t byte = 0;
  QCOMPARE(client.read(&byte, 1), size_t(0));
  QCOMPARE(client.write(&byte, 1), size_t(0));
  QCOMPARE(client.available(), size_t(0));
  QCOMPARE(pair.client.getSocketError(), CSimpleSocket::SocketInvalidSocket);
}

void TestSimpleSocket::datagramsCarryTheSender() {
  CPassiveSocket receiver(CSimpleSocket::SocketTypeUdp);
  QVERIFY(receiver.initialize());
  QVERIFY(receiver.listen("127.0.0.1", 0, 30000));
  // A receive limit makes a lost datagram fail the test instead of blocking it.
  QVERIFY(receiver.setReceiveTimeout(2, 0));
  QVERIFY(receiver.localPort() != 0);

  CActiveSocket sender(CSimpleSocket::SocketTypeUdp);
  ChannelDevice& channel = sender;
  channel.bind("127.0.0.1", receiver.localPort());
  QVERIFY2(channel.open(), channel.errorText());
  QCOMPARE(channel.write(reinterpret_cast<const uint8_t*>("ping"), 4), size_t(4));

  QCOMPARE(receiver.waitForData(1, 5000, nullptr), int32_t(ResultOk));
  uint8_t buffer[64] = {};
  // With a caller's buffer, receive copies the datagram there and returns its size.
  QCOMPARE(receiver.receive(sizeof(buffer), buffer), 4);
  QCOMPARE(QByteArray(reinterpret_cast<char*>(buffer), 4), QByteArray("ping"));
  QCOMPARE(QString::fromStdString(receiver.senderAddress()), QString("127.0.0.1"));
  // The recorded sender port matches the ephemeral port the sender's open was given.
  QCOMPARE(receiver.senderPort(), sender.localPort());

  // The listening side answers whoever sent the last datagram.
  QCOMPARE(receiver.send(reinterpret_cast<const uint8_t*>("pong"), 4), 4);
  QCOMPARE(channel.waitForData(1, 5000, nullptr), int32_t(ResultOk));
  QCOMPARE(QString::fromStdString(channel.readString(64)), QString("pong"));

  // Without a buffer the datagram lands in the socket's own one.
  QCOMPARE(channel.write(reinterpret_cast<const uint8_t*>("again"), 5), size_t(5));
  // receive(5) has no buffer argument; the bytes are then read through data() and counted by
  // bytesReceived.
  QCOMPARE(receiver.receive(5), 5);
  QCOMPARE(QByteArray(reinterpret_cast<const char*>(receiver.data()), 5), QByteArray("again"));
  QCOMPARE(receiver.bytesReceived(), 5);
}

void TestSimpleSocket::listenOnUsedPortFails() {
  CPassiveSocket first;
  QVERIFY(first.initialize());
  QVERIFY(first.listen("127.0.0.1", 0, 4));
  CPassiveSocket second;
  QVERIFY(second.initialize());
  // The second listener asks for the first one's port, so its listen fails and leaves it invalid.
  QVERIFY(!second.listen("127.0.0.1", first.localPort(), 4));
  QCOMPARE(second.getSocketError(), CSimpleSocket::SocketAddressInUse);
  QCOMPARE(QString(second.errorText()), QString("Address already in use."));
  QVERIFY(!second.isValid());
}

// Several errno values share one code: EBADF and ENOTCONN give SocketNotconnected, six others give
// SocketInvalidSocket, EPIPE matches ECONNRESET, and an unlisted value such as ENOMEM gives
// SocketEunknown.
void TestSimpleSocket::errnoTable_data() {
  QTest::addColumn<int>("systemError");
  QTest::addColumn<CSimpleSocket::SocketError>("code");
  QTest::addColumn<QString>("text");
  using S = CSimpleSocket;
  QTest::newRow("success") << 0 << S::SocketSuccess << "No socket error.";
  QTest::newRow("interrupted")
      << EINTR << S::SocketInterrupted
      << "Call was interrupted by a signal that was caught before a valid connection "
         "arrived.";
  QTest::newRow("bad descriptor") << EBADF << S::SocketNotconnected << "Currently not connected.";
  QTest::newRow("not connected") << ENOTCONN << S::SocketNotconnected << "Currently not connected.";
  QTest::newRow("access") << EACCES << S::SocketInvalidSocket << "Invalid socket handle.";
  QTest::newRow("invalid") << EINVAL << S::SocketInvalidSocket << "Invalid socket handle.";
  QTest::newRow("too many files") << EMFILE << S::SocketInvalidSocket << "Invalid socket handle.";
  QTest::newRow("not a socket") << ENOTSOCK << S::SocketInvalidSocket << "Invalid socket handle.";
  QTest::newRow("protocol") << EPROTONOSUPPORT << S::SocketInvalidSocket << "Invalid socket handle.";
  QTest::newRow("family") << EAFNOSUPPORT << S::SocketInvalidSocket << "Invalid socket handle.";
  QTest::newRow("no buffers") << ENOBUFS << S::SocketInvalidSocket << "Invalid socket handle.";
  QTest::newRow("fault") << EFAULT << S::SocketInvalidPointer
                         << "Pointer type supplied as argument is invalid.";
  QTest::newRow("would block") << EAGAIN << S::SocketEwouldblock
                               << "Operation would block if socket were blocking.";
  QTest::newRow("in progress") << EINPROGRESS << S::SocketEinprogress
                               << "Socket is non-blocking and the connection cannot be completed immediately";
  QTest::newRow("address in use") << EADDRINUSE << S::SocketAddressInUse << "Address already in use.";
  QTest::newRow("aborted") << ECONNABORTED << S::SocketConnectionAborted
                           << "The connection has been aborted.";
  QTest::newRow("reset") << ECONNRESET << S::SocketConnectionReset
                         << "Connection was forcibly closed by the remote host.";
  QTest::newRow("broken pipe") << EPIPE << S::SocketConnectionReset
                               << "Connection was forcibly closed by the remote host.";
  QTest::newRow("timed out") << ETIMEDOUT << S::SocketTimedout << "Timed out while attempting operation.";
  QTest::newRow("refused") << ECONNREFUSED << S::SocketConnectionRefused
                           << "No server is listening at remote address.";
  QTest::newRow("filtered") << EPERM << S::SocketFirewallError << "Firewall rules forbid connection.";
  QTest::newRow("other") << ENOMEM << S::SocketEunknown << "Unknown error";
}

void TestSimpleSocket::errnoTable() {
  QFETCH(int, systemError);
  QFETCH(CSimpleSocket::SocketError, code);
  QFETCH(QString, text);
  // Each row checks both steps: errno to code, then code to text.
  QCOMPARE(CSimpleSocket::translateSystemError(systemError), code);
  QCOMPARE(QString(CSimpleSocket::describeError(code)), text);
  // Every row also checks the fixed text for an out-of-range code and for the generic code.
  QCOMPARE(QString(CSimpleSocket::describeError(CSimpleSocket::SocketError(99))),
           QString("No such CSimpleSocket error"));
  QCOMPARE(QString(CSimpleSocket::describeError(CSimpleSocket::SocketGenericError)),
           QString("Generic socket error translates to error below."));
}

// Runs the tests without a GUI application; the moc include supplies the meta-object code for the
// Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestSimpleSocket)
#include "tst_simple_socket.moc"
