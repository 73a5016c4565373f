// Random and mutated scan streams through the parser, as the driver feeds it.
// Byte 0 picks the sample size, data version, lidar kind, one-way, debug and the
// read size; byte 1 the device model (none, 13, 21 or 6: the angle corrections)
// and the no-second-level flag; the rest is the stream. Nothing may read out of
// bounds, stall, leave an angle outside one turn or report before the first ring
// start.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "LoggerTable.h"
#include "driver/ScanStreamParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const bool quiet = [] {
    // The packet dump may be on; its lines are not what is tested.
    for (size_t level = LogTrace; level <= LogFatal; ++level)
      loggerAt(static_cast<LoggerLevel>(level)).set_level(spdlog::level::off);
    return true;
  }();
  (void)quiet;
  const uint8_t setup = data[0];
  const uint8_t device = data[1];
  static const int32_t models[] = {-1, 13, 21, 6};
  quorvel::ScanStreamParser parser;
  int32_t status = 0;
  quorvel::ScanStreamParser::Hooks hooks;
  hooks.status = [&status] { return status; };
  hooks.setStatus = [&status](int32_t s) { status = s; };
  // Whatever the stream holds before its first ring start belongs to a revolution
  // seen in part: it must not be reported.
  hooks.parsing = [&parser](int) {
    if (!parser.ringStartSeen()) std::abort();
  };
  parser.setHooks(hooks);
  parser.setSampleSize(2 + setup % 3);
  parser.setDataVersion((setup >> 2) & 1);
  parser.setLidarType((setup >> 3) & 1);
  parser.setOneWay((setup >> 4) & 1);
  parser.setDebug((setup >> 5) & 1);
  parser.setDeviceModel(models[device & 3]);
  parser.setNoSecondLevel((device >> 2) & 1);
  parser.setStreamRunning(true);
  // Loss checks run from the first packet on (their 5 s have long passed).
  parser.resetLossCheck(0);
  const size_t chunkLimit = 1 + (setup >> 6) * 7;
  size_t pos = 2;
  node_info node{};
  while (pos < size) {
    size_t take = parser.bytesMissing();
    if (take == 0) take = 1;
    if (take > chunkLimit) take = chunkLimit;
    if (take > size - pos) take = size - pos;
    const size_t used = parser.feed(data + pos, take);
    if (used == 0 && !parser.hasNode()) std::abort();  // the parser stalls
    pos += used;
    while (parser.nextNode(node)) {
      if ((node.angle >> 1) >= quorvel::ScanStreamParser::FullCircle || (node.angle & 1) == 0) std::abort();
      if (node.syncFlag != 1 && node.syncFlag != 2) std::abort();
      if (node.syncFlag == 1) parser.laserCheck();
    }
  }
  for (size_t i = 2; i < size; ++i) parser.feedAnswer(data[i]);
  device_info info;
  parser.capturedDeviceInfo(info);
  return 0;
}
