/*
 * Lets a frameless window be moved and resized with the mouse by filtering the events of the
 * window and of every non-window widget inside it. A left press on the border either hands the
 * resize to the window system or records the edges, geometry and cursor position so that later
 * moves call resized. A left press on the window itself does the same for a move, keeping a drag
 * offset instead. While no button is held, moves show a resize cursor over the border, and the
 * widget's own cursor is kept so restoreCursor can put it back. release clears both drag states,
 * and ChildAdded keeps widgets added later watched.
 */
#include "FramelessWindowHelper.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace {
// Opposite corners share a diagonal cursor: top-left and bottom-right give SizeFDiag, top-right
// and bottom-left give SizeBDiag. showEdgeCursor never passes empty edges, so the final vertical
// cursor stands for top or bottom alone.
Qt::CursorShape cursorFor(Qt::Edges edges) {
  const bool left = edges & Qt::LeftEdge;
  const bool top = edges & Qt::TopEdge;
  const bool right = edges & Qt::RightEdge;
  const bool bottom = edges & Qt::BottomEdge;
  if ((left && top) || (right && bottom)) return Qt::SizeFDiagCursor;
  if ((right && top) || (left && bottom)) return Qt::SizeBDiagCursor;
  if (left || right) return Qt::SizeHorCursor;
  return Qt::SizeVerCursor;
}
}  // namespace

// Widgets that exist now are watched here; widgets added later are caught through ChildAdded in
// eventFilter. Being the window's QObject child, the helper is deleted with the window.
FramelessWindowHelper::FramelessWindowHelper(QWidget* window, int edgeWidth)
    : QObject(window), window(window), borderWidth(edgeWidth) {
  window->setMouseTracking(true);
  watch(window);
  for (QWidget* child : window->findChildren<QWidget*>()) watch(child);
}

// Example: size 200x100 with edgeWidth 4 gives left for x 0..3 and right for x 196..199, top for y
// 0..3 and bottom for y 96..99, so (198, 50) gives RightEdge and (2, 97) gives
// LeftEdge|BottomEdge.
Qt::Edges FramelessWindowHelper::edgesAt(const QPoint& pos, const QSize& size, int edgeWidth) {
  Qt::Edges edges;
  if (pos.x() < edgeWidth)
    edges |= Qt::LeftEdge;
  else if (pos.x() >= size.width() - edgeWidth)
    edges |= Qt::RightEdge;
  if (pos.y() < edgeWidth)
    edges |= Qt::TopEdge;
  else if (pos.y() >= size.height() - edgeWidth)
    edges |= Qt::BottomEdge;
  return edges;
}

// For a left or top edge the size is bounded first and the edge is then placed so the far side
// stays fixed. Example: start x 100, width 200 (right 299), delta.x 30 and minimum width 50 give
// width 170 and left 130; delta.x 180 gives width 50 and left 250, with the right edge still at
// 299.
QRect FramelessWindowHelper::resized(const QRect& start, Qt::Edges edges, const QPoint& delta,
                                     const QSize& minimum, const QSize& maximum) {
  QRect r = start;
  if (edges & Qt::LeftEdge) {
    const int width = qBound(minimum.width(), start.width() - delta.x(), maximum.width());
    r.setLeft(start.right() + 1 - width);
  } else if (edges & Qt::RightEdge) {
    r.setWidth(qBound(minimum.width(), start.width() + delta.x(), maximum.width()));
  }
  if (edges & Qt::TopEdge) {
    const int height = qBound(minimum.height(), start.height() - delta.y(), maximum.height());
    r.setTop(start.bottom() + 1 - height);
  } else if (edges & Qt::BottomEdge) {
    r.setHeight(qBound(minimum.height(), start.height() + delta.y(), maximum.height()));
  }
  return r;
}

void FramelessWindowHelper::watch(QWidget* widget) {
  widget->installEventFilter(this);
  // Hover moves over children show the resize cursor at the border they cover.
  widget->setMouseTracking(true);
}

bool FramelessWindowHelper::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    // ChildAdded reaches the filter on any watched parent, so nested additions are covered as
    // well. Child windows are left unwatched, and the event is still passed on.
    case QEvent::ChildAdded: {
      QObject* child = static_cast<QChildEvent*>(event)->child();
      if (child->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(child);
        if (!widget->isWindow()) {
          watch(widget);
          for (QWidget* inner : widget->findChildren<QWidget*>()) watch(inner);
        }
      }
      break;
    }
    case QEvent::MouseButtonPress:
      return press(static_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
      return move(static_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
      return release(static_cast<QMouseEvent*>(event));
    case QEvent::Leave:
      // The cursor is kept during our own resize even if the pointer leaves, and is restored only
      // for the widget that shows it.
      if (watched == cursorWidget && resizeEdges == Qt::Edges()) restoreCursor();
      break;
    default:
      break;
  }
  return false;
}

bool FramelessWindowHelper::press(QWidget* source, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !window->isVisible()) return false;
  const QPoint global = event->globalPos();
  // The edges come from the global position mapped into the window, so the border is found
  // whichever child received the press.
  const Qt::Edges edges = edgesAt(window->mapFromGlobal(global), window->size(), borderWidth);
  QWindow* handle = window->windowHandle();
  if (edges != Qt::Edges()) {
    // The border belongs to the window even where a child covers it.
    if (handle && handle->startSystemResize(edges)) return true;
    resizeEdges = edges;
    startGeometry = window->geometry();
    pressPosition = global;
    return true;
  }
  // A press that a child took (the chart, a button) never reaches the window itself.
  if (source != window || pressed) return false;
  // The offset is measured against pos(), which is also what move() sets, so the window follows
  // the cursor without a jump.
  if (handle && handle->startSystemMove()) return true;
  dragOffset = global - window->pos();
  pressed = true;
  return true;
}

bool FramelessWindowHelper::move(QWidget* source, QMouseEvent* event) {
  const bool leftHeld = event->buttons() & Qt::LeftButton;
  if (resizeEdges != Qt::Edges() && leftHeld) {
    // Each move applies the full delta since the press to the start geometry, so rounding does not
    // build up over many moves.
    window->setGeometry(resized(startGeometry, resizeEdges, event->globalPos() - pressPosition,
                                window->minimumSize(), window->maximumSize()));
    return true;
  }
  if (pressed && leftHeld) {
    window->move(event->globalPos() - dragOffset);
    return true;
  }
  if (event->buttons() == Qt::NoButton) {
    // A hover move that a child passed on to its parent is handled where it began.
    const QPoint pos = window->mapFromGlobal(event->globalPos());
    // childAt gives the deepest widget under the cursor, or null over the window's own area.
    QWidget* under = window->childAt(pos);
    if (source == (under ? under : window)) showEdgeCursor(source, edgesAt(pos, window->size(), borderWidth));
  }
  // Hover moves are never consumed, so the widgets still see them.
  return false;
}

bool FramelessWindowHelper::release(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  // The release is consumed only when it ends one of our own drags; after a system move or resize
  // it passes on.
  const bool ours = pressed || resizeEdges != Qt::Edges();
  pressed = false;
  resizeEdges = Qt::Edges();
  return ours;
}

void FramelessWindowHelper::showEdgeCursor(QWidget* source, Qt::Edges edges) {
  if (edges == Qt::Edges()) {
    restoreCursor();
    return;
  }
  if (cursorWidget != source) {
    restoreCursor();
    cursorWidget = source;
    // A cursor is saved only if the widget set one itself; otherwise restoreCursor unsets it, so
    // it inherits its parent's cursor again.
    if (source->testAttribute(Qt::WA_SetCursor)) savedCursor = source->cursor();
  }
  source->setCursor(cursorFor(edges));
}

void FramelessWindowHelper::restoreCursor() {
  // cursorWidget is a QPointer, so a widget deleted meanwhile reads as null and is skipped.
  if (cursorWidget) {
    if (savedCursor)
      cursorWidget->setCursor(*savedCursor);
    else
      cursorWidget->unsetCursor();
  }
  cursorWidget = nullptr;
  savedCursor.reset();
}
