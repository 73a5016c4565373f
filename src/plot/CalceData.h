#pragma once

#include <QVector>

#include "Data.h"

// The ray from the pole to the tracked point: points as (azimuth in degrees,
// radius), replaced whole by the view.
class CalceData : public Data {
 public:
  CalceData(const QwtInterval& radial, const QwtInterval& azimuth, int size = 2);

  // 0 while the ray ends at the pole (nothing tracked), so no mark is left there.
  size_t size() const override;
  QwtPointPolar sample(size_t i) const override;

  void setSamples(const QVector<QwtPointPolar>& points);
  const QVector<QwtPointPolar>& samples() const;

 private:
  QVector<QwtPointPolar> m_points;
};
