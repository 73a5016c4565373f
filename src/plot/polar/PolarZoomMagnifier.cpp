#include "PolarZoomMagnifier.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

#include "PolarCanvas.h"
#include "PolarView.h"

namespace {

// One wheel notch (120 eighths of a degree) shows a fifth less radius: some
// thirty notches go from the whole disc to the deepest zoom.
constexpr double kDefaultWheelFactor = 0.8;
constexpr double kWheelStep = 120.0;
// A zoom drag halves or doubles the shown radius every this many pixels.
constexpr double kDragPixelsPerHalving = 100.0;

}  // namespace

PolarZoomMagnifier::PolarZoomMagnifier(PolarCanvas* canvas)
    : PolarCanvasGesture(canvas, Qt::RightButton), m_wheelFactor(kDefaultWheelFactor) {}

void PolarZoomMagnifier::setWheelFactor(double factor) {
  if (factor > 0.0 && factor < 1.0) {
    m_wheelFactor = factor;
  }
}

double PolarZoomMagnifier::wheelFactor() const { return m_wheelFactor; }

bool PolarZoomMagnifier::canvasEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Wheel:
      return wheel(static_cast<QWheelEvent*>(event));
    case QEvent::KeyPress:
      return keyPress(static_cast<QKeyEvent*>(event));
    case QEvent::ContextMenu: {
      auto* menu = static_cast<QContextMenuEvent*>(event);
      if (menu->reason() == QContextMenuEvent::Mouse && (m_swallowContextMenu || isDragging())) {
        menu->accept();
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

bool PolarZoomMagnifier::press(const QMouseEvent* event) {
  // Any other press begins a click of its own, whose menu may open.
  m_swallowContextMenu = startsGesture(event);
  if (!m_swallowContextMenu) {
    return false;
  }
  m_dragStart = event->localPos();
  m_dragPoint = m_canvas->invTransform(m_dragStart);
  m_dragStartFactor = plot()->zoomFactor();
  return true;
}

void PolarZoomMagnifier::drag(const QMouseEvent* event) {
  const double dy = event->localPos().y() - m_dragStart.y();
  const double factor = m_dragStartFactor * std::exp2(dy / kDragPixelsPerHalving);
  plot()->zoomAbout(m_dragPoint, m_dragStart, factor);
}

bool PolarZoomMagnifier::wheel(const QWheelEvent* event) {
  if (!isEnabled()) {
    return false;
  }
  const int delta = event->angleDelta().y();
  if (delta == 0) {
    return false;
  }
  PolarView* view = plot();
  const QPointF pos = event->position();
  const double factor = view->zoomFactor() * std::pow(m_wheelFactor, delta / kWheelStep);
  view->zoomAbout(m_canvas->invTransform(pos), pos, factor);
  return true;
}

bool PolarZoomMagnifier::keyPress(const QKeyEvent* event) {
  if (!isEnabled() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    return false;
  }
  PolarView* view = plot();
  // The point at the centre stays there: the zoom position, or the pole while the
  // whole disc shows.
  const QwtPointPolar centre = view->zoomFactor() < 1.0
                                   ? view->zoomPos()
                                   : QwtPointPolar(0.0, view->scaleDiv(PolarScale::Radius).lowerBound());
  switch (event->key()) {
    case Qt::Key_Home:
      view->unzoom();
      return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      view->zoom(centre, view->zoomFactor() * m_wheelFactor);
      return true;
    case Qt::Key_Minus:
      view->zoom(centre, view->zoomFactor() / m_wheelFactor);
      return true;
    default:
      return false;
  }
}
