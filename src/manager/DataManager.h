// The owner the application talks to: configuration, start, stop and records. It runs
// a DBObject worker in a thread of its own and shows the worker's errors, one at a time.
#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "DBObject.h"
#include "DataBaseConifg.h"
#include "DataInterface.h"

class QThread;
class QTimer;
class DataManagerPresenter;

class DataManager : public QObject {
  Q_OBJECT

 public:
  explicit DataManager(QObject* parent = nullptr);
  ~DataManager() override;

  void addTable(DataInterface* table);
  // Opens the worker's connections in the worker's thread (starting the thread when
  // needed) and creates the added tables there; waits at most for the connection's
  // own time-outs.
  bool openDatabase();
  // While the worker still holds records and runs: the progress box, 100 ms steps.
  // Gives up after timeoutMs; true when the queue is empty.
  bool waitForSync(int timeoutMs = 30000);

  void setPresenter(DataManagerPresenter* presenter);
  DBObject* dbObject() const { return worker.get(); }
  DataBaseConifg configuration() const { return config; }

 signals:
  void startObj();
  void stopObj();
  void senderData(QSharedPointer<DataInterface> data);
  // Every error of the worker, in this thread, whether or not a box shows it.
  void errorRaised(QString err);

 public slots:
  void startThread();
  void stopThread();
  void onUpdateConfig(DataBaseConifg config, bool stopConnection = false);
  void onUpdateData(QSharedPointer<DataInterface> data);
  void onMessage(QString msg);
  void onError(QString err);

 private slots:
  void deliverOutbox();

 private:
  void post(bool isError, const QString& text);
  void ensureThreadRunning();
  int stopWaitMs() const;

  std::unique_ptr<DBObject> worker;
  QThread* thread = nullptr;
  QTimer* outboxTimer = nullptr;
  QList<DataInterface*> tables;
  DataBaseConifg config;
  bool errorBoxAllowed = true;
  DataManagerPresenter* presenter = nullptr;
  bool abandoned = false;
  std::mutex outboxMutex;
  std::vector<std::pair<bool, QString>> outbox;  // (is an error, text)
};
