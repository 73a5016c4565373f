// The memory a playback load may take. A loaded file is held whole as revolutions, so
// a file larger than memory is refused before it exhausts the machine: every
// revolution read is charged here before it joins the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "QuorvelTypes.h"

class LoadBudget {
 public:
  // No limit but the largest list the program can index.
  LoadBudget() = default;
  explicit LoadBudget(uint64_t bytes) : limit_(bytes) {}

  // Most revolutions one list holds; far beyond any real recording (a day at 20 Hz is
  // under two million), and well inside what a QVector can index.
  static constexpr int MaxRevolutions = 10000000;

  // The bytes one revolution occupies in the list.
  static uint64_t bytesOf(const LaserScan& scan) {
    return sizeof(LaserScan) + uint64_t(scan.points.capacity()) * sizeof(LaserPoint);
  }

  // True when `bytes` more still fit; they are then charged.
  bool take(uint64_t bytes) {
    if (bytes > limit_ || used_ > limit_ - bytes) return false;
    used_ += bytes;
    return true;
  }
  // True when one more revolution of `bytes` may join a list of `count`.
  bool admit(int count, uint64_t bytes) { return count < MaxRevolutions && take(bytes); }

  uint64_t used() const { return used_; }
  uint64_t left() const { return limit_ - used_; }
  uint64_t limit() const { return limit_; }

 private:
  uint64_t limit_ = std::numeric_limits<uint64_t>::max();
  uint64_t used_ = 0;
};
