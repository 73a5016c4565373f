/*
 * Holds each filter's name and strategy, and the shared step that turns marks into zeroed ranges.
 */
#include "FilterInterface.h"

#include <algorithm>

FilterInterface::FilterInterface(QObject* parent) : QObject(parent) {}

QString FilterInterface::name() const { return filterName; }

void FilterInterface::setName(const QString& name) { filterName = name; }

void FilterInterface::setStrategy(int value) { strategy = value; }

void FilterInterface::applyMarks(const LaserScan& in, const std::vector<bool>& marks, LaserScan& out) {
  if (&out != &in) out = in;
  // Taking the shorter length ignores extra marks and leaves points without a mark untouched.
  const size_t n = std::min(marks.size(), out.points.size());
  for (size_t i = 0; i < n; ++i) {
    if (marks[i]) out.points[i].range = 0.f;
  }
}
