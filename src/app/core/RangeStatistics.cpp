/*
 * Keeps the last ranges in a fixed ring: add stores a qualifying range and, once the ring is full,
 * summarizes it and returns every sixth summary; reset empties the ring without clearing the
 * values stored.
 */
#include "RangeStatistics.h"

#include <algorithm>
#include <cmath>

// A window size of 0 becomes 1, so the ring's modulo never divides by zero.
RangeStatistics::RangeStatistics(size_t windowSize) : window_(std::max<size_t>(windowSize, 1), 0.0) {}

std::optional<RangeStatistics::Summary> RangeStatistics::add(double distance, bool enabled) {
  if (!(distance >= MinimumRange)) return std::nullopt;  // also NaN
  if (!enabled) {
    updateCount_ = 0;
    return std::nullopt;
  }
  window_[next_] = distance;
  next_ = (next_ + 1) % window_.size();
  count_ = std::min(count_ + 1, window_.size());
  if (count_ < window_.size()) return std::nullopt;

  const Summary summary = summarize(distance);
  // With the default size of 50 the ring fills at the 50th range; that summary is counted, and the
  // first one returned comes at the 55th range.
  if (++updateCount_ < DrawEvery) return std::nullopt;
  updateCount_ = 0;
  return summary;
}

void RangeStatistics::reset() {
  next_ = 0;
  count_ = 0;
  updateCount_ = 0;
}

RangeStatistics::Summary RangeStatistics::summarize(double distance) const {
  Summary s;
  if (count_ == 0) return s;
  // The newest values sit just before next_; with a full ring that is all of them.
  const size_t n = count_;
  const size_t first = (next_ + window_.size() - n) % window_.size();
  double sum = 0.0;
  s.minimum = s.maximum = window_[first];
  for (size_t k = 0; k < n; ++k) {
    const double x = window_[(first + k) % window_.size()];
    sum += x;
    s.minimum = std::min(s.minimum, x);
    s.maximum = std::max(s.maximum, x);
  }
  s.mean = sum / double(n);
  double squares = 0.0;
  for (size_t k = 0; k < n; ++k) {
    const double d = window_[(first + k) % window_.size()] - s.mean;
    squares += d * d;
  }
  // Sample deviation; a single value has none.
  s.deviation = n > 1 ? std::sqrt(squares / double(n - 1)) : 0.0;
  s.difference = s.mean - distance;
  return s;
}
