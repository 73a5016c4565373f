// Arbitrary datagrams through the network lidar's decoder. Byte 0 gives the room
// for nodes (255: as much as a datagram can hold), the rest is the datagram. A
// datagram that decodes had a header that parsed and holds every point it
// announces; its nodes lie inside one turn and only the last may end a revolution.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "driver/NetworkPacketDecoder.h"

using quorvel::NetworkPacketDecoder;
using quorvel::NetworkPacketHeader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t capacity = data[0] == 0xFF ? NetworkPacketDecoder::MaxPoints : data[0];
  const uint8_t* datagram = data + 1;
  const size_t length = size - 1;
  std::vector<node_info> nodes(capacity + 1);

  NetworkPacketHeader header;
  const bool parsed = NetworkPacketDecoder::parseHeader(datagram, length, header);
  NetworkPacketHeader decodedHeader;
  const int32_t count =
      NetworkPacketDecoder::decode(datagram, length, nodes.data(), capacity, &decodedHeader);
  if (count == 0 || count < -1) std::abort();
  if (count > 0 && !parsed) std::abort();
  if (parsed) {
    if (header.pointCount == 0 || header.dataOffset < NetworkPacketDecoder::HeaderSize ||
        header.dataOffset + NetworkPacketDecoder::PointSize * header.pointCount > length)
      std::abort();
    // Refused only when the nodes would not fit.
    if (count != (header.pointCount <= capacity ? int32_t(header.pointCount) : -1)) std::abort();
  }
  if (count <= 0) return 0;
  if (decodedHeader.pointCount != header.pointCount || decodedHeader.stamp != header.stamp) std::abort();
  const uint8_t* point = datagram + header.dataOffset;
  for (int32_t i = 0; i < count; ++i, point += NetworkPacketDecoder::PointSize) {
    const node_info& node = nodes[size_t(i)];
    if ((node.angle >> 1) >= 23040 || (node.angle & 1) != 0) std::abort();
    if (node.distance != ((point[2] << 8) | point[3])) std::abort();
    const bool last = i == count - 1;
    if (node.syncFlag != ((last && header.ringEnd) ? 1 : 2)) std::abort();
    if (!last && node.stamp != 0) std::abort();
  }
  return 0;
}
