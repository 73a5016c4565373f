/*
 * Keeps one table per thread and recomputes only the entries whose angle bits differ from the
 * previous call at the same index.
 */
#include "BeamDirections.h"

#include <cmath>
#include <cstring>

namespace quorvel {

const BeamDirections& BeamDirections::of(const std::vector<LaserPoint>& points) {
  thread_local BeamDirections directions;
  const size_t n = points.size();
  const size_t known = std::min(n, directions.angleBits_.size());
  directions.angleBits_.resize(n);
  directions.cosines_.resize(n);
  directions.sines_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t bits;
    // Comparing raw bits rather than floats lets a NaN angle match itself and keeps -0 and +0
    // apart, so a reused entry is exactly a repeat.
    std::memcpy(&bits, &points[i].angle, sizeof bits);
    if (i < known && directions.angleBits_[i] == bits) continue;
    const double angle = static_cast<double>(points[i].angle);
    directions.angleBits_[i] = bits;
    directions.cosines_[i] = std::cos(angle);
    directions.sines_[i] = std::sin(angle);
  }
  return directions;
}

}  // namespace quorvel
