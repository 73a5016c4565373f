/*
 * Builds the auto-reset event from a mutex-guarded flag and a condition variable. set raises the
 * flag and wakes one waiter; wait sleeps until the flag is up and lowers it before returning.
 */
#include "../Event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvel {

struct Event::Impl {
  std::mutex mutex;
  std::condition_variable cond;
  bool signalled = false;
};

Event::Event() : impl_(std::make_unique<Impl>()) {}
Event::~Event() = default;

void Event::set() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->signalled = true;
  }
  // Notifying after the lock is released lets the woken waiter take the mutex at once.
  impl_->cond.notify_one();
}

void Event::reset() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->signalled = false;
}

int32_t Event::wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  auto isSet = [this] { return impl_->signalled; };
  // Any time-out at or above 0x0FFFFFFF waits without limit; the predicate absorbs spurious
  // wake-ups.
  if (timeoutMs >= 0x0FFFFFFF) {
    impl_->cond.wait(lock, isSet);
  } else if (!impl_->cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet)) {
    return TimedOut;
  }
  impl_->signalled = false;  // auto-reset: one set releases one waiter
  return Signalled;
}

}  // namespace quorvel
