// The common face of the scan filters: the main window keeps a set of them and
// runs every enabled one on each revolution.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

#include "QuorvelTypes.h"

class FilterInterface : public QObject {
  Q_OBJECT

 public:
  explicit FilterInterface(QObject* parent = nullptr);
  ~FilterInterface() override = default;

  // Cleans `in` into `out`. A filter never removes a point: `out` gets every
  // field of `in`, and the ranges of the rejected points become 0. `in` and
  // `out` may be the same object.
  virtual void filter(const LaserScan& in, int lidarType, int version, LaserScan& out) = 0;
  virtual QString name() const;
  virtual QString version() const = 0;
  virtual void setName(const QString& name);
  virtual void setStrategy(int strategy);

 protected:
  // Copies `in` to `out` and zeroes the range of every marked point. Marks
  // beyond the point list are ignored.
  static void applyMarks(const LaserScan& in, const std::vector<bool>& marks, LaserScan& out);

  int strategy = 0;
  QString filterName;
};
