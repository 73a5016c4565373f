// The serial-protocol driver's scan side: the scan thread that parses the stream into
// revolutions and hands them to grabScanData, and the reconnection of a lidar that
// fell silent.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "LoggerTable.h"
#include "QuorvelDriver.h"
#include "QuorvelUtils.h"
#include "platform/Clock.h"

namespace quorvel {

namespace {
constexpr uint32_t ReconnectQueryTimeout = 2000;
}  // namespace

int32_t QuorvelDriver::grabScanData(node_info* nodes, size_t& count, uint32_t timeout) {
  // An interrupted driver hands nothing out; its event may already have been taken.
  if (nodes == nullptr || interrupted_) return ResultFailure;
  {
    ScopedLocker lock(channelMutex_);
    // Nothing will come any more: do not make the caller wait for it.
    if (!scanning_ && publishedCount_ == 0) return ResultFailure;
  }
  if (revolutionEvent_.wait(timeout) != Event::Signalled) {
    count = 0;
    return ResultTimeout;
  }
  ScopedLocker lock(channelMutex_);
  if (publishedCount_ == 0) return ResultFailure;
  return takePublished(nodes, count);
}

int32_t QuorvelDriver::parseNode(node_info& node, uint32_t timeout) {
  if (parser_.nextNode(node)) return ResultOk;
  // Bytes read ahead last time come first; the parser stops at each packet end.
  while (rxPos_ < rxLength_) {
    rxPos_ += parser_.feed(readBuffer_.data() + rxPos_, rxLength_ - rxPos_);
    if (parser_.nextNode(node)) return ResultOk;
  }
  const int64_t start = millisecondsNow();
  while (millisecondsSince(start) <= static_cast<int64_t>(timeout)) {
    ChannelDevice* channel = channel_.get();
    if (!connected_ || channel == nullptr) return ResultFailure;
    const size_t missing = parser_.bytesMissing();
    const uint32_t remaining =
        static_cast<uint32_t>(std::max<int64_t>(0, timeout - millisecondsSince(start)));
    size_t available = 0;
    // A block of many packets per wake, not one wake per packet: wait a little
    // for a buffer's worth, and take what came meanwhile when it holds what the
    // packet needs. Only a line that brings less than that waits on for the
    // packet itself, with the time-out as before.
    int32_t waited = channel->waitForData(readBuffer_.size(), std::min(BlockWaitMs, remaining), &available);
    if (waited == ResultTimeout) {
      available = channel->available();
      waited =
          available >= missing
              ? ResultOk
              : channel->waitForData(
                    missing, static_cast<uint32_t>(std::max<int64_t>(0, timeout - millisecondsSince(start))),
                    &available);
    }
    if (waited != ResultOk) {
      if (waited == ResultTimeout) {
        if (debugOn)
          loggerAt(LogWarn).warn("serial no data, exist {} size [{}]ms [error]", available, timeout);
        parser_.reportLimited(ScanStreamParser::NoData);
      } else {
        if (debugOn) loggerAt(LogError).error("serial is offline[error]");
        parser_.reportLimited(ScanStreamParser::ChannelFailed);
      }
      return waited;
    }
    // Take what is waiting in one read (at least what the packet still needs).
    const size_t want = std::min(std::max(available, missing), readBuffer_.size());
    const size_t got = channel->read(readBuffer_.data(), want);
    if (got == 0) {
      parser_.reportLimited(ScanStreamParser::ChannelFailed);
      return ResultFailure;
    }
    rxPos_ = 0;
    rxLength_ = got;
    while (rxPos_ < rxLength_) {
      rxPos_ += parser_.feed(readBuffer_.data() + rxPos_, rxLength_ - rxPos_);
      if (parser_.nextNode(node)) return ResultOk;
    }
  }
  return ResultFailure;
}

int32_t QuorvelDriver::waitScanData(node_info* nodes, size_t& count, uint32_t timeout) {
  if (!connected_) {
    count = 0;
    return ResultFailure;
  }
  // The debug switch may flip while scanning; the packet dump follows it at once.
  parser_.setDebug(debugOn);
  const size_t want = std::min(count, RevolutionSize);
  const int64_t start = millisecondsNow();
  size_t held = 0;
  int32_t last = ResultFailure;
  int64_t elapsed = 0;
  while (held < want) {
    // The clock is read only where a wait may follow: the nodes of a packet
    // already decoded come at once.
    if (!parser_.hasNode()) {
      elapsed = millisecondsSince(start);
      if (elapsed >= static_cast<int64_t>(timeout)) break;
    }
    node_info& node = nodes[held];
    last = parseNode(node, static_cast<uint32_t>(timeout - elapsed));
    if (last != ResultOk) {
      count = held;
      return last;
    }
    ++held;
    if (node.syncFlag == 1) {
      // Bytes read ahead but not parsed yet wait behind the ring start as well.
      const size_t waiting = (channel_ ? channel_->available() : 0) + (rxLength_ - rxPos_);
      node.stamp = ScanStreamParser::ringStartDelay(waiting, pointTime, byteTime_);
      parser_.laserCheck();
      count = held;
      return ResultOk;
    }
  }
  count = held;
  return held == want ? ResultOk : last;
}

void QuorvelDriver::captureOneWayInfo() {
  // A one-way lidar announces itself before its scan data; catch that answer.
  const int64_t start = millisecondsNow();
  uint8_t previous = 0;
  bool scanStarted = false;
  device_info info{};
  while (!scanStarted && scanning_ && millisecondsSince(start) < 2000 && channel_) {
    if (parser_.capturedDeviceInfo(info)) break;
    size_t available = 0;
    const uint32_t remaining = static_cast<uint32_t>(std::max<int64_t>(0, 2000 - millisecondsSince(start)));
    if (channel_->waitForData(1, remaining, &available) != ResultOk) break;
    uint8_t bytes[10];
    const size_t got = channel_->read(bytes, std::min<size_t>(std::max<size_t>(available, 1), sizeof(bytes)));
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      parser_.feedAnswer(bytes[i]);
      if (previous == 0xAA && bytes[i] == 0x55) {
        scanStarted = true;
        break;
      }
      previous = bytes[i];
    }
  }
  if (parser_.capturedDeviceInfo(info)) {
    deviceModel_ = info.model;
    if (deviceInfoCallback_) deviceInfoCallback_(info);
  }
  if (connected_) flushInput();
}

void QuorvelDriver::appendToRevolution(const node_info* nodes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const node_info& node = nodes[i];
    if (node.syncFlag == 1) {
      if (revolutionStarted_ && revolutionCount_ > 0) {
        ScopedLocker lock(channelMutex_);
        // The ring start that ends a revolution carries its delay, frequency and CRC verdict.
        revolution_[0].stamp = node.stamp;
        revolution_[0].scanFrequency = node.scanFrequency;
        revolution_[0].streamError = node.streamError;
        std::memcpy(published_.data(), revolution_.data(), revolutionCount_ * sizeof(node_info));
        publishedCount_ = revolutionCount_;
        revolutionEvent_.set();
      }
      revolution_[0] = node;
      revolutionCount_ = 1;
      revolutionStarted_ = true;
      continue;
    }
    // At most RevolutionSize - 1 counted nodes; an overlong revolution keeps
    // overwriting its last slot.
    revolution_[revolutionCount_] = node;
    if (revolutionCount_ < RevolutionSize - 1) ++revolutionCount_;
  }
}

int QuorvelDriver::scanThreadProcedure(void* parameter) {
  return static_cast<QuorvelDriver*>(parameter)->scanLoop();
}

int32_t QuorvelDriver::scanLoop() {
  revolutionCount_ = 0;
  revolutionStarted_ = false;
  rxPos_ = rxLength_ = 0;
  parser_.restartStream();
  parser_.setStreamRunning(false);
  parser_.resetLossCheck(nanosecondsNow());
  if (debugOn) {
    loggerAt(LogWarn).warn("###Start Scan###");
    loggerAt(LogTrace).trace("###Start Scan###");
  }
  if (singleChannel) captureOneWayInfo();
  if (connected_) flushInput();

  std::array<node_info, NodesPerWait> nodes{};
  size_t count = NodesPerWait;
  // The first nodes after a start may be cut off mid-packet; drop them.
  waitScanData(nodes.data(), count, 2000);
  parser_.setStreamRunning(false);
  reconnectAttempts_ = 0;
  waitingTotal_ = 0;
  revolutionCount_ = 0;
  revolutionStarted_ = false;
  parser_.resetRateLimit();
  parser_.resetLossCheck(nanosecondsNow());

  int timeouts = 0;
  while (scanning_) {
    count = NodesPerWait;
    const int32_t result = waitScanData(nodes.data(), count, 1000);
    // A stop or an interrupt cut the wait short: nothing to reconnect.
    if (!scanning_ || interrupted_) break;
    if (result == ResultOk) {
      lidarAnswering_ = true;
      if (reconnectAttempts_ != 0) {
        if (debugOn) {
          const std::string text = driverStatusText(getStatus());
          loggerAt(LogInfo).info("lidar from error[{}] restore", text);
          loggerAt(LogError).error("lidar from error[{}] restore", text);
        }
        setStatus(NoError);
        // A reconnected lidar may be another one: forget what the old one announced.
        parser_.clearCaptured();
      } else if (timeouts > 0 && debugOn) {
        loggerAt(LogError).error("lidar from timeout restore");
      }
      reconnectAttempts_ = 0;
      waitingTotal_ = 0;
      timeouts = 0;
    } else if (result == ResultFailure || timeouts > 0) {
      lidarSilent();
      if (!autoReconnect_) break;
      if (reconnect(result) != ResultOk) {
        scanning_ = false;
        break;
      }
      if (!singleChannel && !scanning_) sendStop();
      rxPos_ = rxLength_ = 0;
      // The lidar may have come back as another model, or with other settings:
      // its angle correction and the packet dump follow what holds now.
      configureParser();
      parser_.restartStream();
      parser_.setStreamRunning(false);
      parser_.resetLossCheck(nanosecondsNow());
      revolutionStarted_ = false;
      timeouts = 0;
      continue;
    } else {
      timeouts = 1;
      std::fprintf(stderr, "timout count: %d\n", 1);
      const int32_t status = getStatus();
      if (status == NoError) setStatus(OperationTimedOut);
      if (debugOn) {
        if (status == NoError || status == OperationTimedOut) {
          loggerAt(LogError).error("timeout count: {}", 1);
        } else {
          loggerAt(LogError).error("timeout count: {} {}", 1, driverStatusText(status));
        }
      }
      revolutionStarted_ = false;
    }
    parser_.setStreamRunning(true);
    appendToRevolution(nodes.data(), count);
  }
  std::fprintf(stderr, "exit scanning thread!!\n");
  scanning_ = false;
  revolutionEvent_.set();  // a grab waiting without limit learns that nothing more comes
  return ResultFailure;
}

int32_t QuorvelDriver::reconnect(int32_t reason) {
  reconnecting_ = true;
  if (autoConnectCallback_) autoConnectCallback_(1);
  parser_.clearNonZeroDistances();
  if (getStatus() != DeviceBlock) setStatus(OperationTimedOut);
  auto giveUp = [this] {
    reconnecting_ = false;
    if (autoConnectCallback_) autoConnectCallback_(-1);
    return ResultFailure;
  };

  while (true) {
    if (!keepReconnecting()) return giveUp();
    {
      ScopedLocker connection(connectionMutex_);
      const bool keepOneWayOpen = reason == ResultTimeout && debugOn && singleChannel;
      if (channel_ && (channel_->isOpen() || connected_) && !keepOneWayOpen) {
        // What was still waiting tells a blocked lidar from a dead or trembling one.
        waitingTotal_ += channel_->available();
        if (waitingTotal_ == 0) {
          setStatus(DeviceFailed);
        } else if (waitingTotal_ % 7 == 0) {
          setStatus(DeviceBlock);
        } else {
          setStatus(DeviceTremble);
        }
        ScopedLocker lock(channelMutex_);
        connected_ = false;
        channel_->close();
        channel_.reset();
      }
    }
    reconnectAttempts_ = std::min(reconnectAttempts_ + 1, 10);
    if (!pause(reconnectAttempts_ >= 10 ? 5000 : 500 * reconnectAttempts_)) continue;

    int failures = 0;
    const std::string port = port_;
    while (keepReconnecting() && connect(port.c_str(), baudrate_) != ResultOk) {
      setStatus(DeviceNotOpen);
      failures = std::min(failures + 1, 25);
      if (!pause(200 * failures)) break;
      if (autoConnectCallback_) autoConnectCallback_(2);
    }
    if (!keepReconnecting()) return giveUp();
    if (!connected_) continue;
    if (!pause(100)) continue;

    device_info info{};
    if (!singleChannel) {
      int32_t result;
      {
        ScopedLocker connection(connectionMutex_);
        result = queryDeviceInfo(info, ReconnectQueryTimeout, false);
      }
      if (result != ResultOk) {
        if (autoConnectCallback_) autoConnectCallback_(5);
        setStatus(DeviceNotFound);
        pause(1000);
        continue;
      }
      if (deviceInfoCallback_) deviceInfoCallback_(info);
    }

    const int32_t model = deviceModel_;
    if (modelHasZeroOffset(model)) {
      auto queryOffset = [this](zero_offset& offset) {
        ScopedLocker connection(connectionMutex_);
        return queryZeroOffset(offset, ReconnectQueryTimeout, false);
      };
      zero_offset offset{};
      if (queryOffset(offset) != ResultOk) {
        if (autoConnectCallback_) autoConnectCallback_(3);
        pause(1000);
        continue;
      }
      if (offset.angle < -36000 || offset.angle > 36000) {
        zero_offset again{};
        if (queryOffset(again) != ResultOk) {
          if (autoConnectCallback_) autoConnectCallback_(3);
          pause(1000);
          continue;
        }
        if (again.angle != offset.angle) {
          if (autoConnectCallback_) autoConnectCallback_(4);
          continue;
        }
      }
      const int major = info.firmwareVersion >> 8;
      const int minor = info.firmwareVersion & 0xFF;
      const float degrees =
          (model == 9 && (major >= 2 || minor >= 8)) ? offset.angle / 100.0f : offset.angle * 0.25f;
      if (zeroAngleCallback_) zeroAngleCallback_(degrees);
    }

    if (!autoReconnect_) {
      scanning_ = false;
      reconnecting_ = false;
      return ResultFailure;
    }
    int32_t started;
    {
      ScopedLocker connection(connectionMutex_);
      if (connected_) flushInput();
      started = startScanCommand(false, ReconnectQueryTimeout);
      if (started != ResultOk) started = startScanCommand(false, ReconnectQueryTimeout);
    }
    if (started != ResultOk) {
      setStatus(DeviceNotFound);
      continue;
    }
    // Reopening the port dropped DTR; bring the motor back as a start does.
    startMotor();
    if (getStatus() == DeviceNotFound) setStatus(NoError);
    if (autoConnectCallback_) autoConnectCallback_(0);
    reconnecting_ = false;
    return ResultOk;
  }
}

}  // namespace quorvel
