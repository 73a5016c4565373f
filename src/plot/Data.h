#pragma once

#include <qwt_interval.h>

#include "polar/PolarSeriesData.h"

// Base of the view's polar series: the radial and azimuth intervals it was
// made for and a sample count fixed at construction.
class Data : public PolarSeriesData {
 public:
  Data(const QwtInterval& radial, const QwtInterval& azimuth, int size);

  size_t size() const override;
  // Computed over the samples on first use and cached from then on.
  QRectF boundingRect() const override;
  void setRectOfInterest(const QRectF&) override {}

 protected:
  QwtInterval m_radialInterval;
  QwtInterval m_azimuthInterval;
  int m_size;
};
