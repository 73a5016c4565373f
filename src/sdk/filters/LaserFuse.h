// The jitter filter: finds the straight stretches (walls) of a revolution, fits
// a line to each and moves the interior points of a stretch onto its line along
// their beams. Edges, corners and clutter keep their measured ranges.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "FilterInterface.h"
#include "Line.h"
#include "Point2D.h"

class LaserFuse : public FilterInterface {
  Q_OBJECT

 public:
  explicit LaserFuse(QObject* parent = nullptr);

  void filter(const LaserScan& in, int type, int version, LaserScan& out) override;
  QString version() const override;

  // The lidar type of the last revolution filtered; triangulation lidars (1)
  // get tighter straightness limits.
  int lidarType = 0;

 private:
  // One usable point in angle order, with the output slot that holds it.
  struct Entry {
    double angle = 0.0;
    double range = 0.0;
    quorvel::Point2D point;
    size_t slot = 0;
    size_t index = 0;  // of the point in the input
  };
  struct Segment {
    size_t first = 0;
    size_t last = 0;
    quorvel::Line line;
  };

  // Each fills the working storage below.
  void placeOnGrid(const LaserScan& in, float increment, std::vector<LaserPoint>& grid);
  void angleOrdered(const LaserScan& in);
  void straightStretches();
  static bool fitLine(const std::vector<Entry>& entries, size_t first, size_t last, quorvel::Line& line);
  double straightnessLimit(double range) const;

  // Working storage of one revolution, kept so a revolution allocates nothing
  // once the filter has seen one of its size.
  std::vector<size_t> owner_;
  std::vector<size_t> slotOfPoint_;
  std::vector<std::pair<long long, size_t>> displaced_;
  std::vector<Entry> entries_;
  // The break set, one bit per entry.
  std::vector<uint64_t> breaks_;
  std::vector<std::pair<size_t, size_t>> stretches_;
  LaserScan aliasCopy_;
};
