#include "LineExtractor.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Lines whose directions differ by less than this (radians, either way round)
// are the same wall seen twice.
constexpr double kMergeAngle = 0.1;
// Below this a line of sight counts as parallel to the line: it never meets it.
constexpr double kParallel = 1e-12;

bool positive(double v) { return std::isfinite(v) && v > 0.0; }

double wrapTwoPi(double a) {
  a = std::fmod(a, 2.0 * kPi);
  if (a < 0.0) {
    a += 2.0 * kPi;
  }
  // A tiny negative angle rounds up to 2π itself.
  return a >= 2.0 * kPi ? 0.0 : a;
}

}  // namespace

LineExtractor::LineExtractor() = default;

bool LineExtractor::setDistanceThreshold(double threshold) {
  if (!positive(threshold)) {
    return false;
  }
  m_distanceThreshold = threshold;
  return true;
}

bool LineExtractor::setMinLineLength(double length) {
  if (!std::isfinite(length) || length < 0.0) {
    return false;
  }
  m_minLineLength = length;
  return true;
}

bool LineExtractor::setMinLinePoints(int points) {
  if (points < 1) {
    return false;
  }
  m_minLinePoints = points;
  return true;
}

bool LineExtractor::setSeedPoints(int points) {
  // Two points make a line; fewer leave nothing to test a seed against.
  if (points < 2) {
    return false;
  }
  m_seedPoints = points;
  return true;
}

bool LineExtractor::setMaxPointGap(double gap) {
  if (!positive(gap)) {
    return false;
  }
  m_maxPointGap = gap;
  return true;
}

bool LineExtractor::setPredictedPointThreshold(double threshold) {
  if (!positive(threshold)) {
    return false;
  }
  m_predictedPointThreshold = threshold;
  return true;
}

bool LineExtractor::setScanData(const std::vector<double>& bearings, const std::vector<int>& indices,
                                const ScanPoints& points) {
  m_bearings.clear();
  m_points.clear();
  m_count = 0;
  const size_t n = indices.size();
  if (bearings.size() < n || points.x.size() < n || points.y.size() < n) {
    return false;
  }
  m_bearings.assign(bearings.begin(), bearings.begin() + static_cast<std::ptrdiff_t>(n));
  m_points.x.assign(points.x.begin(), points.x.begin() + static_cast<std::ptrdiff_t>(n));
  m_points.y.assign(points.y.begin(), points.y.begin() + static_cast<std::ptrdiff_t>(n));
  m_points.ranges.assign(points.ranges.begin(), points.ranges.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                            n, points.ranges.size())));
  m_count = static_cast<int>(n);
  return true;
}

double LineExtractor::distance(int k, double a, double b, double c) const {
  return std::fabs(a * m_points.x[k] + b * m_points.y[k] + c) / std::sqrt(a * a + b * b);
}

void LineExtractor::addPoint(int k) {
  const double x = m_points.x[k] - m_sums.x0;
  const double y = m_points.y[k] - m_sums.y0;
  ++m_sums.n;
  m_sums.sx += x;
  m_sums.sy += y;
  m_sums.sxx += x * x;
  m_sums.syy += y * y;
  m_sums.sxy += x * y;
}

bool LineExtractor::fitLine(int first, int last, FitMode mode) {
  if (first < 0 || last >= m_count || first > last) {
    return false;
  }
  switch (mode) {
    case FitMode::Fresh:
      m_sums = Sums();
      m_sums.x0 = m_points.x[first];
      m_sums.y0 = m_points.y[first];
      for (int k = first; k <= last; ++k) {
        addPoint(k);
      }
      break;
    case FitMode::AddLast:
      addPoint(last);
      break;
    case FitMode::AddFirst:
      addPoint(first);
      break;
  }
  if (m_sums.n <= 0) {
    return false;
  }

  // The normal of the line is the direction of least spread of the centred points.
  const double n = m_sums.n;
  const double mx = m_sums.sx / n;
  const double my = m_sums.sy / n;
  const double cxx = m_sums.sxx / n - mx * mx;
  const double cyy = m_sums.syy / n - my * my;
  const double cxy = m_sums.sxy / n - mx * my;
  double a;
  double b;
  if (cxy == 0.0) {
    // Points along an axis keep that axis exactly: a row of equal y is horizontal.
    if (cxx >= cyy) {
      a = 0.0;
      b = 1.0;
    } else {
      a = 1.0;
      b = 0.0;
    }
  } else {
    const double phi = 0.5 * std::atan2(2.0 * cxy, cxx - cyy);
    a = -std::sin(phi);
    b = std::cos(phi);
  }
  m_a = a;
  m_b = b;
  m_c = -(a * (mx + m_sums.x0) + b * (my + m_sums.y0));
  return true;
}

bool LineExtractor::isSeedLine(int s, int count) const {
  for (int k = s; k < s + count; ++k) {
    // Written as !(x <= limit) so that a NaN rejects the seed.
    if (!(distance(k, m_a, m_b, m_c) <= m_distanceThreshold)) {
      return false;
    }
    const double theta = m_bearings[k];
    const double cosT = std::cos(theta);
    const double sinT = std::sin(theta);
    const double along = m_a * cosT + m_b * sinT;
    if (!(std::fabs(along) > kParallel)) {
      return false;
    }
    // Where the line of sight (r cos θ, r sin θ) meets a*x + b*y + c = 0.
    const double r = -m_c / along;
    const double predicted = std::hypot(m_points.x[k] - r * cosT, m_points.y[k] - r * sinT);
    const double gap =
        k > s ? std::hypot(m_points.x[k] - m_points.x[k - 1], m_points.y[k] - m_points.y[k - 1]) : 0.0;
    if (!(predicted <= m_predictedPointThreshold) || !(gap <= m_maxPointGap)) {
      return false;
    }
  }
  return true;
}

int LineExtractor::growSeed(int s) {
  int e = s + m_seedPoints - 1;
  for (int i = e + 1; i < m_count && distance(i, m_a, m_b, m_c) < m_distanceThreshold; ++i) {
    fitLine(s, i, FitMode::AddLast);
    e = i;
  }
  int f = s;
  for (int j = s - 1; j >= 0 && distance(j, m_a, m_b, m_c) < m_distanceThreshold; --j) {
    fitLine(j, e, FitMode::AddFirst);
    f = j;
  }
  fitLine(f, e, FitMode::Fresh);
  if (e - f <= m_minLinePoints) {
    return s;
  }
  if (!isLongEnough(f, e)) {
    return e;
  }
  FittedLine line;
  line.a = m_a;
  line.b = m_b;
  line.c = m_c;
  line.first = f;
  line.last = e;
  m_lines.push_back(line);
  return e;
}

bool LineExtractor::isLongEnough(int f, int e) const {
  if (f < 0 || e >= m_count || f > e) {
    return false;
  }
  const double d = std::hypot(m_points.x[e] - m_points.x[f], m_points.y[e] - m_points.y[f]);
  return d >= m_minLineLength;
}

bool LineExtractor::fitFresh(int first, int last, FittedLine& line) {
  if (!fitLine(first, last, FitMode::Fresh)) {
    return false;
  }
  line.a = m_a;
  line.b = m_b;
  line.c = m_c;
  line.first = first;
  line.last = last;
  return true;
}

double LineExtractor::directionAngle(const FittedLine& line) {
  // The direction (b, -a) folded into [0, π): a line has no sense of travel.
  double angle = std::atan2(-line.a, line.b);
  if (angle < 0.0) {
    angle += kPi;
  }
  if (angle >= kPi) {
    angle -= kPi;
  }
  return angle;
}

void LineExtractor::mergeLines() {
  for (size_t i = 0; i < m_lines.size(); ++i) {
    size_t j = i + 1;
    while (j < m_lines.size()) {
      FittedLine& li = m_lines[i];
      const FittedLine& lj = m_lines[j];
      if (lj.first > li.last) {
        ++j;
        continue;
      }
      double d = std::fabs(directionAngle(li) - directionAngle(lj));
      d = std::min(d, kPi - d);
      if (d < kMergeAngle) {
        // The union of both ranges: a line lying inside the other must not cut it short.
        const int first = std::min(li.first, lj.first);
        const int last = std::max(li.last, lj.last);
        fitFresh(first, last, li);
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(j));
      } else {
        ++j;
      }
    }
  }

  // Points two neighbouring lines share go to the line they lie closer to. The
  // walk starts after the first line's first point, so no line ends before it
  // starts; a line left with fewer than two points is dropped.
  size_t i = 0;
  while (i + 1 < m_lines.size()) {
    FittedLine& left = m_lines[i];
    FittedLine& right = m_lines[i + 1];
    if (left.last < right.first) {
      ++i;
      continue;
    }
    if (right.last <= left.last) {
      // Every point of the right line already lies on the left one.
      m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i + 1));
      continue;
    }
    int k = std::max(right.first, left.first + 1);
    while (k <= left.last &&
           !(distance(k, left.a, left.b, left.c) > distance(k, right.a, right.b, right.c))) {
      ++k;
    }
    const int leftLast = k - 1;
    const int rightFirst = k;
    if (leftLast - left.first < 1) {
      // The right line may now overlap the one before: look at that pair again.
      m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
      i = i > 0 ? i - 1 : 0;
      continue;
    }
    fitFresh(left.first, leftLast, left);
    FittedLine& r = m_lines[i + 1];
    if (r.last - rightFirst < 1) {
      m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i + 1));
      continue;
    }
    fitFresh(rightFirst, r.last, r);
    ++i;
  }
}

void LineExtractor::generateSegments(std::vector<LineSegment>& out) {
  out.clear();
  out.reserve(m_lines.size());
  for (FittedLine& line : m_lines) {
    // The foot of the perpendicular from a point onto a*x + b*y + c = 0: valid
    // for every direction, vertical and horizontal alike.
    const double norm = line.a * line.a + line.b * line.b;
    auto foot = [&](int k, double& fx, double& fy) {
      const double t = (line.a * m_points.x[k] + line.b * m_points.y[k] + line.c) / norm;
      fx = m_points.x[k] - t * line.a;
      fy = m_points.y[k] - t * line.b;
    };
    foot(line.first, line.x1, line.y1);
    foot(line.last, line.x2, line.y2);
    LineSegment segment;
    segment.x1 = line.x1;
    segment.y1 = line.y1;
    segment.x2 = line.x2;
    segment.y2 = line.y2;
    segment.length = std::hypot(line.x2 - line.x1, line.y2 - line.y1);
    segment.angle = std::atan2(line.y2 - line.y1, line.x2 - line.x1);
    out.push_back(segment);
  }
}

void LineExtractor::extractLines(std::vector<LineSegment>& out) {
  m_lines.clear();
  const int n = m_count;
  if (n < m_minLinePoints) {
    return;
  }
  if (n > m_minLinePoints) {
    for (int i = 0; i < n - m_minLinePoints && i + m_seedPoints <= n; ++i) {
      if (fitLine(i, i + m_seedPoints - 1, FitMode::Fresh) && isSeedLine(i, m_seedPoints)) {
        i = growSeed(i);
      }
    }
  }
  if (m_lines.size() >= 2) {
    mergeLines();
  }
  m_lines.erase(
      std::remove_if(m_lines.begin(), m_lines.end(),
                     [this](const FittedLine& line) { return !isLongEnough(line.first, line.last); }),
      m_lines.end());
  generateSegments(out);
}

std::vector<PolarSegment> LineExtractor::polarSegments(const std::vector<LineSegment>& segments,
                                                       double minLength, double rangeScale) {
  std::vector<PolarSegment> result;
  for (const LineSegment& segment : segments) {
    if (!(segment.length > minLength)) {
      continue;
    }
    PolarSegment polar;
    polar.angle1 = wrapTwoPi(std::atan2(segment.y1, segment.x1));
    polar.range1 = std::hypot(segment.x1, segment.y1) * rangeScale;
    polar.angle2 = wrapTwoPi(std::atan2(segment.y2, segment.x2));
    polar.range2 = std::hypot(segment.x2, segment.y2) * rangeScale;
    result.push_back(polar);
  }
  return result;
}
