// Random and mutated scan streams through the parser, as the driver feeds it:
// the first byte picks the sample size, data version and lidar kind, the rest
// is the stream. Nothing may read out of bounds or leave angles outside a turn.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "driver/ScanStreamParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t setup = data[0];
  quorvel::ScanStreamParser parser;
  int32_t status = 0;
  quorvel::ScanStreamParser::Hooks hooks;
  hooks.status = [&status] { return status; };
  hooks.setStatus = [&status](int32_t s) { status = s; };
  hooks.parsing = [](int) {};
  parser.setHooks(hooks);
  parser.setSampleSize(2 + setup % 3);
  parser.setDataVersion((setup >> 2) & 1);
  parser.setLidarType((setup >> 3) & 1);
  parser.setOneWay((setup >> 4) & 1);
  parser.setDebug((setup >> 5) & 1);
  parser.setStreamRunning(true);
  const size_t chunkLimit = 1 + (setup >> 6) * 7;
  size_t pos = 1;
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
    }
    if (node.syncFlag == 1) parser.laserCheck();
  }
  for (size_t i = 1; i < size; ++i) parser.feedAnswer(data[i]);
  device_info info;
  parser.capturedDeviceInfo(info);
  return 0;
}
