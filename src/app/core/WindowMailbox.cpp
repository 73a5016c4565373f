#include "WindowMailbox.h"

#include <QCoreApplication>
#include <vector>

const QEvent::Type WindowMailbox::EventType = static_cast<QEvent::Type>(QEvent::registerEventType());

void WindowMailbox::post(Session session, std::function<void()> call) {
  postLatest(session, 0, [call = std::move(call)](uint64_t) { call(); });
}

void WindowMailbox::postLatest(Session session, int kind, std::function<void(uint64_t withdrawn)> call) {
  QEvent* event = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry entry{session, kind, 0, std::move(call)};
    if (kind != 0) {
      // At most one call of a kind waits in a session, so this finds it or nothing.
      for (auto it = calls_.begin(); it != calls_.end(); ++it) {
        if (it->kind == kind && it->session == session) {
          entry.withdrawn = it->withdrawn + 1;
          calls_.erase(it);
          break;
        }
      }
    }
    // Behind what was posted before it, so it never overtakes a state change.
    calls_.push_back(std::move(entry));
    // Made under the lock that the receiving side takes before it reads the event.
    if (!eventPosted_) event = new QEvent(EventType);
    eventPosted_ = true;
  }
  if (event) QCoreApplication::postEvent(receiver_, event);
}

bool WindowMailbox::deliverIfMine(QEvent* event) {
  { std::lock_guard<std::mutex> lock(mutex_); }
  if (event->type() != EventType) return false;
  deliver();
  return true;
}

void WindowMailbox::deliver() {
  // Only what waits now: calls posted meanwhile go with the next event, so a device
  // loop that posts as fast as the window handles its calls cannot keep the GUI thread
  // from painting and reading input. One call at a time from the shared queue: a call
  // that processes events cannot overtake the calls queued before it, and a session
  // ended meanwhile (a stop inside such a call) is seen before the next call runs.
  size_t budget = pending();
  for (;;) {
    Entry entry;
    QEvent* event = nullptr;
    bool stale = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (calls_.empty()) {
        eventPosted_ = false;
        return;
      }
      if (budget == 0) {
        event = new QEvent(EventType);
      } else {
        --budget;
        entry = std::move(calls_.front());
        calls_.pop_front();
        stale = entry.session != current_;
      }
    }
    if (event) {
      QCoreApplication::postEvent(receiver_, event);
      return;
    }
    if (stale) {
      drop(entry);
    } else {
      entry.call(entry.withdrawn);
    }
  }
}

WindowMailbox::Session WindowMailbox::currentSession() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

WindowMailbox::Session WindowMailbox::beginSession() {
  std::vector<Entry> stale;
  Session begun = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    begun = ++current_;
    // Nothing waiting can belong to a session that has only just begun.
    stale.assign(std::make_move_iterator(calls_.begin()), std::make_move_iterator(calls_.end()));
    calls_.clear();
  }
  // Told outside the lock: the handler may post.
  for (const Entry& entry : stale) drop(entry);
  return begun;
}

void WindowMailbox::drop(const Entry& entry) const {
  if (dropped_) dropped_(entry.kind, entry.withdrawn + 1);
}

size_t WindowMailbox::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_.size();
}
