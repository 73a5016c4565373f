/*
 * Wraps a recursive timed mutex, mapping each lock outcome to 0, -1 or -2; any exception from the
 * standard mutex becomes -2.
 */
#include "../Mutex.h"

#include <chrono>
#include <mutex>

namespace quorvel {

struct Mutex::Impl {
  std::recursive_timed_mutex mutex;
};

Mutex::Mutex() : impl_(std::make_unique<Impl>()) {}
Mutex::~Mutex() = default;

int32_t Mutex::lock(uint32_t timeoutMs) {
  try {
    // Any value at or above 0x0FFFFFFF blocks without limit.
    if (timeoutMs >= 0x0FFFFFFF) {
      impl_->mutex.lock();
      return 0;
    }
    if (timeoutMs == 0) {
      return impl_->mutex.try_lock() ? 0 : -1;
    }
    return impl_->mutex.try_lock_for(std::chrono::milliseconds(timeoutMs)) ? 0 : -1;
  } catch (...) {
    return -2;
  }
}

void Mutex::release() { impl_->mutex.unlock(); }

}  // namespace quorvel
