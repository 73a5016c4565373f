// What the facade's source files share: the time a query may take, the console
// log, and the conversions that both the revolutions and the sample-rate check make.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "QuorvelTypes.h"

namespace cquorvel {

constexpr uint32_t QueryTimeout = 2000;

inline void writeOut(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

inline void writeError(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// Lidar values can be anything; converting them must not overflow an int.
inline int toIntSaturated(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

inline bool isFirmwareUpTo12(int32_t model, uint8_t major, uint8_t minor) {
  return model >= 100 && model <= 102 && major <= 1 && minor <= 2;
}

// The frequency a ring-start node carries: 0.1 Hz units, and time-of-flight
// lidars report 3 Hz less there, except the early firmware of models 100-102.
inline double nodeFrequency(uint8_t deciHz, int32_t type, int32_t model, uint8_t major, uint8_t minor) {
  double frequency = deciHz / 10.0;
  if (type == LidarTypeTOF && !isFirmwareUpTo12(model, major, minor)) frequency += 3.0;
  return frequency;
}

}  // namespace cquorvel
