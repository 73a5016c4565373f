// Builds the UDP scan datagrams a network lidar sends, field by field, so tests
// can also build the broken ones a faulty lidar or network produces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

struct NetScanPoint {
  uint16_t intensity = 0;  // with per-point steps only the low byte is sent
  uint8_t angleStep = 0;   // hundredths of a degree, sent only with per-point steps
  uint16_t distance = 0;   // millimetres
};

struct NetScanDatagram {
  uint16_t magic = 0xFFEE;
  uint8_t protocol = 0x21;
  uint8_t headerWords = 3;  // the points begin at 4 * headerWords + 4
  uint32_t stamp = 0;
  bool ringEnd = false;
  bool angleSteps = false;
  uint16_t startAngle = 0;  // hundredths of a degree
  uint16_t endAngle = 0;
  std::vector<NetScanPoint> points;
  // Announces this count instead of points.size() when set (>= 0).
  int32_t countOverride = -1;

  std::vector<uint8_t> encode() const;
};

// One revolution of `packets` datagrams with `pointsPerPacket` points each, evenly
// spread over [0, 360) degrees; the last datagram ends the revolution. Distances
// are revolution * 1000 + the point's index in the revolution + 1.
std::vector<std::vector<uint8_t>> netRevolution(uint32_t revolution, int packets, int pointsPerPacket,
                                                uint32_t firstStamp = 0);

}  // namespace sim
