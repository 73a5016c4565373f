// Writes measurement rows into their table, one statement prepared per table, and
// decides which failures the user hears of: the first of each run of failures on a
// table, so a missing table or a closed database is told once, not every revolution.
#pragma once

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <memory>
#include <optional>

#include "MeasurementRow.h"

class QSqlQuery;

class MeasurementStore {
 public:
  explicit MeasurementStore(const QString& connectionName = QLatin1String(QSqlDatabase::defaultConnection));
  ~MeasurementStore();
  MeasurementStore(const MeasurementStore&) = delete;
  MeasurementStore& operator=(const MeasurementStore&) = delete;

  // Creates the table when missing. A fresh choice of table starts its failures anew.
  bool createTable(const QString& table, QString* error = nullptr);

  struct InsertResult {
    bool inserted = false;
    bool report = false;  // the first failure of a run on this table: tell the user
    QString error;
  };
  // The stamp is the table's primary key: a row whose stamp is taken already (rows of
  // one burst within a millisecond, a clock set back) goes in a millisecond later
  // instead of being refused, so no measurement is lost to a collision of stamps.
  InsertResult insert(const MeasurementRow& row);
  // The same for a stamp known in milliseconds: the row's own stamp text is not read.
  InsertResult insert(const MeasurementRow& row, qint64 stampMs);

 private:
  QSqlDatabase database() const;
  bool prepare(const QSqlDatabase& db, const QString& table, QString* error);
  // ms is the row's stamp, when its text is a stamp at all.
  InsertResult insertStamped(MeasurementRow row, std::optional<qint64> ms);
  bool execute(const MeasurementRow& row, QString* error, bool* collision);

  QString connectionName;
  QString preparedTable;
  std::unique_ptr<QSqlQuery> query;
  QSet<QString> failing;
  // The last stamp written to each table, in milliseconds since the epoch.
  QHash<QString, qint64> lastStamp;
};
