#include "NotifyManager.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

#include "Notify.h"

namespace {

// The desktop without the task bar, on the primary screen.
QRect availableArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// Two messages are the same when both carry an identity and it matches; a message
// without one (-1) compares by its body text.
bool sameMessage(const QString& body, int messageId, const QString& otherBody, int otherId) {
  if (messageId == -1 || otherId == -1) return body == otherBody;
  return messageId == otherId;
}

}  // namespace

NotifyManager::NotifyManager(QObject* parent) : QObject(parent) {}

NotifyManager::~NotifyManager() {
  // Nobody is left to delete the pop-ups on screen: each one deletes itself when it
  // is finished, instead of staying in memory hidden.
  for (Notify* notify : qAsConst(shownList)) {
    disconnect(notify, nullptr, this, nullptr);
    connect(notify, &Notify::disappeared, notify, &QObject::deleteLater);
  }
}

QPoint NotifyManager::slotPosition(const QRect& available, int index) {
  return QPoint(available.right() - kWidth - kRightMargin,
                available.bottom() - kPitch * index - kBottomOffset);
}

void NotifyManager::notify(const QString& title, const QString& body, const QString& icon, const QString& url,
                           int messageId) {
  if (!checkDuplicate(body, messageId)) return;
  NotifyMessage message;
  message.icon = icon;
  message.title = title;
  message.body = body;
  message.url = url;
  message.messageId = messageId;
  messageQueue.enqueue(message);
  showNext();
}

bool NotifyManager::checkDuplicate(const QString& body, int messageId) const {
  int waiting = 0;
  for (const NotifyMessage& queued : messageQueue) {
    if (sameMessage(body, messageId, queued.body, queued.messageId)) ++waiting;
  }
  int onScreen = 0;
  for (const Notify* shown : shownList) {
    if (sameMessage(body, messageId, shown->body(), shown->messageId())) ++onScreen;
  }
  if (waiting >= 1 && onScreen >= 2) return false;
  return waiting <= maxSameCount;
}

void NotifyManager::showNext() {
  if (shownList.size() >= maxCount || messageQueue.isEmpty()) return;

  const NotifyMessage message = messageQueue.dequeue();
  auto* notify = new Notify(displayTime);  // a top-level window; deleted when it disappears
  notify->setIcon(message.icon);
  notify->setTitle(message.title);
  notify->setBody(message.body);
  notify->setUrl(message.url);
  notify->setMessageId(message.messageId);
  notify->setFixedSize(kWidth, kHeight);
  notify->move(slotPosition(availableArea(), shownList.size()));
  notify->showNotify();
  shownList.append(notify);
  connect(notify, &Notify::disappeared, this, [this, notify] { onNotifyDisappeared(notify); });
  // Whoever else deletes a pop-up (a teardown of all windows) leaves no stale entry.
  connect(notify, &QObject::destroyed, this, [this, notify] { shownList.removeAll(notify); });
}

void NotifyManager::onNotifyDisappeared(Notify* notify) {
  shownList.removeAll(notify);
  rearrange();
  if (shownList.size() == maxCount - 1) {
    // The list was full: the next one comes in once the others have slid down.
    QTimer::singleShot(kSlideMs, this, &NotifyManager::showNext);
  } else {
    showNext();
  }
  notify->deleteLater();
}

void NotifyManager::rearrange() {
  const QRect available = availableArea();
  for (int i = 0; i < shownList.size(); ++i) {
    Notify* notify = shownList.at(i);
    auto* animation = new QPropertyAnimation(notify, "pos", this);
    animation->setStartValue(notify->pos());
    animation->setEndValue(slotPosition(available, i));
    animation->setDuration(kSlideMs);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  }
}
