#include "driver/NetworkPacketDecoder.h"

#include <cmath>

namespace quorvel {

namespace {

constexpr uint32_t FullTurnHundredths = 36000;

inline uint16_t bigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline uint32_t bigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Degrees into [0, 360); fmod keeps this bounded whatever the packet holds.
inline float normalisedDegrees(float degrees) {
  if (degrees >= 360.f || degrees < 0.f) {
    degrees = std::fmod(degrees, 360.f);
    if (degrees < 0.f) degrees += 360.f;
    if (degrees >= 360.f) degrees = 0.f;
  }
  return degrees;
}

}  // namespace

bool NetworkPacketDecoder::parseHeader(const uint8_t* data, size_t length, NetworkPacketHeader& header) {
  if (!data || length < HeaderSize) return false;
  if (bigEndian16(data) != Magic || data[2] != ProtocolByte) return false;
  header.dataOffset = 4u * (data[3] >> 4) + 4u;
  // Points that begin inside the header would be decoded from header bytes.
  if (header.dataOffset < HeaderSize) return false;
  header.stamp = bigEndian32(data + 4);
  header.ringEnd = (data[8] >> 4) == 1;
  header.angleSteps = (data[8] & 0x0F) != 0;
  header.startAngle = bigEndian16(data + 10);
  header.pointCount = bigEndian16(data + 12);
  header.endAngle = bigEndian16(data + 14);
  if (header.pointCount == 0 || header.pointCount > MaxPoints) return false;
  // Every announced point must lie inside what was received.
  return header.dataOffset + PointSize * size_t{header.pointCount} <= length;
}

int32_t NetworkPacketDecoder::decode(const uint8_t* data, size_t length, node_info* nodes, size_t capacity,
                                     NetworkPacketHeader* headerOut) {
  NetworkPacketHeader header;
  if (!parseHeader(data, length, header)) return -1;
  if (!nodes || header.pointCount > capacity) return -1;
  if (headerOut) *headerOut = header;

  const size_t count = header.pointCount;
  // A packet that crosses 0 degrees numbers its end angle from 0 again, so the
  // span goes through the full turn rather than being read as a negative number.
  uint32_t span = header.endAngle >= header.startAngle
                      ? uint32_t{header.endAngle} - header.startAngle
                      : uint32_t{header.endAngle} + FullTurnHundredths - header.startAngle;
  // One point has no step; the division would be by zero.
  const uint32_t evenStep = count > 1 ? span / static_cast<uint32_t>(count - 1) : 0;
  const float evenStepDegrees = static_cast<float>(evenStep) / 100.f;

  const uint8_t* point = data + header.dataOffset;
  float angle = 0.f;
  for (size_t i = 0; i < count; ++i, point += PointSize) {
    node_info& node = nodes[i];
    node.syncFlag = 2;
    node.scanFrequency = 0;
    node.debugValue = 0xFF;
    node.debugIndex = 0xFF;
    node.checkError = 0;
    node.streamError = 0;
    node.extraByte = 0;
    node.stamp = 0;
    node.distance = bigEndian16(point + 2);
    // Intensities travel scaled by 4; a 16-bit value that would not fit saturates
    // instead of wrapping round to a small one.
    uint32_t intensity = header.angleSteps ? point[0] : bigEndian16(point);
    intensity <<= 2;
    node.intensity = static_cast<uint16_t>(intensity > 0xFFFF ? 0xFFFF : intensity);

    if (i == 0) {
      angle = static_cast<float>(header.startAngle) / 100.f;
    } else {
      angle += header.angleSteps ? static_cast<float>(point[1]) / 100.f : evenStepDegrees;
    }
    angle = normalisedDegrees(angle);
    node.angle = static_cast<uint16_t>(static_cast<int>(angle * 64.f) * 2);
  }
  if (header.ringEnd) nodes[count - 1].syncFlag = 1;
  // The device clock scaled in 32 bits, as the lidar's stamps are meant to wrap.
  nodes[count - 1].stamp = static_cast<uint32_t>(header.stamp * 100u);
  return static_cast<int32_t>(count);
}

}  // namespace quorvel
