#include "WindowMailbox.h"

#include <QCoreApplication>

const QEvent::Type WindowMailbox::EventType = static_cast<QEvent::Type>(QEvent::registerEventType());

void WindowMailbox::post(std::function<void()> call) {
  QEvent* event = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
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
  // One call at a time from the shared queue: a call that processes events (and so
  // delivers again) cannot overtake the calls queued before it.
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (calls_.empty()) {
        eventPosted_ = false;
        return;
      }
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    call();
  }
}
