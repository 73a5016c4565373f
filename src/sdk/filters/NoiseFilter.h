// Rejects mixed and trailing returns. Strategy 0 looks for range jumps that run
// along the beam; strategy 1 (the tail filter) rejects points seen at a grazing
// incidence.
#pragma once

#include "FilterInterface.h"

class NoiseFilter : public FilterInterface {
  Q_OBJECT

 public:
  explicit NoiseFilter(QObject* parent = nullptr);

  void filter(const LaserScan& in, int lidarType, int version, LaserScan& out) override;
  QString version() const override;

  // Signed distance of the origin from the line through two polar points.
  static double lineDistance(double r1, double a1, double r2, double a2);
  // Angle at which the beam meets the surface through the previous point.
  static double incidenceAngle(double r, double rPrev, double da);
  static bool isRangePositive(float range);
  static bool isRangeWithinLimits(float range, const LaserConfig& config);

  // Tuning of strategy 1 (radians, points).
  double minIncidence = 0.11;
  double maxIncidence = 3.0;
  int markWindow = 4;
  int neighbourhood = 2;
  // With false, strategy 1 tests nothing.
  bool requirePreviousValid = true;

 private:
  void jumpAndLineMarks(const LaserScan& in);
  void incidenceMarks(const LaserScan& in);

  // Working storage of one revolution, kept so a revolution allocates nothing.
  std::vector<bool> marks_;
  std::vector<double> x_;
  std::vector<double> y_;
};
