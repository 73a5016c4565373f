#pragma once

#include "Data.h"

// A straight base line at a distance from the pole, perpendicular to the 0°
// direction, through the azimuths -85°, 0° and 85° (95°, 180° and 265° for a
// negative distance).
class LineData : public Data {
 public:
  LineData(const QwtInterval& radial, const QwtInterval& azimuth, int size = 3);

  // 0 while the distance is 0: no base line, no mark at the pole.
  size_t size() const override;
  QwtPointPolar sample(size_t i) const override;

  void setDistance(double distance);
  double distance() const;

 private:
  double m_distance = 0.0;
};
