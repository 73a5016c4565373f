// Straight line segments in one 2-D scan: seeds of consecutive points that lie on
// a common line where their lines of sight meet it, grown while further points
// keep fitting, merged when they overlap at nearly the same direction, and
// reported between the feet of their first and last point. Lines are fitted by
// total least squares. Plain C++: no Qt, so the scan road and the benchmarks can
// use it without a display.
#pragma once

#include <vector>

#include "ScanPoints.h"

// One extracted segment, in the unit of the point coordinates; the angle is the
// direction from the first to the second end, in radians.
struct LineSegment {
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  double length = 0.0;
  double angle = 0.0;
};

// A line a*x + b*y + c = 0 over the points first..last. (a, b) is the unit normal;
// the ends are the projections of the first and last point, filled at the end.
struct FittedLine {
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;
  int first = 0;
  int last = 0;
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
};

// The ends of a segment as the polar view draws them: bearing in radians in
// [0, 2π) and range scaled by the caller's factor (the view counts millimetres).
struct PolarSegment {
  double angle1 = 0.0;
  double range1 = 0.0;
  double angle2 = 0.0;
  double range2 = 0.0;
};

class LineExtractor {
 public:
  LineExtractor();

  // Each setter keeps the old value and returns false for a value that cannot
  // work (not finite, negative, or a seed of fewer than two points).
  bool setDistanceThreshold(double threshold);
  bool setMinLineLength(double length);
  bool setMinLinePoints(int points);
  bool setSeedPoints(int points);
  bool setMaxPointGap(double gap);
  bool setPredictedPointThreshold(double threshold);

  double distanceThreshold() const { return m_distanceThreshold; }
  double minLineLength() const { return m_minLineLength; }
  int minLinePoints() const { return m_minLinePoints; }
  int seedPoints() const { return m_seedPoints; }
  double maxPointGap() const { return m_maxPointGap; }
  double predictedPointThreshold() const { return m_predictedPointThreshold; }

  // Copies the scan. Only the number of indices is used; the bearings and the x
  // and y lists must hold at least that many entries, or the scan is refused
  // (false) and the extractor holds no points.
  bool setScanData(const std::vector<double>& bearings, const std::vector<int>& indices,
                   const ScanPoints& points);
  int pointCount() const { return m_count; }

  // Replaces out by the segments of the scan; leaves it untouched when the scan
  // has fewer points than the minimum line points.
  void extractLines(std::vector<LineSegment>& out);

  // The lines behind the last extraction's segments, in the same order.
  const std::vector<FittedLine>& lines() const { return m_lines; }

  // The segments longer than minLength, ready for the polar view.
  static std::vector<PolarSegment> polarSegments(const std::vector<LineSegment>& segments, double minLength,
                                                 double rangeScale);

 private:
  enum class FitMode { Fresh, AddLast, AddFirst };

  struct Sums {
    // Sums are taken relative to the fit's first point so that a wall far from
    // the sensor loses no precision to cancellation.
    double x0 = 0.0;
    double y0 = 0.0;
    int n = 0;
    double sx = 0.0;
    double sy = 0.0;
    double sxx = 0.0;
    double syy = 0.0;
    double sxy = 0.0;
  };

  bool fitLine(int first, int last, FitMode mode);
  bool isSeedLine(int s, int count) const;
  int growSeed(int s);
  void mergeLines();
  bool isLongEnough(int f, int e) const;
  void generateSegments(std::vector<LineSegment>& out);

  void addPoint(int k);
  bool fitFresh(int first, int last, FittedLine& line);
  double distance(int k, double a, double b, double c) const;
  static double directionAngle(const FittedLine& line);

  double m_distanceThreshold = 0.013;
  double m_minLineLength = 0.01;
  double m_maxPointGap = 0.1;
  double m_predictedPointThreshold = 0.05;
  int m_minLinePoints = 7;
  int m_seedPoints = 5;

  std::vector<double> m_bearings;
  ScanPoints m_points;
  int m_count = 0;

  double m_a = 0.0;
  double m_b = 0.0;
  double m_c = 0.0;
  Sums m_sums;
  std::vector<FittedLine> m_lines;
};
