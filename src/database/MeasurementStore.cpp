#include "MeasurementStore.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "MeasurementTable.h"

namespace {

// A stamp taken already is moved on by a millisecond at a time, this often at most.
constexpr int StampRetries = 1000;

bool isKeyCollision(const QSqlError& error) {
  // SQLite's constraint result; the text tells the key from other constraints.
  return error.nativeErrorCode() == QLatin1String("19") &&
         (error.databaseText().contains(QLatin1String("UNIQUE")) ||
          error.databaseText().contains(QLatin1String("PRIMARY KEY")));
}

}  // namespace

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

bool MeasurementStore::execute(const MeasurementRow& row, QString* error, bool* collision) {
  *collision = false;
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
  if (!ok) {
    *error = query->lastError().text();
    *collision = isKeyCollision(query->lastError());
  }
  // Reset the statement at once, so it holds no lock that would stop a drop of the table.
  query->finish();
  return ok;
}

MeasurementStore::InsertResult MeasurementStore::insert(const MeasurementRow& row) {
  const QDateTime stamp = QDateTime::fromString(row.stamp, StampFormat);
  if (!stamp.isValid()) return insertStamped(row, std::nullopt);
  return insertStamped(row, stamp.toMSecsSinceEpoch());
}

MeasurementStore::InsertResult MeasurementStore::insert(const MeasurementRow& row, qint64 stampMs) {
  MeasurementRow stamped = row;
  stamped.stamp = stampText(stampMs);
  return insertStamped(stamped, stampMs);
}

MeasurementStore::InsertResult MeasurementStore::insertStamped(MeasurementRow row, std::optional<qint64> ms) {
  InsertResult result;
  if (ms) {
    // Rows of one burst: the next free millisecond at once, without a refused insert
    // each. A stamp far behind (the clock was set back) keeps its own time.
    const auto last = lastStamp.constFind(row.table);
    if (last != lastStamp.constEnd() && *ms <= *last && *last - *ms < 1000) {
      ms = *last + 1;
      row.stamp = stampText(*ms);
    }
  }
  bool collision = false;
  result.inserted = execute(row, &result.error, &collision);
  if (!result.inserted && !collision && query) {
    // The statement may have outlived its connection (the database was reopened):
    // one more try on a fresh one before the row counts as lost.
    query.reset();
    result.error.clear();
    result.inserted = execute(row, &result.error, &collision);
  }
  for (int retry = 0; !result.inserted && collision && ms && retry < StampRetries; ++retry) {
    ms = *ms + 1;
    row.stamp = stampText(*ms);
    result.error.clear();
    result.inserted = execute(row, &result.error, &collision);
  }
  if (result.inserted) {
    failing.remove(row.table);
    if (ms) lastStamp.insert(row.table, *ms);
  } else {
    result.report = !failing.contains(row.table);
    failing.insert(row.table);
  }
  return result;
}
