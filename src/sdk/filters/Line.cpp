/*
 * Keeps a line as its normal angle and origin distance, plus the cached cosine and sine of that
 * angle. Every constructor and the assignment recompute the cache from the angle.
 */
#include "Line.h"

#include <cmath>

namespace quorvel {

namespace {
constexpr double HalfPi = 1.5707963267948966;
}

// For example, (0,1) -> (1,1) gives atan2(1, 0) = pi/2, so cosine is 0, sine is 1 and distance is
// 1: the line y = 1.
Line::Line(const Point2D& p1, const Point2D& p2)
    : angle(std::atan2(p2.x - p1.x, p1.y - p2.y)), cosine(std::cos(angle)), sine(std::sin(angle)) {
  distance = cosine * p2.x + sine * p2.y;
}

Line::Line(double angle, double distance)
    : angle(angle), cosine(std::cos(angle)), sine(std::sin(angle)), distance(distance) {}

Line::Line(const Line& other) : Line(other.angle, other.distance) {}

Line& Line::operator=(const Line& other) {
  angle = other.angle;
  cosine = std::cos(angle);
  sine = std::sin(angle);
  distance = other.distance;
  return *this;
}

double Line::pointDistance(const Point2D& p) const { return std::fabs(p.x * cosine + p.y * sine - distance); }

Point2D Line::intersectRay(double t) const {
  // Along the y axis the general formula divides by cos t, which vanishes there.
  if (std::fabs(t - HalfPi) <= 0.01 || std::fabs(t + HalfPi) <= 0.01) {
    if (std::fabs(sine) <= 0.01) return {0.0, distance};
    return {0.0, distance / sine};
  }
  // Solves rho cos(t - angle) = distance for the ray's radius, giving x = distance cos t / cos(t -
  // angle) and y = x tan t.
  const double cosine = std::cos(t);
  const double x = distance * cosine / std::cos(t - angle);
  return {x, x * std::sin(t) / cosine};
}

}  // namespace quorvel
