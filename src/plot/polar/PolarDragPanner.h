#pragma once

#include <qwt_point_polar.h>

#include <QCursor>

#include "PolarCanvasGesture.h"

// Drags a zoomed polar view around with the pan button (the left one unless
// set otherwise): the point grabbed stays under the pointer. The whole disc
// (no zoom) does not move.
class PolarDragPanner : public PolarCanvasGesture {
  Q_OBJECT

 public:
  explicit PolarDragPanner(PolarCanvas* canvas);

  // A pan is under way.
  bool isPanning() const { return isActive(); }

 public slots:
  // Moves the drawing by (dx, dy) pixels.
  void movePlot(int dx, int dy);

 protected:
  bool press(const QMouseEvent* event) override;
  void drag(const QMouseEvent* event) override;
  void gestureEnded() override;

 private:
  // The polar point grabbed at the press.
  QwtPointPolar m_grabbed;
  QCursor m_cursorBefore;
};
