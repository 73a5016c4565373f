#pragma once

#include <qwt_point_polar.h>

#include <QPointF>

#include "PolarCanvasGesture.h"

class QKeyEvent;
class QWheelEvent;

// Zoom of a polar view, as plot users know it:
// - the wheel zooms about the point under the pointer, forward in, back out;
// - a drag with the zoom button (the right one unless set otherwise) zooms
//   about the point where it began: up in, down out;
// - Plus and Minus zoom about the centre, Home shows the whole disc again
//   (the canvas needs the keyboard focus for them).
// A right click that begins a zoom drag opens no context menu. Zooming out
// stops at the whole disc, zooming in at the view's zoom limit.
class PolarZoomMagnifier : public PolarCanvasGesture {
  Q_OBJECT

 public:
  explicit PolarZoomMagnifier(PolarCanvas* canvas);

  // The zoom factor of one wheel step (and of one key press); below 1.
  void setWheelFactor(double factor);
  double wheelFactor() const;

  // A zoom drag is under way.
  bool isDragging() const { return isActive(); }

 protected:
  bool press(const QMouseEvent* event) override;
  void drag(const QMouseEvent* event) override;
  bool canvasEvent(QEvent* event) override;

 private:
  bool wheel(const QWheelEvent* event);
  bool keyPress(const QKeyEvent* event);

  double m_wheelFactor;
  // Where the drag began, the polar point drawn there and the zoom it began with.
  QPointF m_dragStart;
  QwtPointPolar m_dragPoint;
  double m_dragStartFactor = 1.0;
  // The context menu that the zoom drag's press asks for, on its press or on
  // its release depending on the platform, is not to open; the next press of any
  // button begins a click whose menu may.
  bool m_swallowContextMenu = false;
};
