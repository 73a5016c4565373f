// The sample rate, the scan frequency and the zero angle of CQuorvel: the checks
// that follow a start, and the zero-angle write with its text exchanges.
#include <QObject>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "QuorvelUtils.h"
#include "TarselSettings.h"
#include "driver/DriverInterface.h"
#include "facade/CQuorvel.h"
#include "facade/CQuorvelInternal.h"
#include "platform/Clock.h"

using namespace cquorvel;

namespace {

// Reply lengths passed to the driver's text commands as the length to read: the debug switch
// expects a shorter answer than the text-mode exchanges.
constexpr size_t DebugReplyLength = 13;
constexpr size_t TextReplyLength = 20;

// One text exchange of the zero-angle write: the driver's `command` (after the
// `text` it sends, if any) tried up to `attempts` times, the last reply echoed to the
// console. False without a driver or when no try succeeded.
template <typename Command, typename... Text>
bool exchangeText(const std::shared_ptr<quorvel::DriverInterface>& driver, int attempts, std::string& reply,
                  Command command, size_t length, const Text&... text) {
  if (!driver) return false;
  size_t received = 0;
  int32_t result = ResultFailure;
  // Stops at the first ResultOk, so `attempts` is an upper bound; with 1 the command goes out
  // once. The driver fills `received`, but it is not checked here.
  for (int i = 0; i < attempts && result != ResultOk; ++i) {
    // Call through a member-function pointer. The `text` pack is empty for every command except
    // sendText, so the driver sees (text, reply, received, length, timeout).
    result = ((*driver).*command)(text..., reply, received, length, QueryTimeout);
  }
  // Echoed on failure too, so the console shows whatever the last try left in `reply`.
  writeOut(reply + "\n");
  return result == ResultOk;
}

}  // namespace

// ---- Sample rate -------------------------------------------------------------

bool CQuorvel::grabForCheck(size_t& count, double& seconds) {
  // Taking a shared copy keeps the driver alive for the grab even if disconnecting drops driver_
  // meanwhile.
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver) {
    count = 0;
    seconds = 0.0;
    return false;
  }
  // On the way in, count is the buffer capacity; on the way out, it is the number of nodes the
  // driver delivered.
  count = NodeBufferSize;
  const uint64_t begin = quorvel::nanosecondsNow();
  const int32_t result = driver->grabScanData(nodeBuffer.get(), count, QueryTimeout);
  const uint64_t finish = quorvel::nanosecondsNow();
  // Wall time of the grab. Callers compare it with 0.05 s to tell a grab that waited a
  // revolution's time from one that returned at once.
  seconds = static_cast<double>(finish - begin) / 1e9;
  // The clamp keeps every later read of nodeBuffer, such as CalculateSampleRate's nodeBuffer[0],
  // inside NodeBufferSize.
  count = std::min(count, NodeBufferSize);
  return result == ResultOk;
}

// Returns true when the lidar looks abnormal and false when a rate or size was settled. No driver,
// an interrupted pause, or a failed last grab all count as abnormal.
bool CQuorvel::checkLidarAbnormal() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver) return true;
  // Fewer than two attempts would leave no pause-and-retry, so the count is raised to 2.
  if (abnormalCheckCount < 2) abnormalCheckCount = 2;
  const bool oneWay = driver->singleChannel;
  std::vector<int> sizes;
  int grabs = 0;
  bool lastOk = false;
  int lastSize = 0;

  for (int attempt = 0; attempt < abnormalCheckCount; ++attempt) {
    // An interrupt ends the check; turnOn then gives the start up.
    if (attempt > 0 && !pause(static_cast<uint32_t>(attempt) * 1000)) return true;

    bool attemptEnded = false;
    // `grabs` counts across attempts, so after ten grabs later attempts skip this phase and go
    // straight to measuring with the last size seen.
    if (grabs <= 9) {
      for (;;) {
        size_t count = 0;
        double dt = 0.0;
        lastOk = grabForCheck(count, dt);
        ++grabs;
        if (lastOk) {
          lastSize = static_cast<int>(count);
          if (lidarType == LidarTypeNetwork) return false;
          const std::string serial = serialNumber.load();
          if (!oneWay && !serial.empty()) {
            // A two-way lidar whose serial number is stored with the configured rate is accepted
            // at once. The stored value defaults to 0 when the serial has no entry.
            const int stored = TarselSettings::instance()->value(QString::fromStdString(serial), 0).toInt();
            if (stored == sampleRate) {
              setPointTimeFromRate();
              return false;
            }
          }
          if (count > 0 && CalculateSampleRate(static_cast<int>(count)) && !oneWay) return false;
        }
        if (grabs >= 10) {
          attemptEnded = !lastOk;
          break;
        }
        // A two-way lidar keeps grabbing until CalculateSampleRate agrees or ten grabs pass. Any
        // lidar stops this phase on a failed grab.
        if (dt < 0.05 || !oneWay) {
          if (lastOk) continue;
          attemptEnded = true;
          break;
        }
        // A one-way lidar that took a revolution's time goes on to measuring.
        attemptEnded = !lastOk;
        break;
      }
    }

    if (!attemptEnded) {
      // The size from the first phase seeds the list, so even one good grab below gives two sizes
      // to average.
      sizes.push_back(lastSize);
      for (int k = 0; k < 5; ++k) {
        size_t count = 0;
        double dt = 0.0;
        lastOk = grabForCheck(count, dt);
        // A failed grab still uses up one of the five tries.
        if (!lastOk) continue;
        const int n = static_cast<int>(count);
        if (lidarType == LidarTypeNetwork) return false;
        const bool settled = n > 0 && CalculateSampleRate(n);
        // Only the front entry is dropped when it differs from the new size by more than 10, which
        // removes a stale first-phase size.
        if (!sizes.empty() && std::abs(sizes.front() - n) > 10) sizes.erase(sizes.begin());
        if (dt > 0.05 && dt < 0.5 && oneWay && !settled) {
          // Rate in thousands, rounded to nearest. For example, 450 nodes in 0.1 s gives 4500/s,
          // and (4500 + 500) / 1000 is 5.
          sampleRate =
              static_cast<int32_t>((static_cast<float>(n) / static_cast<float>(dt) + 500.0f) / 1000.0f);
          setPointTimeFromRate();
        }
        sizes.push_back(n);
        if (settled) break;
      }
      if (sizes.size() > 1) {
        long long sum = 0;
        for (int size : sizes) sum += size;
        const long long mean = sum / static_cast<long long>(sizes.size());
        // The mean is rounded to the nearest ten: 723 gives 720 and 725 gives 730.
        fixedSize = static_cast<int32_t>((mean + 5) / 10 * 10);
        writeOut(formatString("[QUORVEL]:Fixed Size: %d\n", fixedSize.load()));
        writeOut(formatString("[QUORVEL]:Sample Rate: %dK\n", sampleRate.load()));
        return false;
      }
    }
  }
  // Reached only when no attempt collected two sizes. The result then follows the last grab.
  return !lastOk;
}

bool CQuorvel::CalculateSampleRate(int count) {
  if (count <= 0) return false;
  // The rate comes from the frequency carried by the first node of the revolution. A value of 0
  // gives no rate.
  const uint8_t deciHz = nodeBuffer[0].scanFrequency;
  if (deciHz == 0) return false;
  const double frequency = nodeFrequency(deciHz, lidarType, deviceModel, firmwareMajor, firmwareMinor);
  // For example, a TOF lidar with deciHz 70 (newer firmware) reads 10 Hz; 500 nodes give (5000 +
  // 500) / 1000 = 5.
  const int rate = static_cast<int>((count * frequency + 500.0) / 1000.0);
  ++rateVotes[rate];

  // Success needs at least two votes for one single rate. Votes persist between calls, so later
  // calls that agree keep returning true.
  if (rateVotes.size() == 1 && rateVotes.begin()->second > 1) {
    // The configured rate: the vote only confirms that the revolutions agree.
    setPointTimeFromRate();
    const std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
    const bool oneWay = driver ? driver->singleChannel.load() : singleChannel;
    const float usable = scanFrequency - 0.1f;
    // A lidar can report 0 Hz; no size follows from that.
    if (!oneWay && usable > 0.0f) {
      // For example, 5K at 10 Hz gives 5000 / 9.9, which is 505 nodes per revolution.
      fixedSize = toIntSaturated(sampleRate * 1000.0 / usable);
    }
    writeOut(formatString("[QUORVEL]:Fixed Size: %d\n", fixedSize.load()));
    writeOut(formatString("[QUORVEL]:Sample Rate: %dK\n", sampleRate.load()));
    return true;
  }
  // A disagreeing rate wipes all votes, its own included, so the count starts over.
  if (rateVotes.size() > 1) rateVotes.clear();
  return false;
}

bool CQuorvel::checkSampleRate() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver) return false;
  // Default size kept if the rate query fails. sampleRate then falls back to 20.
  fixedSize = 2880;
  sample_rate rate{};
  if (driver->getSampleRate(rate, QueryTimeout) != ResultOk) {
    sampleRate = 20;
    return false;
  }
  const int32_t model = deviceModel;
  // Models 13 and 21 use codes 0 to 3 for 10K, 16K, 18K and 20K. A wanted rate outside that list
  // leaves the device's code as it is.
  const bool highRate = model == 13 || model == 21;
  const int32_t wantedRate = sampleRate;
  int current = rate.rate;
  int wanted = current;
  if (highRate) {
    switch (wantedRate) {
      case 10:
        wanted = 0;
        break;
      case 16:
        wanted = 1;
        break;
      case 18:
        wanted = 2;
        break;
      case 20:
        wanted = 3;
        break;
      default:
        wanted = current;
        break;
    }
  } else if (model == 8) {
    // For model 8, and for all other models below, the device's reported code is replaced by an
    // assumed one: 0 here, 2 there.
    current = 0;
    fixedSize = 720;
    wanted = wantedRate == 6 ? 1 : 0;
  } else {
    current = 2;
    fixedSize = 1440;
    switch (wantedRate) {
      case 4:
        wanted = 0;
        break;
      case 8:
        wanted = 1;
        break;
      default:
        wanted = 2;
        break;
    }
  }

  // Each step moves the device to its next code and returns it. The loop stops after seven steps
  // or on a failed step, and the code reached decides the values below.
  for (int calls = 0; current != wanted && calls < 7; ++calls) {
    sample_rate stepped{};
    if (driver->stepSampleRate(stepped, QueryTimeout) != ResultOk) break;
    current = stepped.rate;
  }

  // For example, model 13 with a wanted 18K reaching code 2 gives sampleRate 18 and fixedSize
  // 2600. The function still returns true when stepping stopped short.
  switch (current) {
    case 0:
      sampleRate = highRate ? 10 : 4;
      fixedSize = highRate ? 1440 : 720;
      break;
    case 1:
      sampleRate = highRate ? 16 : (model == 8 ? 6 : 8);
      fixedSize = highRate ? 2400 : (model == 8 ? 720 : 1440);
      break;
    case 2:
      sampleRate = highRate ? 18 : 9;
      fixedSize = highRate ? 2600 : 1440;
      break;
    case 3:
      sampleRate = highRate ? 20 : 10;
      fixedSize = highRate ? 2800 : 1440;
      break;
    default:
      sampleRate = wanted;
      break;
  }
  return true;
}

// ---- Scan frequency ----------------------------------------------------------

bool CQuorvel::checkScanFrequency() {
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  const float wanted = scanFrequency;
  const int32_t model = deviceModel;
  float low = 3.0f;
  float high = 16.0f;
  // Allowed frequencies: 3 to 16 Hz below model 100, 1 to 18 Hz for models 100 to 199, and 1 to 50
  // Hz from model 200 up.
  if (model >= 100) {
    low = 1.0f;
    high = model >= 200 ? 50.0f : 18.0f;
  }

  // The device's answers run frequencyOffset above the configured value, so the target is raised
  // by that much here and lowered again at the end.
  scanFrequency = wanted + frequencyOffset;
  if (wanted >= low && wanted <= high) {
    scan_frequency answer{};
    if (driver && driver->getScanFrequency(answer, QueryTimeout) == ResultOk) {
      // Answers come in hundredths of a Hz. For example, a target of 10.4 against 800 gives a diff
      // of 2.4: two whole steps, then four fine steps of 0.1.
      float diff = scanFrequency - static_cast<float>(answer.frequency) / 100.0f;
      // The valid range spans at most 49 Hz; a lidar answering nonsense must
      // not keep us stepping for ever.
      constexpr int MaxWholeSteps = 50;
      constexpr int MaxFineSteps = 10;
      if (diff > 0) {
        for (int i = 0; diff > 0.95f && i < MaxWholeSteps; ++i) {
          // Step answers are ignored; the remaining difference is tracked only by the local count.
          driver->raiseScanFrequency(answer, QueryTimeout);
          diff -= 1.0f;
        }
        for (int i = 0; diff > 0.09f && i < MaxFineSteps; ++i) {
          driver->raiseScanFrequencyFine(answer, QueryTimeout);
          diff -= 0.1f;
        }
      } else {
        for (int i = 0; diff < -0.95f && i < MaxWholeSteps; ++i) {
          driver->lowerScanFrequency(answer, QueryTimeout);
          diff += 1.0f;
        }
        for (int i = 0; diff < -0.09f && i < MaxFineSteps; ++i) {
          driver->lowerScanFrequencyFine(answer, QueryTimeout);
          diff += 0.1f;
        }
      }
    }
  } else {
    writeError(formatString("current scan frequency[%f] is out of range.", static_cast<double>(wanted)));
  }

  // Without a driver or an answer, this keeps wanted + offset, so scanFrequency ends as the wanted
  // value.
  float reached = scanFrequency;
  scan_frequency answer{};
  if (driver && driver->getScanFrequency(answer, QueryTimeout) == ResultOk) {
    reached = static_cast<float>(answer.frequency) / 100.0f;
  }
  scanFrequency = reached - frequencyOffset;
  const float usable = scanFrequency - 0.1f;
  // A lidar standing still (0 Hz) gives no revolution size; keep the last one.
  if (usable > 0.0f && std::isfinite(usable)) fixedSize = toIntSaturated(sampleRate * 1000.0 / usable);
  writeOut(formatString("[QUORVEL INFO] Current Scan Frequency: %fHz\n", static_cast<double>(scanFrequency)));
  return true;
}

// ---- Zero angle --------------------------------------------------------------

bool CQuorvel::usesHundredthDegrees() const {
  // Model 9 with firmware major above 1 or minor above 7 reports the zero angle in hundredths of a
  // degree; other models use quarter degrees.
  return deviceModel == 9 && (firmwareMajor > 1 || firmwareMinor > 7);
}

void CQuorvel::checkCalibrationAngle(const std::string& lidarName) {
  // Cleared first, so a failed query leaves the angle at 0 and uncorrected.
  zeroOffset = 0.0f;
  zeroOffsetCorrected = false;
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();

  bool found = false;
  int32_t value = 0;
  for (int attempt = 0; attempt < 2 && driver && !found; ++attempt) {
    zero_offset offset{};
    if (driver->getZeroOffset(offset, QueryTimeout) != ResultOk) {
      writeOut("Failed to get zero Offset Angle\n");
      continue;
    }
    // A value outside ±36000 triggers one immediate re-query, and that answer is taken without a
    // range check.
    if (offset.angle >= -36000 && offset.angle <= 36000) {
      value = offset.angle;
      found = true;
    } else if (driver->getZeroOffset(offset, QueryTimeout) == ResultOk) {
      value = offset.angle;
      found = true;
    }
  }
  if (!found) {
    writeOut(formatString("[QUORVEL INFO] Current %s AngleOffset : %f°\n",
                          zeroOffsetCorrected ? "corrected" : "uncorrrected",
                          static_cast<double>(zeroOffset)));
    return;
  }

  float angle = 0.0f;
  bool corrected = false;
  if (usesHundredthDegrees()) {
    angle = static_cast<float>(value) / 100.0f;
    // Raw 18000 in hundredths, or 720 in quarters, both mean 180° and are reported as uncorrected.
    corrected = value != 18000;
  } else {
    angle = static_cast<float>(value) * 0.25f;
    corrected = value != 720;
  }
  zeroOffsetCorrected = corrected;
  // rawZeroOffset keeps the device's angle even when zeroCalibration is off, which is why
  // saveZeroAngle builds on it rather than on zeroOffset.
  rawZeroOffset = angle;
  zeroOffset = angle;
  writeOut(formatString("[QUORVEL INFO] Successfully obtained the %s offset angle[%f] from the lidar[%s]\n",
                        corrected ? "corrected" : "uncorrrected", static_cast<double>(angle),
                        lidarName.c_str()));
  if (!zeroCalibration) zeroOffset = 0.0f;
}

bool CQuorvel::saveZeroAngle(double delta, QString& error) {
  error.clear();
  std::shared_ptr<quorvel::DriverInterface> driver = currentDriver();
  if (!driver) {
    error = QObject::tr("空指针!!!");
    return false;
  }
  if (!driver->isConnected() && !checkCOMMs()) {
    error = QObject::tr("连接串口失败!!!");
    return false;
  }
  if (driver->isScanning()) {
    error = QObject::tr("雷达在扫描模式,不能保存零位!!!");
    return false;
  }
  if (!zeroCalibration) zeroOffset = 0.0f;

  const double twoPi = 2.0 * M_PI;
  // Wraps raw + delta into (-180°, 180°]. For example, 180 + 10 = 190 becomes -170.
  double t = (rawZeroOffset + delta) * M_PI / 180.0;
  t = std::fmod(std::fmod(t, twoPi) + twoPi, twoPi);
  if (t > M_PI) t -= twoPi;
  t = t * 180.0 / M_PI;

  int scale = 0;
  const int32_t model = deviceModel;
  if (usesHundredthDegrees()) {
    scale = 100;
  } else if (modelHasZeroOffset(model)) {
    scale = 4;
  } else {
    error = QObject::tr("不支持零位修正!!!");
    return false;
  }

  // Rounds half away from zero. For example, -170.3° at scale 4 gives -681.2 - 0.5 = -681.7, which
  // truncates to -681.
  const double half = t < 0 ? -0.5 : 0.5;
  if (!DebugON()) {
    error = QObject::tr("进入调试模式失败!!!");
    return false;
  }

  const int written = toIntSaturated(t * scale + half);
  bool result = false;
  if (!EnterTextModel()) {
    error = QObject::tr("进入文本模式失败!!!");
    driver->reset(QueryTimeout);
  } else {
    const bool sent = saveAngleToLidar(formatString("E %d\r\n", written));
    if (!sent) error = QObject::tr("写入零位角度失败!!!");
    // Text mode is left and the flash save attempted even when the write failed. The exit's own
    // result is not checked.
    ExitTextModel();
    const bool saved = SaveAngleMemery();
    // A value that did not reach the flash is lost at the reset: that is a
    // failed write, and the user must be told so.
    if (sent && !saved) error = QObject::tr("写入零位角度失败!!!");
    result = sent && saved;
    driver->reset(QueryTimeout);
    if (result) {
      pause(500);
      // The re-read replaces rawZeroOffset with the device's value. If the re-read fails, the old
      // value stays and the comparison below mismatches.
      checkCalibrationAngle(serialNumber.load());
    }
  }

  // The device's angle is scaled back the same way as the written value, so a lidar that stored
  // the write gives equal integers.
  const int readBack = toIntSaturated(scale * static_cast<double>(rawZeroOffset) + half);
  if (!zeroCalibration) zeroOffset = 0.0f;
  if (readBack == written) return result;
  // The first failure says more than the mismatch that follows from it.
  if (error.isEmpty()) {
    // Earlier failures have already set an error, so this message appears only when every exchange
    // succeeded but the read-back differs.
    error = QObject::tr("实际值[%1]同写入值[%2]不匹配(%3)!!!").arg(readBack).arg(written).arg(scale);
  }
  return false;
}

bool CQuorvel::DebugON() {
  std::string reply;
  // Two tries, and success also requires "ON" in the reply.
  return exchangeText(currentDriver(), 2, reply, &quorvel::DriverInterface::enterDebugMode,
                      DebugReplyLength) &&
         reply.find("ON") != std::string::npos;
}

bool CQuorvel::EnterTextModel() {
  std::string reply;
  // Sent only once, unlike the other exchanges.
  return exchangeText(currentDriver(), 1, reply, &quorvel::DriverInterface::enterTextMode, TextReplyLength);
}

bool CQuorvel::ExitTextModel() {
  std::string reply;
  return exchangeText(currentDriver(), 2, reply, &quorvel::DriverInterface::leaveTextMode, TextReplyLength);
}

bool CQuorvel::saveAngleToLidar(std::string text) {
  std::string reply;
  return exchangeText(currentDriver(), 2, reply, &quorvel::DriverInterface::sendText, TextReplyLength, text);
}

bool CQuorvel::SaveAngleMemery() {
  std::string reply;
  // The flash save counts as done when the reply contains any one of the words "Save", "Conf" or
  // "OK".
  return exchangeText(currentDriver(), 2, reply, &quorvel::DriverInterface::saveToFlash, TextReplyLength) &&
         (reply.find("Save") != std::string::npos || reply.find("Conf") != std::string::npos ||
          reply.find("OK") != std::string::npos);
}
