// A facade as the identification leaves it for a time-of-flight lidar (model 100,
// firmware 2.x, 8 intensity bits, a whole turn), for the benchmarks that time the
// conversion of a revolution without a device.
#pragma once

#include <cmath>
#include <cstdint>

#include "facade/CQuorvel.h"

namespace bench {

// The sample rate in thousands of points a second; the point time follows from it.
inline void setUpTimeOfFlight(CQuorvel& lidar, int32_t kiloSamples) {
  lidar.deviceModel = 100;
  lidar.firmwareMajor = 2;
  lidar.lidarType = LidarTypeTOF;
  lidar.lidarModel.byteSize = 8;
  lidar.angleSpan = 360;
  lidar.sampleRate = kiloSamples;
  lidar.pointTime = static_cast<uint64_t>(std::llround(1e6 / kiloSamples));
}

}  // namespace bench
