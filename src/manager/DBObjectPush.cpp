// The storage worker's push of the local copy to the server once the server answers
// again: table by table in rowid order, deleting from the local copy what the server
// took and passing over what it refused.
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

#include "DBObject.h"

namespace {

// Rows read from the local copy per select. When the server takes all of them, a chunk is sent as
// one server transaction; for example, 2,500 pending rows go as chunks of 1000, 1000 and 500.
constexpr int pushChunk = 1000;

}  // namespace

// Forgets every table's cursor, so the next push reads each table again from rowid 0. Opening the
// connections, reopening the server and a success after failures all call it.
void DBObject::startPushRound() {
  pushCursor.clear();
  roundDirty = false;
}

// A budget of -1 turns off the time check in pushLocalCopy, so this call walks every table to its
// end unless something fails.
void DBObject::onSyncData() { pushLocalCopy(-1); }

// Returns true only after a complete round in which every table was read to its end. The cursors
// stay in pushCursor between calls, so a call that runs out of budget returns false and the next
// call resumes at the same rowid.
bool DBObject::pushLocalCopy(qint64 budgetMs) {
  if (!config.remote || !localDb.isOpen() || !serverUsable()) return false;
  QElapsedTimer elapsed;
  elapsed.start();

  QStringList tables;
  {
    // SQLite's internal tables, whose names begin with sqlite_, are left out, and the rest are
    // visited in name order.
    QSqlQuery list(localDb);
    if (!list.exec(QStringLiteral("select name from sqlite_master where type='table' and "
                                  "substr(name,1,7)<>'sqlite_' order by name")))
      return false;
    while (list.next()) tables << list.value(0).toString();
  }

  for (const QString& table : tables) {
    if (refusedTables.contains(table)) continue;
    QStringList columns;
    {
      QSqlQuery probe(localDb);
      // With limit 0 the query returns no rows but still reports the column names. If it fails,
      // the table is skipped for this call only and is not marked refused.
      if (!probe.exec(QStringLiteral("select * from %1 limit 0").arg(SqlStatements::quoteIdentifier(table))))
        continue;
      const QSqlRecord fields = probe.record();
      for (int i = 0; i < fields.count(); ++i) columns << fields.fieldName(i);
    }
    // A column with one of these names hides SQLite's own rowid, so "select rowid" would return
    // that column instead, and the cursor and deletes would go wrong.
    const bool shadowsRowid = std::any_of(columns.cbegin(), columns.cend(), [](const QString& c) {
      return c.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0 ||
             c.compare(QLatin1String("oid"), Qt::CaseInsensitive) == 0 ||
             c.compare(QLatin1String("_rowid_"), Qt::CaseInsensitive) == 0;
    });
    if (columns.isEmpty() || shadowsRowid) {
      // Nothing to push, or rows that cannot be told apart by rowid: left alone.
      refusedTables.insert(table);
      continue;
    }
    QStringList quoted;
    for (const QString& column : columns) quoted << SqlStatements::quoteIdentifier(column);
    const QString select = QStringLiteral("select rowid,%1 from %2 where rowid>? order by rowid limit %3")
                               .arg(quoted.join(QLatin1Char(',')), SqlStatements::quoteIdentifier(table),
                                    QString::number(pushChunk));
    for (;;) {
      // The budget is checked before each chunk and never in the middle of one, so a chunk that
      // has started is always finished.
      if (budgetMs >= 0 && elapsed.elapsed() > budgetMs) return false;
      const qint64 before = pushCursor.value(table, 0);
      QSqlQuery rows(localDb);
      rows.setForwardOnly(true);
      if (!rows.prepare(select)) break;
      rows.addBindValue(before);
      if (!rows.exec()) break;
      if (!onSyncDataToServer(table, rows)) return false;
      // The cursor moves to the highest rowid read, refused rows included. For example, if it is
      // at 0 and rowids 1 to 1000 are read, it becomes 1000 and the next select asks for
      // rowid>1000. An unchanged cursor means the select returned nothing.
      if (pushCursor.value(table, 0) == before) break;  // the table is done
    }
  }
  // When roundDirty is set, all cursors are reset and false is returned, so a later call walks
  // every table again from rowid 0.
  if (roundDirty) {
    startPushRound();  // rows were added behind the cursor meanwhile
    return false;
  }
  localPending = false;
  return true;
}

// Column 0 of the query is the rowid, and columns 1 and onward are the table's own columns in the
// order the insert expects.
bool DBObject::onSyncDataToServer(QString table, QSqlQuery& query) {
  const QSqlRecord fields = query.record();
  QStringList columns;
  for (int i = 1; i < fields.count(); ++i) columns << fields.fieldName(i);

  QVector<qint64> rowids;
  QVector<QVariantList> rows;
  qint64 cursor = pushCursor.value(table, 0);
  const QSet<qint64> refused = refusedRows.value(table);
  while (query.next()) {
    const qint64 rowid = query.value(0).toLongLong();
    cursor = std::max(cursor, rowid);
    if (refused.contains(rowid)) continue;
    QVariantList row;
    row.reserve(columns.size());
    for (int i = 1; i <= columns.size(); ++i) row << query.value(i);
    rowids << rowid;
    rows << row;
  }
  query.finish();
  // A chunk made up only of refused rows still moves the cursor forward. Without this, the loop in
  // pushLocalCopy would read the same chunk again and stop at it.
  if (rows.isEmpty()) {
    pushCursor.insert(table, cursor);
    return true;
  }
  if (columns.isEmpty() || !serverUsable()) return false;

  QSqlError failure;
  // A failed create counts as an outage only when the probe also fails. If the server still
  // answers, the inserts are tried anyway, and their result decides what happens.
  if (!ensureTable(mainDb, createdOnMain, table, knownTables.value(table), &failure) && !serverAlive()) {
    markServerDown(failure);
    return false;
  }

  const QString insert = SqlStatements::insert(table, columns, SqlDialect::MySql);
  // Sends rows first to first+count-1 in one transaction. Any failure rolls the whole transaction
  // back and leaves the cause in failure.
  auto pushRows = [&](int first, int count) {
    QSqlQuery statement(mainDb);
    if (!mainDb.transaction() || !statement.prepare(insert)) {
      failure = statement.lastError().isValid() ? statement.lastError() : mainDb.lastError();
      mainDb.rollback();
      return false;
    }
    for (int r = first; r < first + count; ++r) {
      const QVariantList& row = rows.at(r);
      for (int c = 0; c < row.size(); ++c) statement.bindValue(c, row.at(c));
      if (!statement.exec()) {
        failure = statement.lastError();
        mainDb.rollback();
        return false;
      }
    }
    if (!mainDb.commit()) {
      failure = mainDb.lastError();
      mainDb.rollback();
      return false;
    }
    return true;
  };

  if (pushRows(0, rows.size())) {
    noteServerSuccess();
    doClearTable(table, rowids);
    pushCursor.insert(table, cursor);
    return true;
  }
  // When a failed batch comes with a dead server, it is an outage and not a refusal. No rows are
  // deleted and the cursor stays put, so the chunk is read again.
  if (!serverAlive()) {
    markServerDown(failure);
    return false;
  }
  // The server refuses some row: row by row, and what it refuses stays in the local copy.
  QVector<qint64> pushed;
  int refusedCount = 0;
  QString firstRefusal;
  // Each row gets its own transaction. For example, if row 3 of 5 is refused, rows 1, 2, 4 and 5
  // are committed and deleted, and row 3's rowid is skipped from then on.
  for (int r = 0; r < rows.size(); ++r) {
    if (pushRows(r, 1)) {
      pushed << rowids.at(r);
      continue;
    }
    // The rows committed before the loss are deleted, so they are not pushed again when the server
    // returns.
    if (!serverAlive()) {
      doClearTable(table, pushed);
      markServerDown(failure);
      return false;
    }
    refusedRows[table].insert(rowids.at(r));
    // Only the first refusal's text is reported, together with the number of refused rows.
    if (refusedCount++ == 0) firstRefusal = failure.text();
  }
  noteServerSuccess();
  doClearTable(table, pushed);
  pushCursor.insert(table, cursor);
  if (refusedCount > 0)
    emit error(tr("%1 条记录无法推送到服务器表(%2)，保留在本地副本中: %3")
                   .arg(refusedCount)
                   .arg(table, firstRefusal));
  return true;
}

// Deletes the given rowids in one local transaction, so either all of them go or none do. An empty
// list does nothing and returns true.
bool DBObject::doClearTable(const QString& table, const QVector<qint64>& rowids) {
  if (rowids.isEmpty()) return true;
  bool ok = localDb.transaction();
  {
    QSqlQuery remove(localDb);
    ok = ok && remove.prepare(
                   QStringLiteral("delete from %1 where rowid=?").arg(SqlStatements::quoteIdentifier(table)));
    for (int i = 0; ok && i < rowids.size(); ++i) {
      remove.bindValue(0, rowids.at(i));
      ok = remove.exec();
    }
  }
  // When the delete fails the rows stay and are pushed again; the server keeps them once.
  if (ok) ok = localDb.commit();
  if (!ok) localDb.rollback();
  // This message is emitted whether or not the delete succeeded.
  emit message(QStringLiteral("clear Table[%1] %2->%3,thread id:%4")
                   .arg(table, QLatin1String(sourceLocation), QStringLiteral("doClearTable"), threadText()));
  return ok;
}
