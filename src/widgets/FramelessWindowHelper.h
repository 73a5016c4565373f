// Moves a frameless window dragged with the left button and resizes it at a border
// a few pixels wide. The window system does the work where it can; where it cannot
// (no system move or resize on this platform), the helper follows the mouse itself.
#pragma once

#include <QCursor>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <optional>

class QMouseEvent;
class QWidget;

class FramelessWindowHelper : public QObject {
  Q_OBJECT

 public:
  // The helper is a child of the window and watches it and every widget inside it,
  // so the border works over children that reach the window's edge.
  explicit FramelessWindowHelper(QWidget* window, int edgeWidth = 4);

  // The edges a cursor at pos (window coordinates) grabs in a window of the given
  // size: within edgeWidth pixels of a side. Left wins over right and top over
  // bottom when a window is too small for both.
  static Qt::Edges edgesAt(const QPoint& pos, const QSize& size, int edgeWidth);

  // The geometry after dragging the given edges of start by delta, kept between the
  // minimum and maximum size; the opposite edges stay where they were.
  static QRect resized(const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minimum,
                       const QSize& maximum);

  int edgeWidth() const { return borderWidth; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch(QWidget* widget);
  bool press(QWidget* source, QMouseEvent* event);
  bool move(QWidget* source, QMouseEvent* event);
  bool release(QMouseEvent* event);
  void showEdgeCursor(QWidget* source, Qt::Edges edges);
  void restoreCursor();

  QWidget* window;
  int borderWidth;
  // Our own move: cursor position minus window position at the press.
  QPoint dragOffset;
  bool pressed = false;
  // Our own resize: the edges held, the geometry and cursor position at the press.
  Qt::Edges resizeEdges;
  QRect startGeometry;
  QPoint pressPosition;
  // The widget showing a resize cursor, and the cursor it had before.
  QPointer<QWidget> cursorWidget;
  std::optional<QCursor> savedCursor;
};
