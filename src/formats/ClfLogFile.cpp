#include "ClfLogFile.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

void resetScan(LaserScan& scan) {
  scan.points.clear();
  scan.stamp = 0;
  scan.pointCount = 0;
  scan.config = LaserConfig{};
  for (int i = 0; i <= 23; ++i) scan.debug.bytes[i] = 0;
  // A log carries no debug block; the indices 0..12 stand where the packet bytes would.
  for (int k = 0; k <= 12; ++k) scan.debug.bytes[24 + k] = uint8_t(k);
  scan.scanFrequency = 0.0;
  scan.sampleRate = 0;
  scan.intensityBits = 0;
}

// Drops the rest of the offending line so that the next call starts on a fresh one.
void skipLine(std::ifstream& in) {
  if (in.fail() && !in.eof()) in.clear();
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

}  // namespace

ClfLogFile::~ClfLogFile() {
  if (reader.is_open()) reader.close();
  if (writer.is_open()) writer.close();
}

bool ClfLogFile::readScan(LaserScan& scan) {
  resetScan(scan);
  std::string word;
  if (!(reader >> word) || word != "FLASER") {
    skipLine(reader);
    return false;
  }
  int n = -1;
  if (!(reader >> n) || n < 0 || n > maxPoints) {
    skipLine(reader);
    return false;
  }
  // Points are added as they are read, so a count the line does not back costs nothing.
  scan.points.reserve(size_t(std::min(n, 8192)));
  for (int i = 0; i < n; ++i) {
    double angle = 0, range = 0, intensity = 0;
    if (!(reader >> angle >> range >> intensity)) break;
    scan.points.push_back({float(angle), float(range), float(intensity)});
  }
  unsigned long long stamp = 0;
  // A line shorter than its count, or holding a word that is no number, is refused
  // rather than handed on with made-up values.
  if (int(scan.points.size()) != n || !(reader >> stamp)) {
    resetScan(scan);
    skipLine(reader);
    return false;
  }
  scan.pointCount = uint32_t(n);
  scan.stamp = uint64_t(stamp);
  return true;
}

void ClfLogFile::writeScan(const LaserScan& scan) {
  if (!writer.is_open()) return;
  writer << "FLASER " << scan.points.size() << ' ';
  for (const LaserPoint& p : scan.points) {
    writer << double(p.angle) << ' ' << double(p.range) << ' ' << double(p.intensity) << ' ';
  }
  writer << scan.stamp << '\n';
  writer.flush();
}

bool ClfLogFile::readScans(LaserScan& scan, int limit) {
  // good(), not just !eof(): a stream that failed without reaching the end would
  // otherwise loop for ever.
  while (reader.good()) {
    if (!readScan(scan)) continue;
    if (recordCount >= limit) return false;
    ++recordCount;
    if (reader.eof()) return true;
  }
  return true;
}
