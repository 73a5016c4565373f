// An auto-reset event: a set is kept until one waiter takes it.
#pragma once

#include <cstdint>
#include <memory>

namespace quorvel {

class Event {
 public:
  enum : int32_t { Signalled = 0, TimedOut = -1 };

  Event();
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Wakes one waiter, or the next one to wait when nobody waits now.
  void set();
  void reset();
  // 0 when signalled (the signal is consumed), -1 on time-out. WaitForever waits without limit.
  int32_t wait(uint32_t timeoutMs = 0x0FFFFFFF);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
