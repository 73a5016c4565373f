#include "PolarDragPanner.h"

#include "PolarCanvas.h"
#include "PolarView.h"

PolarDragPanner::PolarDragPanner(PolarCanvas* canvas) : QwtPanner(canvas), m_canvas(canvas) {
  connect(this, &QwtPanner::panned, this, &PolarDragPanner::movePlot);
}

PolarView* PolarDragPanner::plot() const { return m_canvas->plot(); }

void PolarDragPanner::movePlot(int dx, int dy) {
  PolarView* view = plot();
  if (view == nullptr || view->zoomFactor() >= 1.0 || (dx == 0 && dy == 0)) {
    return;
  }
  const QRectF rect(m_canvas->contentsRect());
  const QPointF centre = view->plotRect(rect).center();
  const QwtPointPolar pos = view->invTransform(centre - QPointF(dx, dy), rect);
  const bool autoReplot = view->autoReplot();
  view->setAutoReplot(false);
  view->zoom(pos, view->zoomFactor());
  view->setAutoReplot(autoReplot);
  view->replot();
}

void PolarDragPanner::widgetMousePressEvent(QMouseEvent* event) {
  // Without zoom there is nothing outside the canvas to drag into view.
  PolarView* view = plot();
  if (view == nullptr || view->zoomFactor() >= 1.0) {
    return;
  }
  QwtPanner::widgetMousePressEvent(event);
}
