// The one task the main window runs beside its GUI thread at a time: the device loop
// or the zero-offset save. A thread of its own rather than a shared pool's, so that
// starting it and waiting for it are seen by the thread checker as what they are.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

class WindowTask {
 public:
  WindowTask() = default;
  ~WindowTask();
  WindowTask(const WindowTask&) = delete;
  WindowTask& operator=(const WindowTask&) = delete;

  // Waits for an earlier task, then runs `work` on a new thread.
  void start(std::function<void()> work);
  // True from start until `work` has returned.
  bool isRunning() const { return running_.load(); }
  // A running task is not cut short: it ends when its state tells it to.
  void cancel() {}
  void waitForFinished();

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
};
