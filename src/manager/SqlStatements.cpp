/*
 * Builds statement texts from names alone. Every identifier is wrapped in backquotes with inner
 * backquotes doubled. An insert gets one ? per column for each row, followed by a suffix chosen by
 * dialect that lets a duplicate key through.
 */
#include "SqlStatements.h"

bool SqlStatements::isValidIdentifier(const QString& name) {
  return !name.isEmpty() && !name.contains(QChar(0));
}

QString SqlStatements::quoteIdentifier(const QString& name) {
  QString quoted = name;
  // Doubling keeps a backquote inside the name from closing the identifier: a`b becomes `a``b`.
  quoted.replace(QLatin1Char('`'), QLatin1String("``"));
  return QLatin1Char('`') + quoted + QLatin1Char('`');
}

QString SqlStatements::insert(const QString& table, const QStringList& columns, SqlDialect dialect,
                              int rows) {
  QStringList quoted;
  quoted.reserve(columns.size());
  for (const QString& column : columns) quoted << quoteIdentifier(column);
  QStringList marks;
  for (int i = 0; i < columns.size(); ++i) marks << QStringLiteral("?");
  // One row holds a mark per column; with three columns and rows = 2 the values part reads
  // (?,?,?),(?,?,?).
  const QString row = QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
  QStringList rowList;
  rowList.reserve(rows);
  for (int i = 0; i < rows; ++i) rowList << row;
  QString sql =
      QStringLiteral("insert into %1 (%2) values %3")
          .arg(quoteIdentifier(table), quoted.join(QLatin1Char(',')), rowList.join(QLatin1Char(',')));
  switch (dialect) {
    case SqlDialect::MySql:
      // Only a duplicate key is let through; every other error still fails the row.
      if (!quoted.isEmpty()) sql += QStringLiteral(" on duplicate key update %1=%1").arg(quoted.first());
      break;
    case SqlDialect::Sqlite:
      // Without a conflict target, SQLite ignores a uniqueness conflict on any key and keeps the
      // stored row.
      sql += QStringLiteral(" on conflict do nothing");
      break;
    case SqlDialect::Portable:
      break;
  }
  return sql;
}
