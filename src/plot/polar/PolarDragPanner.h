#pragma once

#include <qwt_point_polar.h>

#include <QCursor>
#include <QObject>

class PolarCanvas;
class PolarView;
class QMouseEvent;
class QWidget;

// Drags a zoomed polar view around with the pan button (the left one unless
// set otherwise): the point grabbed stays under the pointer. The whole disc
// (no zoom) does not move.
class PolarDragPanner : public QObject {
  Q_OBJECT

 public:
  explicit PolarDragPanner(PolarCanvas* canvas);

  PolarView* plot() const;

  void setEnabled(bool on);
  bool isEnabled() const;

  // The button and the exact modifiers that start a pan.
  void setMouseButton(Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

  // A pan is under way.
  bool isPanning() const;

 public slots:
  // Moves the drawing by (dx, dy) pixels.
  void movePlot(int dx, int dy);

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  bool mousePress(const QMouseEvent* event);
  void mouseMove(const QMouseEvent* event);
  void endPan();

  PolarCanvas* m_canvas;
  // The same canvas and its view, fixed at construction: events also come while
  // the canvas or the view is being destroyed, when neither may be called as what
  // it was.
  QWidget* m_widget;
  PolarView* m_view;
  bool m_enabled = true;
  Qt::MouseButton m_button = Qt::LeftButton;
  Qt::KeyboardModifiers m_modifiers = Qt::NoModifier;
  bool m_panning = false;
  // The polar point grabbed at the press.
  QwtPointPolar m_grabbed;
  QCursor m_cursorBefore;
};
