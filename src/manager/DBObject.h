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
#include <QMutex>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVector>
#include <atomic>

#include "DataBaseConifg.h"
#include "DataInterface.h"
#include "SqlStatements.h"

class QSqlQuery;
class QTimer;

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

  int queueSize() const;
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
  // A record has been committed: to the main database, or to the local copy.
  void stored(QSharedPointer<DataInterface> data, bool onMain);

 public slots:
  // Pushes the whole local copy to the server (server mode, server reachable).
  void onSyncData();
  // Pushes the rows of one select on the local copy (rowid first, then the table's
  // columns) and deletes from the local copy the rows the server took. False when the
  // server went away meanwhile.
  bool onSyncDataToServer(QString table, QSqlQuery& query);
  void onStart();
  void onStop();
  void onDataRecv(QSharedPointer<DataInterface> data);

 private:
  enum class WriteOutcome { Written, Failed, Invalid };
  using Record = QSharedPointer<DataInterface>;

  void onTick();
  void flushQueue(qint64 budgetMs);
  int storeIndividually(const QList<Record>& batch);
  WriteOutcome writeRecords(QSqlDatabase& db, SqlDialect dialect, QSet<QString>& created,
                            const QList<Record>& records, QSqlError* error,
                            QVector<qint64>* rowids = nullptr);
  bool ensureTable(QSqlDatabase& db, QSet<QString>& created, const QString& table, const QString& createSql,
                   QSqlError* error);
  bool createTablesOn(QSqlDatabase& db, QSet<QString>& created, const QVector<TableStatement>& statements);
  WriteOutcome writeLocal(const Record& record, QSqlError* error, qint64* rowid);
  void reportFailures();
  void reconnect();
  void syncIfFailed();
  bool doClearTable(const QString& table, const QVector<qint64>& rowids);
  bool pushLocalCopy(qint64 budgetMs);
  void setAside(const Record& record, const QString& reason);
  void drainToLocalFile();

  bool openConnections();
  bool openMain();
  bool reopenServer();
  bool serverUsable();
  bool serverAlive();
  void markServerDown(const QSqlError& error);
  void noteServerSuccess();
  void noteLocalFailure();
  void startPushRound();

  QList<Record> peekQueue(int count) const;
  void dropHead(int count);
  QString threadText() const;

  QQueue<Record> queue;
  std::atomic<bool> running{false};
  std::atomic<int> failures{0};
  QSqlDatabase mainDb;
  QSqlDatabase localDb;
  DataBaseConifg config;

  mutable QMutex queueMutex;  // queue and setAsideList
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
  QTimer* pollTimer = nullptr;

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
