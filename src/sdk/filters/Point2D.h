// A cartesian point in metres, as the jitter filter works with it.
#pragma once

namespace quorvel {

class Point2D {
 public:
  Point2D() = default;
  Point2D(double x, double y) : x(x), y(y) {}

  Point2D operator-(const Point2D& other) const;
  Point2D operator+(const Point2D& other) const;
  Point2D operator*(double factor) const;
  Point2D operator*(int factor) const;
  // Equal within a millimetre in both coordinates.
  bool operator==(const Point2D& other) const;
  bool operator!=(const Point2D& other) const { return !(*this == other); }

  double distanceTo(const Point2D& other) const;
  bool isNearerThan(const Point2D& other, double limit) const;

  double x = 0.0;
  double y = 0.0;
};

}  // namespace quorvel
