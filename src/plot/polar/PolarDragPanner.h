#pragma once

#include <qwt_panner.h>

class PolarCanvas;
class PolarView;

// Drags a zoomed polar view around: the point dropped at the disc's centre
// becomes the new zoom position. The whole disc (no zoom) does not move.
class PolarDragPanner : public QwtPanner {
  Q_OBJECT

 public:
  explicit PolarDragPanner(PolarCanvas* canvas);

  PolarView* plot() const;

 public slots:
  void movePlot(int dx, int dy);

 protected:
  void widgetMousePressEvent(QMouseEvent* event) override;

 private:
  PolarCanvas* m_canvas;
};
