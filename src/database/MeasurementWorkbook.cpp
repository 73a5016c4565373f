/*
 * Writes measurements to .xlsx sheets through XlsxDocument. writeRevolution turns each point of a
 * scan into one row with the angle in degrees. writeTable first fetches the model's whole result
 * and copies what it displays, refusing a table larger than a sheet.
 */
#include "MeasurementWorkbook.h"

#include <QAbstractItemModel>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "XlsxDocument.h"

QString MeasurementWorkbook::xlsxFileName(const QString& chosen) {
  // "scan" becomes "scan.xlsx", while "a.xlsx.bak" is left as it is because it already contains
  // ".xlsx".
  return chosen.contains(QLatin1String(".xlsx")) ? chosen : chosen + QLatin1String(".xlsx");
}

double MeasurementWorkbook::wrappedDegrees(double radians) {
  const double turn = 2 * M_PI;
  // The inner fmod keeps the sign, so adding a turn and taking fmod again brings negatives into
  // range: -π/2 becomes 3π/2, which is 270 degrees.
  const double degrees = std::fmod(std::fmod(radians, turn) + turn, turn) * 180.0 / M_PI;
  // Rounding can carry an angle just below a full turn onto 360.
  return degrees >= 360.0 ? 0.0 : degrees;
}

double MeasurementWorkbook::decimal(float value) {
  // NaN and infinity are passed through as they are, since they have no decimal text to parse
  // back.
  if (!std::isfinite(value)) return value;
  char text[32];
  // to_chars with no precision writes the shortest text that reads back as the same float, and
  // strtod then reads that text as the nearest double. One byte is kept free for the terminator.
  const auto written = std::to_chars(text, text + sizeof text - 1, value);
  *written.ptr = '\0';
  return std::strtod(text, nullptr);
}

bool MeasurementWorkbook::writeRevolution(const LaserScan& scan, const QString& fileName, QString* error) {
  XlsxDocument doc;
  doc.write(1, 1, tr("角度"));
  doc.write(1, 2, tr("距离"));
  doc.write(1, 3, tr("信号强度"));
  doc.setColumnWidth(1, 3, 15);
  int row = 2;
  for (const LaserPoint& point : scan.points) {
    // Points beyond the sheet's last row are dropped, and the file is still written.
    if (row > XlsxDocument::kMaxRows) break;
    doc.write(row, 1, wrappedDegrees(point.angle));
    doc.write(row, 2, decimal(point.range));
    doc.write(row, 3, decimal(point.intensity));
    ++row;
  }
  const bool saved = doc.saveAs(fileName);
  if (!saved && error) *error = doc.errorString();
  return saved;
}

bool MeasurementWorkbook::writeTable(QAbstractItemModel& model, const QString& fileName, QString* error) {
  while (model.canFetchMore(QModelIndex())) model.fetchMore(QModelIndex());
  const int columns = model.columnCount();
  const int rows = model.rowCount();
  // The +1 counts the header row. A table that does not fit is refused as a whole rather than cut
  // off.
  if (rows + 1 > XlsxDocument::kMaxRows || columns > XlsxDocument::kMaxColumns) {
    if (error) *error = tr("表格超出了 Excel 工作表的大小");
    return false;
  }
  XlsxDocument doc;
  for (int c = 0; c < columns; ++c) doc.write(1, c + 1, model.headerData(c, Qt::Horizontal, Qt::DisplayRole));
  doc.setColumnWidth(QStringLiteral("A1:A1"), 22);
  doc.setColumnWidth(QStringLiteral("B1:B1"), 20);
  doc.setColumnWidth(QStringLiteral("C1:C1"), 18);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) doc.write(r + 2, c + 1, model.data(model.index(r, c), Qt::DisplayRole));
  const bool saved = doc.saveAs(fileName);
  if (!saved && error) *error = doc.errorString();
  return saved;
}
