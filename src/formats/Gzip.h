// QByteArray front ends to zlib: raw zlib streams and gzip framing.
#pragma once

#include <QByteArray>

namespace gzip {

// One deflate pass of the whole input into output's present size; output is then cut to
// the bytes produced. Returns true on failure (too small an output included).
bool zlibCompress(const QByteArray& input, QByteArray& output, int level);
// Inflates into output's present size, cut to the bytes produced; true on failure.
bool zlibUncompress(const QByteArray& input, QByteArray& output);

// Appends the gzip-framed input to output; level clamped to -1..9. True at the end of
// the stream (also for an empty input), false on a zlib error.
bool gzipCompress(const QByteArray& input, QByteArray& output, int level = -1);
// Appends the inflated gzip stream to output. True for an empty input or a complete
// stream; false for a damaged or cut stream, or one that inflates past maxInflatedSize.
bool gzipUncompress(const QByteArray& input, QByteArray& output);

// A gzip stream may claim any size; inflating stops here instead of exhausting memory.
constexpr int maxInflatedSize = 256 * 1024 * 1024;

}  // namespace gzip
