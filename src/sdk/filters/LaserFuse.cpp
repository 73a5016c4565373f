#include "LaserFuse.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>

using quorvel::Line;
using quorvel::Point2D;

namespace {

constexpr double OneDegree = 0.017453292519943295;
// Lines passing nearer the lidar than this are not trusted for straightening.
constexpr double NearestLine = 0.9;
// Stretches of up to this many points are never straightened...
constexpr size_t ShortestStretch = 20;
// ...and a bent stretch is only split while it holds more than this many.
constexpr size_t SplittableStretch = 40;
// The ends of a stretch keep their measured ranges: the first three and the last four.
constexpr size_t KeptAtStart = 3;
constexpr size_t KeptAtEnd = 4;

// A range that can take part: a real return at or beyond the minimum range.
bool isUsable(float range, float angle, const LaserConfig& config) {
  return std::isfinite(range) && std::isfinite(angle) && range > 0.f && range >= config.min_range;
}

}  // namespace

LaserFuse::LaserFuse(QObject* parent) : FilterInterface(parent) { filterName = tr("JitterFilter"); }

QString LaserFuse::version() const { return QStringLiteral("1.0.0"); }

void LaserFuse::filter(const LaserScan& scan, int type, int version, LaserScan& out) {
  Q_UNUSED(version);
  LaserScan aliasCopy;
  if (&scan == &out) aliasCopy = scan;
  const LaserScan& in = &scan == &out ? aliasCopy : scan;

  out = in;
  lidarType = type;
  const size_t n = in.points.size();
  // One point is its own grid, and there is no step to compute from it.
  if (n < 2) return;

  const LaserConfig& config = in.config;
  const float increment = (config.max_angle - config.min_angle) / static_cast<float>(n - 1);
  out.config.angle_increment = increment;
  const std::vector<size_t> slotOfPoint = placeOnGrid(in, increment, out.points);

  const std::vector<Entry> entries = angleOrdered(in, slotOfPoint);
  if (entries.empty()) return;

  for (const auto& stretch : straightStretches(entries)) {
    Segment segment{stretch.first, stretch.second, Line()};
    if (!fitLine(entries, segment.first, segment.last, segment.line)) continue;
    const size_t count = segment.last - segment.first + 1;
    if (count <= KeptAtStart + KeptAtEnd) continue;
    for (size_t k = segment.first + KeptAtStart; k + KeptAtEnd <= segment.last; ++k) {
      const Point2D hit = segment.line.intersectRay(entries[k].angle);
      const double length = std::hypot(hit.x, hit.y);
      // A beam running along its line meets it nowhere useful.
      if (!(length < std::numeric_limits<float>::max())) continue;
      const float range = static_cast<float>(length);
      // Only the range moves: the point stays on its own beam at its own angle.
      out.points[entries[k].slot].range = range < config.min_range ? 0.f : range;
    }
  }
  // Points outside the straightened interiors keep the ranges placed on the grid.
}

std::vector<size_t> LaserFuse::placeOnGrid(const LaserScan& in, float increment,
                                           std::vector<LaserPoint>& grid) {
  const size_t n = in.points.size();
  const LaserConfig& config = in.config;
  grid.assign(n, LaserPoint{});
  constexpr size_t None = static_cast<size_t>(-1);
  std::vector<size_t> owner(n, None);
  std::vector<size_t> slotOfPoint(n, None);
  // (wanted slot, point index) of points that did not get their slot; -1 and n
  // stand for before and beyond the grid.
  std::vector<std::pair<long long, size_t>> displaced;

  for (size_t i = 0; i < n; ++i) {
    const LaserPoint& p = in.points[i];
    const double position =
        (static_cast<double>(p.angle) - config.min_angle) / static_cast<double>(increment) + 0.5;
    if (!(position > -1.0 && position < static_cast<double>(n))) {
      displaced.emplace_back(position <= -1.0 ? -1LL : static_cast<long long>(n), i);
      continue;
    }
    const size_t k = static_cast<size_t>(position);  // truncates toward zero, like the slot rule
    if (owner[k] == None || !isUsable(grid[k].range, grid[k].angle, config)) {
      if (owner[k] != None) {
        displaced.emplace_back(static_cast<long long>(k), owner[k]);
        slotOfPoint[owner[k]] = None;
      }
      owner[k] = i;
      slotOfPoint[i] = k;
      grid[k] = p;
    } else {
      displaced.emplace_back(static_cast<long long>(k), i);
    }
  }

  // A slot keeps the first usable point that falls into it. The grid has as
  // many slotOfPoint as there are points, so every point that lost its slot still
  // finds a free one; taking both lists in order puts it next to where it
  // belongs (the neighbour slot its twin left empty). No point is dropped.
  std::sort(displaced.begin(), displaced.end());
  size_t next = 0;
  for (size_t k = 0; k < n && next < displaced.size(); ++k) {
    if (owner[k] != None) continue;
    const size_t i = displaced[next++].second;
    owner[k] = i;
    slotOfPoint[i] = k;
    grid[k] = in.points[i];
  }
  return slotOfPoint;
}

std::vector<LaserFuse::Entry> LaserFuse::angleOrdered(const LaserScan& in,
                                                      const std::vector<size_t>& slotOfPoint) {
  std::vector<Entry> entries;
  entries.reserve(in.points.size());
  for (size_t i = 0; i < in.points.size(); ++i) {
    const LaserPoint& p = in.points[i];
    if (!isUsable(p.range, p.angle, in.config)) continue;
    Entry entry;
    entry.point = Point2D(p.range * std::cos(static_cast<double>(p.angle)),
                          p.range * std::sin(static_cast<double>(p.angle)));
    entry.angle = std::atan2(entry.point.y, entry.point.x);
    entry.range = std::sqrt(entry.point.x * entry.point.x + entry.point.y * entry.point.y);
    entry.slot = slotOfPoint[i];
    entry.index = i;
    entries.push_back(entry);
  }
  // Ordered by angle; of two points at the same angle the earlier one counts.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.angle < b.angle || (a.angle == b.angle && a.index < b.index);
  });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) { return a.angle == b.angle; }),
                entries.end());
  return entries;
}

double LaserFuse::straightnessLimit(double range) const {
  double limit = 0.2;
  if (range < 1) {
    limit = 0.01;
  } else if (range < 2) {
    limit = 0.015;
  } else if (range < 3) {
    limit = 0.02;
  } else if (range < 4) {
    limit = 0.025;
  } else if (range < 6) {
    limit = 0.06;
  } else if (range < 9) {
    limit = 0.1;
  } else if (range < 13) {
    limit = 0.15;
  }
  // Triangulation lidars measure near ranges far more finely.
  return lidarType == LidarTypeTriangle ? limit / 3.0 : limit;
}

std::vector<std::pair<size_t, size_t>> LaserFuse::straightStretches(const std::vector<Entry>& entries) const {
  // Breaks: gaps between neighbours too wide to belong to one surface. The set
  // holds (start, end) pairs of candidate stretches.
  std::set<size_t> breaks;
  breaks.insert(0);
  for (size_t i = 0; i + 1 < entries.size(); ++i) {
    const double r1 = entries[i].range;
    const double r2 = entries[i + 1].range;
    const double da = entries[i + 1].angle - entries[i].angle;
    const double gap = std::sqrt(std::max(0.0, r1 * r1 + r2 * r2 - 2.0 * r1 * r2 * std::cos(da)));
    const bool isBreak = da < OneDegree
                             ? gap > 0.5 * std::cos(da) + 0.2
                             : gap > 0.05 + std::sqrt(0.5 * (1.0005 - std::cos(da))) * std::min(r1, r2);
    if (isBreak) {
      breaks.insert(i);
      breaks.insert(i + 1);
    }
  }
  breaks.insert(entries.size() - 1);

  // Iterative end-point fit: split bent stretches at their farthest point until
  // each piece is straight or too short.
  std::vector<std::pair<size_t, size_t>> stretches;
  auto p = breaks.begin();
  while (p != breaks.end()) {
    const auto q = std::next(p);
    if (q == breaks.end()) break;
    const Point2D& p1 = entries[*p].point;
    const Point2D& p2 = entries[*q].point;
    const double chord = p1.distanceTo(p2);
    if (chord < 0.1) {
      ++p;
      continue;
    }
    const Line line(p1, p2);
    const size_t count = *q - *p + 1;
    double sum = 0.0;
    double farthest = 1e-10;
    // The split point is taken strictly inside the stretch, so every split
    // shortens it and the walk always ends.
    size_t split = *p;
    double splitDistance = -1.0;
    for (size_t k = *p; k <= *q; ++k) {
      const double d = line.pointDistance(entries[k].point);
      sum += d;
      farthest = std::max(farthest, d);
      if (k != *p && k != *q && d > splitDistance) {
        splitDistance = d;
        split = k;
      }
    }
    const double limit = straightnessLimit(entries[*p].range);
    if (2.5 * (sum / static_cast<double>(count)) > chord) {
      ++p;  // the points bow away from the chord: not a wall
    } else if (farthest > limit && count > SplittableStretch && split != *p) {
      breaks.insert(split);
      breaks.insert(split + 1);
    } else if (farthest < limit && count > ShortestStretch) {
      stretches.emplace_back(*p, *q);
      p = std::next(q);
    } else {
      ++p;
    }
  }
  return stretches;
}

bool LaserFuse::fitLine(const std::vector<Entry>& entries, size_t first, size_t last, Line& line) {
  // Least squares of A x + B y = 1, turned into normal form.
  double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  for (size_t k = first; k <= last; ++k) {
    const Point2D& p = entries[k].point;
    sx += p.x;
    sy += p.y;
    sxx += p.x * p.x;
    sxy += p.x * p.y;
    syy += p.y * p.y;
  }
  const double c = sy * sxx - sx * sxy;
  const double d = sx * syy - sy * sxy;
  const double angle = std::atan2(c, d);
  const double e = sxy * sxy - sxx * syy;
  const double distance = std::fabs(d) < 0.001 ? -std::sin(angle) * e / c : -e * std::cos(angle) / d;
  if (!std::isfinite(distance) || std::fabs(distance) <= NearestLine) return false;
  line = Line(angle, distance);
  return true;
}
