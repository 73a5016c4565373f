/*
 * Turns a measurement table's model into the time chart's series. Each row's stamp text is parsed
 * back to seconds and paired with its range, and rows with an unreadable stamp are only counted.
 */
#include "MeasurementSeries.h"

#include <QAbstractItemModel>
#include <QDateTime>

#include "MeasurementRow.h"

MeasurementSeries MeasurementSeries::read(QAbstractItemModel& model) {
  while (model.canFetchMore(QModelIndex())) model.fetchMore(QModelIndex());
  MeasurementSeries series;
  const int rows = model.rowCount();
  series.keys.reserve(rows);
  series.values.reserve(rows);
  for (int r = 0; r < rows; ++r) {
    if (r == 0) {
      // The title comes from the first row even when that row's own stamp is later skipped.
      series.title = model.index(r, 2).data().toString();
      if (series.title.isEmpty()) series.title = QStringLiteral("default");
    }
    const QDateTime stamp = QDateTime::fromString(model.index(r, 0).data().toString(), StampFormat);
    if (!stamp.isValid()) {
      ++series.skipped;
      continue;
    }
    // Seconds with a fraction kept: a stamp 1500 ms after the epoch gives 1.5.
    series.keys << stamp.toMSecsSinceEpoch() / 1000.0;
    series.values << model.index(r, 4).data().toDouble();
  }
  return series;
}
