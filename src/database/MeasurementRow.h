// The next measurement row of the chosen table: the tracked point of one revolution.
#pragma once

#include <QDateTime>
#include <QString>

// A row's stamp is local time to the millisecond, written as text in this form; the
// text is the table's key, so every writer and reader of stamps goes by this one.
inline const QString StampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

inline QString stampText(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(StampFormat); }

struct MeasurementRow {
  QString table;                                           // the table's name, as the user typed it
  QString stamp;                                           // local time, in StampFormat
  QString serialnum = QStringLiteral("0000000000000000");  // the lidar's serial-number digits
  QString lidarName;                                       // the lidar model's name
  double angle = 0;                                        // tracked angle in radians, in [0, 2π)
  double range = 0;                                        // tracked range in millimetres
};
