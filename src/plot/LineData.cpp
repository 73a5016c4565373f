/*
 * Computes the base line's points on demand from the one stored distance.
 */
#include "LineData.h"

#include <cmath>

LineData::LineData(const QwtInterval& radial, const QwtInterval& azimuth, int size)
    : Data(radial, azimuth, size) {}

size_t LineData::size() const { return m_distance == 0.0 ? 0 : Data::size(); }

QwtPointPolar LineData::sample(size_t i) const {
  // Indices 0, 1 and 2 give -85°, 0° and 85°. A radius of d/cos puts each point on the line, so d
  // = 1000 at 85° gives about 11474.
  double azimuth = 85.0 * static_cast<double>(i) - 85.0;
  if (m_distance < 0.0) {
    azimuth += 180.0;
  }
  return QwtPointPolar(azimuth, m_distance / std::cos(azimuth * M_PI / 180.0));
}

void LineData::setDistance(double distance) { m_distance = distance; }

double LineData::distance() const { return m_distance; }
