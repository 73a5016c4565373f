// Arbitrary text as a CLF log, read from memory record by record. Every record
// that reads holds exactly its count of points; every call makes progress; a
// record written and read again comes back (the written text is a fixed point).
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "ClfLogFile.h"

namespace {

void checkRoundTrip(const LaserScan& scan) {
  std::ostringstream first;
  ClfLogFile::writeRecord(first, scan);
  std::istringstream in(first.str());
  LaserScan back;
  if (!ClfLogFile::readRecord(in, back)) std::abort();
  if (back.pointCount != scan.pointCount || back.stamp != scan.stamp) std::abort();
  std::ostringstream second;
  ClfLogFile::writeRecord(second, back);
  if (second.str() != first.str()) std::abort();
  if (!(in >> std::ws).eof()) std::abort();  // one line, read to its end
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  // Each call takes at least one line, so there are never more calls than bytes.
  for (size_t calls = 0; calls <= size + 1; ++calls) {
    const std::streampos before = in.tellg();
    LaserScan scan;
    bool damaged = false;
    const bool read = ClfLogFile::readRecord(in, scan, &damaged);
    if (read && damaged) std::abort();
    if (read) {
      if (scan.points.size() != scan.pointCount || scan.pointCount > uint32_t(ClfLogFile::maxPoints))
        std::abort();
      checkRoundTrip(scan);
    } else if (!scan.points.empty() || scan.pointCount != 0 || scan.stamp != 0) {
      std::abort();  // a refused record leaves the scan reset
    }
    if (!in.good()) return 0;
    if (in.tellg() <= before) std::abort();  // reading always makes progress
  }
  std::abort();  // more calls than the text can feed
}
