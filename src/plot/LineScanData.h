#pragma once

#include <QPointF>
#include <QVector>

#include "Data.h"

// One extracted line segment: points as (angle in radians, range).
class LineScanData : public Data {
 public:
  LineScanData(const QwtInterval& radial, const QwtInterval& azimuth, int size = 2);

  // The points held, at most the size given: an emptied segment draws nothing.
  size_t size() const override;
  QwtPointPolar sample(size_t i) const override;

  void setSamples(const QVector<QPointF>& points);

 private:
  QVector<QPointF> m_points;
};
