/*
 * A left press emits clicked; a right press emits rightClicked and starts timing, and a right
 * release after more than kLongPressMs emits timeoutClicked.
 */
#include "QComCheckBox.h"

#include <QMouseEvent>

QComCheckBox::QComCheckBox(QWidget* parent) : QComboBox(parent) { stopwatch.start(); }

void QComCheckBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    emit clicked();
  } else if (event->button() == Qt::RightButton) {
    emit rightClicked();
    stopwatch.restart();
  }
  // Passed on after the signals, so the combo box still opens its list.
  QComboBox::mousePressEvent(event);
}

void QComCheckBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton && stopwatch.elapsed() > kLongPressMs) {
    emit timeoutClicked();
    stopwatch.restart();
  }
  QComboBox::mouseReleaseEvent(event);
}
