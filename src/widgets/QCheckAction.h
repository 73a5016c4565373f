// An action with the long-press signals of QComCheckBox. Qt delivers no mouse events
// to actions, so its handlers act only when a caller hands them an event.
#pragma once

#include <QAction>
#include <QElapsedTimer>

class QMouseEvent;

class QCheckAction : public QAction {
  Q_OBJECT

 public:
  explicit QCheckAction(QObject* parent = nullptr);

  virtual void mousePressEvent(QMouseEvent* event);
  virtual void mouseReleaseEvent(QMouseEvent* event);

 signals:
  void clicked();
  void rightClicked();
  void timeoutClicked();

 private:
  QElapsedTimer stopwatch;
};
