/*
 * Converts the stored (radians, range) points to polar samples in degrees when asked, with the
 * count capped at the construction size.
 */
#include "LineScanData.h"

#include <algorithm>
#include <cmath>

LineScanData::LineScanData(const QwtInterval& radial, const QwtInterval& azimuth, int size)
    : Data(radial, azimuth, size) {}

size_t LineScanData::size() const {
  return std::min<size_t>(static_cast<size_t>(m_points.size()), Data::size());
}

QwtPointPolar LineScanData::sample(size_t i) const {
  if (m_points.isEmpty()) {
    return QwtPointPolar(0.0, 0.0);
  }
  const QPointF& point =
      i < static_cast<size_t>(m_points.size()) ? m_points[static_cast<int>(i)] : m_points[0];
  return QwtPointPolar(point.x() * 180.0 / M_PI, point.y());
}

void LineScanData::setSamples(const QVector<QPointF>& points) { m_points = points; }
