/*
 * Fills the facade's connection fields from a model taken by value; a positive network port turns
 * network use on and replaces the baud rate, also in the stored model.
 */
#include "LidarModelSetup.h"

void applyLidarModel(CQuorvel& lidar, LidarModel model, int networkPort) {
  lidar.isNetwork = networkPort > 0 ? 1 : 0;
  if (networkPort > 0) model.baudrate = networkPort;
  lidar.lidarModel = model;
  lidar.sampleRate = model.samplerate;
  lidar.baudrateOrPort = static_cast<uint32_t>(model.baudrate);
  lidar.singleChannel = !model.channel;
  lidar.lidarType = model.lidarType;
  lidar.mirror = false;
  lidar.addPi = false;
  lidar.intensity = model.intensity;
  lidar.modelCode = model.code;
  lidar.zeroCalibration = model.zeroCalibration;
}
