// The next measurement row of the chosen table: the tracked point of one revolution.
#pragma once

#include <QString>

struct MeasurementRow {
  QString table;                                           // the table's name, as the user typed it
  QString stamp;                                           // local time, "yyyy-MM-dd HH:mm:ss.zzz"
  QString serialnum = QStringLiteral("0000000000000000");  // the lidar's serial-number digits
  QString lidarName;                                       // the lidar model's name
  double angle = 0;                                        // tracked angle in radians, in [0, 2π)
  double range = 0;                                        // tracked range in millimetres
};
