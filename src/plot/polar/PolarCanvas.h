#pragma once

#include <qwt_point_polar.h>

#include <QFrame>

class PolarView;

// The drawing surface of a polar view. Converts between its own pixel
// coordinates and polar points of the view's scales.
class PolarCanvas : public QFrame {
  Q_OBJECT

 public:
  explicit PolarCanvas(PolarView* plot);

  PolarView* plot() const;

  QPointF transform(const QwtPointPolar& point) const;
  QwtPointPolar invTransform(const QPoint& pos) const;
  QwtPointPolar invTransform(const QPointF& pos) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PolarView* m_plot;
};
