// Writes and checks .qvbag files with our own reader and writer, for the cross-check
// against the independent reference in qvbag_reference.py. The cases are built from
// the same formulas there.
#include <QFile>
#include <cstdio>
#include <cstring>
#include <string>

#include "ScanRecord.h"
#include "Utility.h"

namespace {

// Bit patterns that expectedRecord turns into floats for angles, intensities and config values.
// sameScan compares by bits through floatBits and memcmp, so each pattern must survive the write
// and the read unchanged, not merely compare equal as a float.
const uint32_t specials[8] = {0x7FC00001u, 0x80000000u, 0x7F800000u, 0xFF800000u,
                              0x7F800001u, 0x00000001u, 0xFFFFFFFFu, 0x00000000u};
// Both modes use this count. Check also demands that the file ends right after this many records,
// so a file from the reference tool must hold exactly this many.
constexpr int recordsPerFile = 2;

// memcpy reinterprets the 32 bits as they are; a cast would convert the value instead.
float bitsFloat(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
uint32_t floatBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// The same header is written in write mode and compared field by field in check mode. The serial
// number bytes follow i % 10, giving 0 to 9 and then 0 to 5.
DataHeader expectedHeader() {
  DataHeader h;
  h.device.model = 0x2A;
  h.device.firmwareVersion = 0x0305;
  h.device.hardwareVersion = 7;
  for (int i = 0; i < 16; ++i) h.device.serialNumber[i] = uint8_t(i % 10);
  h.frequency = 103;
  h.mode = 2;
  h.start_time_ns = 0x2BCDEF0123456789ULL;
  return h;
}

// Record k of a file with n points. k shifts the stamp, the patterns and the scalar fields, so the
// two records of a file differ. Example: in record 1, point 0 takes angle specials[1] and
// intensity specials[(0 * 5 + 1) % 8] = specials[1]. From point 8 on, the angle pattern is
// 0x3F000000 + i. Only the first 13 debug bytes are set, and only those 13 are compared.
LaserScan expectedRecord(uint32_t n, uint32_t k) {
  LaserScan s;
  s.stamp = 0xFEDCBA9876543210ULL + k;
  s.pointCount = n;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t angle = i < 8 ? specials[(i + k) % 8] : 0x3F000000u + i;
    s.points.push_back(
        {bitsFloat(angle), bitsFloat(0x40000000u + i * 3 + k), bitsFloat(specials[(i * 5 + k) % 8])});
  }
  s.config = {bitsFloat(0x80000000u),    bitsFloat(0x7FC00001u), bitsFloat(0x7F800000u),
              bitsFloat(0xFF800000u),    bitsFloat(0x00000001u), bitsFloat(0x3F800000u),
              bitsFloat(0x41800000u + k)};
  for (int i = 0; i < 13; ++i) s.debug.bytes[i] = uint8_t(0xA0 + 7 * i + k);
  // scanFrequency is filled by memcpy from a 64-bit pattern, so the exact bits are written rather
  // than a computed double.
  const uint64_t frequency = 0x7FF8000000000ABCULL + k;
  std::memcpy(&s.scanFrequency, &frequency, 8);
  s.sampleRate = -12345 - int32_t(k);
  s.intensityBits = k == 0 ? -1 : 127;
  return s;
}

// Points are compared through their bits, so patterns that do not compare equal as floats still
// match themselves. The debug comparison covers only the 13 bytes that expectedRecord fills.
bool sameScan(const LaserScan& a, const LaserScan& b) {
  if (a.stamp != b.stamp || a.pointCount != b.pointCount || a.points.size() != b.points.size()) return false;
  for (size_t i = 0; i < a.points.size(); ++i) {
    if (floatBits(a.points[i].angle) != floatBits(b.points[i].angle) ||
        floatBits(a.points[i].range) != floatBits(b.points[i].range) ||
        floatBits(a.points[i].intensity) != floatBits(b.points[i].intensity))
      return false;
  }
  return std::memcmp(&a.config, &b.config, sizeof(LaserConfig)) == 0 &&
         std::memcmp(a.debug.bytes, b.debug.bytes, 13) == 0 &&
         std::memcmp(&a.scanFrequency, &b.scanFrequency, 8) == 0 && a.sampleRate == b.sampleRate &&
         a.intensityBits == b.intensityBits;
}

// -1 marks an unknown size name, which main answers with the usage text.
int pointsOf(const std::string& name) {
  if (name == "empty") return 0;
  if (name == "one") return 1;
  if (name == "full") return 7200;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means bad arguments; 1 means the file could not be opened or its content differs.
  if (argc != 4 || pointsOf(argv[2]) < 0) {
    std::fprintf(stderr, "usage: %s write|check empty|one|full FILE\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const uint32_t n = uint32_t(pointsOf(argv[2]));
  QFile file(QString::fromLocal8Bit(argv[3]));
  if (mode == "write") {
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    Utility::WriteHeader(expectedHeader(), &file);
    for (int k = 0; k < recordsPerFile; ++k) Utility::WriteMessage(expectedRecord(n, uint32_t(k)), &file);
    return 0;
  }
  // Any mode other than write or check ends here with 1 and no usage text.
  if (mode != "check" || !file.open(QIODevice::ReadOnly)) return 1;
  DataHeader header;
  Utility::ReadHeader(header, &file);
  const DataHeader want = expectedHeader();
  if (std::memcmp(&header.device, &want.device, sizeof(device_info)) != 0 ||
      header.frequency != want.frequency || header.mode != want.mode ||
      header.start_time_ns != want.start_time_ns) {
    std::fprintf(stderr, "header differs\n");
    return 1;
  }
  for (int k = 0; k < recordsPerFile; ++k) {
    LaserScan scan;
    if (!Utility::ReadMessage(scan, &file) || !sameScan(scan, expectedRecord(n, uint32_t(k)))) {
      std::fprintf(stderr, "record %d differs\n", k);
      return 1;
    }
  }
  // Trailing bytes fail the check, so a file holding more records than recordsPerFile is caught.
  if (!file.atEnd()) {
    std::fprintf(stderr, "bytes after the last record\n");
    return 1;
  }
  return 0;
}
