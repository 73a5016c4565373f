// Excel workbooks of measurements: one revolution as received (angle in degrees,
// range in metres, intensity), or a whole measurement table as a model shows it.
#pragma once

#include <QCoreApplication>
#include <QString>

#include "QuorvelTypes.h"

class QAbstractItemModel;

class MeasurementWorkbook {
  Q_DECLARE_TR_FUNCTIONS(MeasurementWorkbook)

 public:
  // ".xlsx" is appended to a name that holds no ".xlsx" anywhere (case-sensitive).
  static QString xlsxFileName(const QString& chosen);

  // An angle in radians as degrees in [0, 360).
  static double wrappedDegrees(double radians);
  // A single-precision value as the decimal it was meant to be (1.234f as 1.234,
  // not 1.2339999675750732), so the sheet shows what the lidar sent.
  static double decimal(float value);

  // Row 1 the headers "角度", "距离", "信号强度"; each point in the next row.
  static bool writeRevolution(const LaserScan& scan, const QString& fileName, QString* error = nullptr);

  // Row 1 the model's horizontal headers, then every row of the model as it
  // displays it; the whole result is fetched first, not only the rows on show.
  static bool writeTable(QAbstractItemModel& model, const QString& fileName, QString* error = nullptr);
};
