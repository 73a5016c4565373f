/*
 * Runs a procedure with one parameter on a std::thread kept in a heap record, with a shared flag
 * that stays true until the procedure returns. start() lets the new thread call the procedure only
 * after the record is stored, so the procedure may query its own wrapper. join(), move assignment
 * and the destructor wait for the thread, except when called from the thread itself: there join()
 * refuses and the other two detach.
 */
#include "../Thread.h"

#include <atomic>
#include <future>
#include <system_error>
#include <thread>

namespace quorvel {

struct Thread::Impl {
  std::thread thread;
  // Shared with the thread, which may outlive this record when it was detached.
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
};

Thread::Thread() = default;

Thread::~Thread() {
  if (!impl_ || !impl_->thread.joinable()) return;
  if (impl_->thread.get_id() == std::this_thread::get_id()) {
    impl_->thread.detach();  // a thread cannot join itself
  } else {
    impl_->thread.join();
  }
}

Thread::Thread(Thread&& other) noexcept
    : impl_(std::move(other.impl_)), procedure_(other.procedure_), parameter_(other.parameter_) {
  other.procedure_ = nullptr;
  other.parameter_ = nullptr;
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // Joining first empties the record, so the detach below applies only when the thread assigns
    // to its own wrapper and join() refused; replacing a joinable std::thread would terminate the
    // process.
    join();
    if (impl_ && impl_->thread.joinable()) impl_->thread.detach();
    impl_ = std::move(other.impl_);
    procedure_ = other.procedure_;
    parameter_ = other.parameter_;
    other.procedure_ = nullptr;
    other.parameter_ = nullptr;
  }
  return *this;
}

int32_t Thread::start(Procedure procedure, void* parameter) {
  if (!procedure) return -2;
  // A thread that has ended but was never joined still blocks a new start.
  if (impl_ && impl_->thread.joinable()) return -2;
  auto impl = std::make_unique<Impl>();
  auto running = impl->running;
  *running = true;
  // The procedure may ask its own wrapper about itself, so it waits until the
  // handle is stored.
  std::promise<void> stored;
  std::shared_future<void> handleStored = stored.get_future().share();
  try {
    impl->thread = std::thread([running, procedure, parameter, handleStored] {
      handleStored.wait();
      procedure(parameter);
      *running = false;
    });
  } catch (const std::system_error&) {
    return -2;
  }
  impl_ = std::move(impl);
  procedure_ = procedure;
  parameter_ = parameter;
  stored.set_value();
  return 0;
}

int32_t Thread::join() {
  if (!impl_ || !impl_->thread.joinable()) return 0;
  if (impl_->thread.get_id() == std::this_thread::get_id()) return -2;
  impl_->thread.join();
  // Dropping the record makes running() false and lets start() run again.
  impl_.reset();
  return 0;
}

bool Thread::running() const { return impl_ && *impl_->running; }

bool Thread::isCurrentThread() const { return impl_ && impl_->thread.get_id() == std::this_thread::get_id(); }

}  // namespace quorvel
