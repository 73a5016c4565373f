// Mean and deviation of the tracked range over its last values, shown beside the
// polar view. Only tracked ranges of 10 mm and more count; the overlay is refreshed on
// every sixth computation, so the numbers stay readable at a lidar's revolution rate.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

class RangeStatistics {
 public:
  struct Summary {
    double mean = 0.0;
    double difference = 0.0;  // mean minus the newest range
    double deviation = 0.0;   // sample standard deviation
    double minimum = 0.0;
    double maximum = 0.0;
  };

  static constexpr double MinimumRange = 10.0;  // mm; below this no return was tracked
  static constexpr size_t DefaultWindowSize = 50;
  static constexpr int DrawEvery = 6;

  explicit RangeStatistics(size_t windowSize = DefaultWindowSize);

  // One tracked range in mm. `enabled` is whether the mean display or database saving
  // is on; while both are off the refresh count starts over (the window is kept).
  // Returns the summary when this computation is one to draw.
  std::optional<Summary> add(double distance, bool enabled);

  // A new connection starts with an empty window.
  void reset();

  size_t size() const { return count_; }
  size_t windowSize() const { return window_.size(); }
  int updateCount() const { return updateCount_; }

  // The summary of the values held, with `distance` as the newest range.
  Summary summarize(double distance) const;

 private:
  std::vector<double> window_;  // ring of the last values
  size_t next_ = 0;
  size_t count_ = 0;
  int updateCount_ = 0;
};
