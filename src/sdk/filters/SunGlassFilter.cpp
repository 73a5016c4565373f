#include "SunGlassFilter.h"

#include <algorithm>

SunGlassFilter::SunGlassFilter(QObject* parent) : FilterInterface(parent) {
  filterName = tr("SunGlassFilter");
}

QString SunGlassFilter::version() const { return QStringLiteral("1.0.0"); }

void SunGlassFilter::filter(const LaserScan& in, int lidarType, int version, LaserScan& out) {
  Q_UNUSED(lidarType);
  const int bits = in.intensityBits;
  // Version-1 lidars carry the glare flag in bits 8 and 9 of the intensity.
  const bool flagBits = version == 1 && bits > 0;
  long long high = 3;
  long long low = 2;
  if (bits > 0 && version != 1) {
    // Full scale and one below flag glare. Widths above 10 bits get their own
    // full scale (up to 16 bits) instead of a negative shift.
    high = bits <= 10 ? (1023 >> (10 - bits)) : ((1LL << std::min(bits, 16)) - 1);
    low = high - 1;
  }

  std::vector<bool>& marks = marks_;
  marks.assign(in.points.size(), false);
  for (size_t i = 0; i < in.points.size(); ++i) {
    const float shifted = in.points[i].intensity + 0.25f;
    // Negative or unreadable intensities carry no flag; huge ones saturate.
    long long v = 0;
    if (shifted >= 1e12f) {
      v = 1000000000000LL;
    } else if (shifted > 0.f) {
      v = static_cast<long long>(shifted);
    }
    const long long value = flagBits ? ((v >> 8) & 3) : v;
    marks[i] = value == high || value == low;
  }
  applyMarks(in, marks, out);
}
