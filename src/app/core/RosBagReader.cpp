#include "RosBagReader.h"

#include <rosbag/bag.h>
#include <rosbag/exceptions.h>
#include <rosbag/view.h>
#include <sensor_msgs/LaserScan.h>

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "RosBagChecker.h"
#include "ScanRecord.h"

namespace {

// A sensor_msgs/LaserScan read straight into a revolution. The library's own message
// type trusts the array counts in the bytes (a count whose byte length overflows 32
// bits makes it copy far past the message); this one checks every count against the
// bytes the message holds before it allocates or copies anything.
struct CheckedLaserScan {
  LaserScan scan;
};

}  // namespace

namespace ros {
namespace message_traits {
template <>
struct MD5Sum<CheckedLaserScan> {
  static const char* value() { return MD5Sum<sensor_msgs::LaserScan>::value(); }
  static const char* value(const CheckedLaserScan&) { return value(); }
};
template <>
struct DataType<CheckedLaserScan> {
  static const char* value() { return DataType<sensor_msgs::LaserScan>::value(); }
  static const char* value(const CheckedLaserScan&) { return value(); }
};
template <>
struct Definition<CheckedLaserScan> {
  static const char* value() { return Definition<sensor_msgs::LaserScan>::value(); }
  static const char* value(const CheckedLaserScan&) { return value(); }
};
}  // namespace message_traits

namespace serialization {
template <>
struct Serializer<CheckedLaserScan> {
  template <typename Stream>
  static void read(Stream& stream, CheckedLaserScan& message);
};
}  // namespace serialization
}  // namespace ros

namespace {

constexpr int DebugSequenceStart = 24;  // bytes 24..36 hold 0, 1, ..., 12
constexpr int DebugSequenceLength = 13;

// Little-endian fields of a serialized message, each checked against its end.
class MessageBytes {
 public:
  MessageBytes(const uint8_t* data, uint32_t length) : data_(data), left_(length) {}

  uint32_t u32() {
    uint32_t v;
    std::memcpy(&v, take(4), 4);
    return v;
  }
  float f32() {
    float v;
    std::memcpy(&v, take(4), 4);
    return v;
  }
  void skip(uint64_t n) { take(n); }
  // The start of a float array of `count` entries.
  const uint8_t* floats(uint32_t count) { return take(uint64_t(count) * 4); }

 private:
  const uint8_t* take(uint64_t n) {
    if (n > left_)
      throw std::runtime_error("damaged sensor_msgs/LaserScan message: its fields run past its end");
    const uint8_t* at = data_;
    data_ += n;
    left_ -= n;
    return at;
  }

  const uint8_t* data_;
  uint64_t left_;
};

float floatAt(const uint8_t* array, size_t i) {
  float v;
  std::memcpy(&v, array + 4 * i, 4);
  return v;
}

// The conversion table: stamp in 64 bits, angles in single precision, NaN and infinite
// ranges (a sensor's "no return") as 0, the program's rejected point.
void convert(MessageBytes& bytes, LaserScan& scan) {
  bytes.skip(4);  // seq
  const uint32_t sec = bytes.u32();
  const uint32_t nsec = bytes.u32();
  bytes.skip(bytes.u32());  // frame_id
  const float angleMin = bytes.f32();
  const float angleMax = bytes.f32();
  const float increment = bytes.f32();
  const float timeIncrement = bytes.f32();
  const float scanTime = bytes.f32();
  const float rangeMin = bytes.f32();
  const float rangeMax = bytes.f32();
  const uint32_t n = bytes.u32();
  if (n > ScanRecordMaxPoints)
    throw std::runtime_error("sensor_msgs/LaserScan message of " + std::to_string(n) +
                             " ranges: more than any revolution the program holds");
  const uint8_t* ranges = bytes.floats(n);
  const uint32_t m = bytes.u32();
  const uint8_t* intensities = bytes.floats(m);

  scan.stamp = uint64_t(sec) * 1000000000ULL + uint64_t(nsec);
  // Filled in one pass: a whole bag is hundreds of megabytes, and zeroing each
  // revolution before filling it would touch all of it twice.
  scan.points.clear();
  scan.points.reserve(n);
  scan.pointCount = n;
  // A message without intensities gives its points intensity 0: every later point
  // repeats the one before, and there is nothing before the first.
  float intensity = 0.f;
  float largest = -std::numeric_limits<float>::infinity();
  for (uint32_t i = 0; i < n; ++i) {
    const float range = floatAt(ranges, i);
    if (i < m) intensity = floatAt(intensities, i);
    scan.points.push_back({float(i) * increment + angleMin, std::isfinite(range) ? range : 0.f, intensity});
    if (intensity > largest) largest = intensity;
  }
  scan.config.min_angle = angleMin;
  scan.config.max_angle = angleMax;
  scan.config.angle_increment = increment;
  scan.config.time_increment = timeIncrement;
  scan.config.scan_time = scanTime;
  scan.config.min_range = rangeMin;
  scan.config.max_range = rangeMax;
  scan.debug = LaserDebug{};
  for (int k = 0; k < DebugSequenceLength; ++k) scan.debug.bytes[DebugSequenceStart + k] = uint8_t(k);
  scan.scanFrequency = 0.0;
  scan.sampleRate = 0;
  scan.intensityBits = int8_t(n > 0 && largest > 255.f ? 10 : 8);
}

QString text(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

// What a load says when fewer messages of its topic came back than the file holds:
// how many are missing and, where the checks or the reading know it, why.
QString shortfallText(const QString& topic, uint64_t held, uint64_t read, const RosBagCheck::Messages& lost,
                      uint64_t otherDefinition) {
  const uint64_t missing = held - read;
  QStringList why;
  uint64_t explained = 0;
  const auto reason = [&](uint64_t n, const QString& text) {
    n = std::min(n, missing - explained);
    if (n == 0) return;
    why << text.arg(n);
    explained += n;
  };
  reason(lost.untimed, QStringLiteral("%1 recorded at time 0, which the bag library does not load"));
  reason(lost.unindexed, QStringLiteral("%1 not in the bag's index"));
  reason(otherDefinition, QStringLiteral("%1 of another definition than sensor_msgs/LaserScan's"));
  reason(missing, QStringLiteral("%1 for a reason not known"));
  return QStringLiteral("%1 of the %2 %3 of %4 could not be read (%5)")
      .arg(missing)
      .arg(held)
      .arg(held == 1 ? QStringLiteral("message") : QStringLiteral("messages"), topic,
           why.join(QStringLiteral("; ")));
}

}  // namespace

template <typename Stream>
void ros::serialization::Serializer<CheckedLaserScan>::read(Stream& stream, CheckedLaserScan& message) {
  MessageBytes bytes(stream.getData(), stream.getLength());
  convert(bytes, message.scan);
}

RosBagRead RosBagReader::read(const QString& path, const TopicChooser& chooseTopic, LoadBudget& budget) {
  RosBagRead result;
  RosBagCheck check;
  {
    // Nothing reaches the library before our own checks have bounded all of it.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      result.status = RosBagRead::OpenFailed;
      result.message = QStringLiteral("%1: %2").arg(path, file.errorString());
      return result;
    }
    check = RosBagChecker::check(file, budget);
    if (!check.ok()) {
      result.status = check.status == RosBagCheck::TooLarge ? RosBagRead::TooLarge : RosBagRead::OpenFailed;
      result.message = check.message;
      return result;
    }
  }

  rosbag::Bag bag;
  try {
    bag.open(QFile::encodeName(path).toStdString(), rosbag::bagmode::Read);
  } catch (const std::exception& e) {
    result.status = RosBagRead::OpenFailed;
    result.message = text(e);
    return result;
  } catch (...) {
    result.status = RosBagRead::OpenFailed;
    return result;
  }

  try {
    {
      rosbag::View all(bag);
      for (const rosbag::ConnectionInfo* connection : all.getConnections()) {
        if (connection == nullptr || connection->datatype != LaserScanType) continue;
        const QString topic = QString::fromStdString(connection->topic);
        // Two recorders of one topic give two connections; the topic is offered once.
        if (!result.topics.contains(topic)) result.topics << topic;
      }
    }
    if (result.topics.isEmpty()) {
      result.status = RosBagRead::NoLaserTopic;
      return result;
    }
    result.topic = result.topics.first();
    if (result.topics.size() >= 2 && chooseTopic) {
      QString chosen = result.topic;
      if (!chooseTopic(result.topics, chosen)) {
        result.status = RosBagRead::Cancelled;
        return result;
      }
      if (result.topics.contains(chosen)) result.topic = chosen;
    }

    rosbag::View view(bag, rosbag::TopicQuery(result.topic.toStdString()));
    const uint32_t count = view.size();
    // The index tells how many messages there are before any is read.
    if (count >= uint32_t(LoadBudget::MaxRevolutions) || !budget.take(uint64_t(count) * sizeof(LaserScan))) {
      result.status = RosBagRead::TooLarge;
      return result;
    }
    QVector<LaserScan> scans;
    scans.reserve(int(count));
    uint64_t otherDefinition = 0;
    for (const rosbag::MessageInstance& instance : view) {
      if (instance.getDataType() != LaserScanType) continue;
      // Null for a message of another definition under the same type name.
      const boost::shared_ptr<CheckedLaserScan> message = instance.instantiate<CheckedLaserScan>();
      if (!message) {
        otherDefinition += 1;
        continue;
      }
      if (!budget.take(uint64_t(message->scan.points.capacity()) * sizeof(LaserPoint))) {
        result.status = RosBagRead::TooLarge;
        return result;
      }
      scans.append(std::move(message->scan));
    }
    bag.close();
    // What the library left out is played without, and said.
    const RosBagCheck::Messages held = check.messagesOf(result.topic.toStdString(), LaserScanType);
    if (uint64_t(scans.size()) < held.records)
      result.message =
          shortfallText(result.topic, held.records, uint64_t(scans.size()), held, otherDefinition);
    result.scans.swap(scans);
    result.status = RosBagRead::Loaded;
  } catch (const std::bad_alloc&) {
    result.status = RosBagRead::TooLarge;
  } catch (const std::exception& e) {
    result.status = RosBagRead::ReadFailed;
    result.message = text(e);
  } catch (...) {
    result.status = RosBagRead::ReadFailed;
  }
  return result;
}
