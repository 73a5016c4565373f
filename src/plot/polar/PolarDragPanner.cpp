#include "PolarDragPanner.h"

#include <QEvent>
#include <QMouseEvent>

#include "PolarCanvas.h"
#include "PolarView.h"

PolarDragPanner::PolarDragPanner(PolarCanvas* canvas)
    : QObject(canvas), m_canvas(canvas), m_widget(canvas), m_view(canvas->plot()) {
  canvas->installEventFilter(this);
}

PolarView* PolarDragPanner::plot() const { return m_view; }

void PolarDragPanner::setEnabled(bool on) {
  m_enabled = on;
  if (!on) {
    endPan();
  }
}

bool PolarDragPanner::isEnabled() const { return m_enabled; }

void PolarDragPanner::setMouseButton(Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  endPan();
  m_button = button;
  m_modifiers = modifiers;
}

bool PolarDragPanner::isPanning() const { return m_panning; }

void PolarDragPanner::movePlot(int dx, int dy) {
  PolarView* view = plot();
  if (view == nullptr || view->zoomFactor() >= 1.0 || (dx == 0 && dy == 0)) {
    return;
  }
  // The point now at the centre moves by (dx, dy).
  const QPointF centre = view->plotRect(QRectF(m_canvas->contentsRect())).center();
  view->zoomAbout(m_canvas->invTransform(centre), centre + QPointF(dx, dy), view->zoomFactor());
}

bool PolarDragPanner::eventFilter(QObject* object, QEvent* event) {
  if (object != m_widget) {
    return QObject::eventFilter(object, event);
  }
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt hands the second press of a quick pair over as a double click alone.
    case QEvent::MouseButtonDblClick:
      return mousePress(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
      if (m_panning && static_cast<QMouseEvent*>(event)->button() == m_button) {
        endPan();
        return true;
      }
      return false;
    case QEvent::MouseMove:
      // Not taken: the view reads the angle under the pointer from every move.
      mouseMove(static_cast<QMouseEvent*>(event));
      return false;
    case QEvent::Hide:
      endPan();
      return false;
    default:
      return false;
  }
}

bool PolarDragPanner::mousePress(const QMouseEvent* event) {
  PolarView* view = plot();
  // Without zoom there is nothing outside the canvas to drag into view.
  if (!m_enabled || m_panning || view->zoomFactor() >= 1.0 || event->button() != m_button ||
      event->buttons() != m_button || event->modifiers() != m_modifiers) {
    return false;
  }
  m_panning = true;
  m_grabbed = m_canvas->invTransform(event->localPos());
  m_cursorBefore = m_canvas->cursor();
  m_canvas->setCursor(Qt::ClosedHandCursor);
  return true;
}

void PolarDragPanner::mouseMove(const QMouseEvent* event) {
  if (!m_panning) {
    return;
  }
  if (!(event->buttons() & m_button)) {
    // The release went elsewhere (a popup, another window): the pan is over.
    endPan();
    return;
  }
  PolarView* view = plot();
  view->zoomAbout(m_grabbed, event->localPos(), view->zoomFactor());
}

void PolarDragPanner::endPan() {
  if (m_panning) {
    m_panning = false;
    m_widget->setCursor(m_cursorBefore);
  }
}
