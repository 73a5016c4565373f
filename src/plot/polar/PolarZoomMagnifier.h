#pragma once

#include <qwt_point_polar.h>

#include <QObject>
#include <QPointF>

class PolarCanvas;
class PolarView;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class QWidget;

// Zoom of a polar view, as plot users know it:
// - the wheel zooms about the point under the pointer, forward in, back out;
// - a drag with the zoom button (the right one unless set otherwise) zooms
//   about the point where it began: up in, down out;
// - Plus and Minus zoom about the centre, Home shows the whole disc again
//   (the canvas needs the keyboard focus for them).
// A right click that begins a zoom drag opens no context menu. Zooming out
// stops at the whole disc, zooming in at the view's zoom limit.
class PolarZoomMagnifier : public QObject {
  Q_OBJECT

 public:
  explicit PolarZoomMagnifier(PolarCanvas* canvas);

  PolarView* plot() const;
  PolarCanvas* canvas() const;

  void setEnabled(bool on);
  bool isEnabled() const;

  // The button and the exact modifiers that start a zoom drag.
  void setMouseButton(Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  Qt::MouseButton mouseButton() const;
  Qt::KeyboardModifiers mouseModifiers() const;

  // The zoom factor of one wheel step (and of one key press); below 1.
  void setWheelFactor(double factor);
  double wheelFactor() const;

  // A zoom drag is under way.
  bool isDragging() const;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  bool mousePress(const QMouseEvent* event);
  bool mouseRelease(const QMouseEvent* event);
  void mouseMove(const QMouseEvent* event);
  bool wheel(const QWheelEvent* event);
  bool keyPress(const QKeyEvent* event);
  void endDrag();

  PolarCanvas* m_canvas;
  // The same canvas and its view, fixed at construction: events also come while
  // the canvas or the view is being destroyed, when neither may be called as what
  // it was.
  QWidget* m_widget;
  PolarView* m_view;
  bool m_enabled = true;
  Qt::MouseButton m_button = Qt::RightButton;
  Qt::KeyboardModifiers m_modifiers = Qt::NoModifier;
  double m_wheelFactor;
  bool m_dragging = false;
  // Where the drag began, the polar point drawn there and the zoom it began with.
  QPointF m_dragStart;
  QwtPointPolar m_dragPoint;
  double m_dragStartFactor = 1.0;
  // The context menu that the zoom drag's press asks for, on its press or on
  // its release depending on the platform, is not to open; the next press of any
  // button begins a click whose menu may.
  bool m_swallowContextMenu = false;
};
