#include "LaserFuse.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "BeamDirections.h"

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

// Whether two neighbours (ranges r1, r2, da radians apart) are too far apart to
// lie on one surface: gap > 0.5 cos da + 0.2 below one degree, else
// gap > 0.05 + sqrt(0.5 (1.0005 - cos da)) min(r1, r2), gap being their
// distance by the law of cosines. Below one degree the answer is nearly always
// plain from bounds alone (cos da lies in [1 - da^2 / 2, 1]): the cosine is
// only computed when the bounds leave it open, so the answer is always the
// formula's own.
bool isBreak(double r1, double r2, double da) {
  if (da < OneDegree) {
    // Far more than the rounding of either side could move them.
    const double slack = 1e-12 * (r1 * r1 + r2 * r2 + 1.0);
    const double near = (r1 - r2) * (r1 - r2);
    // The threshold lies in [0.7 - da^2 / 4, 0.7], above 0.6999 for da below one degree.
    if (near + r1 * r2 * da * da + slack < 0.6999 * 0.6999) return false;
    if (near - slack > 0.7001 * 0.7001) return true;
  }
  const double cosine = std::cos(da);
  const double gap = std::sqrt(std::max(0.0, r1 * r1 + r2 * r2 - 2.0 * r1 * r2 * cosine));
  return da < OneDegree ? gap > 0.5 * cosine + 0.2
                        : gap > 0.05 + std::sqrt(0.5 * (1.0005 - cosine)) * std::min(r1, r2);
}

// An ordered set of entry indices below a fixed count, one bit each: the break
// set of the stretch search, which only inserts and walks forward.
class IndexSet {
 public:
  static constexpr size_t None = static_cast<size_t>(-1);

  IndexSet(std::vector<uint64_t>& bits, size_t count) : bits_(bits) { bits_.assign((count + 63) / 64, 0); }

  void insert(size_t i) { bits_[i / 64] |= uint64_t(1) << (i % 64); }

  // The smallest member at or after `from`, or None.
  size_t firstFrom(size_t from) const {
    size_t word = from / 64;
    if (word >= bits_.size()) return None;
    uint64_t rest = bits_[word] & (~uint64_t(0) << (from % 64));
    while (rest == 0) {
      if (++word == bits_.size()) return None;
      rest = bits_[word];
    }
    return word * 64 + static_cast<size_t>(__builtin_ctzll(rest));
  }
  size_t after(size_t i) const { return i == None ? None : firstFrom(i + 1); }

 private:
  std::vector<uint64_t>& bits_;
};

}  // namespace

LaserFuse::LaserFuse(QObject* parent) : FilterInterface(parent) { filterName = tr("JitterFilter"); }

QString LaserFuse::version() const { return QStringLiteral("1.0.0"); }

void LaserFuse::filter(const LaserScan& scan, int type, int version, LaserScan& out) {
  Q_UNUSED(version);
  if (&scan == &out) aliasCopy_ = scan;
  const LaserScan& in = &scan == &out ? aliasCopy_ : scan;

  out = in;
  lidarType = type;
  const size_t n = in.points.size();
  // One point is its own grid, and there is no step to compute from it.
  if (n < 2) return;

  const LaserConfig& config = in.config;
  const float increment = (config.max_angle - config.min_angle) / static_cast<float>(n - 1);
  out.config.angle_increment = increment;
  placeOnGrid(in, increment, out.points);

  angleOrdered(in);
  if (entries_.empty()) return;

  straightStretches();
  for (const auto& stretch : stretches_) {
    Segment segment{stretch.first, stretch.second, Line()};
    if (!fitLine(entries_, segment.first, segment.last, segment.line)) continue;
    const size_t count = segment.last - segment.first + 1;
    if (count <= KeptAtStart + KeptAtEnd) continue;
    for (size_t k = segment.first + KeptAtStart; k + KeptAtEnd <= segment.last; ++k) {
      const Point2D hit = segment.line.intersectRay(entries_[k].angle);
      const double length = std::hypot(hit.x, hit.y);
      // A beam running along its line meets it nowhere useful.
      if (!(length < std::numeric_limits<float>::max())) continue;
      const float range = static_cast<float>(length);
      // Only the range moves: the point stays on its own beam at its own angle.
      out.points[entries_[k].slot].range = range < config.min_range ? 0.f : range;
    }
  }
  // Points outside the straightened interiors keep the ranges placed on the grid.
}

void LaserFuse::placeOnGrid(const LaserScan& in, float increment, std::vector<LaserPoint>& grid) {
  const size_t n = in.points.size();
  const LaserConfig& config = in.config;
  grid.assign(n, LaserPoint{});
  constexpr size_t None = static_cast<size_t>(-1);
  std::vector<size_t>& owner = owner_;
  std::vector<size_t>& slotOfPoint = slotOfPoint_;
  owner.assign(n, None);
  slotOfPoint.assign(n, None);
  // (wanted slot, point index) of points that did not get their slot; -1 and n
  // stand for before and beyond the grid.
  std::vector<std::pair<long long, size_t>>& displaced = displaced_;
  displaced.clear();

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
}

void LaserFuse::angleOrdered(const LaserScan& in) {
  std::vector<Entry>& entries = entries_;
  entries.clear();
  const quorvel::BeamDirections& directions = quorvel::BeamDirections::of(in.points);
  for (size_t i = 0; i < in.points.size(); ++i) {
    const LaserPoint& p = in.points[i];
    if (!isUsable(p.range, p.angle, in.config)) continue;
    Entry entry;
    entry.point = Point2D(p.range * directions.cosines()[i], p.range * directions.sines()[i]);
    entry.angle = std::atan2(entry.point.y, entry.point.x);
    entry.range = std::sqrt(entry.point.x * entry.point.x + entry.point.y * entry.point.y);
    entry.slot = slotOfPoint_[i];
    entry.index = i;
    entries.push_back(entry);
  }
  // Ordered by angle; of two points at the same angle the earlier one counts.
  // The order is total, so any sort gives the same list. A revolution in angle
  // order comes out of atan2 as two ascending runs, the half turn from pi on
  // first: those only need swapping.
  auto before = [](const Entry& a, const Entry& b) {
    return a.angle < b.angle || (a.angle == b.angle && a.index < b.index);
  };
  const auto middle = std::is_sorted_until(entries.begin(), entries.end(), before);
  if (middle != entries.end()) {
    if (std::is_sorted(middle, entries.end(), before) && before(entries.back(), entries.front())) {
      std::rotate(entries.begin(), middle, entries.end());
    } else {
      std::sort(entries.begin(), entries.end(), before);
    }
  }
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) { return a.angle == b.angle; }),
                entries.end());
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

void LaserFuse::straightStretches() {
  const std::vector<Entry>& entries = entries_;
  // Breaks: gaps between neighbours too wide to belong to one surface. The set
  // holds (start, end) pairs of candidate stretches.
  IndexSet breaks(breaks_, entries.size());
  breaks.insert(0);
  for (size_t i = 0; i + 1 < entries.size(); ++i) {
    if (isBreak(entries[i].range, entries[i + 1].range, entries[i + 1].angle - entries[i].angle)) {
      breaks.insert(i);
      breaks.insert(i + 1);
    }
  }
  breaks.insert(entries.size() - 1);

  // Iterative end-point fit: split bent stretches at their farthest point until
  // each piece is straight or too short.
  std::vector<std::pair<size_t, size_t>>& stretches = stretches_;
  stretches.clear();
  size_t p = breaks.firstFrom(0);
  while (p != IndexSet::None) {
    const size_t q = breaks.after(p);
    if (q == IndexSet::None) break;
    const Point2D& p1 = entries[p].point;
    const Point2D& p2 = entries[q].point;
    const double chord = p1.distanceTo(p2);
    if (chord < 0.1) {
      p = breaks.after(p);
      continue;
    }
    const Line line(p1, p2);
    const size_t count = q - p + 1;
    double sum = 0.0;
    double farthest = 1e-10;
    // The split point is taken strictly inside the stretch, so every split
    // shortens it and the walk always ends.
    size_t split = p;
    double splitDistance = -1.0;
    for (size_t k = p; k <= q; ++k) {
      const double d = line.pointDistance(entries[k].point);
      sum += d;
      farthest = std::max(farthest, d);
      if (k != p && k != q && d > splitDistance) {
        splitDistance = d;
        split = k;
      }
    }
    const double limit = straightnessLimit(entries[p].range);
    if (2.5 * (sum / static_cast<double>(count)) > chord) {
      p = breaks.after(p);  // the points bow away from the chord: not a wall
    } else if (farthest > limit && count > SplittableStretch && split != p) {
      breaks.insert(split);
      breaks.insert(split + 1);
    } else if (farthest < limit && count > ShortestStretch) {
      stretches.emplace_back(p, q);
      p = breaks.after(q);
    } else {
      p = breaks.after(p);
    }
  }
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
