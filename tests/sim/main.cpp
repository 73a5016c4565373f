// tarsel-serial-sim: a simulated serial lidar to point the program at.
// Prints the pseudo-terminal path (or the TCP port) and serves until Ctrl-C,
// logging every command frame it receives.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/SerialLidarSimulator.h"

namespace {

// Written by the signal handler and polled by the main loop once every 200 ms. It is atomic so the
// loop sees the store made in the handler.
std::atomic<bool> interrupted{false};

void onSignal(int) { interrupted = true; }

void usage(const char* program) {
  std::printf(
      "usage: %s [options]\n"
      "  --tcp                 serve 127.0.0.1 on an ephemeral port instead of a pseudo-terminal\n"
      "  --link PATH           pseudo-terminal link to create (default: a temporary one)\n"
      "  --baud N              baud rate that paces the stream (230400)\n"
      "  --frequency HZ        scan frequency (10.0)\n"
      "  --rate HZ             sample rate (5000)\n"
      "  --sample-size N       2, 3 or 4 bytes per sample (2)\n"
      "  --data-version N      0-3; 1 adds the ring CRC byte (0)\n"
      "  --model N             device model code (6)\n"
      "  --ct-offset N         added to the ring-start frequency, 0.1 Hz (0; -30 for TOF lidars)\n"
      "  --one-way             a lidar that answers no commands and streams at once\n",
      program);
}

// Takes the next argument as a base-10 integer and moves i past it. It is false when no argument
// follows or when text trails the digits, so "12x" is rejected.
bool numberArgument(int argc, char** argv, int& i, long& value) {
  if (i + 1 >= argc) return false;
  char* end = nullptr;
  value = std::strtol(argv[++i], &end, 10);
  return end && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  sim::SimulatorConfig config;
  bool tcp = false;
  // Options are matched in order. An unknown option, a missing value or a value out of range falls
  // through to the usage branch, so the whole run stops at the first bad argument.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    long value = 0;
    if (arg == "--tcp") {
      tcp = true;
    } else if (arg == "--one-way") {
      config.oneWay = true;
    } else if (arg == "--link" && i + 1 < argc) {
      config.ptyLinkPath = argv[++i];
    } else if (arg == "--frequency" && i + 1 < argc) {
      // Hertz are turned into hundredths with rounding: 9.996 gives 999.6 + 0.5 = 1000.1, which
      // truncates to 1000.
      config.scanFrequencyCentiHz = static_cast<uint32_t>(std::strtod(argv[++i], nullptr) * 100.0 + 0.5);
    } else if (arg == "--baud" && numberArgument(argc, argv, i, value) && value > 0) {
      config.baudRate = static_cast<uint32_t>(value);
    } else if (arg == "--rate" && numberArgument(argc, argv, i, value) && value > 0) {
      config.sampleRateHz = static_cast<uint32_t>(value);
    } else if (arg == "--sample-size" && numberArgument(argc, argv, i, value) && value >= 2 && value <= 4) {
      config.sampleSize = static_cast<int>(value);
    } else if (arg == "--data-version" && numberArgument(argc, argv, i, value) && value >= 0 && value <= 3) {
      config.dataVersion = static_cast<int>(value);
    } else if (arg == "--model" && numberArgument(argc, argv, i, value) && value >= 0 && value <= 255) {
      config.identity.model = static_cast<uint8_t>(value);
    } else if (arg == "--ct-offset" && numberArgument(argc, argv, i, value)) {
      config.ctFrequencyOffsetDeciHz = static_cast<int>(value);
    } else {
      usage(argv[0]);
      // "--help" matches no branch above and arrives here like any unknown option, but only it and
      // "-h" exit with 0; everything else exits with 2.
      return arg == "--help" || arg == "-h" ? 0 : 2;
    }
  }

  // The action is zero-initialized, so its signal mask is empty and it has no flags. The same
  // handler serves both SIGINT and SIGTERM.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  sim::SerialLidarSimulator lidar(config);
  if (tcp) {
    const uint16_t port = lidar.startTcp();
    // startTcp() reports failure as port 0.
    if (!port) {
      std::fprintf(stderr, "could not listen on 127.0.0.1\n");
      return 1;
    }
    std::printf("serial lidar on 127.0.0.1:%u\n", port);
  } else {
    const std::string path = lidar.startPty();
    if (path.empty()) {
      std::fprintf(stderr, "could not open a pseudo-terminal: %s\n", std::strerror(errno));
      return 1;
    }
    std::printf("serial lidar on %s (%s)\n", path.c_str(), lidar.devicePath().c_str());
  }
  std::printf("Ctrl-C stops it.\n");
  std::fflush(stdout);

  // shown is an index into the list returned by receivedFrames(); each poll prints the frames from
  // that index on and advances it.
  size_t shown = 0;
  uint64_t revolutionsShown = 0;
  while (!interrupted) {
    ::usleep(200 * 1000);
    const auto frames = lidar.receivedFrames();
    for (; shown < frames.size(); ++shown)
      std::printf("command 0x%02x%s\n", frames[shown].code,
                  frames[shown].checksumOk ? "" : " (bad checksum)");
    const uint64_t revolutions = lidar.completedRevolutions();
    // A line is printed only when the count crosses a multiple of 100. Going from 95 to 203 prints
    // "203 revolutions streamed" once, because 95 / 100 = 0 and 203 / 100 = 2.
    if (revolutions / 100 != revolutionsShown / 100)
      std::printf("%llu revolutions streamed\n", static_cast<unsigned long long>(revolutions));
    revolutionsShown = revolutions;
    std::fflush(stdout);
  }
  lidar.stop();
  return 0;
}
