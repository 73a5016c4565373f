#pragma once

#include <qwt_point_polar.h>
#include <qwt_series_data.h>

// Intensity range a series reports when it carries no intensities; wide enough
// that no real intensity reaches either end.
constexpr float kNoIntensityMin = -999999.0f;
constexpr float kNoIntensityMax = 999999.0f;

// A polar series (azimuth in degrees, radius) that can also hand out one
// intensity per sample, so a curve can colour its symbols point by point.
class PolarSeriesData : public QwtSeriesData<QwtPointPolar> {
 public:
  // The radius of the result is the intensity of sample i; its azimuth only
  // carries the point's angle. (0, 0) means "no intensity".
  virtual QwtPointPolar intensitySample(size_t i) const;
  // Intensity range mapped onto the colour scale.
  virtual float maxValue() const;
  virtual float minValue() const;
};
