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
    : QObject(canvas),
      m_canvas(canvas),
      m_widget(canvas),
      m_view(canvas->plot()),
      m_wheelFactor(kDefaultWheelFactor) {
  canvas->installEventFilter(this);
}

PolarView* PolarZoomMagnifier::plot() const { return m_view; }

PolarCanvas* PolarZoomMagnifier::canvas() const { return m_canvas; }

void PolarZoomMagnifier::setEnabled(bool on) {
  m_enabled = on;
  if (!on) {
    endDrag();
  }
}

bool PolarZoomMagnifier::isEnabled() const { return m_enabled; }

void PolarZoomMagnifier::setMouseButton(Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  endDrag();
  m_button = button;
  m_modifiers = modifiers;
}

Qt::MouseButton PolarZoomMagnifier::mouseButton() const { return m_button; }

Qt::KeyboardModifiers PolarZoomMagnifier::mouseModifiers() const { return m_modifiers; }

void PolarZoomMagnifier::setWheelFactor(double factor) {
  if (factor > 0.0 && factor < 1.0) {
    m_wheelFactor = factor;
  }
}

double PolarZoomMagnifier::wheelFactor() const { return m_wheelFactor; }

bool PolarZoomMagnifier::isDragging() const { return m_dragging; }

bool PolarZoomMagnifier::eventFilter(QObject* object, QEvent* event) {
  if (object != m_widget) {
    return QObject::eventFilter(object, event);
  }
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      return mousePress(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
      return mouseRelease(static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
      // Not taken: the view reads the angle under the pointer from every move.
      mouseMove(static_cast<QMouseEvent*>(event));
      return false;
    case QEvent::Wheel:
      return wheel(static_cast<QWheelEvent*>(event));
    case QEvent::KeyPress:
      return keyPress(static_cast<QKeyEvent*>(event));
    case QEvent::ContextMenu: {
      auto* menu = static_cast<QContextMenuEvent*>(event);
      if (menu->reason() == QContextMenuEvent::Mouse && (m_swallowContextMenu || m_dragging)) {
        menu->accept();
        return true;
      }
      return false;
    }
    case QEvent::Hide:
      endDrag();
      return false;
    default:
      return false;
  }
}

bool PolarZoomMagnifier::mousePress(const QMouseEvent* event) {
  if (m_dragging) {
    return false;
  }
  // Any other press begins a click of its own, whose menu may open.
  m_swallowContextMenu = false;
  if (!m_enabled || event->button() != m_button || event->buttons() != m_button ||
      event->modifiers() != m_modifiers) {
    return false;
  }
  m_dragging = true;
  m_swallowContextMenu = true;
  m_dragStart = event->localPos();
  m_dragPoint = m_canvas->invTransform(m_dragStart);
  m_dragStartFactor = plot()->zoomFactor();
  return true;
}

bool PolarZoomMagnifier::mouseRelease(const QMouseEvent* event) {
  // The modifiers no longer matter: Shift may have gone up before the button.
  if (!m_dragging || event->button() != m_button) {
    return false;
  }
  endDrag();
  return true;
}

void PolarZoomMagnifier::mouseMove(const QMouseEvent* event) {
  if (!m_dragging) {
    return;
  }
  if (!(event->buttons() & m_button)) {
    // The release went elsewhere (a popup, another window): the drag is over.
    endDrag();
    return;
  }
  const double dy = event->localPos().y() - m_dragStart.y();
  const double factor = m_dragStartFactor * std::exp2(dy / kDragPixelsPerHalving);
  plot()->zoomAbout(m_dragPoint, m_dragStart, factor);
}

bool PolarZoomMagnifier::wheel(const QWheelEvent* event) {
  if (!m_enabled) {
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
  if (!m_enabled || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    return false;
  }
  PolarView* view = plot();
  const QRectF rect(m_canvas->contentsRect());
  const QPointF centre = view->plotRect(rect).center();
  switch (event->key()) {
    case Qt::Key_Home:
      view->unzoom();
      return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      view->zoomAbout(m_canvas->invTransform(centre), centre, view->zoomFactor() * m_wheelFactor);
      return true;
    case Qt::Key_Minus:
      view->zoomAbout(m_canvas->invTransform(centre), centre, view->zoomFactor() / m_wheelFactor);
      return true;
    default:
      return false;
  }
}

void PolarZoomMagnifier::endDrag() { m_dragging = false; }
