// The text side of a network lidar's configuration channel: the line a command
// sends, and the answer lines collected as they arrive. No sockets here, so the
// same code runs in the driver, the tests and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel {

class NetworkAnswer {
 public:
  // Longest answer line read; a longer one is judged by its first MaxSize bytes.
  static constexpr size_t MaxSize = 100;

  enum class State { Waiting, Answered, Refused };

  explicit NetworkAnswer(std::string key) : key_(std::move(key)) {}

  // Bytes the next receive may add: what is pending never exceeds MaxSize.
  size_t room() const { return MaxSize - pending_.size(); }
  // Adds received bytes (at most room(); the rest is ignored). Lines for another key
  // are late answers to earlier exchanges and are skipped.
  State add(const char* data, size_t n);
  // No more bytes will come: a last line without its line end is judged as it stands.
  // Waiting means nothing was pending.
  State finish();
  // Some line came back, for this key or another.
  bool sawLine() const { return sawLine_; }
  const std::string& value() const { return value_; }

  // The key as it goes on the wire: at most 32 characters, the part after the last '.'.
  static std::string wireKey(const char* key);
  // "key=value\n"; a query carries the text "(null)" as its value.
  static std::string commandLine(const std::string& wireKey, const char* value);
  // One answer line for `key`: the value runs to the next '=' or the end of the line,
  // without the line end. False for another key or an empty value.
  static bool answerValue(std::string line, const std::string& key, std::string& value);
  // A number the lidar sent, held to the 32-bit range; text that is no number is 0.
  static int32_t toNumber(const std::string& text);

 private:
  std::string key_;
  std::string pending_;
  std::string value_;
  bool sawLine_ = false;
  bool done_ = false;
};

}  // namespace quorvel
