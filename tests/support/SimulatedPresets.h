// The simulated serial lidar set up as the preset "QM05": a two-way triangulation
// lidar of model 5 at 230,400 baud, 9,000 samples a second; and the user model a user
// defines for the simulated network lidar.
#pragma once

#include "QuorvelTypes.h"
#include "sim/SerialLidarSimulator.h"

inline sim::SimulatorConfig simulatedQm05() {
  sim::SimulatorConfig config;
  config.identity.model = 5;
  config.baudRate = 230400;
  config.sampleRateHz = 9000;
  config.sampleSize = 3;
  return config;
}

// A network lidar ("T_TOF", code 200) whose scans come to port 8000 at 20 kHz.
inline LidarModel simulatedNetworkModel() {
  LidarModel model;
  model.lidarName = "NetLidar";
  model.baudrate = 8000;
  model.samplerate = 20;
  model.byteSize = 8;
  model.code = 200;
  model.lidarType = LidarTypeNetwork;
  model.channel = true;
  model.intensity = true;
  return model;
}
