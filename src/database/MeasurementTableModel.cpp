/*
 * Keeps a query model on one table. select() rebuilds the statement from the table and the last
 * filter set and then runs it. Each row carries the table's rowid in an extra column named kRowId,
 * and columnCount hides that column. deleteRows maps model rows to those rowids and then selects
 * again, so it depends on the current result.
 */
#include "MeasurementTableModel.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>

#include "MeasurementTable.h"

namespace {
const QString kRowId = QStringLiteral("_tarsel_rowid");
}

MeasurementTableModel::MeasurementTableModel(const QSqlDatabase& db, QObject* parent)
    : QSqlQueryModel(parent), db(db) {}

void MeasurementTableModel::setTable(const QString& name) { table = name; }

void MeasurementTableModel::setTimeFilter(const QString& start, const QString& end) {
  filter = Filter::Time;
  first = start;
  second = end;
}

void MeasurementTableModel::setPrefixFilter(const QString& column, const QString& prefix) {
  filter = Filter::Prefix;
  first = column;
  second = prefix;
}

bool MeasurementTableModel::select() {
  QString sql =
      QStringLiteral("SELECT *, rowid AS %1 FROM %2").arg(kRowId, MeasurementTable::quoteIdentifier(table));
  if (filter == Filter::Time)
    sql += QStringLiteral(" WHERE \"stamp\" >= :first AND \"stamp\" <= :second");
  else if (filter == Filter::Prefix)
    sql += QStringLiteral(" WHERE %1 LIKE :prefix").arg(MeasurementTable::quoteIdentifier(first));
  QSqlQuery query(db);
  bool ok = query.prepare(sql);
  if (ok) {
    if (filter == Filter::Time) {
      query.bindValue(QStringLiteral(":first"), first);
      query.bindValue(QStringLiteral(":second"), second);
    } else if (filter == Filter::Prefix) {
      // The prefix is turned into a LIKE pattern: "R1" becomes "R1%", so any value that starts
      // with R1 matches.
      query.bindValue(QStringLiteral(":prefix"), second + QLatin1Char('%'));
    }
    ok = query.exec();
  }
  if (!ok) {
    // The error is copied first because emptying the model replaces the query it was read from.
    const QSqlError error = query.lastError();
    setQuery(QSqlQuery());
    setLastError(error);
    return false;
  }
  setQuery(std::move(query));
  return true;
}

void MeasurementTableModel::fetchAll() {
  while (canFetchMore()) fetchMore();
}

int MeasurementTableModel::columnCount(const QModelIndex& parent) const {
  const int all = QSqlQueryModel::columnCount(parent);
  // The column is hidden only when the result really has it; a failed select leaves an empty
  // record with nothing to subtract.
  return record().indexOf(kRowId) >= 0 ? all - 1 : all;
}

qint64 MeasurementTableModel::rowId(int row) const {
  if (row < 0 || row >= rowCount()) return -1;
  const QVariant id = record(row).value(kRowId);
  return id.isValid() && !id.isNull() ? id.toLongLong() : -1;
}

bool MeasurementTableModel::deleteRows(const QList<int>& rows, QString* error) {
  QList<qint64> ids;
  // Rowids are gathered before the result is released, because row numbers mean nothing once the
  // model is emptied. A single unknown row stops the whole delete before any SQL runs.
  for (int row : rows) {
    const qint64 id = rowId(row);
    if (id < 0) {
      if (error) *error = QStringLiteral("Row %1 is not there").arg(row);
      return false;
    }
    ids << id;
  }
  // Let go of the open result first: the table is written below.
  setQuery(QSqlQuery());
  // One transaction makes the delete all or nothing: if any statement fails, the earlier deletes
  // are rolled back.
  bool ok = db.transaction();
  QSqlQuery query(db);
  ok = ok &&
       query.prepare(
           QStringLiteral("DELETE FROM %1 WHERE rowid = :id").arg(MeasurementTable::quoteIdentifier(table)));
  for (qint64 id : ids) {
    if (!ok) break;
    query.bindValue(QStringLiteral(":id"), id);
    ok = query.exec();
  }
  if (ok) {
    ok = db.commit();
  } else {
    if (error) *error = query.lastError().text();
    db.rollback();
  }
  // A failed transaction start or commit leaves the query without an error, so the database's
  // error text is used instead.
  if (!ok && error && error->isEmpty()) *error = db.lastError().text();
  // The model was emptied above, so it is filled again with the same filter whether the delete
  // succeeded or not.
  select();
  return ok;
}
