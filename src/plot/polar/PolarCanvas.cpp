/*
 * A frame that paints by handing its contents rectangle to the owning view's drawCanvas, and maps
 * between its pixels and polar points through the view's transform and invTransform over that same
 * rectangle.
 */
#include "PolarCanvas.h"

#include <QPainter>

#include "PolarView.h"

PolarCanvas::PolarCanvas(PolarView* plot) : QFrame(plot), m_plot(plot) {
  setFrameStyle(QFrame::NoFrame);
  // Every pixel is painted by the view; skip Qt's own background erase.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

PolarView* PolarCanvas::plot() const { return m_plot; }

QPointF PolarCanvas::transform(const QwtPointPolar& point) const {
  return m_plot->transform(point, QRectF(contentsRect()));
}

QwtPointPolar PolarCanvas::invTransform(const QPoint& pos) const { return invTransform(QPointF(pos)); }

QwtPointPolar PolarCanvas::invTransform(const QPointF& pos) const {
  return m_plot->invTransform(pos, QRectF(contentsRect()));
}

void PolarCanvas::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  // The clip keeps the view's drawing inside the contents rectangle.
  painter.setClipRect(contentsRect());
  m_plot->drawCanvas(&painter, QRectF(contentsRect()));
}
