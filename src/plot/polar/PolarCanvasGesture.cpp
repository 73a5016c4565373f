#include "PolarCanvasGesture.h"

#include <QEvent>
#include <QMouseEvent>

#include "PolarCanvas.h"

PolarCanvasGesture::PolarCanvasGesture(PolarCanvas* canvas, Qt::MouseButton button)
    : QObject(canvas), m_canvas(canvas), m_widget(canvas), m_view(canvas->plot()), m_button(button) {
  canvas->installEventFilter(this);
}

PolarView* PolarCanvasGesture::plot() const { return m_view; }

PolarCanvas* PolarCanvasGesture::canvas() const { return m_canvas; }

void PolarCanvasGesture::setEnabled(bool on) {
  m_enabled = on;
  if (!on) {
    endGesture();
  }
}

bool PolarCanvasGesture::isEnabled() const { return m_enabled; }

void PolarCanvasGesture::setMouseButton(Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  endGesture();
  m_button = button;
  m_modifiers = modifiers;
}

Qt::MouseButton PolarCanvasGesture::mouseButton() const { return m_button; }

Qt::KeyboardModifiers PolarCanvasGesture::mouseModifiers() const { return m_modifiers; }

bool PolarCanvasGesture::isActive() const { return m_active; }

bool PolarCanvasGesture::startsGesture(const QMouseEvent* event) const {
  return m_enabled && event->button() == m_button && event->buttons() == m_button &&
         event->modifiers() == m_modifiers;
}

void PolarCanvasGesture::endGesture() {
  if (m_active) {
    m_active = false;
    gestureEnded();
  }
}

bool PolarCanvasGesture::canvasEvent(QEvent* /*event*/) { return false; }

bool PolarCanvasGesture::eventFilter(QObject* object, QEvent* event) {
  if (object != m_widget) {
    return QObject::eventFilter(object, event);
  }
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt hands the second press of a quick pair over as a double click alone.
    case QEvent::MouseButtonDblClick:
      if (m_active || !press(static_cast<QMouseEvent*>(event))) {
        return false;
      }
      m_active = true;
      return true;
    case QEvent::MouseButtonRelease:
      // The modifiers no longer matter: Shift may have gone up before the button.
      if (m_active && static_cast<QMouseEvent*>(event)->button() == m_button) {
        endGesture();
        return true;
      }
      return false;
    case QEvent::MouseMove:
      if (m_active) {
        const auto* move = static_cast<QMouseEvent*>(event);
        if (move->buttons() & m_button) {
          drag(move);
        } else {
          // The release went elsewhere (a popup, another window): the gesture is over.
          endGesture();
        }
      }
      // Not taken: the view reads the angle under the pointer from every move.
      return false;
    case QEvent::Hide:
      endGesture();
      return false;
    default:
      return canvasEvent(event);
  }
}
