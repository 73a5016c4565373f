#include "PingPangFilter.h"

#include <algorithm>
#include <cmath>

PingPangFilter::PingPangFilter(QObject* parent)
    : FilterInterface(parent),
      pointErrorCodes{16000, 16210, 16220, 16300, 16310, 16320, 16330, 16340},
      spreadErrorCodes{16100, 16110, 16120, 16130, 16200},
      nearAnchorCodes{16000} {
  filterName = tr("PingPangFilter");
  for (const std::set<long long>* codes : {&pointErrorCodes, &spreadErrorCodes, &nearAnchorCodes}) {
    if (codes->empty()) continue;
    lowestCode_ = std::min(lowestCode_, *codes->begin());
    highestCode_ = std::max(highestCode_, *codes->rbegin());
  }
}

QString PingPangFilter::version() const { return QStringLiteral("1.0.0"); }

long long PingPangFilter::rangeCode(float range) {
  const float mm = range * 1000.f + 0.5f;
  // Negative and unreadable ranges are no return at all: treat them as 0.
  if (!(mm > 0.f)) return 0;
  if (mm >= 1e12f) return 1000000000000LL;
  return static_cast<long long>(mm);
}

void PingPangFilter::filter(const LaserScan& in, int lidarType, int version, LaserScan& out) {
  Q_UNUSED(lidarType);
  Q_UNUSED(version);
  const long long n = static_cast<long long>(in.points.size());
  std::vector<bool> marks(in.points.size(), false);
  // Only lidars that send intensities report codes, and only above 5.5 Hz.
  if (n > 0 && in.intensityBits > 0 && in.scanFrequency >= 5.5) {
    std::vector<long long> codes(in.points.size());
    for (long long i = 0; i < n; ++i) codes[i] = rangeCode(in.points[i].range);
    auto isSpread = [this](long long c) { return spreadErrorCodes.count(c) != 0; };

    for (long long i = 0; i < n; ++i) {
      const long long c = codes[i];
      if (pointErrorCodes.count(c) != 0) marks[i] = true;
      if (isSpread(c) || (c >= 15000 && c <= 15999)) {
        for (long long k = std::max(0LL, i - 3); k <= i + 1 && k < n; ++k) marks[k] = true;
      }
    }
    // A near point followed closely by a spreading or anchoring code is a real
    // return and stays, even inside that code's neighbourhood; any other near
    // point is rejected. Judged after the codes so that the verdict holds on
    // both sides of a code.
    for (long long i = 0; i < n; ++i) {
      if (codes[i] >= 1000) continue;
      bool anchored = false;
      for (long long k = i + 1; k <= i + 3 && k < n; ++k) {
        if (isSpread(codes[k]) || (mayBeCode(codes[k]) && nearAnchorCodes.count(codes[k]) != 0))
          anchored = true;
      }
      marks[i] = !anchored;
    }
  }
  applyMarks(in, marks, out);
}
