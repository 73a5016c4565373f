// The drivers' mutex: recursive, with a time-out on lock.
#pragma once

#include <cstdint>
#include <memory>

namespace quorvel {

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // 0 acquired, -1 time-out, -2 other failure. WaitForever (0x0FFFFFFF) waits without
  // limit; 0 only tries. The owner may lock again and must release as often.
  int32_t lock(uint32_t timeoutMs = 0x0FFFFFFF);
  void release();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Holds a Mutex from construction to destruction.
class ScopedLocker {
 public:
  explicit ScopedLocker(Mutex& mutex) : mutex_(mutex) { locked_ = mutex_.lock() == 0; }
  ~ScopedLocker() {
    if (locked_) mutex_.release();
  }
  ScopedLocker(const ScopedLocker&) = delete;
  ScopedLocker& operator=(const ScopedLocker&) = delete;
  bool locked() const { return locked_; }

 private:
  Mutex& mutex_;
  bool locked_;
};

}  // namespace quorvel
