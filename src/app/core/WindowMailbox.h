// Hands work from the device loop and the driver's threads to the main window's GUI
// thread: each call is queued under a mutex, and one posted event makes the GUI thread
// run what is queued, in order. What crosses is then visibly ordered by that mutex,
// for the thread checker too, which cannot see into the uninstrumented Qt event queue.
//
// The queue stays bounded whatever the GUI thread is doing: calls that only matter in
// their newest form (a revolution, a device state) are posted with a kind, and a new
// call of a kind withdraws the one still waiting. A window that falls behind so shows
// the newest revolution and is told how many it skipped; its memory stays flat.
//
// Every call belongs to the session it was posted in: the run of the task that owned
// the lidar then. When the window begins a new session (it stopped the task, or starts
// another), what older sessions left waiting is dropped, never delivered as if it were
// current, and the window is told what it dropped.
#pragma once

#include <QEvent>
#include <QObject>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class WindowMailbox {
 public:
  using Session = uint64_t;
  // Told, on the receiver's thread, of each call dropped as stale: its kind and the
  // number of calls it stood for (itself and those of its kind it had withdrawn).
  using DropHandler = std::function<void(int kind, uint64_t calls)>;

  static const QEvent::Type EventType;

  explicit WindowMailbox(QObject* receiver) : receiver_(receiver) {}

  // Any thread. The receiver's thread runs `call` when it handles the posted event,
  // unless `session` has ended by then.
  void post(Session session, std::function<void()> call);
  // Any thread. Like post, but a call of the same `kind` (any value but 0) and session
  // that is still waiting is withdrawn first. `call` gets the number of calls of its
  // kind withdrawn since the last one of that kind was delivered.
  void postLatest(Session session, int kind, std::function<void(uint64_t withdrawn)> call);
  // The receiver's thread, for any custom event: runs everything queued when the
  // event is the mailbox's own, and tells whether it was.
  bool deliverIfMine(QEvent* event);
  // The receiver's thread: runs everything queued so far.
  void deliver();

  // Any thread: the session whose calls are delivered.
  Session currentSession() const;
  // The receiver's thread. Ends the current session and begins a new one, whose
  // number it returns: what was posted before is dropped now, and whatever is still
  // posted under an older session is dropped when its turn comes.
  Session beginSession();
  // The receiver's thread: who is told of dropped calls.
  void setDropHandler(DropHandler handler) { dropped_ = std::move(handler); }

  // Any thread: calls waiting now.
  size_t pending() const;

 private:
  struct Entry {
    Session session = 0;
    int kind = 0;
    uint64_t withdrawn = 0;
    std::function<void(uint64_t)> call;
  };

  void drop(const Entry& entry) const;

  QObject* receiver_;
  mutable std::mutex mutex_;
  std::deque<Entry> calls_;
  bool eventPosted_ = false;
  Session current_ = 0;
  DropHandler dropped_;
};
