/*
 * Holds the points and intensities of one revolution as the view sets them, plus an intensity
 * range, and serves them to drawing as polar samples: points converted to degrees, intensities
 * passed on unchanged.
 */
#include "ScanData.h"

#include <algorithm>
#include <cmath>

ScanData::ScanData(const QwtInterval& radial, const QwtInterval& azimuth, int capacity)
    : Data(radial, azimuth, capacity) {
  // Starts empty: nothing is drawn before the first revolution arrives.
  m_points.reserve(m_size);
}

// The smaller of the points held and Data::size(); for example, 100 points against a Data::size()
// of 7200 give 100.
size_t ScanData::size() const { return std::min<size_t>(static_cast<size_t>(m_points.size()), Data::size()); }

QwtPointPolar ScanData::sample(size_t i) const {
  if (m_points.isEmpty()) {
    return QwtPointPolar(0.0, 0.0);
  }
  const QPointF& point =
      i < static_cast<size_t>(m_points.size()) ? m_points[static_cast<int>(i)] : m_points[0];
  // Radians become degrees and the range is kept: (1.5708, 2500) gives about (90, 2500).
  return QwtPointPolar(point.x() * 180.0 / M_PI, point.y());
}

QwtPointPolar ScanData::intensitySample(size_t i) const {
  if (m_intensities.isEmpty()) {
    return QwtPointPolar(0.0, 0.0);
  }
  if (i < static_cast<size_t>(m_intensities.size())) {
    const QPointF& intensity = m_intensities[static_cast<int>(i)];
    return QwtPointPolar(intensity.x(), intensity.y());
  }
  return QwtPointPolar(10.0, 10.0);
}

float ScanData::maxValue() const { return m_maxIntensity; }

float ScanData::minValue() const { return m_minIntensity; }

void ScanData::setSamples(const QVector<QPointF>& points) { m_points = points; }

void ScanData::setIntensitySamples(const QVector<QPointF>& intensities) {
  // The intensity set is replaced whole, so its length follows the latest revolution.
  m_intensities.clear();
  m_intensities = intensities;
}

void ScanData::setIntensityRange(float min, float max) {
  m_minIntensity = min;
  m_maxIntensity = max;
}

int ScanData::capacity() const { return m_size; }
