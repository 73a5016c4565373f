#include "MeasurementStore.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "MeasurementTable.h"

MeasurementStore::MeasurementStore(const QString& connectionName) : connectionName(connectionName) {}

MeasurementStore::~MeasurementStore() = default;

QSqlDatabase MeasurementStore::database() const { return QSqlDatabase::database(connectionName, true); }

bool MeasurementStore::createTable(const QString& table, QString* error) {
  failing.remove(table);
  // A table made again under the same name needs its statement prepared again.
  query.reset();
  const QSqlDatabase db = database();
  if (!db.isOpen()) {
    if (error) *error = db.lastError().text();
    return false;
  }
  return MeasurementTable::create(db, table, error);
}

bool MeasurementStore::prepare(const QSqlDatabase& db, const QString& table, QString* error) {
  query = std::make_unique<QSqlQuery>(db);
  if (!query->prepare(
          QStringLiteral("INSERT INTO %1 (\"stamp\", \"serialnum\", \"lidarName\", \"angle\", \"range\") "
                         "VALUES (:stamp, :serialnum, :lidarName, :angle, :range)")
              .arg(MeasurementTable::quoteIdentifier(table)))) {
    *error = query->lastError().text();
    query.reset();
    return false;
  }
  preparedTable = table;
  return true;
}

bool MeasurementStore::execute(const MeasurementRow& row, QString* error) {
  const QSqlDatabase db = database();
  if (!db.isOpen()) {
    *error = db.lastError().text();
    query.reset();
    return false;
  }
  if ((!query || preparedTable != row.table) && !prepare(db, row.table, error)) return false;
  query->bindValue(QStringLiteral(":stamp"), row.stamp);
  query->bindValue(QStringLiteral(":serialnum"), row.serialnum);
  query->bindValue(QStringLiteral(":lidarName"), row.lidarName);
  query->bindValue(QStringLiteral(":angle"), row.angle);
  query->bindValue(QStringLiteral(":range"), row.range);
  const bool ok = query->exec();
  if (!ok) *error = query->lastError().text();
  // Reset the statement at once, so it holds no lock that would stop a drop of the table.
  query->finish();
  return ok;
}

MeasurementStore::InsertResult MeasurementStore::insert(const MeasurementRow& row) {
  InsertResult result;
  result.inserted = execute(row, &result.error);
  if (!result.inserted && query) {
    // The statement may have outlived its connection (the database was reopened):
    // one more try on a fresh one before the row counts as lost.
    query.reset();
    result.error.clear();
    result.inserted = execute(row, &result.error);
  }
  if (result.inserted) {
    failing.remove(row.table);
  } else {
    result.report = !failing.contains(row.table);
    failing.insert(row.table);
  }
  return result;
}
