#include "RosBagChecker.h"

#include <bzlib.h>
#include <lz4frame.h>
#include <roslz4/lz4s.h>

#include <QtEndian>
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const char VersionLine[] = "#ROSBAG V2.0\n";
constexpr uint64_t VersionLineLength = sizeof VersionLine - 1;

// The library parses every header, a record's and a connection's, with the header
// parser of its network transport, which refuses a longer field (the bag format sets
// no limit).
constexpr uint32_t MaxFieldLength = 1000000;
// A record header holds a few short fields (op, conn, topic, times, counts), and the
// library allocates a header before it compares its length with anything.
constexpr uint32_t MaxHeaderLength = 4u << 20;
// A connection's own header: its type, checksum and message definition.
constexpr uint32_t MaxConnectionHeaderLength = 16u << 20;
// LZ4 writes at most 255 bytes for one byte it reads (a byte of match length), so a
// chunk declaring more than this is damaged, whatever memory is left.
constexpr uint64_t Lz4MostPerByte = 255;
constexpr uint64_t Lz4FrameSlack = 4096;
// The flags of an LZ4 frame descriptor; the library's decoder reads only frames of
// independent blocks with a content checksum, and none of the other flags.
constexpr uint8_t Lz4BlockIndependence = 0x20;
constexpr uint8_t Lz4BlockChecksum = 0x10;
constexpr uint8_t Lz4ContentSize = 0x08;
constexpr uint8_t Lz4ContentChecksum = 0x04;
constexpr uint8_t Lz4Dictionary = 0x01;
constexpr size_t Lz4FlagsAt = 4;  // after the magic number

constexpr uint32_t NanosecondsPerSecond = 1000000000;
constexpr uint64_t IndexEntryBytes = 12;  // sec, nsec, offset in the chunk
constexpr uint64_t ChunkCountBytes = 8;   // connection, message count
constexpr uint32_t IndexVersion = 1;
constexpr uint32_t ChunkInfoVersion = 1;
// Index entries are read in blocks of this many, however many a record claims.
constexpr uint64_t EntriesPerRead = 4096;

enum Op : uint8_t {
  OpMessageData = 0x02,
  OpFileHeader = 0x03,
  OpIndexData = 0x04,
  OpChunk = 0x05,
  OpChunkInfo = 0x06,
  OpConnection = 0x07,
};

// Thrown from wherever a fault is found; the check ends there.
struct Refusal {
  RosBagCheck::Status status;
  std::string text;
};

[[noreturn]] void refuse(std::string text) { throw Refusal{RosBagCheck::Damaged, std::move(text)}; }
[[noreturn]] void unsupported(std::string text) { throw Refusal{RosBagCheck::Unsupported, std::move(text)}; }

std::string number(uint64_t n) { return std::to_string(n); }

// Text from the file in a message: printable ASCII as it is, other bytes as \xNN,
// and not more than a short name's worth.
std::string printable(const std::string& text) {
  constexpr size_t Most = 40;
  std::string out;
  for (size_t i = 0; i < text.size() && i < Most; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c);
    } else {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  if (text.size() > Most) out += "...";
  return out;
}

// What records are read from: the file, or one decompressed chunk in memory.
class Bytes {
 public:
  virtual ~Bytes() = default;
  virtual uint64_t size() const = 0;
  // `n` bytes at `at`; the caller has checked that they lie inside.
  virtual void read(uint64_t at, char* out, uint64_t n) = 0;
};

class DeviceBytes : public Bytes {
 public:
  explicit DeviceBytes(QIODevice& device)
      : device_(device), size_(uint64_t(std::max<qint64>(device.size(), 0))) {}
  uint64_t size() const override { return size_; }
  void read(uint64_t at, char* out, uint64_t n) override {
    if (!device_.seek(qint64(at))) failedAt(at);
    while (n > 0) {
      const qint64 got = device_.read(out, qint64(std::min<uint64_t>(n, 1u << 30)));
      if (got <= 0) failedAt(at);
      out += got;
      n -= uint64_t(got);
      at += uint64_t(got);
    }
  }

 private:
  [[noreturn]] void failedAt(uint64_t at) {
    refuse("the file cannot be read at byte " + number(at) + ": " + device_.errorString().toStdString());
  }

  QIODevice& device_;
  uint64_t size_;
};

class MemoryBytes : public Bytes {
 public:
  MemoryBytes(const char* data, uint64_t size) : data_(data), size_(size) {}
  uint64_t size() const override { return size_; }
  void read(uint64_t at, char* out, uint64_t n) override { std::memcpy(out, data_ + at, n); }

 private:
  const char* data_;
  uint64_t size_;
};

// Where records lie, for the messages: in the file ("record at byte 4117") or inside
// a decompressed chunk ("record at offset 40 of the chunk at byte 4117").
struct Place {
  bool inChunk = false;
  uint64_t chunkAt = 0;

  std::string record(uint64_t at) const {
    return inChunk ? "record at offset " + number(at) + " of the chunk at byte " + number(chunkAt)
                   : "record at byte " + number(at);
  }
  std::string position(uint64_t at) const { return (inChunk ? "offset " : "byte ") + number(at); }
  std::string end() const { return inChunk ? "the chunk" : "the file"; }
  [[noreturn]] void damaged(uint64_t recordAt, const std::string& fault) const {
    refuse("damaged " + record(recordAt) + ": " + fault);
  }
};

using Fields = std::map<std::string, std::string>;

// A header as the library parses it: fields of a 4-byte length and "name=value".
// Each length is checked against what is left of the header, which the library does
// not do. `start` is where the header's first byte lies, for the messages.
void parseFields(const std::string& header, uint64_t start, const std::string& what, const Place& place,
                 uint64_t recordAt, Fields& fields) {
  const size_t length = header.size();
  size_t at = 0;
  while (at < length) {
    const uint64_t fieldAt = start + at;
    if (length - at < 4)
      place.damaged(recordAt,
                    "its " + what + " ends inside the length of the field at " + place.position(fieldAt));
    const uint32_t n = qFromLittleEndian<quint32>(header.data() + at);
    at += 4;
    if (n > length - at) {
      place.damaged(recordAt, "its " + what + " field at " + place.position(fieldAt) + " claims " +
                                  number(n) + " bytes, past the end of the " + what + " at " +
                                  place.position(start + length));
    }
    if (n > MaxFieldLength) {
      unsupported("the " + place.record(recordAt) + " has a " + what + " field of " + number(n) +
                  " bytes at " + place.position(fieldAt) +
                  ": the bag library does not read fields longer than " + number(MaxFieldLength) + " bytes");
    }
    const char* field = header.data() + at;
    const char* equals = static_cast<const char*>(std::memchr(field, '=', n));
    if (equals == nullptr)
      place.damaged(recordAt, "its " + what + " field at " + place.position(fieldAt) + " has no '='");
    std::string name(field, equals);
    if (!fields.emplace(name, std::string(equals + 1, field + n)).second)
      place.damaged(recordAt, "its " + what + " holds the field '" + printable(name) + "' twice");
    at += n;
  }
}

struct Record {
  uint64_t at = 0;
  uint8_t op = 0;
  Fields fields;
  uint64_t dataAt = 0;
  uint32_t dataLength = 0;
  uint64_t end() const { return dataAt + dataLength; }
};

constexpr size_t AnySize = size_t(-1);

const std::string& fieldOf(const Record& r, const char* name, size_t size, const Place& place) {
  const auto it = r.fields.find(name);
  if (it == r.fields.end()) place.damaged(r.at, std::string("its field '") + name + "' is missing");
  if (size != AnySize && it->second.size() != size) {
    place.damaged(r.at, std::string("its field '") + name + "' has " + number(it->second.size()) +
                            " bytes, not " + number(size));
  }
  return it->second;
}
uint32_t u32Field(const Record& r, const char* name, const Place& place) {
  return qFromLittleEndian<quint32>(fieldOf(r, name, 4, place).data());
}
uint64_t u64Field(const Record& r, const char* name, const Place& place) {
  return qFromLittleEndian<quint64>(fieldOf(r, name, 8, place).data());
}

// The library reads `count` entries, whatever the data length says.
void checkEntryCount(const Record& r, uint32_t count, uint64_t entryBytes, const char* entries,
                     const Place& place) {
  if (uint64_t(count) * entryBytes == r.dataLength) return;
  place.damaged(r.at, "its data of " + number(r.dataLength) + " bytes does not hold its " + number(count) +
                          " " + entries + " of " + number(entryBytes) + " bytes");
}

// One record: its lengths against each other and against the end of `bytes`, and its
// header's fields, before anything of it is kept.
Record readRecord(Bytes& bytes, uint64_t at, const Place& place) {
  const uint64_t size = bytes.size();
  Record r;
  r.at = at;
  if (at > size || size - at < 4) place.damaged(at, place.end() + " ends inside its header length");
  char word[4];
  bytes.read(at, word, 4);
  const uint32_t headerLength = qFromLittleEndian<quint32>(word);
  const uint64_t headerAt = at + 4;
  if (headerLength > size - headerAt) {
    place.damaged(at, "its header of " + number(headerLength) + " bytes runs past the end of " + place.end() +
                          " (" + number(size) + " bytes)");
  }
  if (headerLength > MaxHeaderLength)
    place.damaged(at,
                  "its header of " + number(headerLength) + " bytes is longer than a record's header can be");
  const uint64_t lengthAt = headerAt + headerLength;
  if (size - lengthAt < 4) place.damaged(at, place.end() + " ends inside its data length");
  std::string header(headerLength, '\0');
  bytes.read(headerAt, &header[0], headerLength);
  parseFields(header, headerAt, "header", place, at, r.fields);
  bytes.read(lengthAt, word, 4);
  r.dataLength = qFromLittleEndian<quint32>(word);
  r.dataAt = lengthAt + 4;
  if (r.dataLength > size - r.dataAt) {
    place.damaged(at, "its data of " + number(r.dataLength) + " bytes runs past the end of " + place.end() +
                          " (" + number(size) + " bytes)");
  }
  r.op = static_cast<uint8_t>(fieldOf(r, "op", 1, place)[0]);
  return r;
}

// The fields the library reads from a record of its kind, with the sizes it copies; a
// connection record's own header goes to `connectionHeader` when one is given.
void checkFields(const Record& r, Bytes& bytes, const Place& place, Fields* connectionHeader = nullptr) {
  switch (r.op) {
    case OpMessageData:
      u32Field(r, "conn", place);
      fieldOf(r, "time", 8, place);
      break;
    case OpFileHeader:
      u64Field(r, "index_pos", place);
      u32Field(r, "conn_count", place);
      u32Field(r, "chunk_count", place);
      // The library would load a decryption plug-in named by the file.
      if (r.fields.count("encryptor")) unsupported("the bag is encrypted, which playback does not support");
      break;
    case OpIndexData: {
      const uint32_t version = u32Field(r, "ver", place);
      if (version != IndexVersion) place.damaged(r.at, "its index version is " + number(version) + ", not 1");
      u32Field(r, "conn", place);
      checkEntryCount(r, u32Field(r, "count", place), IndexEntryBytes, "index entries", place);
      break;
    }
    case OpChunk: {
      const std::string& compression = fieldOf(r, "compression", AnySize, place);
      const uint32_t size = u32Field(r, "size", place);
      if (compression != "none" && compression != "bz2" && compression != "lz4")
        place.damaged(r.at, "its compression '" + printable(compression) + "' is not none, bz2 or lz4");
      if (compression == "none" && size != r.dataLength) {
        place.damaged(r.at, "it declares " + number(size) + " bytes but holds " + number(r.dataLength) +
                                " uncompressed");
      }
      break;
    }
    case OpChunkInfo: {
      const uint32_t version = u32Field(r, "ver", place);
      if (version != ChunkInfoVersion)
        place.damaged(r.at, "its chunk-info version is " + number(version) + ", not 1");
      u64Field(r, "chunk_pos", place);
      fieldOf(r, "start_time", 8, place);
      fieldOf(r, "end_time", 8, place);
      checkEntryCount(r, u32Field(r, "count", place), ChunkCountBytes, "connection counts", place);
      break;
    }
    case OpConnection: {
      u32Field(r, "conn", place);
      fieldOf(r, "topic", AnySize, place);
      // The data is the connection's own header; the library parses it as one.
      if (r.dataLength > MaxConnectionHeaderLength) {
        place.damaged(r.at, "its connection header of " + number(r.dataLength) +
                                " bytes is longer than a connection's header can be");
      }
      std::string header(r.dataLength, '\0');
      bytes.read(r.dataAt, &header[0], r.dataLength);
      Fields fields;
      parseFields(header, r.dataAt, "connection header", place, r.at, fields);
      if (connectionHeader) *connectionHeader = std::move(fields);
      break;
    }
    default:
      place.damaged(r.at, "its op code " + number(r.op) + " is not one of a bag's records");
  }
}

// Why the library's decoder cannot read a chunk's LZ4 data that begins with a sound
// frame header (its checksum matches): what the frame has that the decoder does not
// read. Empty when the header is not sound or is of the one variant the decoder reads:
// the data is damaged then.
std::string unreadableLz4Frame(const char* data, uint64_t length) {
  LZ4F_dctx* context = nullptr;
  if (LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION))) throw std::bad_alloc();
  const std::unique_ptr<LZ4F_dctx, decltype(&LZ4F_freeDecompressionContext)> owner(
      context, &LZ4F_freeDecompressionContext);
  LZ4F_frameInfo_t info;
  size_t header = size_t(std::min<uint64_t>(length, LZ4F_HEADER_SIZE_MAX));
  if (LZ4F_isError(LZ4F_getFrameInfo(context, &info, data, &header))) return {};
  if (info.frameType == LZ4F_skippableFrame) return "is a skippable frame";
  const auto flags = static_cast<uint8_t>(data[Lz4FlagsAt]);
  std::vector<std::string> variant;
  if (flags & Lz4ContentSize) variant.emplace_back("stores its content size");
  if (!(flags & Lz4ContentChecksum)) variant.emplace_back("has no content checksum");
  if (flags & Lz4BlockChecksum) variant.emplace_back("has block checksums");
  if (!(flags & Lz4BlockIndependence)) variant.emplace_back("links its blocks");
  if (flags & Lz4Dictionary) variant.emplace_back("needs a dictionary");
  std::string text;
  for (size_t i = 0; i < variant.size(); ++i)
    text += (i == 0 ? "" : i + 1 == variant.size() ? " and " : ", ") + variant[i];
  return text;
}

struct FileHeader {
  uint64_t indexAt = 0;
  uint32_t connections = 0;
  uint32_t chunks = 0;
};

// A chunk as the bag's index lists it.
struct ChunkReference {
  uint64_t chunkAt = 0;
  uint64_t infoAt = 0;       // the chunk-info record that lists it
  uint32_t connections = 0;  // the index records the library reads after the chunk
};

// A message record inside a chunk, and what its index entries make of it.
struct ChunkMessage {
  enum Indexed : uint8_t { NotIndexed, OnlyAtTimeZero, Loaded };
  uint32_t offset;
  uint32_t connection;
  uint32_t dataLength;
  Indexed indexed;
  bool operator<(uint32_t other) const { return offset < other; }
};

class Checker {
 public:
  Checker(QIODevice& device, uint64_t memoryLeft) : file_(device), memoryLeft_(memoryLeft) {}

  void run(RosBagCheck& result) {
    checkVersionLine();
    walkRecords();
    readIndex(result);
    for (const ChunkReference& chunk : references_) checkChunk(chunk, result);
  }

 private:
  void checkVersionLine() {
    char line[VersionLineLength] = {};
    const uint64_t have = std::min<uint64_t>(file_.size(), VersionLineLength);
    file_.read(0, line, have);
    if (have == VersionLineLength && std::memcmp(line, VersionLine, VersionLineLength) == 0) return;
    const std::string begins(line, std::find(line, line + have, '\n'));
    if (begins.compare(0, 9, "#ROSBAG V") == 0)
      refuse("the bag's format is not version 2.0 (it begins with \"" + printable(begins) + "\")");
    refuse("not a ROS bag: it does not begin with \"#ROSBAG V2.0\"");
  }

  // Every record of the file in turn, from the file header to the end.
  void walkRecords() {
    uint64_t at = VersionLineLength;
    const Record first = readRecord(file_, at, top_);
    if (first.op != OpFileHeader) {
      top_.damaged(
          at, "a bag begins with its file header record, but this record's op code is " + number(first.op));
    }
    checkFields(first, file_, top_);
    header_.indexAt = u64Field(first, "index_pos", top_);
    header_.connections = u32Field(first, "conn_count", top_);
    header_.chunks = u32Field(first, "chunk_count", top_);
    if (header_.indexAt == 0) refuse("the bag has no index: its recording did not finish");
    at = first.end();
    while (at < file_.size()) {
      const Record r = readRecord(file_, at, top_);
      switch (r.op) {
        case OpIndexData:
        case OpChunkInfo:
        case OpConnection:
          break;
        case OpChunk:
          chunks_.push_back(at);
          break;
        case OpFileHeader:
          top_.damaged(at, "it is a second file header record");
        default:
          top_.damaged(at,
                       "its op code " + number(r.op) + " is not one of a bag's records outside its chunks");
      }
      checkFields(r, file_, top_);
      at = r.end();
    }
  }

  // The records at the index position of the file header: as many connection records
  // as it declares, then as many chunk-info records.
  Record nextIndexRecord(uint64_t& at, uint32_t done, uint32_t total, uint8_t op, const char* kind,
                         Fields* connectionHeader = nullptr) {
    if (at >= file_.size()) {
      refuse("the file ends at byte " + number(file_.size()) + ", after " + number(done) + " of the " +
             number(total) + " " + kind + " records its file header declares");
    }
    const Record r = readRecord(file_, at, top_);
    if (r.op != op)
      top_.damaged(at, std::string("the index expects a ") + kind + " record here, but its op code is " +
                           number(r.op));
    checkFields(r, file_, top_, connectionHeader);
    at = r.end();
    return r;
  }

  void readIndex(RosBagCheck& result) {
    // An empty bag's index is empty and may begin where the file ends.
    if (header_.indexAt > file_.size()) {
      refuse("the file ends at byte " + number(file_.size()) + ", before the index at byte " +
             number(header_.indexAt) + " that its file header names");
    }
    uint64_t at = header_.indexAt;
    for (uint32_t k = 0; k < header_.connections; ++k) {
      Fields connectionHeader;
      const Record r =
          nextIndexRecord(at, k, header_.connections, OpConnection, "connection", &connectionHeader);
      const uint32_t id = u32Field(r, "conn", top_);
      connections_.insert(id);
      // A connection declared twice keeps what it was declared with first.
      RosBagCheck::Connection connection;
      connection.topic = fieldOf(r, "topic", AnySize, top_);
      const auto type = connectionHeader.find("type");
      if (type != connectionHeader.end()) connection.type = type->second;
      result.connections.emplace(id, std::move(connection));
    }
    for (uint32_t k = 0; k < header_.chunks; ++k) {
      const Record r = nextIndexRecord(at, k, header_.chunks, OpChunkInfo, "chunk-info");
      ChunkReference reference;
      reference.chunkAt = u64Field(r, "chunk_pos", top_);
      reference.infoAt = r.at;
      const uint32_t count = u32Field(r, "count", top_);
      if (count > connections_.size()) {
        top_.damaged(r.at, "it counts messages of " + number(count) + " connections, but the bag declares " +
                               number(connections_.size()));
      }
      std::vector<char> counts(size_t(count) * ChunkCountBytes);
      file_.read(r.dataAt, counts.data(), counts.size());
      std::set<uint32_t> seen;
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t connection = qFromLittleEndian<quint32>(counts.data() + i * ChunkCountBytes);
        if (!connections_.count(connection))
          top_.damaged(r.at, "it counts messages of connection " + number(connection) +
                                 ", which the bag does not declare");
        if (!seen.insert(connection).second)
          top_.damaged(r.at, "it counts connection " + number(connection) + " twice");
      }
      reference.connections = count;
      references_.push_back(reference);
    }

    // Every chunk listed exactly once: a chunk listed twice would be decompressed again
    // for every listing (a few bytes of index could ask for thousands), and one the
    // index leaves out means the index is damaged.
    std::vector<std::pair<uint64_t, uint64_t>> listed;  // chunk, chunk-info record
    for (const ChunkReference& r : references_) {
      if (!std::binary_search(chunks_.begin(), chunks_.end(), r.chunkAt))
        top_.damaged(r.infoAt, "it points to byte " + number(r.chunkAt) + ", where no chunk record begins");
      listed.emplace_back(r.chunkAt, r.infoAt);
    }
    std::sort(listed.begin(), listed.end());
    for (size_t i = 1; i < listed.size(); ++i) {
      if (listed[i].first == listed[i - 1].first) {
        top_.damaged(std::max(listed[i].second, listed[i - 1].second),
                     "it points to the chunk at byte " + number(listed[i].first) +
                         ", as another chunk-info record does");
      }
    }
    if (listed.size() != chunks_.size()) {
      for (size_t i = 0; i < chunks_.size(); ++i) {
        if (i >= listed.size() || listed[i].first != chunks_[i])
          top_.damaged(chunks_[i], "it is a chunk the bag's index does not list");
      }
    }
  }

  // The chunk's bytes as the library will see them: read, or decompressed with the
  // library's own decompressors to exactly the size the chunk declares.
  std::unique_ptr<char[]> chunkBytes(const Record& chunk, const std::string& compression, uint32_t size) {
    if (compression == "lz4" && (size > Lz4MostPerByte * chunk.dataLength + Lz4FrameSlack ||
                                 chunk.dataLength > INT_MAX || size > INT_MAX)) {
      top_.damaged(chunk.at, "it declares " + number(size) + " bytes, more than its " +
                                 number(chunk.dataLength) + " bytes of LZ4 data can hold");
    }
    // Not zeroed: a chunk that decompresses to less than it declares touches only what
    // it wrote.
    std::unique_ptr<char[]> out(new char[std::max<uint32_t>(size, 1)]);
    if (compression == "none") {
      file_.read(chunk.dataAt, out.get(), size);
      return out;
    }
    std::unique_ptr<char[]> in(new char[std::max<uint32_t>(chunk.dataLength, 1)]);
    file_.read(chunk.dataAt, in.get(), chunk.dataLength);
    unsigned int produced = size;
    const int status =
        compression == "bz2"
            ? BZ2_bzBuffToBuffDecompress(out.get(), &produced, in.get(), chunk.dataLength, 0, 0)
            : roslz4_buffToBuffDecompress(in.get(), chunk.dataLength, out.get(), &produced);
    if (status != (compression == "bz2" ? BZ_OK : ROSLZ4_OK)) {
      // A sound frame the library cannot read is no damage, but the library must read
      // the chunk itself later, so it is refused all the same.
      const std::string variant =
          compression == "lz4" ? unreadableLz4Frame(in.get(), chunk.dataLength) : std::string();
      if (!variant.empty()) {
        unsupported("the chunk at byte " + number(chunk.at) +
                    " holds its LZ4 data in a frame variant that the bag library cannot read: the frame " +
                    variant);
      }
      top_.damaged(chunk.at, "its " + compression + " data does not decompress into the " + number(size) +
                                 " bytes it declares (error " + std::to_string(status) + ")");
    }
    if (produced != size) {
      top_.damaged(chunk.at, "it decompresses to " + number(produced) + " bytes, not the " + number(size) +
                                 " it declares");
    }
    return out;
  }

  // The records inside a chunk, which must fill it exactly; its message records, in
  // order of their offsets.
  std::vector<ChunkMessage> chunkMessages(Bytes& inner, uint64_t chunkAt) {
    Place place;
    place.inChunk = true;
    place.chunkAt = chunkAt;
    std::vector<ChunkMessage> messages;
    uint64_t at = 0;
    while (at < inner.size()) {
      const Record r = readRecord(inner, at, place);
      if (r.op != OpMessageData && r.op != OpConnection)
        place.damaged(at, "its op code " + number(r.op) + " does not belong inside a chunk");
      checkFields(r, inner, place);
      if (r.op == OpMessageData) {
        const uint32_t connection = u32Field(r, "conn", place);
        if (!connections_.count(connection))
          place.damaged(
              at, "it belongs to connection " + number(connection) + ", which the bag does not declare");
        messages.push_back({uint32_t(at), connection, r.dataLength, ChunkMessage::NotIndexed});
      }
      at = r.end();
    }
    return messages;
  }

  void checkChunk(const ChunkReference& reference, RosBagCheck& result) {
    const Record chunk = readRecord(file_, reference.chunkAt, top_);
    const std::string compression = fieldOf(chunk, "compression", AnySize, top_);
    const uint32_t size = u32Field(chunk, "size", top_);
    // The library holds the whole chunk in memory, uncompressed.
    if (size > memoryLeft_) {
      throw Refusal{RosBagCheck::TooLarge, "the chunk at byte " + number(chunk.at) + " declares " +
                                               number(size) +
                                               " bytes, more than the memory playback may take"};
    }
    // In memory, whether read or decompressed: reading the records one by one from
    // the file costs three times as long as reading the chunk whole.
    const std::unique_ptr<char[]> data = chunkBytes(chunk, compression, size);
    MemoryBytes inner(data.get(), size);
    std::vector<ChunkMessage> messages = chunkMessages(inner, chunk.at);

    // The index records after the chunk: every entry points at a message record of
    // its own connection, which the library reads from the offset alone.
    uint64_t at = chunk.end();
    for (uint32_t k = 0; k < reference.connections; ++k) {
      if (at >= file_.size()) {
        refuse("the file ends at byte " + number(file_.size()) + ", after " + number(k) + " of the " +
               number(reference.connections) + " index records that follow the chunk at byte " +
               number(chunk.at));
      }
      const Record r = readRecord(file_, at, top_);
      if (r.op != OpIndexData) {
        top_.damaged(at, "the chunk at byte " + number(chunk.at) + " is followed by " +
                             number(reference.connections) + " index records, but this record's op code is " +
                             number(r.op));
      }
      checkFields(r, file_, top_);
      const uint32_t connection = u32Field(r, "conn", top_);
      if (!connections_.count(connection))
        top_.damaged(at, "it indexes connection " + number(connection) + ", which the bag does not declare");
      const uint64_t count = u32Field(r, "count", top_);
      std::vector<char> entries;
      for (uint64_t first = 0; first < count; first += EntriesPerRead) {
        const uint64_t n = std::min(EntriesPerRead, count - first);
        entries.resize(size_t(n * IndexEntryBytes));
        file_.read(r.dataAt + first * IndexEntryBytes, entries.data(), entries.size());
        for (uint64_t i = 0; i < n; ++i) {
          const char* entry = entries.data() + i * IndexEntryBytes;
          const uint64_t entryNumber = first + i + 1;
          const uint32_t seconds = qFromLittleEndian<quint32>(entry);
          const uint32_t nanoseconds = qFromLittleEndian<quint32>(entry + 4);
          if (nanoseconds >= NanosecondsPerSecond)
            top_.damaged(
                at, "its entry " + number(entryNumber) + " holds a time of more than 999999999 nanoseconds");
          const uint32_t offset = qFromLittleEndian<quint32>(entry + 8);
          const auto message = std::lower_bound(messages.begin(), messages.end(), offset);
          if (message == messages.end() || message->offset != offset) {
            top_.damaged(at, "its entry " + number(entryNumber) + " points to offset " + number(offset) +
                                 " of the chunk at byte " + number(chunk.at) +
                                 ", where no message record begins");
          }
          if (message->connection != connection) {
            top_.damaged(at, "its entry " + number(entryNumber) + " points to a message of connection " +
                                 number(message->connection) + ", not of " + number(connection));
          }
          result.indexedMessages += 1;
          result.largestMessage = std::max(result.largestMessage, message->dataLength);
          // The library leaves out an entry of time 0 while it loads the index.
          if (seconds != 0 || nanoseconds != 0)
            message->indexed = ChunkMessage::Loaded;
          else if (message->indexed == ChunkMessage::NotIndexed)
            message->indexed = ChunkMessage::OnlyAtTimeZero;
        }
      }
      at = r.end();
    }
    for (const ChunkMessage& message : messages) {
      RosBagCheck::Messages& count = result.connections[message.connection].messages;
      count.records += 1;
      if (message.indexed == ChunkMessage::NotIndexed) count.unindexed += 1;
      if (message.indexed == ChunkMessage::OnlyAtTimeZero) count.untimed += 1;
    }
  }

  DeviceBytes file_;
  uint64_t memoryLeft_;
  const Place top_{};
  FileHeader header_;
  std::vector<uint64_t> chunks_;  // where the chunk records begin, in file order
  std::set<uint32_t> connections_;
  std::vector<ChunkReference> references_;
};

}  // namespace

RosBagCheck RosBagChecker::check(QIODevice& bag, const LoadBudget& budget) {
  RosBagCheck result;
  try {
    Checker checker(bag, budget.left());
    checker.run(result);
    result.status = RosBagCheck::Sound;
  } catch (const Refusal& refusal) {
    result.status = refusal.status;
    result.message = QString::fromStdString(refusal.text);
  } catch (const std::bad_alloc&) {
    result.status = RosBagCheck::TooLarge;
    result.message = QStringLiteral("the bag's chunks do not fit the memory left for playback");
  }
  if (!result.ok()) {
    result.indexedMessages = 0;
    result.largestMessage = 0;
    result.connections.clear();
  }
  return result;
}

RosBagCheck::Messages RosBagCheck::messagesOf(const std::string& topic, const std::string& type) const {
  Messages sum;
  for (const auto& c : connections) {
    if (c.second.topic != topic || c.second.type != type) continue;
    sum.records += c.second.messages.records;
    sum.unindexed += c.second.messages.unindexed;
    sum.untimed += c.second.messages.untimed;
  }
  return sum;
}
