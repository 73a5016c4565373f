#include "DBObject.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include "LidarDataInterface.h"
#include "LoggerTable.h"

const char* const DBObject::sourceLocation = "src\\manager\\dbobject";

namespace {

constexpr int pollIntervalMs = 10;
constexpr int batchSize = 500;
constexpr int pushChunk = 1000;
constexpr qint64 tickBudgetMs = 200;
constexpr qint64 stopBudgetMs = 5000;
// A server connection idle for longer than this is checked before it is used again, so
// a server that restarted meanwhile is met with a fresh connection, not a failed write.
constexpr qint64 idleCheckMs = 1000;

std::atomic<int> instanceCounter{0};

// SQLite result codes that say the database, not the record, is at fault: busy,
// locked, out of memory, read-only, interrupted, I/O, corrupt, full, cannot open,
// protocol, not a database. A record failing for any other reason fails every time.
bool isDatabaseFault(const QSqlDatabase& db, const QSqlError& error) {
  if (!db.isOpen()) return true;
  bool ok = false;
  const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
  if (!ok) return true;
  switch (code) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 13:
    case 14:
    case 15:
    case 26:
      return true;
    default:
      return false;
  }
}

QString describe(const DataInterface& record) {
  QStringList fields;
  const QStringList columns = record.columnNames();
  const QVariantList values = record.values();
  for (int i = 0; i < values.size(); ++i)
    fields << QStringLiteral("%1=%2").arg(columns.value(i, QString::number(i)), values.at(i).toString());
  return QStringLiteral("%1(%2)").arg(record.tableName(), fields.join(QStringLiteral(", ")));
}

}  // namespace

void DBObject::registerMetaTypes() {
  qRegisterMetaType<DataInterface>("DataInterface");
  qRegisterMetaType<DataInterface>("DataInterface&");
  qRegisterMetaType<LidarDataInterface>("LidarDataInterface");
  qRegisterMetaType<LidarDataInterface>("LidarDataInterface&");
  qRegisterMetaType<QSharedPointer<DataInterface>>("QSharedPointer<DataInterface>");
  qRegisterMetaType<QSharedPointer<DataInterface>>("QSharedPointer<DataInterface>&");
  qRegisterMetaType<DataBaseConifg>("DataBaseConifg");
}

DBObject::DBObject(QObject* parent) : QObject(parent) {
  registerMetaTypes();
  const int number = ++instanceCounter;
  mainName = QStringLiteral("MainDB-%1").arg(number);
  localName = QStringLiteral("LocalDB-%1").arg(number);
}

DBObject::~DBObject() {
  running = false;
  // The connections belong to the thread that opened them; when that is this one the
  // queue gets one more pass through them.
  if (QThread::currentThread() == thread() && connectionsMade) {
    flushQueue(stopBudgetMs);
    closeDatabases();
  }
  if (queueSize() > 0) drainToLocalFile();
  qDebug().noquote() << QStringLiteral("Destroy %1->%2,thread id:%3")
                            .arg(QStringLiteral("~DBObject"), QLatin1String(sourceLocation), threadText());
}

QString DBObject::threadText() const {
  return QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

QString DBObject::localFileName(const QString& database) {
  QString name = database;
  if (!name.contains(QLatin1String("dataset/"))) name.prepend(QLatin1String("dataset/"));
  if (!name.contains(QLatin1String(".db"))) name.append(QLatin1String(".db"));
  return name;
}

// --- connections ------------------------------------------------------------------

bool DBObject::openDatabase(const DataBaseConifg& newConfig) {
  if (connectionsMade) closeDatabases();
  config = newConfig;
  return openConnections();
}

bool DBObject::openConnections() {
  const QString localFile = localFileName(config.database);
  QDir().mkpath(QFileInfo(localFile).absolutePath());

  if (config.remote) {
    mainDb = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), mainName);
    mainDb.setConnectOptions(config.connectOptions());
    mainDb.setHostName(config.host);
    mainDb.setPort(config.port);
    mainDb.setDatabaseName(config.database);
    mainDb.setUserName(config.user);
    mainDb.setPassword(config.password);
    localDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), localName);
    localDb.setDatabaseName(localFile);
  } else {
    mainDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), mainName);
    mainDb.setDatabaseName(localFile);
    localDb = mainDb;
  }
  connectionsMade = true;
  serverUp = false;
  localPending = true;
  startPushRound();
  createdOnMain.clear();
  createdOnLocal.clear();
  sinceRetry.start();

  if (config.remote && !localDb.isOpen() && !localDb.open()) {
    emit error(tr("无法创建本地数据库\n原因：%1").arg(localDb.lastError().text()));
    return false;
  }
  if (!openMain()) {
    emit error(tr("无法创建数据库\n原因：%1").arg(mainOpenError));
    reconnectReported = true;  // the outage is reported already
    return false;
  }
  serverUp = config.remote;
  sinceServerUse.start();
  return true;
}

bool DBObject::openMain() {
  if (!mainDb.open()) {
    mainOpenError = mainDb.lastError().text();
    return false;
  }
  if (config.remote && config.tls) {
    // The client library falls back to a plain connection when the server offers no
    // TLS; a session asked to be encrypted is only used when it is.
    QSqlQuery cipher(mainDb);
    const bool encrypted = cipher.exec(QStringLiteral("show status like 'Ssl_cipher'")) && cipher.next() &&
                           !cipher.value(1).toString().isEmpty();
    cipher.finish();
    if (!encrypted) {
      mainDb.close();
      mainOpenError = tr("服务器不支持加密连接 (TLS)");
      return false;
    }
  }
  mainOpenError.clear();
  return true;
}

void DBObject::closeDatabases() {
  if (!connectionsMade) return;
  if (mainDb.isOpen()) mainDb.close();
  if (localDb.isOpen()) localDb.close();
  mainDb = QSqlDatabase();
  localDb = QSqlDatabase();
  QSqlDatabase::removeDatabase(mainName);
  if (config.remote) QSqlDatabase::removeDatabase(localName);
  connectionsMade = false;
  serverUp = false;
}

bool DBObject::serverAlive() {
  if (!mainDb.isOpen()) return false;
  QSqlQuery probe(mainDb);
  const bool alive = probe.exec(QStringLiteral("select 1")) && probe.next();
  if (alive) sinceServerUse.restart();
  return alive;
}

bool DBObject::serverUsable() {
  if (!config.remote || !serverUp) return false;
  if (sinceServerUse.elapsed() <= idleCheckMs || serverAlive()) return true;
  // The connection went stale while idle: one fresh attempt before giving up.
  mainDb.close();
  if (reopenServer()) return true;
  markServerDown(mainDb.lastError());
  return false;
}

bool DBObject::reopenServer() {
  mainDb.close();
  if (!openMain()) return false;
  serverUp = true;
  sinceServerUse.restart();
  failures = 0;
  lastReportedFailures = 0;
  reconnectReported = false;
  // Tables may have been made while the server was away, or never on it.
  createdOnMain.clear();
  QVector<TableStatement> statements;
  for (auto it = knownTables.cbegin(); it != knownTables.cend(); ++it)
    statements.push_back({it.key(), it.value()});
  createTablesOn(mainDb, createdOnMain, statements);
  localPending = true;
  startPushRound();
  emit message(QStringLiteral("%1->%2,thread id:%3")
                   .arg(QLatin1String(sourceLocation), QStringLiteral("reconnect"), threadText()));
  return true;
}

void DBObject::markServerDown(const QSqlError& cause) {
  serverUp = false;
  mainDb.close();
  ++failures;
  sinceRetry.restart();
  emit message(
      QStringLiteral("%1->%2 server lost [%3],thread id:%4")
          .arg(QLatin1String(sourceLocation), QStringLiteral("markServerDown"), cause.text(), threadText()));
}

void DBObject::noteServerSuccess() {
  sinceServerUse.restart();
  syncIfFailed();
}

void DBObject::syncIfFailed() {
  // A success after failures: the server is back, so the local copy is pushed.
  if (failures > 0) {
    localPending = true;
    startPushRound();
  }
  failures = 0;
  lastReportedFailures = 0;
}

void DBObject::noteLocalFailure() {
  ++failures;
  localBlocked = true;
  sinceLocalFailure.start();
}

// --- tables ----------------------------------------------------------------------

bool DBObject::createTables(const QList<DataInterface*>& list) {
  QVector<TableStatement> statements;
  for (const DataInterface* description : list) {
    if (description) statements.push_back({description->tableName(), description->createTableSql()});
  }
  return createTableStatements(statements);
}

bool DBObject::createTableStatements(const QVector<TableStatement>& statements) {
  for (const TableStatement& statement : statements) {
    if (!statement.createSql.isEmpty()) knownTables.insert(statement.table, statement.createSql);
  }
  bool ok = true;
  if (config.remote) ok = createTablesOn(localDb, createdOnLocal, statements);
  // A server that is away gets its tables when it is reached again.
  if (mainDb.isOpen()) {
    ok = createTablesOn(mainDb, createdOnMain, statements) && ok;
  } else {
    ok = false;
  }
  return ok;
}

bool DBObject::createTablesOn(QSqlDatabase& db, QSet<QString>& created,
                              const QVector<TableStatement>& statements) {
  if (!db.isOpen()) return false;
  bool ok = true;
  db.transaction();
  for (const TableStatement& statement : statements) {
    QSqlQuery query(db);
    if (query.prepare(statement.createSql) && query.exec()) {
      created.insert(statement.table);
    } else {
      emit error(tr("创建表(%1)失败: %2").arg(statement.createSql, query.lastError().text()));
      ok = false;
    }
  }
  db.commit();
  return ok;
}

bool DBObject::ensureTable(QSqlDatabase& db, QSet<QString>& created, const QString& table,
                           const QString& createSql, QSqlError* failure) {
  if (created.contains(table) || createSql.isEmpty()) return true;
  QSqlQuery query(db);
  if (!query.exec(createSql)) {
    *failure = query.lastError();
    return false;
  }
  created.insert(table);
  knownTables.insert(table, createSql);
  return true;
}

bool DBObject::openInOwnThread(const DataBaseConifg& wanted, const QVector<TableStatement>& statements,
                               int timeoutMs) {
  auto answer = std::make_shared<OpenAnswer>();
  std::unique_lock<std::mutex> lock(queueMutex);
  openRequests.push_back({wanted, statements, answer});
  wake.notify_all();
  answered.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return answer->done; });
  return answer->done && answer->ok;
}

void DBObject::requestQuit() {
  std::lock_guard<std::mutex> lock(queueMutex);
  quitRequested = true;
  wake.notify_all();
}

bool DBObject::waitForLoopEnd(int timeoutMs) {
  std::unique_lock<std::mutex> lock(queueMutex);
  return answered.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !loopActive; });
}

// --- the queue ---------------------------------------------------------------------

void DBObject::onDataRecv(QSharedPointer<DataInterface> data) {
  if (!data) return;
  std::lock_guard<std::mutex> lock(queueMutex);
  queue.enqueue(std::move(data));
  // The loop wakes for a new record rather than waiting out its poll interval.
  recordArrived = true;
  wake.notify_all();
}

int DBObject::queueSize() const {
  std::lock_guard<std::mutex> lock(queueMutex);
  return queue.size();
}

QList<QSharedPointer<DataInterface>> DBObject::setAsideRecords() const {
  std::lock_guard<std::mutex> lock(queueMutex);
  return setAsideList;
}

QList<DBObject::Record> DBObject::peekQueue(int count) const {
  std::lock_guard<std::mutex> lock(queueMutex);
  return queue.mid(0, count);
}

void DBObject::dropHead(int count) {
  std::lock_guard<std::mutex> lock(queueMutex);
  for (int i = 0; i < count && !queue.isEmpty(); ++i) queue.dequeue();
}

void DBObject::setAside(const Record& record, const QString& reason) {
  loggerAt(LogError).error("[DBObject] record set aside: {} [{}]", describe(*record).toStdString(),
                           reason.toStdString());
  emit error(tr("记录无法写入表(%1)，已搁置: %2").arg(record->tableName(), reason));
  std::lock_guard<std::mutex> lock(queueMutex);
  // Bounded, so a table that refuses everything cannot exhaust memory; the log keeps all.
  if (setAsideList.size() >= 10000) setAsideList.removeFirst();
  setAsideList.append(record);
}

DBObject::WriteOutcome DBObject::writeRecords(QSqlDatabase& db, SqlDialect dialect, QSet<QString>& created,
                                              const QList<Record>& records, QSqlError* failure,
                                              QVector<qint64>* rowids) {
  // The statement of each record, built from its table and column names.
  QVector<QString> statements;
  statements.reserve(records.size());
  for (const Record& record : records) {
    const QStringList columns = record->columnNames();
    QString sql;
    if (!columns.isEmpty()) {
      bool valid =
          SqlStatements::isValidIdentifier(record->tableName()) && record->values().size() == columns.size();
      for (const QString& column : columns) valid = valid && SqlStatements::isValidIdentifier(column);
      if (valid) sql = SqlStatements::insert(record->tableName(), columns, dialect);
    } else {
      sql = record->dataSql();  // a description with its own parameterised statement
    }
    if (sql.isEmpty()) {
      *failure =
          QSqlError(QString(), QStringLiteral("the record names no table and columns that can be stored"),
                    QSqlError::StatementError);
      return WriteOutcome::Invalid;
    }
    statements.push_back(sql);
  }
  if (!db.isOpen()) {
    *failure = QSqlError(QString(), QStringLiteral("the database is not open"), QSqlError::ConnectionError);
    return WriteOutcome::Failed;
  }
  // Tables first: a create statement would end an open transaction on the server.
  for (const Record& record : records) {
    if (!ensureTable(db, created, record->tableName(), record->createTableSql(), failure))
      return WriteOutcome::Failed;
  }

  if (!db.transaction()) {
    *failure = db.lastError();
    return WriteOutcome::Failed;
  }
  QSqlQuery query(db);
  QString prepared;
  for (int i = 0; i < records.size(); ++i) {
    if (statements.at(i) != prepared) {
      if (!query.prepare(statements.at(i))) {
        *failure = query.lastError();
        db.rollback();
        return WriteOutcome::Failed;
      }
      prepared = statements.at(i);
    }
    const QVariantList values = records.at(i)->values();
    for (int v = 0; v < values.size(); ++v) query.bindValue(v, values.at(v));
    if (!query.exec()) {
      *failure = query.lastError();
      db.rollback();
      return WriteOutcome::Failed;
    }
    if (rowids) rowids->push_back(query.numRowsAffected() > 0 ? query.lastInsertId().toLongLong() : -1);
  }
  if (!db.commit()) {
    *failure = db.lastError();
    db.rollback();
    return WriteOutcome::Failed;
  }
  return WriteOutcome::Written;
}

void DBObject::flushQueue(qint64 budgetMs) {
  if (!connectionsMade) return;
  QElapsedTimer elapsed;
  elapsed.start();
  for (;;) {
    const bool serverWanted = config.remote && serverUp;
    // After a failing local write, wait before trying the local database again.
    if (localBlocked && !serverWanted && sinceLocalFailure.elapsed() < config.retryInterval) return;
    const QList<Record> batch = peekQueue(batchSize);
    if (batch.isEmpty()) return;

    int handled = 0;
    QSqlError failure;
    if (config.remote && serverUsable()) {
      if (writeRecords(mainDb, SqlDialect::MySql, createdOnMain, batch, &failure) == WriteOutcome::Written) {
        storedMain += batch.size();
        for (const Record& record : batch) emit stored(record, true);
        handled = batch.size();
        noteServerSuccess();
      } else if (!serverAlive()) {
        markServerDown(failure);
      }
    }
    if (handled == 0 && !(config.remote && serverUp)) {
      if (writeRecords(localDb, SqlDialect::Sqlite, createdOnLocal, batch, &failure) ==
          WriteOutcome::Written) {
        (config.remote ? storedLocal : storedMain) += batch.size();
        for (const Record& record : batch) emit stored(record, !config.remote);
        handled = batch.size();
        localBlocked = false;
        if (config.remote) {
          localPending = true;
          roundDirty = true;
        } else {
          failures = 0;
          lastReportedFailures = 0;
        }
      }
    }
    // Something in the batch failed: one record at a time, so a record that cannot be
    // written is found and set aside instead of holding up the others.
    if (handled == 0) handled = storeIndividually(batch);
    dropHead(handled);
    if (handled < batch.size()) return;
    if (budgetMs >= 0 && elapsed.elapsed() > budgetMs) return;
  }
}

int DBObject::storeIndividually(const QList<Record>& batch) {
  int handled = 0;
  for (const Record& record : batch) {
    QSqlError failure;
    QString refusal;
    if (config.remote && serverUsable()) {
      const WriteOutcome outcome = writeRecords(mainDb, SqlDialect::MySql, createdOnMain, {record}, &failure);
      if (outcome == WriteOutcome::Written) {
        ++storedMain;
        emit stored(record, true);
        noteServerSuccess();
        ++handled;
        continue;
      }
      if (outcome == WriteOutcome::Invalid) {
        setAside(record, failure.text());
        ++handled;
        continue;
      }
      if (serverAlive())
        refusal = failure.text();  // the server is there and refuses this record
      else
        markServerDown(failure);
    }

    qint64 rowid = -1;
    const WriteOutcome outcome = writeLocal(record, &failure, &rowid);
    if (outcome == WriteOutcome::Written) {
      ++handled;
      localBlocked = false;
      if (!config.remote) {
        failures = 0;
        lastReportedFailures = 0;
      } else if (!refusal.isEmpty()) {
        // Kept in the local copy, where nothing is lost, and passed over by the push.
        if (rowid >= 0) refusedRows[record->tableName()].insert(rowid);
        emit error(tr("记录无法写入服务器表(%1)，已保存在本地副本中: %2").arg(record->tableName(), refusal));
      } else {
        localPending = true;
        roundDirty = true;
      }
      ++(config.remote ? storedLocal : storedMain);
      emit stored(record, !config.remote);
      continue;
    }
    if (outcome == WriteOutcome::Invalid || !isDatabaseFault(localDb, failure)) {
      setAside(record, refusal.isEmpty() ? failure.text() : refusal);
      ++handled;
      continue;
    }
    // The local database itself fails: the record stays at the head for a later pass.
    noteLocalFailure();
    loggerAt(LogError).error("[DBObject] local write failed: {}", failure.text().toStdString());
    break;
  }
  return handled;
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

// --- failures ------------------------------------------------------------------------

void DBObject::reportFailures() {
  // Once each time the count reaches another multiple of ten, not on every round.
  const int count = failures;
  if (count > 0 && count % 10 == 0 && count != lastReportedFailures) {
    lastReportedFailures = count;
    emit error(tr("尝试(%1)次，写入数据依然失败, 请联系管理员!!!").arg(count));
  }
}

void DBObject::reconnect() {
  if (!connectionsMade) return;
  if (config.remote && !serverUp && sinceRetry.elapsed() >= config.retryInterval) {
    sinceRetry.restart();
    if (!reopenServer()) {
      ++failures;
      // Once per outage; the count of attempts is reported at each tenth.
      if (!reconnectReported) {
        reconnectReported = true;
        emit error(tr("重新连接数据库失败[%1].").arg(mainOpenError));
      }
    }
  }
  if (!localDb.isOpen() && localBlocked &&
      (!sinceLocalReopen.isValid() || sinceLocalReopen.elapsed() >= config.retryInterval)) {
    sinceLocalReopen.start();
    localDb.close();
    QDir().mkpath(QFileInfo(localDb.databaseName()).absolutePath());
    if (localDb.open()) {
      localReopenReported = false;
    } else if (!localReopenReported) {
      localReopenReported = true;
      emit error(tr("重新连接本地数据库失败[%1].").arg(localDb.lastError().text()));
    }
  }
}

// --- pushing the local copy ------------------------------------------------------------

void DBObject::startPushRound() {
  pushCursor.clear();
  roundDirty = false;
}

void DBObject::onSyncData() { pushLocalCopy(-1); }

bool DBObject::pushLocalCopy(qint64 budgetMs) {
  if (!config.remote || !localDb.isOpen() || !serverUsable()) return false;
  QElapsedTimer elapsed;
  elapsed.start();

  QStringList tables;
  {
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
      if (!probe.exec(QStringLiteral("select * from %1 limit 0").arg(SqlStatements::quoteIdentifier(table))))
        continue;
      const QSqlRecord fields = probe.record();
      for (int i = 0; i < fields.count(); ++i) columns << fields.fieldName(i);
    }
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
      if (budgetMs >= 0 && elapsed.elapsed() > budgetMs) return false;
      const qint64 before = pushCursor.value(table, 0);
      QSqlQuery rows(localDb);
      rows.setForwardOnly(true);
      if (!rows.prepare(select)) break;
      rows.addBindValue(before);
      if (!rows.exec()) break;
      if (!onSyncDataToServer(table, rows)) return false;
      if (pushCursor.value(table, 0) == before) break;  // the table is done
    }
  }
  if (roundDirty) {
    startPushRound();  // rows were added behind the cursor meanwhile
    return false;
  }
  localPending = false;
  return true;
}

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
  if (rows.isEmpty()) {
    pushCursor.insert(table, cursor);
    return true;
  }
  if (columns.isEmpty() || !serverUsable()) return false;

  QSqlError failure;
  if (!ensureTable(mainDb, createdOnMain, table, knownTables.value(table), &failure) && !serverAlive()) {
    markServerDown(failure);
    return false;
  }

  const QString insert = SqlStatements::insert(table, columns, SqlDialect::MySql);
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
  if (!serverAlive()) {
    markServerDown(failure);
    return false;
  }
  // The server refuses some row: row by row, and what it refuses stays in the local copy.
  QVector<qint64> pushed;
  int refusedCount = 0;
  QString firstRefusal;
  for (int r = 0; r < rows.size(); ++r) {
    if (pushRows(r, 1)) {
      pushed << rowids.at(r);
      continue;
    }
    if (!serverAlive()) {
      doClearTable(table, pushed);
      markServerDown(failure);
      return false;
    }
    refusedRows[table].insert(rowids.at(r));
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
  emit message(QStringLiteral("clear Table[%1] %2->%3,thread id:%4")
                   .arg(table, QLatin1String(sourceLocation), QStringLiteral("doClearTable"), threadText()));
  return ok;
}

// --- the loop --------------------------------------------------------------------------

void DBObject::onStart() {
  std::lock_guard<std::mutex> lock(queueMutex);
  startRequested = true;
  wake.notify_all();
}

void DBObject::onStop() {
  std::lock_guard<std::mutex> lock(queueMutex);
  stopRequested = true;
  wake.notify_all();
}

void DBObject::runLoop() {
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    loopActive = true;
  }
  for (;;) {
    std::vector<OpenRequest> requests;
    bool start = false;
    bool stop = false;
    bool quit = false;
    {
      std::unique_lock<std::mutex> lock(queueMutex);
      wake.wait_for(lock, std::chrono::milliseconds(pollIntervalMs), [this] {
        return recordArrived || !openRequests.empty() || startRequested || stopRequested || quitRequested;
      });
      recordArrived = false;
      requests.swap(openRequests);
      std::swap(start, startRequested);
      std::swap(stop, stopRequested);
      std::swap(quit, quitRequested);
    }
    for (OpenRequest& request : requests) {
      const bool opened = openDatabase(request.config);
      const bool created = createTableStatements(request.statements);
      std::lock_guard<std::mutex> lock(queueMutex);
      request.answer->done = true;
      request.answer->ok = opened && created;
      answered.notify_all();
    }
    if (start) doStart();
    if (running) onTick();
    if (stop) doStop();
    if (quit) break;
  }
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    loopActive = false;
    answered.notify_all();
  }
  // The thread goes on into its event loop next; this ends it at once.
  QThread::currentThread()->quit();
}

void DBObject::doStart() {
  const QString text = QStringLiteral("%1->%2,thread id:%3")
                           .arg(QLatin1String(sourceLocation), QStringLiteral("onStart"), threadText());
  if (running) return;
  failures = 0;
  lastReportedFailures = 0;
  if (!connectionsMade) openConnections();
  pushLocalCopy(tickBudgetMs);
  emit message(text);
  running = true;
}

void DBObject::onTick() {
  flushQueue(tickBudgetMs);
  reportFailures();
  reconnect();
  if (localPending && config.remote && serverUp) pushLocalCopy(tickBudgetMs);
}

void DBObject::doStop() {
  emit message(QStringLiteral("%1->%2,thread id:%3")
                   .arg(QStringLiteral("onStop"), QLatin1String(sourceLocation), threadText()));
  if (!running) return;
  // The queue is drained here, in the thread that owns the connections: to the server
  // while it takes records and time allows, then whatever is left to the local copy.
  QElapsedTimer elapsed;
  elapsed.start();
  int before = queueSize();
  while (before > 0 && elapsed.elapsed() < stopBudgetMs) {
    flushQueue(stopBudgetMs - elapsed.elapsed());
    const int after = queueSize();
    if (after >= before) break;  // no progress: a database is failing
    before = after;
  }
  if (config.remote && serverUp && elapsed.elapsed() < stopBudgetMs)
    pushLocalCopy(stopBudgetMs - elapsed.elapsed());
  if (queueSize() > 0 && connectionsMade) {
    serverUp = false;  // the rest goes to the local copy, however the server fares
    localBlocked = false;
    flushQueue(-1);
  }
  qDebug().noquote() << QStringLiteral("stop Object %1->%2,thread id:%3")
                            .arg(QStringLiteral("onStart"), QLatin1String(sourceLocation), threadText());
  closeDatabases();
  running = false;
}
