// The serial port against real pseudo-terminal pairs: the test holds the master
// side, the port opens the slave side by name.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QtTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "PtyLineState.h"
#include "QuorvelTypes.h"
#include "platform/Clock.h"
#include "serial/Serial.h"

namespace {

class PtyPair {
 public:
  PtyPair() {
    char name[256] = {};
    int slave = -1;
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) return;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::close(slave);  // the port under test opens it by name
    path_ = name;
  }
  ~PtyPair() { closeMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0 && !path_.empty(); }
  const std::string& path() const { return path_; }
  int master() const { return master_; }

  void closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  bool send(const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
      ssize_t r = ::write(master_, bytes.constData() + done, bytes.size() - done);
      if (r > 0) {
        done += r;
      } else if (r < 0 && errno != EAGAIN && errno != EINTR) {
        return false;
      } else {
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 100);
      }
    }
    return true;
  }

  // Whatever the port sent, until n bytes or the time limit.
  QByteArray receive(int n, int timeoutMs = 5000) {
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (got.size() < n && timer.elapsed() < timeoutMs) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[512];
      ssize_t r = ::read(master_, buffer, std::min<int>(sizeof(buffer), n - got.size()));
      if (r > 0) got.append(buffer, static_cast<int>(r));
    }
    return got;
  }

 private:
  int master_ = -1;
  std::string path_;
};

// Bytes written to the master reach the slave's queue a moment later.
bool waitUntilQueued(serial::Serial& port, size_t n) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 5000) {
    if (port.available() >= n) return true;
    QThread::msleep(5);
  }
  return false;
}

// Opens `path` as the unprivileged user "nobody" in a child process (root may open
// anything) and returns what the port then says, or why it could not be tried.
QString openAsNobody(const std::string& path) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string text;
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
      text = "could not become nobody";
    } else {
      serial::Serial port(path, 230400);
      text = port.isOpen() ? std::string("opened") : std::string(port.errorText());
      if (!port.isOpen() && port.lastError() != EACCES) text = "errno " + std::to_string(port.lastError());
    }
    ssize_t w = ::write(pipeFds[1], text.data(), text.size());
    (void)w;
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  QByteArray text;
  char buffer[512];
  for (ssize_t r; (r = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, int(r));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return QString::fromUtf8(text);
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

}  // namespace

class TestSerial : public QObject {
  Q_OBJECT

 private slots:
  void opensAndConfigures_data();
  void opensAndConfigures();
  void zeroBaudRateFailsOpen();
  void missingPortReportsNotFound();
  void errorTextOutlivesThePort_data();
  void errorTextOutlivesThePort();
  void noErrorAfterSuccessfulOpen();
  void secondOpenerIsRefused();
  void readsAndWritesAcrossThePair();
  void writeOfNothingSendsNothing();
  void waitForBytesAlreadyThere();
  void waitForBytesArrivingLater();
  void waitTimesOutOnSilence();
  void waitForMissingBytesCostsNoCpu();
  void waitsLeaveTheLineSettingsAlone();
  void waitFailsOnHangUp();
  void closedPortFailsWaitsAndReads();
  void closeWakesABlockedWait();
  void abandonedWaitsEnd();
  void refusedPortNamesTheGroupThatOwnsIt();
  void flushDropsPendingInput();
  void dtrOnPtyFailsButPortStaysOpen();
  void systemErrorTable_data();
  void systemErrorTable();
};

void TestSerial::opensAndConfigures_data() {
  QTest::addColumn<uint>("baud");
  QTest::addColumn<int>("dataBits");
  QTest::addColumn<int>("parity");
  QTest::addColumn<int>("stopBits");
  QTest::addColumn<int>("flow");
  QTest::addColumn<uint>("byteTime");

  // byte time: whole ns of one bit times the ms a character takes, rounded up
  QTest::newRow("9600 8N1") << 9600u << 8 << 0 << 1 << 0 << 208332u;
  QTest::newRow("115200 8E1") << 115200u << 8 << 2 << 1 << 0 << 8680u;
  QTest::newRow("128000 8O1") << 128000u << 8 << 1 << 1 << 0 << 7812u;
  QTest::newRow("230400 7M2") << 230400u << 7 << 3 << 2 << 2 << 4340u;
  QTest::newRow("512000 8S1") << 512000u << 8 << 4 << 1 << 1 << 1953u;
  QTest::newRow("921600 5N1.5") << 921600u << 5 << 0 << 3 << 0 << 1085u;
  QTest::newRow("1200 8N1") << 1200u << 8 << 0 << 1 << 0 << 7499997u;
  QTest::newRow("1200 8E1") << 1200u << 8 << 2 << 1 << 0 << 8333330u;
  QTest::newRow("1200 8N2") << 1200u << 8 << 0 << 2 << 0 << 8333330u;
}

void TestSerial::opensAndConfigures() {
  QFETCH(uint, baud);
  QFETCH(int, dataBits);
  QFETCH(int, parity);
  QFETCH(int, stopBits);
  QFETCH(int, flow);
  QFETCH(uint, byteTime);
  PtyPair pty;
  QVERIFY(pty.ok());

  serial::Serial port(pty.path(), baud, serial::Timeout(), static_cast<serial::DataBits>(dataBits),
                      static_cast<serial::Parity>(parity), static_cast<serial::StopBits>(stopBits),
                      static_cast<serial::FlowControl>(flow));
  QVERIFY2(port.isOpen(), port.errorText());
  QCOMPARE(port.byteTime(), byteTime);

  PtyLineState line = readPtyLineState(pty.master());
  QVERIFY(line.ok);
  QCOMPARE(line.outputSpeed, baud);
  QCOMPARE(line.inputSpeed, baud);
  // A pseudo-terminal forces 8 data bits without parity; the other parity flags
  // stay, and the byte time shows the frame length.
  QCOMPARE(line.dataBits, 8);
  QCOMPARE(line.parityOdd, parity == 1 || parity == 3);  // mark is odd sticky parity
  QCOMPARE(line.stickParity, parity == 3 || parity == 4);
  QCOMPARE(line.twoStopBits, stopBits != 1);
  QCOMPARE(line.xonXoff, flow == 1);
  QCOMPARE(line.rtsCts, flow == 2);
  QVERIFY(!line.canonical);
  QVERIFY(!line.echo);

  // The constructor's time-out record decides the read limit, the line the rest.
  QCOMPARE(port.timeout().readTimeoutConstant, 2000u);
  QCOMPARE(port.timeout().writeTimeoutConstant, 2000u);
  QVERIFY(port.timeout().interByteTimeout >= 1);
}

void TestSerial::zeroBaudRateFailsOpen() {
  PtyPair pty;
  QVERIFY(pty.ok());
  serial::Serial port(pty.path(), 0);
  QVERIFY(!port.isOpen());
  QCOMPARE(port.lastError(), EINVAL);
  QCOMPARE(serial::getSystemError(), int(UnsupportedOperation));
  QCOMPARE(port.byteTime(), 0u);
  // The port is still free for a correct rate.
  serial::Serial good(pty.path(), 230400);
  QVERIFY2(good.isOpen(), good.errorText());
}

void TestSerial::missingPortReportsNotFound() {
  serial::Serial port("/dev/tarsel-no-such-port", 230400);
  QVERIFY(!port.isOpen());
  QCOMPARE(port.lastError(), ENOENT);
  errno = EIO;  // anything in between must not change what the failed open reports
  QCOMPARE(serial::getSystemError(), int(DeviceNotFound));
  QCOMPARE(serial::getSystemError(port.lastError()), int(DeviceNotFound));
  // The system's reason, not the status code's lack of a text.
  QCOMPARE(QString(port.errorText()), QString("No such file or directory"));
  QVERIFY(!port.open());

  serial::Serial unnamed;
  QVERIFY(!unnamed.open());
  QVERIFY(!unnamed.isOpen());
}

// The text a caller holds stays readable while it logs it, though the port is gone
// (a reconnection replaced it) or another thread asked the same port meanwhile.
void TestSerial::errorTextOutlivesThePort_data() {
  QTest::addColumn<bool>("destroyPort");
  QTest::addColumn<bool>("askFromAnotherThread");

  QTest::newRow("port destroyed") << true << false;
  QTest::newRow("asked again from another thread") << false << true;
}

void TestSerial::errorTextOutlivesThePort() {
  QFETCH(bool, destroyPort);
  QFETCH(bool, askFromAnotherThread);
  auto port = std::make_unique<serial::Serial>("/dev/tarsel-no-such-port", 230400);
  QVERIFY(!port->isOpen());
  const char* text = port->errorText();
  if (askFromAnotherThread) {
    std::string there;
    std::thread other([&] { there = port->errorText(); });
    other.join();
    QCOMPARE(QString::fromStdString(there), QString("No such file or directory"));
  }
  if (destroyPort) port.reset();
  QCOMPARE(QString(text), QString("No such file or directory"));
}

void TestSerial::noErrorAfterSuccessfulOpen() {
  PtyPair pty;
  QVERIFY(pty.ok());
  serial::Serial port;
  port.setPort("/dev/tarsel-no-such-port");
  port.setBaudrate(512000);
  QVERIFY(!port.open());
  port.setPort(pty.path());
  QVERIFY(port.open());
  QVERIFY(port.open());  // already open
  QCOMPARE(QString(port.errorText()), QString("No error"));
  QCOMPARE(serial::getSystemError(), int(NoError));
}

void TestSerial::secondOpenerIsRefused() {
  PtyPair pty;
  QVERIFY(pty.ok());
  serial::Serial first(pty.path(), 115200);
  QVERIFY(first.isOpen());

  serial::Serial second(pty.path(), 115200);
  QVERIFY(!second.isOpen());
  QCOMPARE(serial::getSystemError(second.lastError()), int(DeviceNotPermitted));

  // A plain open by another program is refused as well.
  int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    QVERIFY2(::flock(fd, LOCK_EX | LOCK_NB) != 0, "the port is not locked");
    ::close(fd);
  }

  first.close();
  QVERIFY2(second.open(), second.errorText());
}

void TestSerial::readsAndWritesAcrossThePair() {
  PtyPair pty;
  QVERIFY(pty.ok());
  serial::Serial port(pty.path(), 512000);
  QVERIFY(port.isOpen());

  QByteArray out;
  for (int i = 0; i < 300; ++i) out.append(char(i & 0xFF));  // binary, including \r \n and 0x11/0x13
  QCOMPARE(port.write(reinterpret_cast<const uint8_t*>(out.constData()), out.size()), size_t(out.size()));
  QCOMPARE(pty.receive(out.size()), out);

  QByteArray in;
  for (int i = 0; i < 200; ++i) in.append(char(255 - i));
  QVERIFY(pty.send(in));
  QByteArray got;
  uint8_t buffer[256];
  for (int tries = 0; tries < 50 && got.size() < in.size(); ++tries) {
    size_t n = port.read(buffer, in.size() - got.size());
    got.append(reinterpret_cast<const char*>(buffer), static_cast<int>(n));
  }
  QCOMPARE(got, in);

  QVERIFY(pty.send("text"));
  QVERIFY(waitUntilQueued(port, 4));
  QCOMPARE(QString::fromStdString(port.readString(4)), QString("text"));
}

void TestSerial::writeOfNothingSendsNothing() {
  PtyPair pty;
  QVERIFY(pty.ok());
  serial::Serial port(pty.path(), 230400);
  QVERIFY(port.isOpen());
  const uint8_t byte = 0x55;
  QCOMPARE(port.write(&byte, 0), size_t(0));
  QCOMPARE(port.write(nullptr, 1), size_t(0));
  QCOMPARE(pty.receive(1, 200), QByteArray());
}

void TestSerial::waitForBytesAlreadyThere() {
  PtyPair pty;
  QVERIFY(pty.ok());
  serial::Serial port(pty.path(), 230400);
  QVERIFY(port.isOpen());
  QVERIFY(pty.send(QByteArray(10, 'x')));
  QVERIFY(waitUntilQueued(port, 10));

  size_t available = 0;
  // Time-out 0: what is queued must be reported without any wait.
  QCOMPARE(port.waitForData(4, 0, &available), int32_t(ResultOk));
  QCOMPARE(available, size_t(10));  // the whole queue, more than asked for
  QCOMPARE(port.waitForData(10, 0, nullptr), int32_t(ResultOk));
}

void TestSerial::waitForBytesArrivingLater() {
  PtyPair pty;
  QVERIFY(pty.ok());
  serial::Serial port(pty.path(), 230400);
  QVERIFY(port.isOpen());

  std::thread sender([&pty] {
    QThread::msleep(100);
    pty.send("abcde");
    QThread::msleep(100);
    pty.send("fghij");
  });
  size_t available = 0;
  int32_t result = port.waitForData(10, 10000, &available);
  sender.join();
  QCOMPARE(result, int32_t(ResultOk));
  QVERIFY(available >= 10);
  QCOMPARE(QString::fromStdString(port.readString(10)), QString("abcdefghij"));
}

void TestSerial::waitTimesOutOnSilence() {
  PtyPair pty;
  QVERIFY(pty.ok());
  serial::Serial port(pty.path(), 230400);
  QVERIFY(port.isOpen());
  size_t available = 99;
  QCOMPARE(port.waitForData(1, 200, &available), int32_t(ResultTimeout));
  QCOMPARE(available, size_t(0));
  QCOMPARE(QString(port.errorText()), QString("Operation timed out"));
  QVERIFY(port.isOpen());

  uint8_t byte = 0;
  QCOMPARE(port.read(&byte, 1), size_t(0));  // the read time-out (2 s) runs out too
}

void TestSerial::waitForMissingBytesCostsNoCpu() {
  PtyPair pty;
  QVERIFY(pty.ok());
  serial::Serial port(pty.path(), 230400);
  QVERIFY(port.isOpen());
  QVERIFY(pty.send("abc"));
  QVERIFY(waitUntilQueued(port, 3));

  // Three bytes queued, eight asked for: the wait must sleep, not spin on them.
  double before = threadCpuMs();
  size_t available = 0;
  QCOMPARE(port.waitForData(8, 600, &available), int32_t(ResultTimeout));
  double used = threadCpuMs() - before;
  QVERIFY2(used < 150.0, qPrintable(QString("waiting used %1 ms of CPU").arg(used)));

  // Same for a count above what the tty can be told to wait for.
  before = threadCpuMs();
  QCOMPARE(port.waitForData(1000, 600, &available), int32_t(ResultTimeout));
  used = threadCpuMs() - before;
  QVERIFY2(used < 150.0, qPrintable(QString("waiting used %1 ms of CPU").arg(used)));
  QCOMPARE(port.available(), size_t(3));  // nothing was consumed
}

// A lidar's scan thread waits for every packet: retuning the terminal for each
// wait would cost two settings changes per packet.
void TestSerial::waitsLeaveTheLineSettingsAlone() {
  PtyPair pty;
  QVERIFY(pty.ok());
  serial::Serial port(pty.path(), 921600);
  QVERIFY(port.isOpen());
  QCOMPARE(readPtyLineState(pty.master()).readMinimum, 1);
  QVERIFY(pty.send("abc"));
  QVERIFY(waitUntilQueued(port, 3));

  std::atomic<int32_t> result{99};
  std::thread waiter([&] { result = port.waitForData(100, 3000, nullptr); });
  QThread::msleep(200);  // the wait is under way, three bytes short of nothing
  const PtyLineState during = readPtyLineState(pty.master());
  QVERIFY(pty.send(QByteArray(97, 'x')));
  waiter.join();
  QCOMPARE(result.load(), int32_t(ResultOk));
  QVERIFY(during.ok);
  QCOMPARE(during.readMinimum, 1);

  uint8_t bytes[100];
  QCOMPARE(port.read(bytes, sizeof bytes), sizeof bytes);
  QCOMPARE(readPtyLineState(pty.master()).readMinimum, 1);
}

void TestSerial::waitFailsOnHangUp() {
  PtyPair pty;
  QVERIFY(pty.ok());
  serial::Serial port(pty.path(), 230400);
  QVERIFY(port.isOpen());
  pty.closeMaster();

  size_t available = 99;
  QCOMPARE(port.waitForData(1, 5000, &available), int32_t(ResultFailure));
  QCOMPARE(available, size_t(0));
  QCOMPARE(serial::getSystemError(port.lastError()), int(DeviceDisappeared));
  QCOMPARE(QString(port.errorText()), QString("Device disappeared from the system"));
  uint8_t byte = 0;
  QCOMPARE(port.read(&byte, 1), size_t(0));
}

void TestSerial::closedPortFailsWaitsAndReads() {
  PtyPair pty;
  QVERIFY(pty.ok());
  serial::Serial port(pty.path(), 230400);
  QVERIFY(port.isOpen());
  port.close();
  QVERIFY(!port.isOpen());

  size_t available = 99;
  QCOMPARE(port.waitForData(1, 100, &available), int32_t(ResultFailure));
  QCOMPARE(available, size_t(0));
  uint8_t byte = 0x55;
  QCOMPARE(port.read(&byte, 1), size_t(0));
  QCOMPARE(port.write(&byte, 1), size_t(0));
  QCOMPARE(port.available(), size_t(0));
  QVERIFY(!port.setDTR(true));
  port.flush();  // harmless on a closed port

  QVERIFY(port.open());  // and it opens again
  QVERIFY(pty.send("z"));
  QCOMPARE(port.waitForData(1, 5000, &available), int32_t(ResultOk));
}

void TestSerial::closeWakesABlockedWait() {
  PtyPair pty;
  QVERIFY(pty.ok());
  serial::Serial port(pty.path(), 230400);
  QVERIFY(port.isOpen());

  std::atomic<int32_t> result{1};
  std::thread waiter([&] { result = port.waitForData(1, WaitForever, nullptr); });
  QThread::msleep(100);
  port.close();
  waiter.join();
  QCOMPARE(result.load(), int32_t(ResultFailure));
}

// The owner of the port stops waiting (its lidar is being let go): a wait without
// limit, a read and a wait that begins afterwards all end, and the port stays open.
void TestSerial::abandonedWaitsEnd() {
  PtyPair pty;
  QVERIFY(pty.ok());
  serial::Serial port(pty.path(), 230400);
  QVERIFY(port.isOpen());
  std::atomic<int64_t> abandonAt{0};
  port.setAbandonTime(&abandonAt);

  std::atomic<int32_t> result{1};
  std::thread waiter([&] { result = port.waitForData(1, WaitForever, nullptr); });
  QThread::msleep(100);
  QCOMPARE(result.load(), int32_t(1));  // still waiting: nothing was abandoned yet
  abandonAt = quorvel::millisecondsNow();
  waiter.join();
  QCOMPARE(result.load(), int32_t(ResultFailure));
  QCOMPARE(port.lastError(), ECANCELED);
  QVERIFY(port.isOpen());

  uint8_t byte = 0;
  QCOMPARE(port.read(&byte, 1), size_t(0));
  QCOMPARE(port.waitForData(1, WaitForever, nullptr), int32_t(ResultFailure));

  // Bytes already there are still handed out.
  QVERIFY(pty.send("x"));
  QVERIFY(waitUntilQueued(port, 1));
  QCOMPARE(port.waitForData(1, WaitForever, nullptr), int32_t(ResultOk));
  QCOMPARE(QString::fromStdString(port.readString(1)), QString("x"));

  // Once the time is cleared, waits run their course again.
  abandonAt = 0;
  QCOMPARE(port.waitForData(1, 100, nullptr), int32_t(ResultTimeout));
}

// A user who may not open the device learns that rights are missing and which group
// holds them, as with a port of the "dialout" group.
void TestSerial::refusedPortNamesTheGroupThatOwnsIt() {
  PtyPair pty;
  QVERIFY(pty.ok());
  const std::string& path = pty.path();
  QString said;
  if (::geteuid() == 0) {
    const group* dialout = ::getgrnam("dialout");
    QVERIFY(::chown(path.c_str(), 0, dialout ? dialout->gr_gid : 0) == 0);
    QVERIFY(::chmod(path.c_str(), 0660) == 0);
    said = openAsNobody(path);
  } else {
    // Without rights for the owner, the owner is refused too.
    QVERIFY(::chmod(path.c_str(), 0060) == 0);
    serial::Serial port(path, 230400);
    QVERIFY(!port.isOpen());
    QCOMPARE(port.lastError(), EACCES);
    QCOMPARE(serial::getSystemError(port.lastError()), int(DeviceNotPermitted));
    said = QString::fromUtf8(port.errorText());
  }
  struct stat info {};
  QVERIFY(::stat(path.c_str(), &info) == 0);
  const group* owner = ::getgrgid(info.st_gid);
  QVERIFY(owner != nullptr);
  QCOMPARE(said, QString("Permission denied: the user needs the rights to %1, for example membership of the "
                         "group \"%2\" that owns it")
                     .arg(QString::fromStdString(path), QString::fromUtf8(owner->gr_name)));
}

void TestSerial::flushDropsPendingInput() {
  PtyPair pty;
  QVERIFY(pty.ok());
  serial::Serial port(pty.path(), 230400);
  QVERIFY(port.isOpen());
  QVERIFY(pty.send("stale bytes"));
  QVERIFY(waitUntilQueued(port, 11));
  port.flush();
  QCOMPARE(port.available(), size_t(0));
  QVERIFY(pty.send("new"));
  QVERIFY(waitUntilQueued(port, 3));
  QCOMPARE(QString::fromStdString(port.readString(3)), QString("new"));
}

void TestSerial::dtrOnPtyFailsButPortStaysOpen() {
  PtyPair pty;
  QVERIFY(pty.ok());
  serial::Serial port(pty.path(), 230400);
  QVERIFY(port.isOpen());
  // A pseudo-terminal has no modem lines.
  QVERIFY(!port.setDTR(false));
  QVERIFY(port.lastError() != 0);
  QVERIFY(port.isOpen());
  const uint8_t byte = 0xA5;
  QCOMPARE(port.write(&byte, 1), size_t(1));
  QCOMPARE(pty.receive(1), QByteArray(1, char(0xA5)));
}

void TestSerial::systemErrorTable_data() {
  QTest::addColumn<int>("systemError");
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("text");

  QTest::newRow("success") << 0 << int(NoError) << "No error";
  QTest::newRow("in progress") << EINPROGRESS << int(NoError) << "No error";
  // Codes without a text of their own give the system's reason.
  QTest::newRow("no such file") << ENOENT << int(DeviceNotFound) << "No such file or directory";
  QTest::newRow("not a directory") << ENOTDIR << int(DeviceNotFound) << "Not a directory";
  QTest::newRow("name too long") << ENAMETOOLONG << int(DeviceNotFound) << "File name too long";
  QTest::newRow("no device") << ENODEV << int(DeviceNotFound) << "No such device";
  QTest::newRow("access denied")
      << EACCES << int(DeviceNotPermitted)
      << "Permission denied: the user needs the rights to the device, for example membership of the group "
         "that owns it";
  QTest::newRow("not permitted")
      << EPERM << int(DeviceNotPermitted)
      << "Operation not permitted: the user needs the rights to the device, for example membership of the "
         "group that owns it";
  QTest::newRow("busy") << EBUSY << int(DeviceNotPermitted)
                        << "Device or resource busy: another program has the port open";
  QTest::newRow("bad descriptor") << EBADF << int(DeviceDisappeared) << "Device disappeared from the system";
  QTest::newRow("i/o error") << EIO << int(DeviceDisappeared) << "Device disappeared from the system";
  QTest::newRow("cancelled") << ECANCELED << int(DeviceDisappeared) << "Device disappeared from the system";
  QTest::newRow("invalid argument") << EINVAL << int(UnsupportedOperation) << "Invalid argument";
  QTest::newRow("not a tty") << ENOTTY << int(UnsupportedOperation) << "Inappropriate ioctl for device";
  QTest::newRow("timed out") << ETIMEDOUT << int(OperationTimedOut) << "Operation timed out";
  QTest::newRow("try again") << EAGAIN << int(OperationTimedOut) << "Operation timed out";
  QTest::newRow("out of memory") << ENOMEM << int(UnknownError) << "Cannot allocate memory";
  QTest::newRow("no such error") << 100000 << int(UnknownError) << "Unknown error";
}

void TestSerial::systemErrorTable() {
  QFETCH(int, systemError);
  QFETCH(int, code);
  QFETCH(QString, text);
  QCOMPARE(serial::getSystemError(systemError), code);
  QCOMPARE(QString(serial::Serial::errorTextOf(systemError)), text);
}

QTEST_GUILESS_MAIN(TestSerial)
#include "tst_serial.moc"
