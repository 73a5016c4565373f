/*
 * Implements arithmetic on each coordinate, equality within a millimetre per axis, and Euclidean
 * distance tests.
 */
#include "Point2D.h"

#include <cmath>

namespace quorvel {

Point2D Point2D::operator-(const Point2D& other) const { return {x - other.x, y - other.y}; }

Point2D Point2D::operator+(const Point2D& other) const { return {x + other.x, y + other.y}; }

Point2D Point2D::operator*(double factor) const { return {x * factor, y * factor}; }

Point2D Point2D::operator*(int factor) const { return *this * static_cast<double>(factor); }

// This equality is not transitive: (0,0)==(0.0006,0) and (0.0006,0)==(0.0012,0), yet
// (0,0)!=(0.0012,0).
bool Point2D::operator==(const Point2D& other) const {
  return std::fabs(x - other.x) < 0.001 && std::fabs(y - other.y) < 0.001;
}

double Point2D::distanceTo(const Point2D& other) const { return std::hypot(x - other.x, y - other.y); }

bool Point2D::isNearerThan(const Point2D& other, double limit) const { return distanceTo(other) < limit; }

}  // namespace quorvel
