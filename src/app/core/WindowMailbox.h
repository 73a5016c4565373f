// Hands work from the device loop and the driver's threads to the main window's GUI
// thread: each call is queued under a mutex, and one posted event makes the GUI thread
// run what is queued, in order. What crosses is then visibly ordered by that mutex,
// for the thread checker too, which cannot see into the uninstrumented Qt event queue.
#pragma once

#include <QEvent>
#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

class WindowMailbox {
 public:
  static const QEvent::Type EventType;

  explicit WindowMailbox(QObject* receiver) : receiver_(receiver) {}

  // Any thread. The receiver's thread runs `call` when it handles the posted event.
  void post(std::function<void()> call);
  // The receiver's thread, for any custom event: runs everything queued when the
  // event is the mailbox's own, and tells whether it was.
  bool deliverIfMine(QEvent* event);
  // The receiver's thread: runs everything queued so far.
  void deliver();

 private:
  QObject* receiver_;
  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
  bool eventPosted_ = false;
};
