/*
 * Keeps the intervals and a sample count clamped at zero, and caches the samples' bounding
 * rectangle on first request.
 */
#include "Data.h"

#include <algorithm>

Data::Data(const QwtInterval& radial, const QwtInterval& azimuth, int size)
    : m_radialInterval(radial), m_azimuthInterval(azimuth), m_size(std::max(0, size)) {}

size_t Data::size() const { return static_cast<size_t>(m_size); }

QRectF Data::boundingRect() const {
  if (d_boundingRect.width() < 0.0) {
    d_boundingRect = qwtBoundingRect(*this);
  }
  return d_boundingRect;
}
