/*
 * Runs work on one thread at a time: start and the destructor join any earlier thread first.
 */
#include "WindowTask.h"

WindowTask::~WindowTask() { waitForFinished(); }

void WindowTask::start(std::function<void()> work) {
  waitForFinished();
  running_ = true;
  thread_ = std::thread([this, work = std::move(work)] {
    work();
    running_ = false;
  });
}

void WindowTask::waitForFinished() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}
