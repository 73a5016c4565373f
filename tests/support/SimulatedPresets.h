// The simulated serial lidar set up as the preset "QM05": a two-way triangulation
// lidar of model 5 at 230,400 baud, 9,000 samples a second.
#pragma once

#include "sim/SerialLidarSimulator.h"

inline sim::SimulatorConfig simulatedQm05() {
  sim::SimulatorConfig config;
  config.identity.model = 5;
  config.baudRate = 230400;
  config.sampleRateHz = 9000;
  config.sampleSize = 3;
  return config;
}
