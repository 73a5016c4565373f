// The storage worker's connections: opening and closing the main database and the
// local copy, the server's state, reconnecting after an outage, and the tables.
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

#include "DBObject.h"

namespace {

// A server connection idle for longer than this is checked before it is used again, so
// a server that restarted meanwhile is met with a fresh connection, not a failed write.
constexpr qint64 idleCheckMs = 1000;

}  // namespace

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

// --- reconnecting ------------------------------------------------------------------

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
