// The network driver's data channel: the UDP scan datagrams, the scan thread that
// turns them into revolutions for grabScanData, and the reconnection of a lidar that
// fell silent.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/ETLidarDriver.h"
#include "platform/Clock.h"

namespace quorvel {

namespace {

// Four dotted decimal numbers up to 255: only such a text is used as a local
// address, so a malformed answer never turns into a name lookup.
bool dottedQuad(const char* text) {
  int parts = 0;
  const char* p = text;
  while (parts < 4) {
    if (*p < '0' || *p > '9') return false;
    int value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p++ - '0');
      if (++digits > 3 || value > 255) return false;
    }
    ++parts;
    if (parts < 4) {
      if (*p != '.') return false;
      ++p;
    }
  }
  return *p == '\0';
}

}  // namespace

// ---- data channel ----

bool ETLidarDriver::openDataSocket() {
  ScopedLocker lock(dataSocketMutex_);
  const uint16_t port = dataPort_;
  if (dataSocket_->isValid() && dataSocket_->localPort() == port) return true;
  dataSocket_->close();
  // Listen on the address the lidar sends to when that is one of ours, so the
  // port is not opened on every network; otherwise on any local address.
  char receiveIp[16] = {};
  {
    std::lock_guard<std::mutex> guard(configGuard_);
    std::memcpy(receiveIp, config_.dataRecvIp, sizeof(receiveIp) - 1);
  }
  bool listening = false;
  if (dottedQuad(receiveIp) && dataSocket_->initialize()) {
    listening = dataSocket_->listen(receiveIp, port);
  }
  if (!listening) {
    if (!dataSocket_->initialize() || !dataSocket_->listen(nullptr, port)) {
      dataSocket_->close();
      return false;
    }
  }
  dataSocket_->setReceiveTimeout(2, 0);
  return true;
}

void ETLidarDriver::closeDataSocket() {
  ScopedLocker lock(dataSocketMutex_);
  dataSocket_->close();
  packetCount_ = 0;
  pointIndex_ = 0;
}

int32_t ETLidarDriver::readPacket(int64_t deadline) {
  ScopedLocker lock(dataSocketMutex_);
  if (!dataSocket_->isValid()) return ResultFailure;
  std::string lidar;
  {
    std::lock_guard<std::mutex> guard(peerGuard_);
    lidar = lidarPeer_;
  }
  for (;;) {
    // A stop must not wait for the whole grab time.
    if (!scanning_) return ResultTimeout;
    const int64_t left = deadline - millisecondsNow();
    if (left <= 0) return DeadlinePassed;
    const uint32_t slice = static_cast<uint32_t>(std::min<int64_t>(left, 100));
    int32_t ready = dataSocket_->waitForData(1, slice, nullptr);
    if (ready == ResultTimeout) continue;
    if (ready != ResultOk) return ResultTimeout;
    int32_t got = dataSocket_->receive(static_cast<int32_t>(packet_.size()), packet_.data());
    if (got < 0) return ResultTimeout;
    // Nobody but the lidar may put scans into the stream.
    if (lidar.empty() || dataSocket_->senderAddress() != lidar) continue;
    int32_t count = NetworkPacketDecoder::decode(packet_.data(), static_cast<size_t>(got),
                                                 packetNodes_.data(), packetNodes_.size());
    if (count <= 0) return ResultTimeout;
    packetCount_ = static_cast<size_t>(count);
    pointIndex_ = 0;
    return ResultOk;
  }
}

int32_t ETLidarDriver::nextNode(node_info& node, int64_t deadline) {
  if (pointIndex_ >= packetCount_) {
    packetCount_ = 0;
    pointIndex_ = 0;
    int32_t r = readPacket(deadline);
    if (r != ResultOk) return r;
  }
  node = packetNodes_[pointIndex_++];
  return ResultOk;
}

int32_t ETLidarDriver::grabNodes(node_info* nodes, size_t& count, uint32_t timeout) {
  const size_t wanted = count;
  count = 0;
  if (!connected_) return ResultFailure;
  const int64_t deadline = millisecondsNow() + timeout;
  while (count < wanted) {
    node_info node;
    int32_t r = nextNode(node, deadline);
    // A grab that saw nothing in time is a receive time-out like any other: the
    // scan thread tolerates two in a row and only the third reconnects.
    if (r == DeadlinePassed) return ResultTimeout;
    if (r != ResultOk) return r;
    node.extraByte = 0;
    nodes[count++] = node;
    if (node.syncFlag & 1) break;
  }
  return ResultOk;
}

int32_t ETLidarDriver::grabScanData(node_info* nodes, size_t& count, uint32_t timeout) {
  // An interrupted driver hands nothing out; its event may already have been taken.
  if (interrupted_) {
    count = 0;
    return ResultFailure;
  }
  int32_t r = revolutionEvent_.wait(timeout);
  if (r == Event::TimedOut) {
    count = 0;
    return ResultTimeout;
  }
  if (r != Event::Signalled) {
    count = 0;
    return ResultFailure;
  }
  ScopedLocker lock(dataMutex_);
  if (publishedCount_ == 0 || !nodes) {
    count = 0;
    return ResultFailure;
  }
  return takePublished(nodes, count);
}

// ---- scan thread ----

int ETLidarDriver::scanThreadEntry(void* driver) {
  return static_cast<ETLidarDriver*>(driver)->scanThreadLoop();
}

int32_t ETLidarDriver::startScan(bool force, uint32_t timeout) {
  (void)force;
  (void)timeout;
  if (scanning_) return ResultOk;
  if (!connected_ || interrupted_) return ResultFailure;
  if (!turnLidarOn() && !turnLidarOn()) return ResultFailure;
  // A thread that ended by itself (lidar lost for good) is joined before the next.
  scanThread_.join();
  {
    // Neither a revolution nor the wake-up of the last stop carries over.
    ScopedLocker lock(dataMutex_);
    publishedCount_ = 0;
    revolutionEvent_.reset();
  }
  scanning_ = true;
  if (scanThread_.start(&ETLidarDriver::scanThreadEntry, this) != 0) {
    scanning_ = false;
    return ResultFailure;
  }
  return ResultOk;
}

void ETLidarDriver::stopThread() {
  {
    ScopedLocker lock(dataMutex_);
    scanning_ = false;
  }
  wakeSleepers();
  revolutionEvent_.set();
  if (!scanThread_.isCurrentThread()) {
    scanThread_.join();
    // The thread may have handed over one more revolution while it was being
    // stopped; after a stop a grab takes nothing.
    ScopedLocker lock(dataMutex_);
    publishedCount_ = 0;
  }
}

int32_t ETLidarDriver::stop() {
  if (reconnecting_) {
    autoReconnect_ = false;
    scanning_ = false;
  }
  stopThread();
  if (!interrupted_) {
    if (!turnLidarOff()) turnLidarOff();
    return ResultOk;
  }
  // Interrupted (the window disconnects or closes): the lidar gets one switch-off
  // within a short grace, so that laser and motor of a lidar that answers go off;
  // after one that went unanswered no more, as every further wait for a lidar that
  // is gone would only hold the close. The scan thread is gone, so the grace holds
  // for this exchange alone.
  if (!stopGraceSpent_ || lidarAnswering_) {
    stopGraceSpent_ = true;
    lidarAnswering_ = false;  // an answer sets it again
    abandonAt_ = millisecondsNow() + StopGraceMs;
    turnLidarOff();
    abandonAt_ = millisecondsNow();
  }
  return ResultOk;
}

void ETLidarDriver::disconnect() {
  autoReconnect_ = false;
  stop();
  closeDataSocket();
  connected_ = false;
}

void ETLidarDriver::collectNode(node_info node) {
  const bool endsRevolution = node.syncFlag & 1;
  if (endsRevolution) {
    node.syncFlag = 2;
  } else if (ringCount_ == 0 && ringBegun_) {
    // The point after a revolution's last one starts the next revolution.
    node.syncFlag = 1;
  }
  if (ringCount_ < ring_.size()) {
    ring_[ringCount_++] = node;
  } else {
    ring_[ring_.size() - 1] = node;  // an overlong revolution keeps its last point
  }
  if (!endsRevolution) return;

  // Only a revolution seen from its first point on is handed over.
  if (ringBegun_ && ringCount_ > 0) {
    ScopedLocker lock(dataMutex_);
    ring_[0].stamp = node.stamp;
    ring_[0].scanFrequency = node.scanFrequency;
    std::memcpy(published_.data(), ring_.data(), ringCount_ * sizeof(node_info));
    publishedCount_ = ringCount_;
    revolutionEvent_.set();
  }
  ringCount_ = 0;
  ringBegun_ = true;
}

int ETLidarDriver::scanThreadLoop() {
  std::vector<node_info> nodes(NodesPerGrab);
  std::memset(ring_.data(), 0, ring_.size() * sizeof(node_info));
  ringCount_ = 0;
  ringBegun_ = false;
  packetCount_ = 0;
  pointIndex_ = 0;
  // The first nodes may belong to a revolution already under way; drop them.
  size_t count = NodesPerGrab;
  grabNodes(nodes.data(), count, GrabTimeoutMs);
  reconnectCount_ = 0;
  int errors = 0;

  while (scanning_) {
    count = NodesPerGrab;
    int32_t r = grabNodes(nodes.data(), count, GrabTimeoutMs);
    for (size_t i = 0; i < count; ++i) collectNode(nodes[i]);
    if (r == ResultOk) {
      reconnectCount_ = 0;
      errors = 0;
      continue;
    }
    // A stop or an interrupt cut the wait short: nothing to reconnect.
    if (!scanning_ || interrupted_) break;
    // A gap in the stream leaves the current revolution incomplete.
    ringBegun_ = false;
    ringCount_ = 0;
    if (r == ResultFailure || errors > 1) {
      if (!autoReconnect_) {
        std::fprintf(stderr, "exit scanning thread!!\n");
        scanning_ = false;
        break;
      }
      if (reconnect() != ResultOk) {
        scanning_ = false;
        break;
      }
      errors = 0;
      packetCount_ = 0;
      pointIndex_ = 0;
    } else {
      ++errors;
      std::fprintf(stderr, "timout count: %d\n", errors);
    }
  }
  scanning_ = false;  // also when an interrupt ended the thread
  return 0;
}

// ---- reconnection ----

void ETLidarDriver::notifyAutoConnect(int state) {
  if (autoConnectCallback_) autoConnectCallback_(state);
}

bool ETLidarDriver::reconnectAborted() const {
  return interrupted_ || (reconnecting_ && (!scanning_ || !autoReconnect_));
}

int32_t ETLidarDriver::reconnect() {
  reconnecting_ = true;
  notifyAutoConnect(1);
  for (;;) {
    if (reconnectAborted()) {
      notifyAutoConnect(-1);
      reconnecting_ = false;
      return ResultFailure;
    }
    closeCommandSocket();
    closeDataSocket();
    reconnectCount_ = std::min<uint32_t>(reconnectCount_ + 1, 100);
    if (!pauseUnlessStopping(reconnectCount_ * 100)) continue;

    std::string address;
    {
      ScopedLocker lock(commandMutex_);
      address = deviceAddress_;
    }
    uint32_t attempts = 0;
    bool linked = true;
    while (connect(address.c_str(), dataPort_) != ResultOk) {
      if (reconnectAborted()) {
        linked = false;
        break;
      }
      ++attempts;
      if (!pauseUnlessStopping(std::min<uint32_t>(attempts, 25) * 200)) {
        linked = false;
        break;
      }
      notifyAutoConnect(2);
    }
    if (!linked) continue;  // the check at the top ends the reconnection

    if (!pauseUnlessStopping(100)) continue;
    bool on = false;
    for (int round = 0; round < 2 && !on && !reconnectAborted(); ++round) {
      on = turnLidarOn() || turnLidarOn();
    }
    if (on) break;
  }
  notifyAutoConnect(0);
  reconnecting_ = false;
  return ResultOk;
}

}  // namespace quorvel
