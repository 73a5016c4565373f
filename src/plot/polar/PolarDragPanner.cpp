#include "PolarDragPanner.h"

#include <QMouseEvent>

#include "PolarCanvas.h"
#include "PolarView.h"

PolarDragPanner::PolarDragPanner(PolarCanvas* canvas) : PolarCanvasGesture(canvas, Qt::LeftButton) {}

void PolarDragPanner::movePlot(int dx, int dy) {
  PolarView* view = plot();
  if (view == nullptr || view->zoomFactor() >= 1.0 || (dx == 0 && dy == 0)) {
    return;
  }
  // The point now at the centre moves by (dx, dy).
  const QPointF centre = view->plotRect(QRectF(m_canvas->contentsRect())).center();
  view->zoomAbout(m_canvas->invTransform(centre), centre + QPointF(dx, dy), view->zoomFactor());
}

bool PolarDragPanner::press(const QMouseEvent* event) {
  // Without zoom there is nothing outside the canvas to drag into view.
  if (!startsGesture(event) || plot()->zoomFactor() >= 1.0) {
    return false;
  }
  m_grabbed = m_canvas->invTransform(event->localPos());
  m_cursorBefore = m_canvas->cursor();
  m_canvas->setCursor(Qt::ClosedHandCursor);
  return true;
}

void PolarDragPanner::drag(const QMouseEvent* event) {
  PolarView* view = plot();
  view->zoomAbout(m_grabbed, event->localPos(), view->zoomFactor());
}

void PolarDragPanner::gestureEnded() { m_widget->setCursor(m_cursorBefore); }
