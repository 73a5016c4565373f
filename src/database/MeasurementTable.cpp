/*
 * Builds the SQL for measurement tables. Every table name passes through quoteIdentifier before it
 * is put into a statement, and each statement runs once on the database it is given.
 */
#include "MeasurementTable.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

const QStringList& MeasurementTable::columns() {
  static const QStringList names{QStringLiteral("stamp"), QStringLiteral("serialnum"),
                                 QStringLiteral("lidarName"), QStringLiteral("angle"),
                                 QStringLiteral("range")};
  return names;
}

QString MeasurementTable::quoteIdentifier(const QString& name) {
  QString quoted = name;
  // Doubling the quotes keeps the whole name one identifier: my"t becomes "my""t".
  quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QStringList MeasurementTable::tableNames(const QSqlDatabase& db) {
  QStringList names;
  for (const QString& name : db.tables(QSql::Tables))
    if (!name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)) names << name;
  return names;
}

bool MeasurementTable::create(const QSqlDatabase& db, const QString& table, QString* error) {
  // An empty name is refused here, before any SQL is built from it.
  if (table.isEmpty()) {
    if (error) *error = QStringLiteral("The table has no name");
    return false;
  }
  // Column names quoted too: "range" is a keyword of newer SQLite versions.
  QSqlQuery query(db);
  // The stamp is the primary key, so a second row with the same stamp text is refused; the store
  // depends on that refusal to detect collisions.
  const bool ok = query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                                            "\"stamp\" datetime PRIMARY KEY NOT NULL, "
                                            "\"serialnum\" varchar(16), "
                                            "\"lidarName\" varchar(10), "
                                            "\"angle\" double NOT NULL, "
                                            "\"range\" double NOT NULL)")
                                 .arg(quoteIdentifier(table)));
  if (!ok && error) *error = query.lastError().text();
  return ok;
}

bool MeasurementTable::drop(const QSqlDatabase& db, const QString& table, QString* error) {
  QSqlQuery query(db);
  // There is no IF EXISTS, so dropping a missing table fails and reports the database's reason.
  const bool ok = query.exec(QStringLiteral("DROP TABLE %1").arg(quoteIdentifier(table)));
  if (!ok && error) *error = query.lastError().text();
  return ok;
}

QString MeasurementTable::earliestStamp(const QSqlDatabase& db, const QString& table) {
  QSqlQuery query(db);
  // min() on the stamp text gives the earliest time because StampFormat sorts as text in time
  // order. An empty table yields NULL, and a failed query returns early, so both come back as an
  // empty string.
  if (!query.exec(QStringLiteral("SELECT min(\"stamp\") FROM %1").arg(quoteIdentifier(table))) ||
      !query.next())
    return QString();
  return query.value(0).toString();
}
