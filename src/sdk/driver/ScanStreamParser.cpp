/*
 * Turns a lidar byte stream into nodes. feed() runs a per-byte stage machine: it hunts the two
 * sync bytes, reads CT, sample count, first and last angles and the check code, then copies the
 * sample area in bulk. finishPacket() verifies the XOR check code and arms the packet, and
 * nextNode() hands out its lsn_ nodes one by one through decodeSample(). While nodes remain,
 * feed() takes nothing, so the caller must drain nextNode() before feeding the rest of its bytes.
 * Stray bytes between packets feed the blocked-device watch and, in debug mode, the answer
 * assembler. Ring starts drive the ring CRC, the revolution flags and the loss checks.
 */
#include "ScanStreamParser.h"

#include <cmath>
#include <cstring>

#include "LoggerTable.h"
#include "platform/Clock.h"

namespace quorvel {

namespace {
constexpr uint8_t SyncByte0 = 0xAA;
constexpr uint8_t SyncByte1 = 0x55;
// The two sync bytes read as one little-endian word; it seeds the check code in finishPacket.
constexpr uint16_t SyncWord = 0x55AA;
constexpr int64_t ReportIntervalMs = 100;
// Five seconds in nanoseconds: lossChecks stays silent this long after resetLossCheck.
constexpr uint64_t LossCheckDelayNs = 5000000000ull;

// Little-endian 16-bit read: p[0] is the low byte.
inline uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

// Fills the 256-entry table once, so takeCt advances the ring CRC with a single lookup per CT
// byte.
ScanStreamParser::ScanStreamParser() {
  // Reflected CRC-8 of polynomial 0x31: eight shift rounds per CT byte.
  for (int i = 0; i < 256; ++i) {
    uint8_t c = static_cast<uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit) c = static_cast<uint8_t>((c >> 1) ^ ((c & 1) ? 0x8C : 0));
    crcTable_[i] = c;
  }
}

void ScanStreamParser::setSampleSize(int bytes) {
  // Any other width falls back to 2, so sample-area sizes stay within samples_ (255 samples of at
  // most 4 bytes is 1020 of its 1024 bytes).
  sampleSize_ = (bytes == 3 || bytes == 4) ? bytes : 2;
  // Bytes already assembled were split at the old width, so the hunt starts over.
  restartStream();
}

// A header stage reports only the rest of the 10-byte header, never sample bytes, so a caller that
// reads exactly this many cannot run past the packet. At Stage::Lsn, AA, 55 and CT are in, so 7
// are missing. In Stage::Samples with lsn_ 40, two-byte samples and 30 bytes held, 80 - 30 = 50
// are missing.
size_t ScanStreamParser::bytesMissing() const {
  // A decoded packet still holds nodes and feed() would take nothing.
  if (nodesLeft_ > 0) return 0;
  switch (stage_) {
    case Stage::HuntSync:
      return HeaderSize;
    case Stage::AfterSync:
      return HeaderSize - 1;
    case Stage::Ct:
      return HeaderSize - 2;
    case Stage::Lsn:
      return HeaderSize - 3;
    case Stage::Fsa0:
      return HeaderSize - 4;
    case Stage::Fsa1:
      return HeaderSize - 5;
    case Stage::Lsa0:
      return HeaderSize - 6;
    case Stage::Lsa1:
      return HeaderSize - 7;
    case Stage::Cs0:
      return HeaderSize - 8;
    case Stage::Cs1:
      return HeaderSize - 9;
    case Stage::Samples:
      return static_cast<size_t>(lsn_) * sampleSize_ - sampleBytes_;
  }
  // Reached only for a value outside the enum.
  return HeaderSize;
}

// Clears the assembly and per-stream flags. streamError_, nonZeroDistances_, prevStep_, the
// loss-check start and the captured answers are left as they are. Clearing ringSeen_ silences
// stream reports until the next ring start.
void ScanStreamParser::restartStream() {
  stage_ = Stage::HuntSync;
  sampleBytes_ = 0;
  nodesLeft_ = 0;
  sampleIndex_ = 0;
  secondSyncTaken_ = false;
  strayCount_ = 0;
  blockStage_ = 0;
  pendingExtraByte_ = 0xFF;
  havePrevLsa_ = false;
  ringSeen_ = false;
  revolutionWhole_ = false;
  nodesSinceRingStart_ = 0;
  // A disarmed CRC keeps the first ring start after the restart from comparing a CRC that did not
  // cover a whole revolution.
  resetCrc();
  dumpLine_.clear();
}

void ScanStreamParser::resetCrc() {
  // The running CRC, the CRC received from the lidar and the armed flag go back to their starting
  // values together. takeCt then compares nothing at the next ring start, because crcArmed_ is
  // false.
  crc_ = 0;
  receivedCrc_ = 0xFF;
  crcArmed_ = false;
}

void ScanStreamParser::resetLossCheck(uint64_t startNs) {
  // The first packet after this has no previous last angle, so it gets no gap check.
  lossCheckStart_ = startNs;
  ringPassed_ = false;
  ringWraps_ = 0;
  ringStartFsa_ = 0;
  havePrevLsa_ = false;
}

// The next rate-limited report must wait more than ReportIntervalMs from this moment.
void ScanStreamParser::resetRateLimit() { lastReport_.store(millisecondsNow()); }

void ScanStreamParser::report(int value) {
  if (hooks_.parsing) hooks_.parsing(value);
}

void ScanStreamParser::reportStream(int value) {
  // Silent until a ring-start node has been handed out since the last restart.
  if (ringSeen_) report(value);
}

void ScanStreamParser::reportStreamLimited(int value) {
  if (ringSeen_) reportLimited(value);
}

void ScanStreamParser::reportLimited(int value) {
  if (!hooks_.parsing) return;
  const int64_t now = millisecondsNow();
  // Strictly more than 100 ms must pass. With the last report at 1000 ms, a report at 1100 is
  // dropped and one at 1101 goes out and becomes the new reference.
  if (now - lastReport_.load() <= ReportIntervalMs) return;
  lastReport_.store(now);
  hooks_.parsing(value);
}

// The waiting bytes are counted as whole 90-byte packets of 40 points plus a partial one, each
// point taking pointTime, plus byteTime per byte. With 200 bytes, pointTime 100 and byteTime 10: 2
// packets give 80 points, and the 20 remaining bytes give (20-10)/2 = 5 points. That is 85*100 =
// 8500, plus 200*10 = 2000, for 10500.
uint64_t ScanStreamParser::ringStartDelay(size_t waiting, uint32_t pointTime, uint32_t byteTime) {
  // A packet of 40 two-byte samples is 90 bytes; a partial packet's header is 10.
  uint64_t delay = 0;
  // Ten bytes or fewer are at most a header and hold no sample.
  if (waiting > 10) {
    delay += static_cast<uint64_t>(waiting / 90) * 40 * pointTime;
    const size_t rest = waiting % 90;
    if (rest > 10) delay += static_cast<uint64_t>((rest - 10) / 2) * pointTime;
  }
  delay += static_cast<uint64_t>(waiting) * byteTime;
  return delay;
}

// The loop ends as soon as a packet is complete (nodesLeft_ > 0), so the return can be smaller
// than n. A packet with lsn_ 0 leaves nodesLeft_ at 0, and the loop goes on with the next bytes.
size_t ScanStreamParser::feed(const uint8_t* data, size_t n) {
  size_t used = 0;
  while (used < n && nodesLeft_ == 0) {
    if (stage_ == Stage::Samples) {
      // At most 255 samples of at most 4 bytes, which always fits samples_.
      const size_t want = static_cast<size_t>(lsn_) * sampleSize_ - sampleBytes_;
      const size_t take = std::min(want, n - used);
      std::memcpy(samples_.data() + sampleBytes_, data + used, take);
      if (debug_) {
        for (size_t i = 0; i < take; ++i) dump("{:02x}", data[used + i]);
      }
      sampleBytes_ += take;
      used += take;
      // finishPacket sets nodesLeft_ and the loop stops here.
      if (sampleBytes_ == static_cast<size_t>(lsn_) * sampleSize_) finishPacket();
      continue;
    }
    const uint8_t byte = data[used++];
    switch (stage_) {
      case Stage::HuntSync:
        hunt(byte);
        break;
      case Stage::AfterSync:
        afterSync(byte);
        break;
      case Stage::Ct:
        takeCt(byte);
        break;
      case Stage::Lsn:
        // A count of 0 is accepted and finished right after the check code, with no sample area.
        lsn_ = byte;
        if (debug_) dump("[{:02x}]", byte);
        stage_ = Stage::Fsa0;
        break;
      case Stage::Fsa0:
      case Stage::Lsa0: {
        const bool first = stage_ == Stage::Fsa0;
        // The low bit of each angle's first byte must be 1. A 0 means the bytes taken as a header
        // were not one.
        if ((byte & 1) == 0) {
          // The check bit is missing: not a packet header after all.
          streamError_ = true;
          if (debug_)
            dump(first ? "[{:02x}][first sample error]" : "[{:02x}][last sample angle error]", byte);
          reportStreamLimited(first ? FirstAngleBroken : LastAngleBroken);
          // This byte is dropped and the next byte is tested for AA; the header bytes already read
          // are not searched again.
          stage_ = Stage::HuntSync;
          if (debug_) flushDump(false);
          break;
        }
        if (debug_) dump("{:02x}", byte);
        if (first) {
          fsaRaw_ = byte;
          stage_ = Stage::Fsa1;
        } else {
          lsaRaw_ = byte;
          stage_ = Stage::Lsa1;
        }
        break;
      }
      case Stage::Fsa1:
        fsaRaw_ = static_cast<uint16_t>(fsaRaw_ | (byte << 8));
        // The shift drops the check bit, leaving 1/64 degree. A raw 0x2D01 gives 0x1680 = 5760,
        // which is 90.00 degrees.
        fsa_ = fsaRaw_ >> 1;
        if (debug_) dumpLine_ += fmt::format("{:02x}({:03.2f})", byte, fsa_ / 64.0);
        stage_ = Stage::Lsa0;
        break;
      case Stage::Lsa1:
        lsaRaw_ = static_cast<uint16_t>(lsaRaw_ | (byte << 8));
        lsa_ = lsaRaw_ >> 1;
        if (debug_) dumpLine_ += fmt::format("{:02x}({:03.2f})", byte, lsa_ / 64.0);
        // The step is worked out before the check code is known; finishPacket decides whether it
        // is kept as prevStep_.
        computeStep();
        stage_ = Stage::Cs0;
        break;
      case Stage::Cs0:
        cs_ = byte;
        if (debug_) dump("[{:02x}]", byte);
        stage_ = Stage::Cs1;
        break;
      case Stage::Cs1:
        cs_ = static_cast<uint16_t>(cs_ | (byte << 8));
        if (debug_) dump("[{:02x}]", byte);
        // Starts the bulk copy at the beginning of the sample area.
        sampleBytes_ = 0;
        stage_ = Stage::Samples;
        // An empty packet has nothing to copy, so it ends at once and feed() keeps reading.
        if (lsn_ == 0) finishPacket();
        break;
      // Never reached: the Samples stage is handled above the switch.
      case Stage::Samples:
        break;
    }
  }
  return used;
}

void ScanStreamParser::hunt(uint8_t byte) {
  if (byte == SyncByte0) {
    // In protocol version 1, exactly one stray byte between two packets is taken as the ring CRC.
    // It also becomes the extra byte of the next packet's first node.
    if (dataVersion_ == 1 && strayCount_ == 1) {
      // A single byte between two packets is the lidar's ring CRC.
      receivedCrc_ = lastStray_;
      pendingExtraByte_ = lastStray_;
    }
    // A sync byte breaks any A5 5A 05 sequence in progress.
    blockStage_ = 0;
    secondSyncTaken_ = false;
    if (debug_) dump("[{:02x}]", byte);
    stage_ = Stage::AfterSync;
    return;
  }
  // strayCount_ grows until a full AA 55 sync clears it in afterSync.
  ++strayCount_;
  lastStray_ = byte;
  // Two or more strays mean bytes were lost or inserted, so the running CRC no longer covers the
  // revolution and is disarmed.
  if (strayCount_ >= 2) {
    streamError_ = true;
    resetCrc();
  }
  // At stage 1 another A5 keeps stage 1 and any other byte but 5A resets it. At stage 2 every byte
  // except 05 leaves stage 2 in place.
  if (!oneWay_) {
    if (blockStage_ == 2 && byte == 0x05) {
      blockStage_ = 0;
      setStatus(DeviceBlock);
      if (streamRunning_) reportStreamLimited(DeviceBlocked);
    } else if (byte == 0xA5) {
      if (blockStage_ != 2) blockStage_ = 1;
    } else if (byte == 0x5A && blockStage_ == 1) {
      blockStage_ = 2;
    } else if (blockStage_ == 1) {
      blockStage_ = 0;
    }
  }
  // Only in debug mode do stray bytes reach the answer assembler.
  if (debug_) feedAnswer(byte);
}

void ScanStreamParser::afterSync(uint8_t byte) {
  if (byte == SyncByte1) {
    // A proper sync shows the lidar streams again, so a blocked status is cleared.
    if (status() == DeviceBlock) setStatus(NoError);
    strayCount_ = 0;
    if (debug_) dump("[{:02x}]", byte);
    stage_ = Stage::Ct;
    return;
  }
  // One repeated AA is tolerated: AA AA 55 still syncs, but a third AA breaks the header.
  if (byte == SyncByte0 && !secondSyncTaken_) {
    secondSyncTaken_ = true;
    return;
  }
  streamError_ = true;
  ++strayCount_;
  if (debug_) dump("[{:02x}][header error]", byte);
  if (streamRunning_) reportStreamLimited(HeaderBroken);
  // The CRC byte held for the next packet belongs to a header that failed, so it is dropped.
  pendingExtraByte_ = 0xFF;
  stage_ = Stage::HuntSync;
}

void ScanStreamParser::takeCt(uint8_t byte) {
  ct_ = byte;
  // Bit 0 of CT marks the packet that starts a revolution.
  ringStart_ = (byte & 1) != 0;
  crcMismatch_ = false;
  if (ringStart_) {
    packetsSinceRingStart_ = 0;
    if (dataVersion_ == 1) {
      // Only a CRC that ran over a whole revolution can be compared; right after
      // start-up or a stream error there is none yet.
      crcMismatch_ = crcArmed_ && crc_ != receivedCrc_;
      // The received CRC is used once; 0xFF stays until the next single stray byte.
      receivedCrc_ = 0xFF;
    }
    // The ring CRC restarts from the ring-start CT, and later CTs are XORed in before each table
    // lookup. CT c0 gives T[c0], and then c1 gives T[T[c0]^c1].
    crc_ = byte;
    crcArmed_ = true;
    // The upper seven bits are the scan frequency in tenths of a hertz. CT 0x79 has bit 0 set and
    // gives 60, that is 6.0 Hz.
    ringFrequencyDeciHz_ = static_cast<uint8_t>(byte >> 1);
    if (debug_) {
      dumpLine_ += fmt::format("[[FREQUENCE[{:01.1f}]]]", (byte >> 1) / 10.0);
      // The ring CRC runs over the CT bytes: a mismatch is this CT's fault to show.
      if (crcMismatch_) dump("[{:02x}][CT error]", byte);
    }
  } else {
    ++packetsSinceRingStart_;
    crc_ ^= byte;
    if (debug_) dump("[{:02x}]", byte);
  }
  crc_ = crcTable_[crc_];
  stage_ = Stage::Lsn;
}

void ScanStreamParser::computeStep() {
  // A fraction of 1/64 degree: only each node's own angle is truncated, at the end.
  stepComputed_ = true;
  // One sample or none spans no angle.
  if (lsn_ <= 1) {
    step_ = 0;
  } else if (lsa_ >= fsa_) {
    step_ = static_cast<double>(lsa_ - fsa_) / (lsn_ - 1);
  } else if (lsa_ <= 5759 && fsa_ > 17280) {
    step_ = static_cast<double>(lsa_ + FullCircle - fsa_) / (lsn_ - 1);
  } else {
    // Any other reversal borrows the last trusted step, and stepComputed_ false keeps it from
    // being stored again as new.
    step_ = prevStep_;
    stepComputed_ = false;
  }
}

void ScanStreamParser::finishPacket() {
  // The check code is the XOR of 16-bit words: the sync word, the first angle, the samples, CT
  // with the count in the high byte, and the last angle. A 3-byte sample adds its first byte
  // alone, then its next two bytes as a word.
  uint16_t check = SyncWord ^ fsaRaw_;
  const size_t bytes = static_cast<size_t>(lsn_) * sampleSize_;
  if (sampleSize_ == 3) {
    for (size_t i = 0; i + 2 < bytes; i += 3) {
      check ^= samples_[i];
      check ^= word(&samples_[i + 1]);
    }
  } else {
    for (size_t i = 0; i + 1 < bytes; i += 2) check ^= word(&samples_[i]);
  }
  check ^= static_cast<uint16_t>(ct_ + 256 * lsn_);
  check ^= lsaRaw_;
  checkPassed_ = check == cs_;
  if (debug_) {
    dumpLine_ += fmt::format("[{:02x}][{:02x}]", check & 0xFF, check >> 8);
  }
  if (!checkPassed_) {
    streamError_ = true;
    if (streamRunning_) reportStreamLimited(CheckMismatch);
  } else if (stepComputed_) {
    // Only a step from a packet that passed its check is trusted for the next one.
    prevStep_ = step_;
  }
  if (debug_) flushDump(!checkPassed_);

  // A passed ring-start packet keeps streamError_, so its first node can report the error and
  // clear it. Any other packet with an error disarms the CRC and sets debugCounter_ to 255, so the
  // next increment in nextNode gives 0.
  if (!checkPassed_ || !ringStart_) {
    if (streamError_) {
      debugCounter_ = 255;
      resetCrc();
    }
  }
  // Snapshot, because nextNode clears streamError_ on a ring-start node.
  packetFlagged_ = streamError_;
  // The extra byte moves to this packet and is cleared, so it is handed out once.
  packetExtraByte_ = pendingExtraByte_;
  pendingExtraByte_ = 0xFF;
  sampleIndex_ = 0;
  // Nodes now pending stop feed() until nextNode has drained them.
  nodesLeft_ = lsn_;
  stage_ = Stage::HuntSync;
  if (lsn_ == 0) {
    // No sample: nothing to hand out, but the angles still chain the stream.
    prevLsa_ = lsa_;
    havePrevLsa_ = true;
  }
}

bool ScanStreamParser::nextNode(node_info& node) {
  if (nodesLeft_ == 0) return false;
  const size_t k = sampleIndex_;
  // 2 marks an ordinary node. 255 in the debug fields and in extraByte means none.
  node.syncFlag = 2;
  node.scanFrequency = 0;
  node.debugValue = 255;
  node.debugIndex = 255;
  node.checkError = 0;
  node.streamError = 0;
  node.extraByte = 255;
  node.stamp = 0;
  // A passing packet overwrites this in decodeSample; only a failed one keeps it, and that branch
  // sets 10 again.
  node.intensity = sampleSize_ == 4 ? 0 : 10;

  if (k == 0 && dataVersion_ == 1) node.extraByte = packetExtraByte_;
  // The samples of a failed packet are not decoded: every node gets angle 1, distance 0 and
  // checkError.
  if (!checkPassed_) {
    node.intensity = 10;
    node.angle = 1;
    node.distance = 0;
    node.checkError = 1;
  } else {
    if (ringStart_) {
      // Only the first node of a ring-start packet starts the revolution; the rest
      // of the packet belongs to it as ordinary nodes.
      if (k == 0) {
        node.syncFlag = 1;
        debugCounter_ = 0;
        nodesSinceRingStart_ = 0;
        // The error gathered over the revolution is reported on its ring-start node and cleared
        // there.
        node.streamError = (streamError_ || crcMismatch_) ? 1 : 0;
        node.debugIndex = 0;
        node.debugValue = ct_ >> 1;
        node.scanFrequency = ct_ >> 1;
        streamError_ = false;
      }
    } else if (packetFlagged_) {
      node.checkError = 1;
    } else if (k == 0) {
      debugCounter_ = static_cast<uint8_t>(debugCounter_ + 1);
      node.debugIndex = debugCounter_;
      node.debugValue = ct_ >> 1;
    }
    decodeSample(k, node);
    if (node.syncFlag == 1) {
      // Only now: a gap up to this ring start still belongs to the partial revolution.
      revolutionWhole_ = ringSeen_;
      ringSeen_ = true;
    }
  }

  ++sampleIndex_;
  ++nodesSinceRingStart_;
  // The last angle chains into the gap check of the next packet.
  if (--nodesLeft_ == 0) {
    sampleIndex_ = 0;
    prevLsa_ = lsa_;
    havePrevLsa_ = true;
    // A passed ring-start packet becomes the new reference for the ring-wrap count.
    if (checkPassed_ && ringStart_) {
      ringStartFsa_ = fsa_;
      ringPassed_ = false;
      ringWraps_ = 0;
    }
  }
  return true;
}

void ScanStreamParser::decodeSample(size_t k, node_info& node) {
  const uint8_t* s = samples_.data() + k * sampleSize_;
  uint16_t distance = 0;
  // Two-byte samples carry intensity in the low two bits and keep the whole word as distance, so a
  // raw value above 3 is a real return. Three-byte samples take a 10-bit intensity from byte 0 and
  // the low two bits of byte 1, and distance from bytes 1 and 2 with those bits cleared.
  if (sampleSize_ == 2) {
    const uint16_t raw = word(s);
    node.intensity = raw & 3;
    distance = raw;
    if (raw > 3) ++nonZeroDistances_;
  } else if (sampleSize_ == 3) {
    node.intensity = static_cast<uint16_t>(s[0] + (s[1] & 3) * 256);
    distance = static_cast<uint16_t>((s[1] + s[2] * 256) & ~3);
    if (distance != 0) ++nonZeroDistances_;
  } else {
    node.intensity = word(s);
    distance = word(s + 2);
    if (distance != 0) ++nonZeroDistances_;
  }
  node.distance = distance;

  // The loss checks run once per packet, on its first sample.
  if (k == 0) lossChecks();

  double correction = 0.0;
  // The correction applies only to real returns. The scaled distance d enters an arctangent term
  // whose result is turned into 1/64 degree and truncated toward zero.
  if (distance != 0 && !noSecondLevel_) {
    double f = 0.0;
    if (deviceModel_ == 13 || deviceModel_ == 21) {
      f = 0.5;
    } else if (lidarType_ == LidarTypeTriangle) {
      f = 0.25;
    }
    if (f > 0.0) {
      const double d = distance * f;
      correction = std::trunc(std::atan(((155.3 - d) * 21.8 / 155.3) / d) * 180.0 / 3.1415 * 64.0);
    }
  }
  // Any raw angle, step and correction must end in [0, 360) degrees.
  double a = static_cast<double>(k) * step_ + fsa_ + correction;
  // fmod can stay negative for a negative correction; the next line brings it up. With k 39, step
  // 12, fsa 22800 and no correction: 23268 becomes 228, stored as 228*2+1 = 457, with the check
  // bit set again as in the raw format.
  a = std::fmod(a, static_cast<double>(FullCircle));
  if (a < 0) a += FullCircle;
  int32_t whole = static_cast<int32_t>(a);
  // Guards against rounding that lands exactly on the full circle.
  if (whole >= FullCircle) whole -= FullCircle;
  if (whole < 0) whole = 0;
  node.angle = static_cast<uint16_t>(whole * 2 + 1);
}

void ScanStreamParser::lossChecks() {
  if (!streamRunning_) return;
  // Nothing is judged until 5 s after resetLossCheck.
  if (nanosecondsNow() - lossCheckStart_ < LossCheckDelayNs) return;
  if (havePrevLsa_) {
    // The gap from the previous packet's last angle to this first angle, wrapped into plus or
    // minus 180 degrees. The limit is 3.5 steps, or 3.5 degrees when the step is under one degree.
    // With a 0.1875-degree step, a 5-degree gap reports PacketLost.
    double gap = (fsa_ - prevLsa_) / 64.0;
    while (gap > 180.0) gap -= 360.0;
    while (gap < -180.0) gap += 360.0;
    const double stepDegrees = step_ / 64.0;
    const double limit = stepDegrees >= 1.0 ? 3.5 * stepDegrees : 3.5;
    if (std::fabs(gap) > limit) {
      if (debug_) loggerAt(LogError).error("Packet is loss: {}°, {}Hz", gap, ringFrequencyDeciHz_ / 10.0);
      reportStream(PacketLost);
    }
  }
  // Ring-wrap counting uses only packets that do not start a ring.
  if (ringStart_) return;
  // After the first angle rises past the ring-start angle, each later drop below it counts a wrap.
  // Two wraps without a new ring start report RingStartLost and restart the count.
  if (!ringPassed_ && fsa_ > ringStartFsa_) {
    ringPassed_ = true;
  } else if (ringPassed_ && fsa_ < ringStartFsa_) {
    ringPassed_ = false;
    if (++ringWraps_ >= 2) {
      ringWraps_ = 0;
      if (debug_)
        loggerAt(LogError).error("Zero Packet is loss: {}, {}Hz", nodesSinceRingStart_,
                                 ringFrequencyDeciHz_ / 10.0);
      reportStream(RingStartLost);
    }
  }
}

void ScanStreamParser::laserCheck() {
  // Fewer than two returns over a whole revolution set LaserFailure, and only over a status of
  // NoError; LaserDark is reported for protocol version 0 only. Enough returns clear a
  // LaserFailure. The count restarts on every call.
  if (!revolutionWhole_) {
    // The first ring start ends a revolution seen only in part: nothing to judge.
    nonZeroDistances_ = 0;
    return;
  }
  if (nonZeroDistances_ < 2) {
    if (status() == NoError) setStatus(LaserFailure);
    if (dataVersion_ == 0) reportStreamLimited(LaserDark);
  } else if (status() == LaserFailure) {
    setStatus(NoError);
  }
  nonZeroDistances_ = 0;
}

bool ScanStreamParser::feedAnswer(uint8_t byte) {
  const uint8_t last = answerLast_;
  answerLast_ = byte;
  if (last == 0xA5 && byte == 0x5A) {
    // A new answer header restarts the assembler, even inside a body.
    answerBodySize_ = 0;
    answerHeader_[0] = 0xA5;
    answerHeader_[1] = 0x5A;
    answerHeaderPos_ = 2;
    return true;
  }
  // The body is filled up to answerBodySize_, then copied to the captured record under the mutex
  // and the assembler goes back to idle.
  if (answerBodySize_ > 0) {
    answerBody_[answerBodyPos_++] = byte;
    if (answerBodyPos_ == answerBodySize_) {
      ScopedLocker lock(capturedMutex_);
      if (answerType_ == 4) {
        if (debug_ && infoCaptured_) loggerAt(LogError).error("new lidar input....");
        std::memcpy(&capturedInfo_, answerBody_.data(), sizeof(device_info));
        infoCaptured_ = true;
      } else {
        std::memcpy(&capturedHealth_, answerBody_.data(), sizeof(device_health));
        healthCaptured_ = true;
      }
      answerBodySize_ = 0;
      answerHeaderPos_ = 0;
    }
    return true;
  }
  // Idle: only A5 can open a header.
  if (answerHeaderPos_ == 0) {
    if (byte != 0xA5) return false;
    answerHeader_[0] = byte;
    answerHeaderPos_ = 1;
    return true;
  }
  // A 5A here was already taken at the top, so only another A5 keeps the header open.
  if (answerHeaderPos_ == 1) {
    answerHeaderPos_ = 0;
    if (byte == 0xA5) {
      answerHeaderPos_ = 1;
      return true;
    }
    return false;
  }
  // Bytes 2 to 6 of the header: four size-and-mode bytes, then the type.
  answerHeader_[answerHeaderPos_++] = byte;
  if (answerHeaderPos_ < answerHeader_.size()) return true;
  answerHeaderPos_ = 0;
  const uint32_t sizeAndMode = static_cast<uint32_t>(answerHeader_[2]) | (answerHeader_[3] << 8) |
                               (answerHeader_[4] << 16) | (static_cast<uint32_t>(answerHeader_[5]) << 24);
  // The top two bits are the mode; the lower 30 bits are the body size.
  const uint32_t size = sizeAndMode & 0x3FFFFFFF;
  // A type other than 4 or 6, or a size too small, leaves answerBodySize_ at 0, so the header is
  // dropped and nothing is captured.
  answerType_ = answerHeader_[6];
  answerBodyPos_ = 0;
  // Only answers large enough for their record are taken; anything shorter would
  // capture bytes of the scan stream.
  if (answerType_ == 4 && size >= sizeof(device_info)) {
    answerBodySize_ = sizeof(device_info);
  } else if (answerType_ == 6 && size >= sizeof(device_health)) {
    answerBodySize_ = sizeof(device_health);
  }
  return true;
}

bool ScanStreamParser::capturedDeviceInfo(device_info& info) const {
  ScopedLocker lock(capturedMutex_);
  // The output is written only when a record was captured; the return says which.
  if (infoCaptured_) info = capturedInfo_;
  return infoCaptured_;
}

bool ScanStreamParser::capturedHealth(device_health& health) const {
  ScopedLocker lock(capturedMutex_);
  if (healthCaptured_) health = capturedHealth_;
  return healthCaptured_;
}

void ScanStreamParser::clearCaptured() {
  ScopedLocker lock(capturedMutex_);
  infoCaptured_ = false;
  healthCaptured_ = false;
}

void ScanStreamParser::dump(const char* format, uint8_t byte) {
  // The format is a runtime string, checked when it is used.
  dumpLine_ += fmt::format(fmt::runtime(format), byte);
}

void ScanStreamParser::flushDump(bool checkFailed) {
  if (dumpLine_.empty()) return;
  // Lines of a failed packet also go to the warning log while the stream runs.
  if (checkFailed) {
    dumpLine_ += "[checksum error]";
    if (streamRunning_) loggerAt(LogWarn).warn("{}", dumpLine_);
  }
  dumpLine_ += "[end]";
  // A passed ring-start line is logged with timestamps, and the plain pattern is restored for the
  // lines after it.
  if (ringStart_ && !checkFailed) {
    setTimestampLogPattern();
    loggerAt(LogInfo).info("{}", dumpLine_);
    setPlainLogPattern();
  } else {
    loggerAt(LogInfo).info("{}", dumpLine_);
  }
  dumpLine_.clear();
}

}  // namespace quorvel
