// The range over time of a measurement table, as the time chart draws it.
#pragma once

#include <QString>
#include <QVector>

class QAbstractItemModel;

struct MeasurementSeries {
  QString title;         // lidarName of the first row, "default" when empty; empty without rows
  QVector<double> keys;  // seconds since the epoch
  QVector<double> values;
  int skipped = 0;  // rows whose stamp could not be read

  // Reads the whole model (fetching the rest of its result): column 0 the stamp in
  // StampFormat, column 2 the lidar name, column 4 the
  // range. A row whose stamp cannot be read is left out, not put at the epoch.
  static MeasurementSeries read(QAbstractItemModel& model);
};
