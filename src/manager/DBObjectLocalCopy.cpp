// The storage worker's local file: its name, the write of one record to it, and
// the last-resort drain of a queue that the worker's own connections can no longer
// take.
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>

#include "DBObject.h"
#include "DBObjectInternal.h"
#include "LoggerTable.h"

using dbobject::describe;

QString DBObject::localFileName(const QString& database) {
  QString name = database;
  if (!name.contains(QLatin1String("dataset/"))) name.prepend(QLatin1String("dataset/"));
  if (!name.contains(QLatin1String(".db"))) name.append(QLatin1String(".db"));
  return name;
}

DBObject::WriteOutcome DBObject::writeLocal(const Record& record, QSqlError* failure, qint64* rowid) {
  QVector<qint64> rowids;
  const WriteOutcome outcome =
      writeRecords(localDb, SqlDialect::Sqlite, createdOnLocal, {record}, failure, &rowids);
  *rowid = rowids.value(0, -1);
  return outcome;
}

void DBObject::drainToLocalFile() {
  // The worker's own connections are gone or belong to another thread: a connection of
  // this thread takes what is left, so records handed over late are not lost.
  const QString name = localName + QStringLiteral("-final");
  int left = 0;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    const QString file = localFileName(config.database);
    QDir().mkpath(QFileInfo(file).absolutePath());
    db.setDatabaseName(file);
    if (db.open()) {
      QSet<QString> created;
      const QList<Record> records = peekQueue(queueSize());
      for (const Record& record : records) {
        QSqlError failure;
        if (writeRecords(db, SqlDialect::Sqlite, created, {record}, &failure) != WriteOutcome::Written) {
          ++left;
          loggerAt(LogError).error("[DBObject] record lost: {} [{}]", describe(*record).toStdString(),
                                   failure.text().toStdString());
        }
      }
      dropHead(records.size());
      db.close();
    } else {
      left = queueSize();
    }
  }
  QSqlDatabase::removeDatabase(name);
  if (left > 0) loggerAt(LogError).error("[DBObject] {} records could not be stored", left);
}
