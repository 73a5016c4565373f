/*
 * Defaults for a series without intensities: (0, 0) for each sample and the no-intensity range.
 */
#include "PolarSeriesData.h"

QwtPointPolar PolarSeriesData::intensitySample(size_t) const { return QwtPointPolar(0.0, 0.0); }

float PolarSeriesData::maxValue() const { return kNoIntensityMax; }

float PolarSeriesData::minValue() const { return kNoIntensityMin; }
