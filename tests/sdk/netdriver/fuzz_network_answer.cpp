// Arbitrary bytes as a network lidar's answer to one command. Byte 0 gives the
// length of the key, then the key, a seed for the read sizes, and what the lidar
// sent. However the bytes are cut into reads, the answer is the same; an answer
// carries a value without '=' or line feed; the echo of a command answers it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/NetworkAnswer.h"

using quorvel::NetworkAnswer;

namespace {

struct Outcome {
  NetworkAnswer::State state;
  std::string value;
  bool sawLine;
  bool operator==(const Outcome& o) const {
    return state == o.state && value == o.value && sawLine == o.sawLine;
  }
};

// Feeds the bytes in reads of the sizes `nextSize` gives (at most what the answer has room for).
template <typename NextSize>
Outcome collect(const std::string& key, const std::string& bytes, NextSize nextSize) {
  NetworkAnswer answer(key);
  NetworkAnswer::State state = NetworkAnswer::State::Waiting;
  size_t pos = 0;
  while (pos < bytes.size() && state == NetworkAnswer::State::Waiting) {
    const size_t room = answer.room();
    if (room == 0) std::abort();  // a full answer must have been judged
    size_t n = nextSize(room);
    if (n == 0 || n > room) n = room;
    if (n > bytes.size() - pos) n = bytes.size() - pos;
    state = answer.add(bytes.data() + pos, n);
    pos += n;
  }
  if (state == NetworkAnswer::State::Waiting) state = answer.finish();
  const Outcome outcome{state, answer.value(), answer.sawLine()};
  if (state == NetworkAnswer::State::Answered) {
    const std::string& v = outcome.value;
    if (v.empty() || v.find('=') != std::string::npos || v.find('\n') != std::string::npos) std::abort();
  } else if (!outcome.value.empty()) {
    std::abort();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t keyLength = data[0] % 40;
  if (size < 2 + keyLength) return 0;
  const std::string rawKey(reinterpret_cast<const char*>(data + 1), keyLength);
  const std::string key = NetworkAnswer::wireKey(rawKey.c_str());
  if (key.size() > 32 || key.find('.') != std::string::npos) std::abort();
  uint32_t seed = data[1 + keyLength] | 1u;
  const std::string bytes(reinterpret_cast<const char*>(data + 2 + keyLength), size - 2 - keyLength);

  const Outcome byBytes = collect(key, bytes, [](size_t) { return size_t(1); });
  const Outcome byChunks = collect(key, bytes, [&seed](size_t room) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return size_t(seed % (room + 1));
  });
  const Outcome whole = collect(key, bytes, [](size_t room) { return room; });
  if (!(byBytes == byChunks) || !(byBytes == whole)) std::abort();

  // The lidar's echo of a set answers it with the value sent.
  if (key.find_first_of("=\n") != std::string::npos) return 0;
  std::string value;
  for (char c : bytes) {
    if (c != '=' && c != '\n' && c != '\r' && c != '\0') value += c;
  }
  if (value.empty() || key.size() + 1 + value.size() >= NetworkAnswer::MaxSize) return 0;
  const std::string line = NetworkAnswer::commandLine(key, value.c_str());
  const Outcome echo = collect(key, line, [](size_t room) { return room; });
  if (echo.state != NetworkAnswer::State::Answered || echo.value != value) std::abort();
  return 0;
}
