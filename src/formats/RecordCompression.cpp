#include "RecordCompression.h"

#include <libdeflate.h>
#include <zlib.h>

#include <memory>

namespace recordCompression {

namespace {

// zlib's default level; libdeflate's levels follow zlib's scale, and at 6 it also marks
// the stream's header as the default level (78 9C), as zlib's `compress` does.
constexpr int DefaultLevel = 6;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Made once per thread and kept: setting a compressor up costs more than a small record.
// Neither may be shared between threads, and recordings may be written from any thread.
libdeflate_compressor* compressor() {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> c(
      libdeflate_alloc_compressor(DefaultLevel));
  return c.get();
}
libdeflate_decompressor* decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(
      libdeflate_alloc_decompressor());
  return d.get();
}

}  // namespace

size_t bound(size_t size) { return compressBound(uLong(size)); }

int compress(const uchar* in, size_t size, std::vector<uchar>& out, size_t& written) {
  written = 0;
  libdeflate_compressor* c = compressor();
  if (c == nullptr) return Z_MEM_ERROR;
  // libdeflate wants its own, slightly larger bound as room: with less it may give up on
  // a stream that would have fitted. The stream itself stays within zlib's bound.
  const size_t capacity = libdeflate_zlib_compress_bound(c, size);
  if (out.size() < capacity) out.resize(capacity);
  written = libdeflate_zlib_compress(c, in, size, out.data(), capacity);
  return written == 0 ? Z_BUF_ERROR : Z_OK;
}

int inflate(const uchar* in, size_t size, uchar* out, size_t capacity, size_t& inflated) {
  inflated = 0;
  libdeflate_decompressor* d = decompressor();
  if (d == nullptr) return Z_MEM_ERROR;
  size_t used = 0;
  switch (libdeflate_zlib_decompress_ex(d, in, size, out, capacity, &used, &inflated)) {
    case LIBDEFLATE_SUCCESS:
      return Z_OK;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return Z_BUF_ERROR;
    default:
      inflated = 0;
      return Z_DATA_ERROR;
  }
}

}  // namespace recordCompression
