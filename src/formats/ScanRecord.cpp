/*
 * Encodes a LaserScan into a big-endian record payload of fixed layout, and decodes it back.
 * encodeLaserScan sizes the buffer from the point count, then writes through a bounds-checked
 * cursor: tag, stamp, count, points, seven config floats, debug bytes, scan frequency, sample rate
 * and intensity bits. decodeLaserScan reads the same fields in the same order but starts at the
 * stamp, so `pos` must point past the tag. Floats and doubles travel as their raw bit patterns
 * through memcpy, so every value, NaN included, comes back bit for bit.
 */
#include "ScanRecord.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Cursor over a byte buffer; every read and write checks the bytes still left.
class BigEndianWriter {
 public:
  BigEndianWriter(uchar* data, int size) : data_(data), size_(size) {}

  bool put32(uint32_t value) {
    // writeInt32BE casts back to uint32_t, so the four bytes written are those of `value` itself.
    const int in = static_cast<int>(value);
    return advance(writeInt32BE(reinterpret_cast<char*>(data_), pos_, size_ - pos_, &in));
  }
  // The high word goes first, so all eight bytes are big-endian.
  bool put64(uint64_t value) { return put32(uint32_t(value >> 32)) && put32(uint32_t(value)); }
  bool putFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return put32(bits);
  }
  bool putDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return put64(bits);
  }
  bool put8(uint8_t value) {
    if (size_ - pos_ < 1) return false;
    data_[pos_++] = value;
    return true;
  }
  int pos() const { return pos_; }

 private:
  // On -1 pos_ stays where it was, so a failed put consumes nothing.
  bool advance(int used) {
    if (used < 0) return false;
    pos_ += used;
    return true;
  }
  uchar* data_;
  int size_;
  int pos_ = 0;
};

float floatAt(const uchar* p) {
  // The bytes are assembled high to low; for example, 3F 80 00 00 gives the bits 0x3F800000, which
  // is 1.0f.
  const uint32_t bits = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

class BigEndianReader {
 public:
  // end_ is absolute (pos + length); decodeLaserScan has already checked that this sum does not
  // overflow int.
  BigEndianReader(const uchar* data, int pos, int length) : data_(data), pos_(pos), end_(pos + length) {}

  bool get32(uint32_t& value) {
    int raw = 0;
    if (readInt32BE(data_, pos_, end_ - pos_, &raw) < 0) return false;
    pos_ += 4;
    value = static_cast<uint32_t>(raw);
    return true;
  }
  bool get64(uint64_t& value) {
    // Both halves are checked here at once, so the two get32 calls below cannot fail.
    if (end_ - pos_ < 8) return false;
    uint32_t high = 0, low = 0;
    get32(high);
    get32(low);
    value = (uint64_t(high) << 32) | low;
    return true;
  }
  bool getFloat(float& value) {
    uint32_t bits = 0;
    if (!get32(bits)) return false;
    std::memcpy(&value, &bits, sizeof value);
    return true;
  }
  bool getDouble(double& value) {
    uint64_t bits = 0;
    if (!get64(bits)) return false;
    std::memcpy(&value, &bits, sizeof value);
    return true;
  }
  bool get8(uint8_t& value) {
    if (end_ - pos_ < 1) return false;
    value = data_[pos_++];
    return true;
  }
  int remaining() const { return end_ - pos_; }
  int pos() const { return pos_; }
  // The next `bytes` bytes, which the caller has checked are there.
  const uchar* take(int bytes) {
    const uchar* p = data_ + pos_;
    pos_ += bytes;
    return p;
  }

 private:
  const uchar* data_;
  int pos_;
  int end_;
};

}  // namespace

// Returns the bytes consumed, 4, or -1 when fewer than 4 remain, in which case `*out` is not
// written.
int readInt32BE(const uchar* buffer, int pos, int remaining, int* out) {
  if (remaining < 4) return -1;
  const uchar* p = buffer + pos;
  *out = static_cast<int>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
  return 4;
}

int writeInt32BE(char* buffer, int pos, int remaining, const int* in) {
  if (remaining < 4) return -1;
  const uint32_t value = static_cast<uint32_t>(*in);
  buffer[pos] = char(value >> 24);
  buffer[pos + 1] = char(value >> 16);
  buffer[pos + 2] = char(value >> 8);
  buffer[pos + 3] = char(value);
  return 4;
}

uint32_t scanRecordPointCount(const LaserScan& scan) {
  // Takes the smaller of pointCount and points.size(), so a pointCount larger than the vector
  // never reads past its end.
  return static_cast<uint32_t>(std::min<size_t>(scan.pointCount, scan.points.size()));
}

bool encodeLaserScan(const LaserScan& scan, std::vector<uchar>& payload) {
  payload.clear();
  const uint32_t n = scanRecordPointCount(scan);
  // Too many points give no record, and payload stays empty.
  if (n > ScanRecordMaxPoints) return false;
  // Sized exactly; the position check at the end confirms that every byte was written.
  payload.resize(scanRecordRawSize(n));

  BigEndianWriter out(payload.data(), static_cast<int>(payload.size()));
  // Each && short-circuits, so once one put fails the rest are skipped.
  bool ok = out.put64(ScanRecordTag) && out.put64(scan.stamp) && out.put32(n);
  for (uint32_t i = 0; ok && i < n; ++i) {
    const LaserPoint& p = scan.points[i];
    ok = out.putFloat(p.angle) && out.putFloat(p.range) && out.putFloat(p.intensity);
  }
  const LaserConfig& c = scan.config;
  ok = ok && out.putFloat(c.min_angle) && out.putFloat(c.max_angle) && out.putFloat(c.angle_increment) &&
       out.putFloat(c.time_increment) && out.putFloat(c.scan_time) && out.putFloat(c.min_range) &&
       out.putFloat(c.max_range);
  for (int i = 0; ok && i < ScanRecordDebugBytes; ++i) ok = out.put8(scan.debug.bytes[i]);
  ok = ok && out.putDouble(scan.scanFrequency) && out.put32(static_cast<uint32_t>(scan.sampleRate)) &&
       out.put8(static_cast<uint8_t>(scan.intensityBits));
  // A position short of the size means the layout here and scanRecordRawSize disagree; the payload
  // is cleared instead of being returned with unwritten bytes.
  if (!ok || out.pos() != static_cast<int>(payload.size())) {
    payload.clear();
    return false;
  }
  return true;
}

int decodeLaserScan(LaserScan& scan, const uchar* data, int pos, int length) {
  // Refuses input whose end, pos + length, would overflow int.
  if (data == nullptr || pos < 0 || length < 0 || length > INT_MAX - pos) return -1;
  BigEndianReader in(data, pos, length);

  uint64_t stamp = 0;
  if (!in.get64(stamp)) return -1;
  scan.stamp = stamp;

  uint32_t rawCount = 0;
  if (!in.get32(rawCount)) return -1;
  // A count of 2^31 or more becomes negative here and is refused below.
  const int32_t n = static_cast<int32_t>(rawCount);
  // The count is checked against what is really there (the points and every field after
  // them) before anything is allocated; pointCount changes only with points, so a failed
  // decode never leaves them disagreeing.
  constexpr int64_t fieldsAfterPoints = 28 + ScanRecordDebugBytes + 8 + 4 + 1;
  if (n < 0 || uint32_t(n) > ScanRecordMaxPoints ||
      int64_t(n) * ScanRecordPointSize + fieldsAfterPoints > in.remaining())
    return -1;
  scan.points.resize(static_cast<size_t>(n));
  scan.pointCount = static_cast<uint32_t>(n);

  // The bytes of all points were checked above, so they are decoded in one sweep.
  const uchar* raw = in.take(int(n) * int(ScanRecordPointSize));
  for (LaserPoint& p : scan.points) {
    p.angle = floatAt(raw);
    p.range = floatAt(raw + 4);
    p.intensity = floatAt(raw + 8);
    raw += ScanRecordPointSize;
  }
  LaserConfig& c = scan.config;
  // A -1 from here on keeps the stamp, points and fields already read in `scan`.
  if (!(in.getFloat(c.min_angle) && in.getFloat(c.max_angle) && in.getFloat(c.angle_increment) &&
        in.getFloat(c.time_increment) && in.getFloat(c.scan_time) && in.getFloat(c.min_range) &&
        in.getFloat(c.max_range)))
    return -1;
  for (int i = 0; i < ScanRecordDebugBytes; ++i) {
    if (!in.get8(scan.debug.bytes[i])) return -1;
  }
  if (!in.getDouble(scan.scanFrequency)) return -1;
  uint32_t rate = 0;
  if (!in.get32(rate)) return -1;
  // The unsigned casts in both directions keep the bits, so a negative sample rate or intensity
  // bits value comes back unchanged.
  scan.sampleRate = static_cast<int32_t>(rate);
  uint8_t bits = 0;
  if (!in.get8(bits)) return -1;
  scan.intensityBits = static_cast<int8_t>(bits);
  // Returns the bytes consumed from `pos`, from the stamp onward.
  return in.pos() - pos;
}
