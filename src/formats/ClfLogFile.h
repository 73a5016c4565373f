// CLF text logs: one revolution per "FLASER" line (count, then angle, range and
// intensity per point, then the stamp), read for playback and written on request.
#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <ostream>

#include "QuorvelTypes.h"
#include "ScanRecord.h"

class ClfLogFile {
 public:
  ClfLogFile() = default;
  ~ClfLogFile();
  ClfLogFile(const ClfLogFile&) = delete;
  ClfLogFile& operator=(const ClfLogFile&) = delete;

  // Reads one record into scan. False for a line of another kind (consumed), a
  // malformed or over-large record (consumed, scan left reset) or the end of the file.
  // A record that ends early at a line beginning "FLASER" leaves that line unread.
  bool readScan(LaserScan& scan);
  // The last readScan gave false for a FLASER record that was cut short or broken,
  // not for a line of another kind or the end: a reader may go on past it.
  bool lastRecordDamaged() const { return lastDamaged_; }
  // Appends one line when the output stream is open.
  void writeScan(const LaserScan& scan);
  // Reads records up to the end of the file (true) or until recordCount reaches limit
  // (false); scan holds the last record read.
  bool readScans(LaserScan& scan, int limit);

  std::ifstream reader;
  std::ofstream writer;
  int recordCount = 0;

  // A count above what any revolution can hold is rejected before anything is allocated.
  static constexpr int maxPoints = int(ScanRecordMaxPoints);

  // readScan and writeScan on any stream (the files above, or memory).
  // `damaged` (when given) tells a refused FLASER record from another kind of line.
  static bool readRecord(std::istream& in, LaserScan& scan, bool* damaged = nullptr);
  static void writeRecord(std::ostream& out, const LaserScan& scan);

 private:
  bool lastDamaged_ = false;
};
