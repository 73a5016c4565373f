// Feeds arbitrary bytes to the .qvbag reader as a file, and to the payload decoder
// directly: neither may crash, read out of bounds or allocate without bound.
#include <unistd.h>

#include <QFile>
#include <QTemporaryFile>
#include <cstdint>

#include "ScanRecord.h"
#include "Utility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LaserScan direct;
  decodeLaserScan(direct, data, 0, int(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));

  static QTemporaryFile* file = [] {
    auto* f = new QTemporaryFile;
    f->open();
    return f;
  }();
  file->close();
  QFile writer(file->fileName());
  if (!writer.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
  writer.write(reinterpret_cast<const char*>(data), qint64(size));
  writer.close();

  QFile reader(file->fileName());
  if (!reader.open(QIODevice::ReadOnly)) return 0;
  DataHeader header;
  Utility::ReadHeader(header, &reader);
  // Every record takes at least its 8 size bytes, so this bounds the loop.
  for (size_t i = 0; i <= size / 8 && reader.isOpen() && !reader.atEnd(); ++i) {
    LaserScan scan;
    if (!Utility::ReadMessage(scan, &reader)) break;
    if (scan.points.size() != scan.pointCount || scan.points.size() > ScanRecordMaxPoints) __builtin_trap();
  }
  return 0;
}
