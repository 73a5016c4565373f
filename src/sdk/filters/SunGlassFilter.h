// Rejects returns that the lidar flags as glare through reserved intensity values.
#pragma once

#include <vector>

#include "FilterInterface.h"

class SunGlassFilter : public FilterInterface {
  Q_OBJECT

 public:
  explicit SunGlassFilter(QObject* parent = nullptr);

  void filter(const LaserScan& in, int lidarType, int version, LaserScan& out) override;
  QString version() const override;

 private:
  // Kept so a revolution allocates nothing.
  std::vector<bool> marks_;
};
