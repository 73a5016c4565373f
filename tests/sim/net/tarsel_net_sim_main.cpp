// tarsel-net-sim: a simulated network lidar on a loopback address, for trying
// the program without hardware. It streams whenever the program has switched
// laser and motor on, until interrupted.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "sim/net/NetLidarSimulator.h"
#include "sim/net/NetScanDatagramEncoder.h"

namespace {

// Written only by onSignal and polled by the wait loop in main; volatile sig_atomic_t is the type
// a signal handler may set and ordinary code then read.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

void usage() {
  std::fprintf(stderr,
               "usage: tarsel-net-sim [--address 127.0.0.2] [--data-port 8000] [--rpm 1200]\n"
               "                      [--packets 4] [--points 90] [--interval-ms 2]\n"
               "The address must be a loopback address (127.x.x.x); the configuration port is %u.\n",
               static_cast<unsigned>(sim::NetLidarSimulator::DefaultCommandPort));
}

}  // namespace

// Each option other than --help takes the next argument as its value, so a flag without one or an
// unknown flag prints the usage and exits with 2. The numeric options go through atoi, which gives
// 0 for non-numbers, and the range check below then rejects that.
int main(int argc, char** argv) {
  std::string address = "127.0.0.2";
  std::string dataPort = "8000";
  std::string rpm = "1200";
  int packets = 4;
  int points = 90;
  int interval = 2;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    }
    if (!next) {
      usage();
      return 2;
    }
    if (arg == "--address") {
      address = next;
    } else if (arg == "--data-port") {
      dataPort = next;
    } else if (arg == "--rpm") {
      rpm = next;
    } else if (arg == "--packets") {
      packets = std::atoi(next);
    } else if (arg == "--points") {
      points = std::atoi(next);
    } else if (arg == "--interval-ms") {
      interval = std::atoi(next);
    } else {
      usage();
      return 2;
    }
    ++i;
  }
  // Accepts 1 to 508 points per datagram and at most 7200 points per revolution; the defaults give
  // 4 × 90 = 360.
  if (packets <= 0 || points <= 0 || packets * points > 7200 || points > 508) {
    std::fprintf(stderr, "tarsel-net-sim: 1-508 points per packet and at most 7200 per revolution\n");
    return 2;
  }

  sim::NetLidarSimulator lidar(address);
  lidar.setValue("dataRecvPort", dataPort);
  lidar.setValue("motor_rpm", rpm);
  // Revolution 0 is built once here; by the encoder's rule its distances run from 1 up to packets
  // × points, so 1 to 360 with the defaults.
  lidar.setRevolution(sim::netRevolution(0, packets, points));
  lidar.setStreamInterval(interval);
  lidar.setStreaming(true);
  if (!lidar.start()) {
    std::fprintf(stderr, "tarsel-net-sim: cannot listen on %s:%u (loopback addresses only)\n",
                 address.c_str(), static_cast<unsigned>(lidar.commandPort()));
    return 1;
  }
  // The handlers are installed only after start() succeeded, so a failed start still exits through
  // the error path above.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // The data address printed is read back from the simulator's dataRecvIp value, which this
  // program never sets.
  std::printf("tarsel-net-sim: lidar at %s:%u, scan datagrams to %s:%s\n", address.c_str(),
              static_cast<unsigned>(lidar.commandPort()), lidar.value("dataRecvIp").c_str(),
              dataPort.c_str());
  std::fflush(stdout);
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  lidar.stop();
  std::printf("tarsel-net-sim: %llu datagrams sent\n",
              static_cast<unsigned long long>(lidar.datagramsSent()));
  return 0;
}
