// The storage worker. It writes the records it is given to the main database and, in
// server mode, keeps what the server could not take in a local SQLite copy that it
// pushes to the server once the server answers again.
//
// Its connections are its own (never Qt's default connection, which holds the
// measurement database) and belong to the thread it runs in: openDatabase,
// createTables and closeDatabases run there, and so do the slots. onDataRecv and the
// read-only views below may be called from any thread.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVector>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "DataBaseConifg.h"
#include "DataInterface.h"
#include "SqlStatements.h"

class QSqlQuery;

class DBObject : public QObject {
  Q_OBJECT

 public:
  explicit DBObject(QObject* parent = nullptr);
  ~DBObject() override;

  bool openDatabase(const DataBaseConifg& config);
  bool createTables(const QList<DataInterface*>& list);
  void closeDatabases();

  struct TableStatement {
    QString table;
    QString createSql;
  };
  bool createTableStatements(const QVector<TableStatement>& statements);

  // From any thread while the worker's loop runs: the worker opens its connections and
  // creates the tables in its own thread. True when both succeeded; false as well when
  // no answer came within timeoutMs.
  bool openInOwnThread(const DataBaseConifg& config, const QVector<TableStatement>& statements,
                       int timeoutMs);
  // From any thread: ends runLoop after what was asked before it; waits for the end.
  void requestQuit();
  bool waitForLoopEnd(int timeoutMs);

  int queueSize() const;
  // Records committed so far to the main database, and to the local copy.
  int storedOnMainCount() const { return storedMain.load(); }
  int storedLocallyCount() const { return storedLocal.load(); }
  bool isRunning() const { return running.load(); }
  int failureCount() const { return failures.load(); }
  // Records that neither database would take, kept here and in the error log.
  QList<QSharedPointer<DataInterface>> setAsideRecords() const;

  // "factory" gives "dataset/factory.db"; "dataset/x.db" stays as it is.
  static QString localFileName(const QString& database);

  // The names under which descriptions and configurations cross threads.
  static void registerMetaTypes();

  // The worker's source location in its messages.
  static const char* const sourceLocation;

 signals:
  void message(QString msg);
  void error(QString err);
  // A record has been committed: to the main database, or to the local copy. All three
  // signals are emitted in the worker's thread; DataManager hands message and error on
  // to its own thread.
  void stored(QSharedPointer<DataInterface> data, bool onMain);

 public slots:
  // Pushes the whole local copy to the server (server mode, server reachable).
  void onSyncData();
  // Pushes the rows of one select on the local copy (rowid first, then the table's
  // columns) and deletes from the local copy the rows the server took. False when the
  // server went away meanwhile.
  bool onSyncDataToServer(QString table, QSqlQuery& query);
  // onStart and onStop may be called from any thread: the worker's loop carries them
  // out in its own thread (start: the queue is written from then on; stop: the queue is
  // drained, the rest goes to the local copy and the connections are closed).
  void onStart();
  void onStop();
  void onDataRecv(QSharedPointer<DataInterface> data);
  // The worker's loop, connected to its thread's start: every 10 ms (or at once when
  // asked something) it writes the queue, reports, reconnects and pushes the local copy.
  // The thread's own event loop is not used, so nothing crosses threads through Qt's
  // event queue.
  void runLoop();

 private:
  enum class WriteOutcome { Written, Failed, Invalid };
  using Record = QSharedPointer<DataInterface>;

  // The loop and the queue (DBObject.cpp).
  void onTick();
  void doStart();
  void doStop();
  void flushQueue(qint64 budgetMs);
  int storeIndividually(const QList<Record>& batch);
  WriteOutcome writeRecords(QSqlDatabase& db, SqlDialect dialect, QSet<QString>& created,
                            const QList<Record>& records, QSqlError* error,
                            QVector<qint64>* rowids = nullptr);
  void reportFailures();
  void setAside(const Record& record, const QString& reason);
  QList<Record> peekQueue(int count) const;
  void dropHead(int count);
  QString threadText() const;

  // The connections and tables (DBObjectConnections.cpp).
  bool openConnections();
  bool openMain();
  bool reopenServer();
  bool serverUsable();
  bool serverAlive();
  void markServerDown(const QSqlError& error);
  void noteServerSuccess();
  void noteLocalFailure();
  void syncIfFailed();
  void reconnect();
  bool ensureTable(QSqlDatabase& db, QSet<QString>& created, const QString& table, const QString& createSql,
                   QSqlError* error);
  bool createTablesOn(QSqlDatabase& db, QSet<QString>& created, const QVector<TableStatement>& statements);

  // The local file (DBObjectLocalCopy.cpp).
  WriteOutcome writeLocal(const Record& record, QSqlError* error, qint64* rowid);
  void drainToLocalFile();

  // The push of the local copy (DBObjectPush.cpp).
  bool pushLocalCopy(qint64 budgetMs);
  bool doClearTable(const QString& table, const QVector<qint64>& rowids);
  void startPushRound();

  QQueue<Record> queue;
  std::atomic<bool> running{false};
  std::atomic<int> failures{0};
  QSqlDatabase mainDb;
  QSqlDatabase localDb;
  DataBaseConifg config;

  // A std::mutex: every hand-over between threads goes through it, so the thread
  // checker sees it (Qt's own event queue is hidden from it).
  mutable std::mutex queueMutex;  // the queue, setAsideList and the requests below
  std::condition_variable wake;
  std::condition_variable answered;
  struct OpenAnswer {
    bool done = false;
    bool ok = false;
  };
  struct OpenRequest {
    DataBaseConifg config;
    QVector<TableStatement> statements;
    std::shared_ptr<OpenAnswer> answer;
  };
  std::vector<OpenRequest> openRequests;
  bool recordArrived = false;
  bool startRequested = false;
  bool stopRequested = false;
  bool quitRequested = false;
  bool loopActive = false;
  std::atomic<int> storedMain{0};
  std::atomic<int> storedLocal{0};
  QList<Record> setAsideList;

  QString mainName;
  QString localName;
  bool connectionsMade = false;
  QString mainOpenError;
  bool serverUp = false;
  QElapsedTimer sinceServerUse;
  QElapsedTimer sinceRetry;
  bool reconnectReported = false;
  bool localReopenReported = false;
  bool localBlocked = false;
  QElapsedTimer sinceLocalFailure;
  QElapsedTimer sinceLocalReopen;
  int lastReportedFailures = 0;

  QHash<QString, QString> knownTables;  // table -> its create statement
  QSet<QString> createdOnMain;
  QSet<QString> createdOnLocal;

  // The push walks each local table by rowid; rows the server refused stay in the local
  // copy and are passed over, so they are reported once and never block the rest.
  bool localPending = true;
  bool roundDirty = false;
  QHash<QString, qint64> pushCursor;
  QHash<QString, QSet<qint64>> refusedRows;
  QSet<QString> refusedTables;
};
