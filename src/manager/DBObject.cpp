// The storage worker's loop and its queue: requests from other threads, the records
// handed over, and writing them to the main database or, in server mode, to the local
// copy. The connections and tables are in DBObjectConnections.cpp, the local file in
// DBObjectLocalCopy.cpp, the push to the server in DBObjectPush.cpp.
#include "DBObject.h"

#include <QDebug>
#include <QSqlQuery>
#include <QThread>

#include "DBObjectInternal.h"
#include "LidarDataInterface.h"
#include "LoggerTable.h"

using dbobject::describe;

const char* const DBObject::sourceLocation = "src\\manager\\dbobject";

namespace {

constexpr int pollIntervalMs = 10;
constexpr int batchSize = 500;
constexpr qint64 tickBudgetMs = 200;
constexpr qint64 stopBudgetMs = 5000;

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

// --- failures ------------------------------------------------------------------------

void DBObject::reportFailures() {
  // Once each time the count reaches another multiple of ten, not on every round.
  const int count = failures;
  if (count > 0 && count % 10 == 0 && count != lastReportedFailures) {
    lastReportedFailures = count;
    emit error(tr("尝试(%1)次，写入数据依然失败, 请联系管理员!!!").arg(count));
  }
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
