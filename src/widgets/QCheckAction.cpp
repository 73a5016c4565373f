/*
 * A left press emits clicked, a right press emits rightClicked and restarts the timer, and a right
 * release after more than kLongPressMs emits timeoutClicked.
 */
#include "QCheckAction.h"

#include <QMouseEvent>

#include "QComCheckBox.h"

QCheckAction::QCheckAction(QObject* parent) : QAction(parent) { stopwatch.start(); }

void QCheckAction::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    emit clicked();
  } else if (event->button() == Qt::RightButton) {
    emit rightClicked();
    stopwatch.restart();
  }
}

void QCheckAction::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton && stopwatch.elapsed() > QComCheckBox::kLongPressMs) {
    emit timeoutClicked();
    stopwatch.restart();
  }
}
