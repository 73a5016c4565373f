// Decodes one UDP scan datagram of a network lidar into nodes. A pure function
// over bytes, so the scan thread, the tests and the benchmark share it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QuorvelTypes.h"

namespace quorvel {

// The fields of a datagram's 16-byte header (multi-byte fields big-endian on the wire).
struct NetworkPacketHeader {
  uint32_t stamp = 0;       // device time stamp
  bool ringEnd = false;     // the packet ends a revolution
  bool angleSteps = false;  // every point carries its own angle step
  uint16_t startAngle = 0;  // hundredths of a degree
  uint16_t pointCount = 0;
  uint16_t endAngle = 0;  // hundredths of a degree
  size_t dataOffset = 0;  // byte where the points begin
};

class NetworkPacketDecoder {
 public:
  static constexpr uint16_t Magic = 0xFFEE;
  static constexpr uint8_t ProtocolByte = 0x21;  // high nibble 2, low nibble 1
  static constexpr size_t HeaderSize = 16;
  static constexpr size_t PointSize = 4;
  // The driver reads at most this much of a datagram.
  static constexpr size_t MaxDatagramSize = 2048;
  // The most points a datagram of MaxDatagramSize bytes can hold.
  static constexpr size_t MaxPoints = (MaxDatagramSize - HeaderSize) / PointSize;

  // Checks the header and that the datagram holds every point it announces. False
  // for a short datagram, a wrong magic or protocol byte, a count of 0 or of more
  // than one read can hold, or a data offset that points into the header.
  static bool parseHeader(const uint8_t* data, size_t length, NetworkPacketHeader& header);

  // Decodes the datagram into nodes (room for `capacity`). Returns the number of
  // nodes, or -1 when the datagram is rejected or has more points than fit.
  // The last node of a packet that ends a revolution has syncFlag 1 and carries
  // the packet's stamp; every other node has syncFlag 2 and stamp 0.
  static int32_t decode(const uint8_t* data, size_t length, node_info* nodes, size_t capacity,
                        NetworkPacketHeader* header = nullptr);
};

}  // namespace quorvel
