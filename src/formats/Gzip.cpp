/*
 * Wraps zlib for QByteArray in two styles. The zlib pair works in one call into a buffer the
 * caller has sized and reports failure as true. The gzip pair streams through a 32768-byte stack
 * buffer, appends to output and reports success as true. gzipUncompress also stops once the
 * inflated size passes maxInflatedSize.
 */
#include "Gzip.h"

#include <zlib.h>

#include <QDebug>
#include <algorithm>

namespace gzip {

namespace {
constexpr int chunkSize = 32768;
constexpr int gzipWindowBits = 31;  // 15 bits of window, plus 16 for gzip framing
constexpr int memoryLevel = 8;
}  // namespace

bool zlibCompress(const QByteArray& input, QByteArray& output, int level) {
  z_stream stream{};
  // A failed init counts as failure, hence true.
  if (deflateInit(&stream, level) != Z_OK) return true;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
  stream.avail_in = uInt(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = uInt(output.size());
  // A single Z_FINISH call short of Z_STREAM_END means the output buffer was too small. Output is
  // still cut to the bytes produced.
  const int rc = deflate(&stream, Z_FINISH);
  const uLong produced = stream.total_out;
  deflateEnd(&stream);
  output.resize(int(produced));
  return rc != Z_STREAM_END;
}

bool zlibUncompress(const QByteArray& input, QByteArray& output) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return true;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
  stream.avail_in = uInt(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = uInt(output.size());
  // Here a result other than Z_STREAM_END may also mean damaged input, not only a full buffer.
  const int rc = inflate(&stream, Z_FINISH);
  const uLong produced = stream.total_out;
  inflateEnd(&stream);
  output.resize(int(produced));
  return rc != Z_STREAM_END;
}

bool gzipCompress(const QByteArray& input, QByteArray& output, int level) {
  // -1 is zlib's default level; a level of 12 becomes 9.
  level = std::clamp(level, -1, 9);
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, gzipWindowBits, memoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  char out[chunkSize];
  int offset = 0;
  int rc = Z_OK;
  do {
    // An empty input gives take 0 and Z_FINISH at once, so the single pass still writes a complete
    // gzip header and trailer.
    const int take = std::min(chunkSize, input.size() - offset);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData() + offset));
    stream.avail_in = uInt(take);
    offset += take;
    const int flush = offset >= input.size() ? Z_FINISH : Z_NO_FLUSH;
    // deflate is called again while it fills the whole buffer, since more output may still be
    // pending.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = chunkSize;
      rc = deflate(&stream, flush);
      if (rc == Z_STREAM_ERROR) {
        deflateEnd(&stream);
        return false;
      }
      output.append(out, chunkSize - int(stream.avail_out));
    } while (stream.avail_out == 0);
  } while (rc != Z_STREAM_END);
  deflateEnd(&stream);
  return true;
}

bool gzipUncompress(const QByteArray& input, QByteArray& output) {
  // An empty input is taken as success and appends nothing.
  if (input.isEmpty()) return true;
  z_stream stream{};
  if (inflateInit2(&stream, gzipWindowBits) != Z_OK) return false;
  char out[chunkSize];
  int offset = 0;
  qint64 produced = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      if (offset >= input.size()) break;  // input used up before the stream ended: cut short
      const int take = std::min(chunkSize, input.size() - offset);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData() + offset));
      stream.avail_in = uInt(take);
      offset += take;
    }
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = chunkSize;
    rc = inflate(&stream, Z_NO_FLUSH);
    // Gzip framing carries no preset dictionary, so a request for one is treated as damaged data.
    if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;
    if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
      qDebug() << "fail at random line:" << rc;
      inflateEnd(&stream);
      return false;
    }
    const int got = chunkSize - int(stream.avail_out);
    produced += got;
    // The check comes before appending, so a single call adds at most maxInflatedSize bytes to
    // output.
    if (produced > maxInflatedSize) {
      inflateEnd(&stream);
      return false;
    }
    output.append(out, got);
  }
  inflateEnd(&stream);
  // The loop ends either on Z_STREAM_END or when the input runs out; only the first counts as
  // success.
  return rc == Z_STREAM_END;
}

}  // namespace gzip
