// A value that one thread writes while another reads it, for fields too large
// for std::atomic (the serial number text the scan thread rewrites after a
// reconnection). Reads return a copy taken under the lock.
#pragma once

#include <mutex>
#include <utility>

template <typename T>
class GuardedValue {
 public:
  GuardedValue() = default;
  explicit GuardedValue(T value) : value_(std::move(value)) {}
  GuardedValue(const GuardedValue&) = delete;
  GuardedValue& operator=(const GuardedValue&) = delete;

  T load() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  void store(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = std::move(value);
  }
  operator T() const { return load(); }
  GuardedValue& operator=(T value) {
    store(std::move(value));
    return *this;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};
