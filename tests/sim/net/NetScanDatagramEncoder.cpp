/*
 * Builds scan datagrams byte by byte. Each has a 16-byte big-endian header (magic, protocol,
 * header length in words, 32-bit stamp, flags, start angle, point count, end angle), zero padding
 * up to the declared header length, and then 4 bytes per point. netRevolution splits a full turn
 * into equal angle steps, one datagram per packet, and fills each point's distance and intensity
 * from its index and the revolution number, so every value can be predicted.
 */
#include "sim/net/NetScanDatagramEncoder.h"

namespace sim {

namespace {

// High byte first: 0x1234 becomes 12 34.
void put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
}

}  // namespace

std::vector<uint8_t> NetScanDatagram::encode() const {
  std::vector<uint8_t> out;
  put16(out, magic);
  out.push_back(protocol);
  // The header word count goes in the high nibble, so only 0..15 survives.
  out.push_back(static_cast<uint8_t>((headerWords & 0x0F) << 4));
  put16(out, static_cast<uint16_t>(stamp >> 16));
  put16(out, static_cast<uint16_t>(stamp & 0xFFFF));
  // The flags byte holds 0x10 for the end of a ring and 0x01 for the angle-step point layout.
  out.push_back(static_cast<uint8_t>((ringEnd ? 0x10 : 0x00) | (angleSteps ? 0x01 : 0x00)));
  out.push_back(0);
  put16(out, startAngle);
  // A countOverride of 0 or more replaces the real point count, so the header can disagree with
  // the points that follow.
  put16(out, static_cast<uint16_t>(countOverride >= 0 ? countOverride : static_cast<int32_t>(points.size())));
  put16(out, endAngle);
  // Header words beyond the fixed 16 bytes are padding.
  const size_t dataStart = 4u * headerWords + 4u;
  while (out.size() < dataStart) out.push_back(0);
  for (const NetScanPoint& p : points) {
    // The angle-step layout keeps only the low byte of intensity, followed by a one-byte step.
    // Either layout gives 4 bytes per point.
    if (angleSteps) {
      out.push_back(static_cast<uint8_t>(p.intensity & 0xFF));
      out.push_back(p.angleStep);
    } else {
      put16(out, p.intensity);
    }
    put16(out, p.distance);
  }
  return out;
}

std::vector<std::vector<uint8_t>> netRevolution(uint32_t revolution, int packets, int pointsPerPacket,
                                                uint32_t firstStamp) {
  std::vector<std::vector<uint8_t>> out;
  if (packets <= 0 || pointsPerPacket <= 0) return out;
  const uint32_t total = static_cast<uint32_t>(packets * pointsPerPacket);
  // For 4 packets of 90 points, the step is 100. Packet 1 then starts at 9000 and ends at 179 *
  // 100 = 17900. More than 36000 points gives a step of 0.
  const uint32_t step = 36000u / total;  // hundredths of a degree between two points
  for (int k = 0; k < packets; ++k) {
    NetScanDatagram d;
    d.stamp = firstStamp + static_cast<uint32_t>(k);
    d.ringEnd = k == packets - 1;
    const uint32_t first = static_cast<uint32_t>(k * pointsPerPacket);
    d.startAngle = static_cast<uint16_t>(first * step);
    d.endAngle = static_cast<uint16_t>((first + static_cast<uint32_t>(pointsPerPacket) - 1) * step);
    for (int i = 0; i < pointsPerPacket; ++i) {
      NetScanPoint p;
      const uint32_t index = first + static_cast<uint32_t>(i);
      // For revolution 2 and index 5, the distance is 2006, wrapping at 16 bits. At index 40, the
      // intensity is 280 & 0xFF = 24.
      p.distance = static_cast<uint16_t>((revolution * 1000u + index + 1u) & 0xFFFF);
      p.intensity = static_cast<uint16_t>((index * 7u) & 0xFF);
      d.points.push_back(p);
    }
    out.push_back(d.encode());
  }
  return out;
}

}  // namespace sim
