#include "NoiseFilter.h"

#include <algorithm>
#include <cmath>

namespace {

// A usable return: inside the configured limits. A range of 0 is "no return"
// even when the model's minimum range is 0, so it never takes part in a test.
bool isValid(float range, const LaserConfig& config) {
  return range > 0.f && range >= config.min_range && range <= config.max_range;
}

// The points in cartesian form, computed once per revolution: the line tests
// then need no trigonometry.
struct Cartesian {
  explicit Cartesian(const std::vector<LaserPoint>& points) {
    x.reserve(points.size());
    y.reserve(points.size());
    for (const LaserPoint& p : points) {
      x.push_back(p.range * std::cos(static_cast<double>(p.angle)));
      y.push_back(p.range * std::sin(static_cast<double>(p.angle)));
    }
  }

  // lineDistance of two points: the cross product of the unit direction from
  // the first to the second with the second. Coincident points take the
  // direction 0, as atan2(0, 0) does.
  double lineDistance(size_t from, size_t to) const {
    const double dx = x[to] - x[from];
    const double dy = y[to] - y[from];
    const double length = std::hypot(dx, dy);
    if (length == 0.0) return y[to];
    return (dx * y[to] - dy * x[to]) / length;
  }

  std::vector<double> x;
  std::vector<double> y;
};

}  // namespace

NoiseFilter::NoiseFilter(QObject* parent) : FilterInterface(parent) { filterName = tr("NoiseFilter"); }

QString NoiseFilter::version() const { return QStringLiteral("1.0.0"); }

double NoiseFilter::lineDistance(double r1, double a1, double r2, double a2) {
  const double e = std::atan2(r2 * std::sin(a2) - r1 * std::sin(a1), r2 * std::cos(a2) - r1 * std::cos(a1));
  return r2 * std::sin(a2 - e);
}

double NoiseFilter::incidenceAngle(double r, double rPrev, double da) {
  return std::atan2(rPrev * std::sin(da), r - rPrev * std::cos(da));
}

bool NoiseFilter::isRangePositive(float range) { return range > 0.f; }

bool NoiseFilter::isRangeWithinLimits(float range, const LaserConfig& config) {
  return range >= config.min_range && range <= config.max_range;
}

void NoiseFilter::filter(const LaserScan& in, int lidarType, int version, LaserScan& out) {
  Q_UNUSED(lidarType);
  Q_UNUSED(version);
  if (in.points.empty()) {
    if (&out != &in) out = in;
    return;
  }
  const std::vector<bool> marks = strategy != 0 ? incidenceMarks(in) : jumpAndLineMarks(in);
  applyMarks(in, marks, out);
}

std::vector<bool> NoiseFilter::jumpAndLineMarks(const LaserScan& in) const {
  const std::vector<LaserPoint>& p = in.points;
  const LaserConfig& config = in.config;
  const long long n = static_cast<long long>(p.size());
  std::vector<bool> marks(p.size(), false);

  const Cartesian cartesian(p);
  auto distance = [&cartesian](long long from, long long to) { return cartesian.lineDistance(from, to); };

  long long anchor = 0;
  long long previous = 0;
  bool runOpen = false;
  long long runStart = 0;
  long long runLength = 0;
  float g = 0.05f;  // keeps its last value from one run to the next
  double m = 0.0;

  for (long long j = 0; j < n; ++j) {
    const double r = p[j].range;
    if (!isValid(p[j].range, config)) {
      previous = j;
      continue;
    }
    const long long reference = isValid(p[previous].range, config) ? previous : anchor;
    const double v = std::fabs(distance(reference, j));
    const double anchorRange = p[anchor].range;

    bool close = false;
    if (std::fabs(r - anchorRange) > 0.2 * anchorRange && v < 0.2 && isValid(p[anchor].range, config)) {
      marks[j] = true;
      g = static_cast<float>(0.05 + v);
      m = r;
    } else if (!runOpen) {
      close = true;
    }

    if (!close) {
      if (v <= g) {
        anchor = j;
        m = std::max(m, r);
        runOpen = true;
        if (runLength == 0) runStart = j;
        ++runLength;
      } else {
        close = true;
      }
    }

    if (close) {
      if (runLength > 1) {
        const long long first = std::max(0LL, runStart - markWindow);
        const long long last = std::min(n - 1, j + markWindow);
        for (long long k = first; k <= last; ++k) {
          m = std::max(m, static_cast<double>(p[k].range));
          if (distance(k, anchor) < g && m > g && m > 0.2) marks[k] = true;
        }
      }
      anchor = j;
      runOpen = false;
      runStart = 0;
      runLength = 0;
      m = 0.0;
    }
    previous = j;
  }
  // A run still open after the last point has nothing beyond it to judge by.
  return marks;
}

std::vector<bool> NoiseFilter::incidenceMarks(const LaserScan& in) const {
  const std::vector<LaserPoint>& p = in.points;
  const LaserConfig& config = in.config;
  const long long n = static_cast<long long>(p.size());
  std::vector<bool> marks(p.size(), false);
  if (!requirePreviousValid) return marks;

  // Whether a previous valid range exists is kept apart from its value, so the
  // first valid point is never compared with a made-up point at the origin
  // (which happens when the minimum range is 0).
  bool havePrevious = false;
  double previousRange = 0.0;
  double previousAngle = p[0].angle;
  bool haveIncidence = false;
  double previousIncidence = 0.0;

  for (long long j = 0; j < n; ++j) {
    const double angle = p[j].angle;
    if (!isValid(p[j].range, config)) {
      previousAngle = angle;
      continue;
    }
    const double r = p[j].range;
    if (!havePrevious) {
      havePrevious = true;
      previousRange = r;
      previousAngle = angle;
      continue;
    }
    const double theta = incidenceAngle(r, previousRange, angle - previousAngle);
    if (!haveIncidence) {
      haveIncidence = true;
      previousIncidence = theta;
    }
    if (theta < minIncidence || theta > maxIncidence) {
      const long long first = std::max(1LL, j - neighbourhood);
      const long long last = std::min(n - 1, j + neighbourhood - 1);
      for (long long k = first; k <= last; ++k) {
        if (lineDistance(p[k - 1].range, p[k - 1].angle, p[k].range, p[k].angle) < 0.2) marks[k] = true;
      }
    }
    if (std::fabs(previousIncidence - theta) > maxIncidence - minIncidence) marks[j] = true;
    previousRange = r;
    previousIncidence = theta;
    previousAngle = angle;
  }
  return marks;
}
