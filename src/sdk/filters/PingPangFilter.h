// Rejects the error codes that some lidars report in place of a range, and the
// near points and neighbours that such codes spoil.
#pragma once

#include <limits>
#include <set>
#include <vector>

#include "FilterInterface.h"

class PingPangFilter : public FilterInterface {
  Q_OBJECT

 public:
  explicit PingPangFilter(QObject* parent = nullptr);

  void filter(const LaserScan& in, int lidarType, int version, LaserScan& out) override;
  QString version() const override;

  // The millimetre code of a range. Ranges beyond 16 bits are returned as they
  // are rather than wrapped, so a far return is never taken for a code.
  static long long rangeCode(float range);

 private:
  std::set<long long> pointErrorCodes;   // the point itself is bad
  std::set<long long> spreadErrorCodes;  // the point and its neighbours are bad
  std::set<long long> nearAnchorCodes;   // a near point just before it is real

  // Whether a code lies where any of the three sets could hold it: most ranges
  // are far from every code, and need no look-up at all.
  bool mayBeCode(long long c) const { return c >= lowestCode_ && c <= highestCode_; }
  long long lowestCode_ = std::numeric_limits<long long>::max();
  long long highestCode_ = std::numeric_limits<long long>::min();

  // Working storage of one revolution, kept so a revolution allocates nothing.
  std::vector<bool> marks_;
  std::vector<long long> codes_;
};
