// The jitter filter: finds the straight stretches (walls) of a revolution, fits
// a line to each and moves the interior points of a stretch onto its line along
// their beams. Edges, corners and clutter keep their measured ranges.
#pragma once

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

  static std::vector<size_t> placeOnGrid(const LaserScan& in, float increment, std::vector<LaserPoint>& grid);
  static std::vector<Entry> angleOrdered(const LaserScan& in, const std::vector<size_t>& slotOfPoint);
  std::vector<std::pair<size_t, size_t>> straightStretches(const std::vector<Entry>& entries) const;
  static bool fitLine(const std::vector<Entry>& entries, size_t first, size_t last, quorvel::Line& line);
  double straightnessLimit(double range) const;
};
