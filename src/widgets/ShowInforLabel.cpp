#include "ShowInforLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QPropertyAnimation>

ShowInforLabel::ShowInforLabel(QWidget* parent) : QLabel(parent) {
  // The bubble's text is always painted in this one font; measuring it in another
  // (the dialog's) would cut long messages short.
  QFont bubbleFont;
  bubbleFont.setPointSize(12);
  setFont(bubbleFont);
  setTextFormat(Qt::PlainText);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShowInforLabel::setOpacity(double opacity) {
  opacity_ = opacity;
  update();
}

int ShowInforLabel::bubbleWidth(const QString& text) const {
  return QFontMetrics(font()).horizontalAdvance(text) + 30;
}

void ShowInforLabel::popUp(const QString& text, const QPoint& topLeft) {
  setOpacity(1.0);
  setText(text);
  // A little wider than the painted outline, so its right edge is not clipped.
  const int width = bubbleWidth(text) + 4;
  int x = topLeft.x();
  // A long message near the right edge moves left rather than being cut off there.
  if (parentWidget()) x = qMax(0, qMin(x, parentWidget()->width() - width));
  setGeometry(x, topLeft.y(), width, 40);
  raise();
  show();
}

void ShowInforLabel::startFade() {
  auto* fade = new QPropertyAnimation(this, "opacity", this);
  fade->setDuration(kFadeMs);
  fade->setStartValue(1.0);
  fade->setEndValue(0.0);
  connect(fade, &QPropertyAnimation::finished, this, &ShowInforLabel::setWindowVisable);
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ShowInforLabel::setWindowVisable() {
  hide();
  setOpacity(1.0);
}

void ShowInforLabel::paintEvent(QPaintEvent*) {
  const int w = bubbleWidth(text());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(font());
  painter.setOpacity(opacity_);
  painter.setBrush(QBrush(Qt::white, Qt::SolidPattern));

  const QRectF body(2, 10, w, 20);
  painter.setPen(QPen(Qt::black, 2));
  painter.drawRoundedRect(body, 20, 20, Qt::AbsoluteSize);
  painter.setPen(QPen(Qt::black, 1));
  painter.drawPolygon(QPolygon({QPoint(20, 0), QPoint(25, 20), QPoint(35, 20)}));
  // The body again without an outline hides the tail's base inside it.
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(body, 20, 20, Qt::AbsoluteSize);

  painter.setPen(Qt::red);
  painter.drawText(QPoint(12, 25), text());
}
