// One-shot compression and inflation of record payloads as zlib streams (RFC 1950) at
// the default level, done by libdeflate: several times faster than zlib for a whole
// revolution, and any zlib reader still reads what it writes. Results are zlib's own
// codes, so the recording's messages read as they always have.
#pragma once

#include <QtGlobal>
#include <cstddef>
#include <vector>

namespace recordCompression {

// Largest stream a payload of `size` bytes can become: zlib's own bound, which is what a
// reader may accept. What compress produces always stays below it.
size_t bound(size_t size);

// Compresses `size` bytes into `out`, grown as needed (never shrunk, so a buffer kept
// between records is not made again); `written` gets the stream's length. Z_OK, or
// Z_BUF_ERROR / Z_MEM_ERROR when it could not be done.
int compress(const uchar* in, size_t size, std::vector<uchar>& out, size_t& written);

// Inflates the first zlib stream in `in` (bytes after its end are ignored, as zlib's
// `uncompress` does) into at most `capacity` bytes; `inflated` gets the length. Z_OK,
// Z_BUF_ERROR when the payload needs more room, Z_DATA_ERROR for a damaged stream, or
// Z_MEM_ERROR.
int inflate(const uchar* in, size_t size, uchar* out, size_t capacity, size_t& inflated);

}  // namespace recordCompression
