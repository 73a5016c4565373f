// The points of one revolution kept for line extraction: range and Cartesian
// position of each point, in metres, in scan order.
#pragma once

#include <vector>

struct ScanPoints {
  std::vector<double> ranges;
  std::vector<double> x;
  std::vector<double> y;

  void clear() {
    ranges.clear();
    x.clear();
    y.clear();
  }
};
