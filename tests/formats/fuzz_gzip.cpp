// Arbitrary bytes through the zlib and gzip helpers: as data to compress, which
// must come back unchanged at every level, and as a stream to inflate, which must
// fail cleanly or stay within its bound.
#include <zlib.h>

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "Gzip.h"

namespace {
void quietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    qInstallMessageHandler(quietMessages);  // a damaged stream writes a debug line
    return true;
  }();
  (void)quiet;
  const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
  const int level = size > 0 ? int(data[0] % 11) - 1 : -1;

  QByteArray gz;
  if (!gzip::gzipCompress(input, gz, level)) std::abort();
  QByteArray back;
  if (!gzip::gzipUncompress(gz, back) || back != input) std::abort();

  QByteArray z(int(compressBound(uLong(size))), '\0');
  if (gzip::zlibCompress(input, z, level)) std::abort();
  QByteArray zBack(int(size), '\0');
  if (gzip::zlibUncompress(z, zBack) || zBack != input) std::abort();

  // The input as a stream to inflate: either way, nothing beyond the bounds.
  QByteArray inflated;
  const bool whole = gzip::gzipUncompress(input, inflated);
  if (inflated.size() > gzip::maxInflatedSize + 32768) std::abort();
  if (input.isEmpty() && (!whole || !inflated.isEmpty())) std::abort();
  QByteArray raw(int(4 * size + 64), '\0');
  const int room = raw.size();
  gzip::zlibUncompress(input, raw);
  if (raw.size() > room) std::abort();
  return 0;
}
