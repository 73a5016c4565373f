#pragma once

#include <QPointF>
#include <QVector>

#include "Data.h"

// The points of one revolution with their intensities. Points are (angle in
// radians, range in millimetres), intensities (angle in radians, intensity).
class ScanData : public Data {
 public:
  ScanData(const QwtInterval& radial, const QwtInterval& azimuth, int capacity);

  // The points held, but never more than the capacity: samples past the
  // revolution's end are not drawn.
  size_t size() const override;
  // (azimuth in degrees, range); point 0 for an index past the points.
  QwtPointPolar sample(size_t i) const override;
  // (angle, intensity); (10, 10) for a point without an intensity, (0, 0)
  // when the revolution has none at all.
  QwtPointPolar intensitySample(size_t i) const override;
  float maxValue() const override;
  float minValue() const override;

  void setSamples(const QVector<QPointF>& points);
  void setIntensitySamples(const QVector<QPointF>& intensities);
  void setIntensityRange(float min, float max);

  int capacity() const;

 private:
  QVector<QPointF> m_points;
  QVector<QPointF> m_intensities;
  float m_maxIntensity = kNoIntensityMax;
  float m_minIntensity = kNoIntensityMin;
};
