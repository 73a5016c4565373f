// Small revolutions for the filter tests.
#pragma once

#include <QList>
#include <QMetaType>
#include <QVector>
#include <cmath>
#include <vector>

#include "QuorvelTypes.h"

namespace scanmaker {

constexpr double Pi = 3.14159265358979323846;
// Degree converts degrees to radians; the default step of 0.25 * Degree gives 1440 points over a
// full turn.
constexpr double Degree = Pi / 180.0;

// Points at `start` + i * `step` radians with the given ranges, usable between
// 0.05 m and 40 m, with a filled-in header so that copying can be checked.
inline LaserScan scanOf(const std::vector<float>& ranges, double start = 1.0, double step = 0.25 * Degree) {
  LaserScan scan;
  scan.stamp = 133000000000000000ULL;
  scan.config.min_angle = static_cast<float>(start);
  // max_angle is the angle of the last point. For 5 ranges from 1.0 at a 0.01 step it is 1.04. An
  // empty list keeps it at `start`, so `size() - 1` cannot wrap around on the unsigned size.
  scan.config.max_angle = static_cast<float>(start + step * (ranges.empty() ? 0 : ranges.size() - 1));
  scan.config.angle_increment = static_cast<float>(step);
  scan.config.time_increment = 1e-5f;
  scan.config.scan_time = 0.1f;
  scan.config.min_range = 0.05f;
  scan.config.max_range = 40.f;
  // The debug bytes get a nonzero pattern (i * 7, wrapping at 256), so a filter that clears or
  // drops them makes sameHeader fail.
  for (size_t i = 0; i < LaserDebugSize; ++i) scan.debug.bytes[i] = static_cast<uint8_t>(i * 7);
  scan.scanFrequency = 10.0;
  scan.sampleRate = 4000;
  scan.intensityBits = 8;
  for (size_t i = 0; i < ranges.size(); ++i) {
    // Each point's angle is computed in double before the cast, so it matches the header angles.
    // Intensities cycle through 100..149.
    scan.points.push_back(
        {static_cast<float>(start + step * i), ranges[i], static_cast<float>(100 + i % 50)});
  }
  // pointCount must equal the number of points, because sameHeader compares it.
  scan.pointCount = static_cast<uint32_t>(scan.points.size());
  return scan;
}

inline std::vector<float> repeat(size_t count, float range) { return std::vector<float>(count, range); }

// Concatenates the parts in order. For example, joined({repeat(10, 2.f), {3.f}}) has 11 values
// with the 3 m spike at index 10.
inline std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Indices whose range the filter set to 0 (points already at 0 are not counted).
inline QList<int> clearedIndices(const LaserScan& in, const LaserScan& out) {
  QList<int> cleared;
  // Walks only the shorter of the two scans, so scans of different lengths never read past an end.
  for (size_t i = 0; i < in.points.size() && i < out.points.size(); ++i) {
    // A NaN input range also counts when the filter zeroes it, because NaN compares unequal to 0.
    if (in.points[i].range != 0.f && out.points[i].range == 0.f) cleared << static_cast<int>(i);
  }
  return cleared;
}

// Compares every header field except angle_increment, so a filter that recomputes the increment
// still passes. Float fields use ==, so a NaN field never matches; the debug bytes are compared
// one by one.
inline bool sameHeader(const LaserScan& a, const LaserScan& b) {
  return a.stamp == b.stamp && a.pointCount == b.pointCount && a.config.min_angle == b.config.min_angle &&
         a.config.max_angle == b.config.max_angle && a.config.time_increment == b.config.time_increment &&
         a.config.scan_time == b.config.scan_time && a.config.min_range == b.config.min_range &&
         a.config.max_range == b.config.max_range &&
         std::equal(std::begin(a.debug.bytes), std::end(a.debug.bytes), std::begin(b.debug.bytes)) &&
         a.scanFrequency == b.scanFrequency && a.sampleRate == b.sampleRate &&
         a.intensityBits == b.intensityBits;
}

}  // namespace scanmaker

// Lets std::vector<float> be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(std::vector<float>)
