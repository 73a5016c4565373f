// What the connection dialog hands the facade for the chosen lidar model; the test
// rigs set their simulated lidars up through the same step.
#pragma once

#include "facade/CQuorvel.h"

// A networkPort above 0 reaches the lidar over the network at that port, which then
// stands in the model's baud rate, as it does in the model files of network lidars.
// The port (device path or address) is the caller's.
void applyLidarModel(CQuorvel& lidar, LidarModel model, int networkPort = 0);
