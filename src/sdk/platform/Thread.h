// A thread running a C-style procedure with one parameter, as the drivers' scan
// threads do.
#pragma once

#include <cstdint>
#include <memory>

namespace quorvel {

class Thread {
 public:
  using Procedure = int (*)(void* parameter);

  Thread();
  // Never leaves a joinable thread behind: joins it, or detaches when destroyed on it.
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;

  // 0 when the procedure runs, -2 when no thread could be started or one still runs.
  int32_t start(Procedure procedure, void* parameter);
  // Waits without limit. 0 when joined or nothing ran; -2 when called from the thread itself.
  int32_t join();

  bool running() const;
  bool isCurrentThread() const;
  void* parameter() const { return parameter_; }
  Procedure procedure() const { return procedure_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Procedure procedure_ = nullptr;
  void* parameter_ = nullptr;
};

}  // namespace quorvel
