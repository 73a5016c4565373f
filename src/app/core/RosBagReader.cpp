#include "RosBagReader.h"

#include <rosbag/bag.h>
#include <rosbag/exceptions.h>
#include <rosbag/view.h>
#include <sensor_msgs/LaserScan.h>

#include <QFile>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <string>

namespace {

constexpr int DebugSequenceStart = 24;  // bytes 24..36 hold 0, 1, ..., 12
constexpr int DebugSequenceLength = 13;

// One message as a revolution.
LaserScan toLaserScan(const sensor_msgs::LaserScan& message) {
  LaserScan scan;
  scan.stamp = uint64_t(message.header.stamp.sec) * 1000000000ULL + uint64_t(message.header.stamp.nsec);
  const size_t n = message.ranges.size();
  scan.points.resize(n);
  scan.pointCount = uint32_t(n);
  const float increment = message.angle_increment;
  const float start = message.angle_min;
  const bool hasIntensities = !message.intensities.empty();
  // A message without intensities gives its points intensity 0: every later point
  // repeats the one before, and there is nothing before the first.
  float intensity = 0.f;
  float largest = -std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < n; ++i) {
    LaserPoint& p = scan.points[i];
    p.angle = float(i) * increment + start;
    const float range = message.ranges[i];
    // NaN and infinite ranges are a sensor's "no return": the program's rejected point.
    p.range = std::isfinite(range) ? range : 0.f;
    if (hasIntensities && i < message.intensities.size()) intensity = message.intensities[i];
    p.intensity = intensity;
    if (intensity > largest) largest = intensity;
  }
  scan.config.min_angle = message.angle_min;
  scan.config.max_angle = message.angle_max;
  scan.config.angle_increment = message.angle_increment;
  scan.config.time_increment = message.time_increment;
  scan.config.scan_time = message.scan_time;
  scan.config.min_range = message.range_min;
  scan.config.max_range = message.range_max;
  for (int k = 0; k < DebugSequenceLength; ++k) scan.debug.bytes[DebugSequenceStart + k] = uint8_t(k);
  scan.scanFrequency = 0.0;
  scan.sampleRate = 0;
  scan.intensityBits = int8_t(n > 0 && largest > 255.f ? 10 : 8);
  return scan;
}

QString text(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

}  // namespace

RosBagRead RosBagReader::read(const QString& path, const TopicChooser& chooseTopic, LoadBudget& budget) {
  RosBagRead result;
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
    for (const rosbag::MessageInstance& instance : view) {
      if (instance.getDataType() != LaserScanType) continue;
      const sensor_msgs::LaserScan::ConstPtr message = instance.instantiate<sensor_msgs::LaserScan>();
      if (!message) continue;
      LaserScan scan = toLaserScan(*message);
      if (!budget.take(uint64_t(scan.points.capacity()) * sizeof(LaserPoint))) {
        result.status = RosBagRead::TooLarge;
        return result;
      }
      scans.append(std::move(scan));
    }
    bag.close();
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
