/*
 * Gathers answer bytes from the configuration channel into lines and keeps the value given for one
 * key. add takes at most room() bytes, tests each complete line with answerValue and drops lines
 * for other keys. finish judges a last line that has no line end once input stops. After done_ is
 * set, both report Answered or Refused depending on whether value_ is empty.
 */
#include "driver/NetworkAnswer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace quorvel {

NetworkAnswer::State NetworkAnswer::add(const char* data, size_t n) {
  // A finished answer repeats its verdict; the new bytes are ignored.
  if (done_) return value_.empty() ? State::Refused : State::Answered;
  pending_.append(data, std::min(n, room()));
  size_t end;
  while ((end = pending_.find('\n')) != std::string::npos) {
    sawLine_ = true;
    if (answerValue(pending_.substr(0, end), key_, value_)) {
      done_ = true;
      return State::Answered;
    }
    pending_.erase(0, end + 1);
  }
  // A line this long is no answer of this lidar; judge it as it stands.
  if (pending_.size() >= MaxSize) return finish();
  return State::Waiting;
}

NetworkAnswer::State NetworkAnswer::finish() {
  if (done_) return value_.empty() ? State::Refused : State::Answered;
  if (pending_.empty()) return State::Waiting;
  done_ = true;
  value_.clear();
  if (answerValue(pending_, key_, value_)) return State::Answered;
  value_.clear();
  return State::Refused;
}

std::string NetworkAnswer::wireKey(const char* key) {
  std::string k(key, strnlen(key, 32));
  const size_t dot = k.rfind('.');
  return dot == std::string::npos ? k : k.substr(dot + 1);
}

std::string NetworkAnswer::commandLine(const std::string& wireKey, const char* value) {
  return wireKey + "=" + (value ? value : "(null)") + "\n";
}

bool NetworkAnswer::answerValue(std::string line, const std::string& key, std::string& value) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  const size_t eq = line.find('=');
  // The key must fill everything before the first '=': with key "rate", "rate=5" matches, while
  // "xrate=5" and "ra=5" do not.
  if (eq == std::string::npos || eq != key.size() || line.compare(0, eq, key) != 0) return false;
  std::string text = line.substr(eq + 1);
  // The value stops at a second '=': "rate=10=x" yields "10".
  text = text.substr(0, text.find('='));
  if (text.empty()) return false;
  value = text;
  return true;
}

int32_t NetworkAnswer::toNumber(const std::string& text) {
  const long long number = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
}

}  // namespace quorvel
