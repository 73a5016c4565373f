// Arbitrary bytes as a .qvbag recording, read from memory as playback reads a file,
// and as a payload for the decoder directly. Nothing may crash, read out of bounds
// or allocate without bound; every revolution that reads back holds exactly its
// count of points and survives being written and read again bit for bit.
#include <QBuffer>
#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "LoggerTable.h"
#include "ScanRecord.h"
#include "Utility.h"

namespace {

void quietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

bool sameBits(const LaserScan& a, const LaserScan& b) {
  if (a.stamp != b.stamp || a.pointCount != b.pointCount || a.points.size() != b.points.size()) return false;
  if (!a.points.empty() &&
      std::memcmp(a.points.data(), b.points.data(), a.points.size() * sizeof(LaserPoint)))
    return false;
  return std::memcmp(&a.config, &b.config, sizeof(LaserConfig)) == 0 &&
         std::memcmp(a.debug.bytes, b.debug.bytes, ScanRecordDebugBytes) == 0 &&
         std::memcmp(&a.scanFrequency, &b.scanFrequency, sizeof(double)) == 0 &&
         a.sampleRate == b.sampleRate && a.intensityBits == b.intensityBits;
}

// Encoded and decoded again, a revolution comes back as it was.
void checkRoundTrip(const LaserScan& scan) {
  std::vector<uchar> payload;
  if (!encodeLaserScan(scan, payload)) std::abort();
  LaserScan back;
  const int used = decodeLaserScan(back, payload.data(), 8, int(payload.size()) - 8);
  if (used != int(payload.size()) - 8 || !sameBits(scan, back)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    // A damaged record is logged; tens of thousands of lines a second help nobody.
    qInstallMessageHandler(quietMessages);
    for (size_t level = LogTrace; level <= LogFatal; ++level)
      loggerAt(static_cast<LoggerLevel>(level)).set_level(spdlog::level::off);
    return true;
  }();
  (void)quiet;

  const int length = int(size > 0x7FFFFFFF ? 0x7FFFFFFF : size);
  LaserScan direct;
  const int used = decodeLaserScan(direct, data, 0, length);
  if (used > length) std::abort();
  if (used >= 0) {
    if (direct.points.size() != direct.pointCount) std::abort();
    checkRoundTrip(direct);
  }

  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), length);
  QBuffer reader(&bytes);
  if (!reader.open(QIODevice::ReadOnly)) return 0;
  DataHeader header;
  Utility::readHeaderFrom(header, &reader);
  // Every record takes at least its 8 size bytes, so this bounds the loop.
  for (size_t i = 0; i <= size / 8 && reader.isOpen() && !reader.atEnd(); ++i) {
    const qint64 before = reader.pos();
    LaserScan scan;
    if (!Utility::readMessageFrom(scan, &reader)) {
      if (reader.isOpen()) std::abort();  // a failed record ends the playback
      break;
    }
    if (reader.pos() <= before) std::abort();  // reading always makes progress
    if (scan.points.size() != scan.pointCount || scan.points.size() > ScanRecordMaxPoints) std::abort();
    checkRoundTrip(scan);
  }
  return 0;
}
