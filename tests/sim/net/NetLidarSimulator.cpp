/*
 * Simulates a network lidar on one loopback address. A serve thread polls a wake pipe, the
 * listening TCP socket and every accepted client, splits the received bytes into lines, and passes
 * each line to handleLine to be logged and answered. A stream thread sends the stored revolution
 * of datagrams over and over to the UDP target named by the dataRecvIp and dataRecvPort values.
 * Both threads and the public setters share the value maps, the line log and the revolution under
 * mutex_, and changed_ is notified when a waiter's condition may have changed. start() must
 * succeed before anything is served; stop() wakes and joins both threads, then closes the sockets.
 */
#include "sim/net/NetLidarSimulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "sim/net/NetScanDatagramEncoder.h"

namespace sim {

namespace {

bool loopbackAddress(const std::string& text, in_addr* out) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  if ((ntohl(a.s_addr) >> 24) != 127) return false;
  if (out) *out = a;
  return true;
}

// Sets the descriptor to -1 after closing it, so a second call does nothing and the fd < 0 checks
// elsewhere treat it as closed.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Sends repeatedly until every byte is out, retrying after EINTR. On any other error, or when send
// returns 0, it returns silently. MSG_NOSIGNAL stops a peer that has closed from raising SIGPIPE.
void sendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

NetLidarSimulator::NetLidarSimulator(std::string address, uint16_t commandPort)
    : address_(std::move(address)), commandPort_(commandPort) {
  // What a lidar fresh from the factory would report, placed on our address.
  // The last three differ from the driver's own defaults so a test can tell
  // an answered value from a default.
  values_ = {
      {"laser_en", "0"},
      {"motor_en", "0"},
      {"motor_rpm", "1200"},
      {"fov_start", "0"},
      {"fov_end", "360"},
      {"trans_sel", "0"},
      {"dataRecvPort", "8000"},
      {"dhcp_en", "0"},
      {"dataRecvIp", address_},
      {"deviceIp", address_},
      {"deviceNetmask", "255.0.0.0"},
      {"deviceGatewayIp", "127.0.0.1"},
      {"laserScanFrequency", "60"},
      {"correction_angle", "20480"},
      {"correction_distance", "6000"},
  };
  // Revolution 0 in 4 datagrams of 90 points gives 360 points, with a step of 36000 / 360 = 100
  // hundredths, i.e. 1 degree apart.
  revolution_ = netRevolution(0, 4, 90);
}

NetLidarSimulator::~NetLidarSimulator() { stop(); }

// Opens the TCP listener, then the UDP socket, then the wake pipe, and each failure closes
// whatever is already open. running_ is set before the threads start so that their loops do not
// exit at once.
bool NetLidarSimulator::start() {
  if (running_) return true;
  in_addr own{};
  if (!loopbackAddress(address_, &own)) return false;

  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr = own;
  local.sin_port = htons(commandPort_);
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  int yes = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
      ::listen(listenFd_, 8) != 0) {
    closeFd(listenFd_);
    return false;
  }

  udpFd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel choose, so datagrams leave from the simulator's own address on an
  // ephemeral port.
  local.sin_port = 0;
  if (udpFd_ < 0 || ::bind(udpFd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    closeFd(udpFd_);
    closeFd(listenFd_);
    return false;
  }
  // The pipe is non-blocking so the one-byte write in stop() can never block.
  if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    closeFd(udpFd_);
    closeFd(listenFd_);
    return false;
  }
  running_ = true;
  serveThread_ = std::thread([this] { serveLoop(); });
  streamThread_ = std::thread([this] { streamLoop(); });
  return true;
}

// running_ is cleared under mutex_ so that a stream thread between checking its predicate and
// sleeping cannot miss the notify. The pipe byte ends the serve thread's poll at once rather than
// after up to 200 ms. The threads are joined before any descriptor is closed, so neither loop
// touches a closed fd.
void NetLidarSimulator::stop() {
  if (!running_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  changed_.notify_all();
  if (wakePipe_[1] >= 0) {
    char byte = 1;
    (void)!::write(wakePipe_[1], &byte, 1);
  }
  if (serveThread_.joinable()) serveThread_.join();
  if (streamThread_.joinable()) streamThread_.join();
  closeFd(listenFd_);
  {
    std::lock_guard<std::mutex> lock(udpMutex_);
    closeFd(udpFd_);
  }
  closeFd(wakePipe_[0]);
  closeFd(wakePipe_[1]);
  // Laser and motor are reset last, so after a later start() streaming resumes only once both are
  // set back to "1".
  std::lock_guard<std::mutex> lock(mutex_);
  values_["laser_en"] = "0";
  values_["motor_en"] = "0";
}

void NetLidarSimulator::setValue(const std::string& key, const std::string& value) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    values_[key] = value;
  }
  // Notifies so that a stream thread waiting for laser_en or motor_en to become "1" rechecks now
  // instead of at its 50 ms timeout.
  changed_.notify_all();
}

std::string NetLidarSimulator::value(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find(key);
  return it == values_.end() ? std::string() : it->second;
}

void NetLidarSimulator::removeKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_.erase(key);
}

void NetLidarSimulator::removeAllKeys() {
  std::lock_guard<std::mutex> lock(mutex_);
  values_.clear();
}

void NetLidarSimulator::setAnswerDelay(const std::string& key, int milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  delays_[key] = milliseconds;
}

void NetLidarSimulator::setRawAnswer(const std::string& key, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  rawAnswers_[key] = text;
}

void NetLidarSimulator::clearScript() {
  std::lock_guard<std::mutex> lock(mutex_);
  delays_.clear();
  rawAnswers_.clear();
}

std::vector<std::string> NetLidarSimulator::receivedLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void NetLidarSimulator::clearReceivedLines() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

bool NetLidarSimulator::waitForLineCount(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked under mutex_ and again after each notify from handleLine. The result
  // is false when the timeout ends with fewer lines logged.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return lines_.size() >= count; });
}

void NetLidarSimulator::setRevolution(std::vector<std::vector<uint8_t>> datagrams) {
  std::lock_guard<std::mutex> lock(mutex_);
  revolution_ = std::move(datagrams);
}

void NetLidarSimulator::setStreaming(bool on) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    streaming_ = on;
  }
  changed_.notify_all();
}

void NetLidarSimulator::setStreamInterval(int milliseconds) {
  // Negative milliseconds become 0, which means no pause: streamLoop sends datagrams back to back.
  setStreamIntervalMicroseconds(milliseconds < 0 ? 0 : milliseconds * 1000);
}

void NetLidarSimulator::setStreamIntervalMicroseconds(int microseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  streamIntervalUs_ = microseconds < 0 ? 0 : microseconds;
}

bool NetLidarSimulator::sendDatagram(const std::vector<uint8_t>& datagram) { return sendTo(datagram); }

// out must point to a sockaddr_in. The values are copied under mutex_ and the address is built
// outside the lock. The result is false when dataRecvIp is missing or not loopback, or when the
// port is missing, unparsable (strtol gives 0) or outside 1..65535.
bool NetLidarSimulator::dataTarget(void* out) const {
  std::string ip;
  long port = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto ipIt = values_.find("dataRecvIp");
    auto portIt = values_.find("dataRecvPort");
    if (ipIt != values_.end()) ip = ipIt->second;
    if (portIt != values_.end()) port = std::strtol(portIt->second.c_str(), nullptr, 10);
  }
  sockaddr_in& target = *static_cast<sockaddr_in*>(out);
  target = sockaddr_in{};
  target.sin_family = AF_INET;
  // Datagrams only ever go to loopback.
  if (!loopbackAddress(ip, &target.sin_addr) || port <= 0 || port > 65535) return false;
  target.sin_port = htons(static_cast<uint16_t>(port));
  return true;
}

bool NetLidarSimulator::sendTo(const std::vector<uint8_t>& datagram) {
  sockaddr_in target{};
  if (!dataTarget(&target)) return false;
  // udpMutex_ is held over the send so that stop() cannot close the socket midway. datagramsSent_
  // counts only datagrams sent in full.
  std::lock_guard<std::mutex> lock(udpMutex_);
  if (udpFd_ < 0) return false;
  ssize_t n = ::sendto(udpFd_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                       reinterpret_cast<sockaddr*>(&target), sizeof(target));
  if (n != static_cast<ssize_t>(datagram.size())) return false;
  ++datagramsSent_;
  return true;
}

bool NetLidarSimulator::sendDatagramFrom(const std::string& fromAddress,
                                         const std::vector<uint8_t>& datagram) {
  sockaddr_in target{};
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (!dataTarget(&target) || !loopbackAddress(fromAddress, &local.sin_addr)) return false;
  // Each call uses a fresh socket bound to fromAddress on an ephemeral port, closed afterwards, so
  // the datagram arrives from an address other than the simulator's.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
            ::sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&target),
                     sizeof(target)) == static_cast<ssize_t>(datagram.size());
  ::close(fd);
  return ok;
}

// The caller must hold mutex_. The result is true only while streaming is on and both keys are
// exactly "1".
bool NetLidarSimulator::scanning() const {
  auto on = [this](const char* key) {
    auto it = values_.find(key);
    return it != values_.end() && it->second == "1";
  };
  return streaming_ && on("laser_en") && on("motor_en");
}

void NetLidarSimulator::streamLoop() {
  // stamp keeps counting across revolutions and pauses. next indexes the revolution and wraps to
  // 0.
  uint32_t stamp = 0;
  size_t next = 0;
  auto due = std::chrono::steady_clock::now();
  for (;;) {
    std::vector<uint8_t> datagram;
    int interval = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // While idle, the thread waits up to 50 ms or until notified, then restarts the schedule so
      // that resuming does not send a burst of overdue datagrams.
      if (!(scanning() && !revolution_.empty())) {
        changed_.wait_for(lock, std::chrono::milliseconds(50),
                          [this] { return !running_ || (scanning() && !revolution_.empty()); });
        due = std::chrono::steady_clock::now();
      }
      if (!running_) return;
      if (!scanning() || revolution_.empty()) continue;
      // The check also covers a revolution that setRevolution shortened since the last send.
      if (next >= revolution_.size()) next = 0;
      datagram = revolution_[next++];
      interval = streamIntervalUs_;
    }
    // Bytes 4..7 carry the big-endian stamp, as encode() writes it; stamp 258 becomes 00 00 01 02.
    // Datagrams shorter than 8 bytes are sent unchanged.
    if (datagram.size() >= 8) {
      ++stamp;
      datagram[4] = static_cast<uint8_t>(stamp >> 24);
      datagram[5] = static_cast<uint8_t>(stamp >> 16);
      datagram[6] = static_cast<uint8_t>(stamp >> 8);
      datagram[7] = static_cast<uint8_t>(stamp);
    }
    sendTo(datagram);
    if (interval > 0) {
      // On schedule, as a lidar's turning mirror is; a simulator held up (a loaded
      // machine) starts a new schedule rather than sending a burst to catch up.
      due += std::chrono::microseconds(interval);
      const auto now = std::chrono::steady_clock::now();
      if (due < now - std::chrono::milliseconds(100)) due = now;
      std::this_thread::sleep_until(due);
    }
  }
}

void NetLidarSimulator::serveLoop() {
  // The clients are owned by this thread alone. fds holds the wake pipe at 0, the listener at 1,
  // and then the clients in the same order as clients, so fds[i] matches clients[i - 2]. Closed
  // clients are kept until the end of the pass so those indexes stay aligned.
  std::vector<Client> clients;
  while (running_) {
    std::vector<pollfd> fds;
    fds.push_back({wakePipe_[0], POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
    // The 200 ms timeout makes the loop recheck running_ even if no wake byte arrives.
    int rc = ::poll(fds.data(), fds.size(), 200);
    if (rc < 0 && errno != EINTR) break;
    if (rc <= 0) continue;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        clients.push_back({fd, {}});
        ++connections_;
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      Client& c = clients[i - 2];
      char buffer[512];
      ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), 0);
      // A return of 0 (peer closed) or an error closes the client. After EINTR the client is left
      // open and is read again on the next poll.
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        closeFd(c.fd);
        continue;
      }
      c.pending.append(buffer, static_cast<size_t>(n));
      size_t end;
      // One recv may hold several lines or only part of one. For "a=1\nb=(nu", the line "a=1" is
      // handled and "b=(nu" waits for more bytes. A trailing '\r' is dropped, so "\r\n" endings
      // work too.
      while ((end = c.pending.find('\n')) != std::string::npos) {
        std::string line = c.pending.substr(0, end);
        c.pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        handleLine(c.fd, line);
      }
      // A client that never ends its line is not allowed to grow without bound.
      if (c.pending.size() > 4096) c.pending.clear();
    }
    // Clients are erased back to front so that erasing does not shift the indexes still to be
    // visited.
    for (size_t i = clients.size(); i-- > 0;) {
      if (clients[i].fd < 0) clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (Client& c : clients) closeFd(c.fd);
}

// Every line is logged, but a line without '=' gets no answer. A raw answer comes first, and it
// also keeps a set from being stored. A "(null)" query of a missing key gets nothing; otherwise
// "motor_rpm=(null)" is answered "motor_rpm=1200\n". A set such as "motor_en=1" is stored and
// echoed.
void NetLidarSimulator::handleLine(int fd, const std::string& line) {
  std::string answer;
  int delay = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    size_t eq = line.find('=');
    if (eq != std::string::npos) {
      const std::string key = line.substr(0, eq);
      const std::string value = line.substr(eq + 1);
      auto d = delays_.find(key);
      if (d != delays_.end()) delay = d->second;
      auto raw = rawAnswers_.find(key);
      if (raw != rawAnswers_.end()) {
        answer = raw->second;
      } else if (value == "(null)") {
        auto it = values_.find(key);
        if (it != values_.end()) answer = key + "=" + it->second + "\n";
      } else {
        values_[key] = value;
        answer = key + "=" + value + "\n";
      }
    }
  }
  changed_.notify_all();
  // The delay and the send happen outside mutex_, but they do hold up the serve thread, so every
  // client waits during a delay.
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  if (!answer.empty()) sendAll(fd, answer);
}

// base is the process id mod 200. For pid 12345, base is 145, so try k = 0 uses
// 127.0.185.firstHost and k = 1 uses 127.0.186.(firstHost + 1). The data port is set before
// start() so that the first datagram already goes there. Candidates that fail are destroyed before
// the next try.
std::unique_ptr<NetLidarSimulator> startOnOwnLoopbackAddress(int firstHost, uint16_t dataPort) {
  const int base = static_cast<int>(::getpid() % 200);
  for (int k = 0; k < 20; ++k) {
    auto candidate = std::make_unique<NetLidarSimulator>("127.0." + std::to_string(40 + (base + k) % 200) +
                                                         "." + std::to_string(firstHost + k));
    if (dataPort != 0) candidate->setValue("dataRecvPort", std::to_string(dataPort));
    if (candidate->start()) return candidate;
  }
  return nullptr;
}

}  // namespace sim
