// A combo box that also reports a left press, a right press and a long right press
// (held for more than two seconds, the gesture for deleting the entry under it).
#pragma once

#include <QComboBox>
#include <QElapsedTimer>

class QMouseEvent;

class QComCheckBox : public QComboBox {
  Q_OBJECT

 public:
  explicit QComCheckBox(QWidget* parent = nullptr);

  // Held longer than this (not equal), a right press is a long press.
  static constexpr qint64 kLongPressMs = 2000;

 signals:
  void clicked();
  void rightClicked();
  void timeoutClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Monotonic, so a hold across midnight or a clock change is measured right.
  QElapsedTimer stopwatch;
};
