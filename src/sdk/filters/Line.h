// A straight line in Hesse normal form: x cos(angle) + y sin(angle) = distance.
#pragma once

#include "Point2D.h"

namespace quorvel {

class Line {
 public:
  Line() : Line(0.0, 0.0) {}
  // The line through p1 and p2; its normal is that of the direction p1 -> p2.
  Line(const Point2D& p1, const Point2D& p2);
  // `angle` in [-pi, pi].
  Line(double angle, double distance);
  Line(const Line& other);
  Line& operator=(const Line& other);

  double pointDistance(const Point2D& p) const;
  // Where the ray from the origin at angle t meets the line.
  Point2D intersectRay(double t) const;

  double angle = 0.0;
  double cosine = 1.0;
  double sine = 0.0;
  double distance = 0.0;
};

}  // namespace quorvel
