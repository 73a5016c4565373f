// Shows notifications as pop-ups stacked upwards from the bottom right of the
// primary screen's available area: at most maxCount at once, the rest waiting in
// order, floods of equal messages refused. GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>

#include "NotifyMessage.h"

class Notify;

class NotifyManager : public QObject {
  Q_OBJECT

 public:
  explicit NotifyManager(QObject* parent = nullptr);
  // Pop-ups still on screen stay there, finish their life and delete themselves.
  ~NotifyManager() override;

  // Posts a message; a refused one is dropped silently.
  void notify(const QString& title, const QString& body, const QString& icon, const QString& url,
              int messageId = -1);

  void setMaxCount(int count) { maxCount = count; }
  void setMaxSameCount(int count) { maxSameCount = count; }
  void setDisplayTime(int ms) { displayTime = ms; }

  // What is on screen (oldest, lowest first) and how many wait.
  const QList<Notify*>& shownNotifies() const { return shownList; }
  int waitingCount() const { return messageQueue.size(); }

  static constexpr int kWidth = 300;
  static constexpr int kHeight = 60;
  static constexpr int kRightMargin = 10;
  static constexpr int kPitch = 80;  // 60 high and 20 between two pop-ups
  static constexpr int kBottomOffset = 70;
  static constexpr int kSlideMs = 300;

  // Where the pop-up at stack index i sits, for the given available screen area.
  static QPoint slotPosition(const QRect& available, int index);

 private:
  bool checkDuplicate(const QString& body, int messageId) const;
  void showNext();
  void rearrange();
  void onNotifyDisappeared(Notify* notify);

  QQueue<NotifyMessage> messageQueue;
  QList<Notify*> shownList;
  int maxCount = 6;
  int maxSameCount = 2;
  int displayTime = 5000;
};
