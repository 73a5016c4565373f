// The measurement tables of an SQLite database: their schema, and the statements
// that name them. A table name is whatever the user typed; it reaches SQL only as a
// quoted identifier and values only as bound parameters.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class MeasurementTable {
 public:
  // The columns, in this order: stamp, serialnum, lidarName, angle, range.
  static const QStringList& columns();

  // "name" with every double quote inside doubled.
  static QString quoteIdentifier(const QString& name);

  // The ordinary tables, in the order the database lists them (SQLite's own
  // internal tables left out).
  static QStringList tableNames(const QSqlDatabase& db);

  // Creates the table when no table of that name exists; an existing one keeps its
  // rows. False, with the database's reason in error, when it cannot.
  static bool create(const QSqlDatabase& db, const QString& table, QString* error = nullptr);
  static bool drop(const QSqlDatabase& db, const QString& table, QString* error = nullptr);

  // The earliest stamp of the table as text; empty for an empty or missing table.
  static QString earliestStamp(const QSqlDatabase& db, const QString& table);
};
