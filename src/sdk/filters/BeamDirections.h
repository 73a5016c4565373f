// The cosine and sine of every point's angle, kept per thread from one call to
// the next: the filters run on one revolution one after another and share its
// angles, and a lidar's angles (on its encoder's grid) come back revolution
// after revolution. Only angles that differ from the last list at the same index
// are computed again, so the values are always exactly std::cos and std::sin.
#pragma once

#include <cstdint>
#include <vector>

#include "QuorvelTypes.h"

namespace quorvel {

class BeamDirections {
 public:
  // The directions of `points`, index for index. Valid until the next call on
  // the same thread.
  static const BeamDirections& of(const std::vector<LaserPoint>& points);

  const std::vector<double>& cosines() const { return cosines_; }
  const std::vector<double>& sines() const { return sines_; }

 private:
  std::vector<uint32_t> angleBits_;
  std::vector<double> cosines_;
  std::vector<double> sines_;
};

}  // namespace quorvel
