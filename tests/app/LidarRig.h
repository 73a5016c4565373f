// A simulated lidar and the main window's facade pointed at it, as the connection
// dialog leaves them: a serial-protocol lidar on a pseudo-terminal or over loopback
// TCP, or a network lidar on a loopback address of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>

#include "LidarModelSetup.h"
#include "facade/CQuorvel.h"
#include "sim/SerialLidarSimulator.h"
#include "sim/net/NetLidarSimulator.h"
#include "support/FreePort.h"

namespace rig {

enum class Channel { Pty, Tcp, Network };

// A two-way time-of-flight lidar of model 15 (it keeps a zero offset) at 230,400 baud,
// 5 kHz and 10 Hz, with 8-bit intensities.
inline sim::SimulatorConfig serialConfig() {
  sim::SimulatorConfig config;
  config.identity.model = 15;
  config.baudRate = 230400;
  config.sampleRateHz = 5000;
  config.scanFrequencyCentiHz = 1000;
  config.sampleSize = 4;
  config.ctFrequencyOffsetDeciHz = -30;
  return config;
}

struct LidarRig {
  std::unique_ptr<sim::SerialLidarSimulator> serial;
  std::unique_ptr<sim::NetLidarSimulator> network;
  // Changes the model the connection dialog would hand over (a one-way channel, a
  // protocol version) before the facade gets it.
  std::function<void(LidarModel&)> adjustModel;

  // Starts the simulator and configures `facade` as the connection dialog does for a
  // model of that kind. False when the simulator could not start.
  bool open(Channel channel, CQuorvel& facade, const sim::SimulatorConfig& config = serialConfig()) {
    if (channel == Channel::Network) return openNetwork(facade);
    serial = std::make_unique<sim::SerialLidarSimulator>(config);
    LidarModel model;
    model.lidarName = "SIM-15";
    model.baudrate = static_cast<int32_t>(config.baudRate);
    model.samplerate = 5;
    model.byteSize = 8;
    model.code = 15;
    model.lidarType = LidarTypeTOF;
    model.azimuthOrigin = 1;
    model.version = 0;
    model.zeroCalibration = true;
    model.channel = true;
    model.intensity = true;
    if (adjustModel) adjustModel(model);
    if (channel == Channel::Tcp) {
      const uint16_t port = serial->startTcp();
      applyLidarModel(facade, model, port);
      facade.port = "127.0.0.1";
      return port != 0;
    }
    applyLidarModel(facade, model);
    facade.port = serial->startPty();
    return !facade.port.empty();
  }

  bool openNetwork(CQuorvel& facade) {
    const uint16_t dataPort = freePort(SOCK_DGRAM);
    if (dataPort == 0) return false;
    network = sim::startOnOwnLoopbackAddress(1, dataPort);
    if (!network) return false;
    network->setStreaming(true);
    LidarModel model;
    model.lidarName = "SIM-NET";
    model.samplerate = 20;
    model.byteSize = 8;
    model.code = 200;
    model.lidarType = LidarTypeNetwork;
    model.azimuthOrigin = 1;
    model.channel = true;
    model.intensity = true;
    if (adjustModel) adjustModel(model);
    applyLidarModel(facade, model, dataPort);
    facade.port = network->address();
    return true;
  }

  void hangUp(int downMs) {
    if (serial) {
      serial->hangUp(downMs);
    } else if (network) {
      network->stop();
    }
  }
};

}  // namespace rig
