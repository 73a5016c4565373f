/*
 * Holds the tracking ray as polar points that are replaced whole, starting as two points at the
 * pole. size reports nothing until the last point leaves the pole, and otherwise the smaller of
 * the points held and the construction count.
 */
#include "CalceData.h"

#include <algorithm>

CalceData::CalceData(const QwtInterval& radial, const QwtInterval& azimuth, int size)
    : Data(radial, azimuth, size), m_points(2, QwtPointPolar(0.0, 0.0)) {}

size_t CalceData::size() const {
  if (m_points.isEmpty() || !(m_points.last().radius() > 0.0)) {
    return 0;
  }
  return std::min<size_t>(static_cast<size_t>(m_points.size()), Data::size());
}

QwtPointPolar CalceData::sample(size_t i) const {
  if (i < static_cast<size_t>(m_points.size())) {
    return m_points[static_cast<int>(i)];
  }
  // An index past the end gives the pole.
  return QwtPointPolar(0.0, 0.0);
}

void CalceData::setSamples(const QVector<QwtPointPolar>& points) { m_points = points; }

const QVector<QwtPointPolar>& CalceData::samples() const { return m_points; }
