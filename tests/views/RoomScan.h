// Synthetic scans for the line extractor: a sensor at the origin casts rays at
// walls given as segments; each point records which wall it hit.
#pragma once

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ScanPoints.h"

struct Wall {
  double x1, y1, x2, y2;
};

struct RoomScan {
  std::vector<double> bearings;
  std::vector<int> indices;
  ScanPoints points;
  std::vector<int> wallOf;  // per point, the wall it lies on

  int size() const { return static_cast<int>(indices.size()); }

  void add(double bearing, double x, double y, int wall) {
    bearings.push_back(bearing);
    indices.push_back(size());
    points.ranges.push_back(std::hypot(x, y));
    points.x.push_back(x);
    points.y.push_back(y);
    wallOf.push_back(wall);
  }
};

// Where the ray at bearing theta first meets a wall; -1 when it meets none.
inline int castRay(const std::vector<Wall>& walls, double theta, double& range) {
  const double dx = std::cos(theta);
  const double dy = std::sin(theta);
  int hit = -1;
  range = std::numeric_limits<double>::infinity();
  for (size_t w = 0; w < walls.size(); ++w) {
    const Wall& wall = walls[w];
    const double ex = wall.x2 - wall.x1;
    const double ey = wall.y2 - wall.y1;
    const double det = ex * dy - ey * dx;
    if (std::fabs(det) < 1e-15) {
      continue;
    }
    // Solve r*(dx,dy) = p1 + u*e.
    const double r = (ex * wall.y1 - ey * wall.x1) / det;
    const double u = (dx * wall.y1 - dy * wall.x1) / det;
    if (r > 1e-9 && u >= 0.0 && u <= 1.0 && r < range) {
      range = r;
      hit = static_cast<int>(w);
    }
  }
  return hit;
}

// count rays from start in steps of step radians; Gaussian range noise of the
// given standard deviation, drawn from a fixed seed.
inline RoomScan scanRoom(const std::vector<Wall>& walls, double start, double step, int count, double noise,
                         unsigned seed = 7) {
  RoomScan scan;
  std::mt19937 generator(seed);
  std::normal_distribution<double> gauss(0.0, noise > 0.0 ? noise : 1.0);
  for (int i = 0; i < count; ++i) {
    const double theta = start + step * i;
    double range = 0.0;
    const int wall = castRay(walls, theta, range);
    if (wall < 0) {
      continue;
    }
    if (noise > 0.0) {
      range += gauss(generator);
    }
    scan.add(theta, range * std::cos(theta), range * std::sin(theta), wall);
  }
  return scan;
}

// The closed polygon through the corners, as walls.
inline std::vector<Wall> polygon(const std::vector<std::pair<double, double>>& corners) {
  std::vector<Wall> walls;
  for (size_t i = 0; i < corners.size(); ++i) {
    const auto& p = corners[i];
    const auto& q = corners[(i + 1) % corners.size()];
    walls.push_back({p.first, p.second, q.first, q.second});
  }
  return walls;
}
