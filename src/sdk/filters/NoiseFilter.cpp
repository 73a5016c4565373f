#include "NoiseFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BeamDirections.h"

namespace {

// A usable return: inside the configured limits. A range of 0 is "no return"
// even when the model's minimum range is 0, so it never takes part in a test.
bool isValid(float range, const LaserConfig& config) {
  return range > 0.f && range >= config.min_range && range <= config.max_range;
}

// The points in cartesian form, computed once per revolution: the line tests
// then need no trigonometry.
class Cartesian {
 public:
  Cartesian(const std::vector<LaserPoint>& points, std::vector<double>& x, std::vector<double>& y)
      : x_(x), y_(y) {
    const quorvel::BeamDirections& directions = quorvel::BeamDirections::of(points);
    const size_t n = points.size();
    x.resize(n);
    y.resize(n);
    for (size_t i = 0; i < n; ++i) {
      x[i] = points[i].range * directions.cosines()[i];
      y[i] = points[i].range * directions.sines()[i];
    }
  }

  // lineDistance of two points: the cross product of the unit direction from
  // the first to the second with the second. Coincident points take the
  // direction 0, as atan2(0, 0) does.
  double lineDistance(size_t from, size_t to) const {
    const double dx = x_[to] - x_[from];
    const double dy = y_[to] - y_[from];
    const double length = std::hypot(dx, dy);
    if (length == 0.0) return y_[to];
    return (dx * y_[to] - dy * x_[to]) / length;
  }

 private:
  const std::vector<double>& x_;
  const std::vector<double>& y_;
};

// lineDistance of two polar points whose sines and cosines are known already.
double lineDistanceOf(double r1, double c1, double s1, double r2, double a2, double c2, double s2) {
  const double e = std::atan2(r2 * s2 - r1 * s1, r2 * c2 - r1 * c1);
  return r2 * std::sin(a2 - e);
}

// incidenceAngle of a step whose sine and cosine are known already.
double incidenceOf(double r, double rPrev, double stepSine, double stepCosine) {
  return std::atan2(rPrev * stepSine, r - rPrev * stepCosine);
}

// The sine and cosine of the last few angle steps: along a revolution the step
// from one point to the next takes only a few dozen distinct values.
class StepTrig {
 public:
  void of(double step, double& sine, double& cosine) {
    uint64_t bits;
    std::memcpy(&bits, &step, sizeof bits);
    Slot& slot = slots_[(bits * 0x9E3779B97F4A7C15ULL) >> (64 - SlotBits)];
    if (!slot.used || slot.bits != bits) {
      slot = Slot{true, bits, std::sin(step), std::cos(step)};
    }
    sine = slot.sine;
    cosine = slot.cosine;
  }

 private:
  struct Slot {
    bool used = false;
    uint64_t bits = 0;
    double sine = 0.0;
    double cosine = 0.0;
  };
  static constexpr int SlotBits = 7;
  Slot slots_[size_t(1) << SlotBits];
};

}  // namespace

NoiseFilter::NoiseFilter(QObject* parent) : FilterInterface(parent) { filterName = tr("NoiseFilter"); }

QString NoiseFilter::version() const { return QStringLiteral("1.0.0"); }

double NoiseFilter::lineDistance(double r1, double a1, double r2, double a2) {
  return lineDistanceOf(r1, std::cos(a1), std::sin(a1), r2, a2, std::cos(a2), std::sin(a2));
}

double NoiseFilter::incidenceAngle(double r, double rPrev, double da) {
  return incidenceOf(r, rPrev, std::sin(da), std::cos(da));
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
  if (strategy != 0) {
    incidenceMarks(in);
  } else {
    jumpAndLineMarks(in);
  }
  applyMarks(in, marks_, out);
}

void NoiseFilter::jumpAndLineMarks(const LaserScan& in) {
  const std::vector<LaserPoint>& p = in.points;
  const LaserConfig& config = in.config;
  const long long n = static_cast<long long>(p.size());
  std::vector<bool>& marks = marks_;
  marks.assign(p.size(), false);

  const Cartesian cartesian(p, x_, y_);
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
}

void NoiseFilter::incidenceMarks(const LaserScan& in) {
  const std::vector<LaserPoint>& p = in.points;
  const LaserConfig& config = in.config;
  const long long n = static_cast<long long>(p.size());
  std::vector<bool>& marks = marks_;
  marks.assign(p.size(), false);
  if (!requirePreviousValid) return;

  const quorvel::BeamDirections& directions = quorvel::BeamDirections::of(p);
  const std::vector<double>& cosines = directions.cosines();
  const std::vector<double>& sines = directions.sines();
  StepTrig steps;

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
    double stepSine = 0.0, stepCosine = 0.0;
    steps.of(angle - previousAngle, stepSine, stepCosine);
    const double theta = incidenceOf(r, previousRange, stepSine, stepCosine);
    if (!haveIncidence) {
      haveIncidence = true;
      previousIncidence = theta;
    }
    if (theta < minIncidence || theta > maxIncidence) {
      const long long first = std::max(1LL, j - neighbourhood);
      const long long last = std::min(n - 1, j + neighbourhood - 1);
      for (long long k = first; k <= last; ++k) {
        if (lineDistanceOf(p[k - 1].range, cosines[k - 1], sines[k - 1], p[k].range, p[k].angle, cosines[k],
                           sines[k]) < 0.2)
          marks[k] = true;
      }
    }
    if (std::fabs(previousIncidence - theta) > maxIncidence - minIncidence) marks[j] = true;
    previousRange = r;
    previousIncidence = theta;
    previousAngle = angle;
  }
}
