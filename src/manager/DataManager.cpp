#include "DataManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QTimer>

#include "DataManagerPresenter.h"
#include "LoggerTable.h"

DataManager::DataManager(QObject* parent) : QObject(parent) {
  worker = std::make_unique<DBObject>();
  thread = new QThread(this);
  thread->setObjectName(QStringLiteral("DataManager"));
  DBObject::registerMetaTypes();
  // The worker's queue is guarded, so records go straight into it from the caller's
  // thread: no event per record, and no wait for the worker's next event round.
  connect(this, SIGNAL(senderData(QSharedPointer<DataInterface>)), worker.get(),
          SLOT(onDataRecv(QSharedPointer<DataInterface>)), Qt::DirectConnection);
  // The worker's words reach this thread through a guarded outbox.
  connect(
      worker.get(), &DBObject::message, this, [this](const QString& text) { post(false, text); },
      Qt::DirectConnection);
  connect(
      worker.get(), &DBObject::error, this, [this](const QString& text) { post(true, text); },
      Qt::DirectConnection);
  // Start and stop are requests the worker's loop picks up in its own thread.
  connect(this, SIGNAL(startObj()), worker.get(), SLOT(onStart()), Qt::DirectConnection);
  connect(this, SIGNAL(stopObj()), worker.get(), SLOT(onStop()), Qt::DirectConnection);
  connect(thread, &QThread::started, worker.get(), &DBObject::runLoop, Qt::DirectConnection);
  outboxTimer = new QTimer(this);
  connect(outboxTimer, &QTimer::timeout, this, &DataManager::deliverOutbox);
  outboxTimer->start(50);
}

DataManager::~DataManager() {
  stopThread();
  if (abandoned) {
    // The worker never came back from its last database call: deleting it or its
    // thread now would pull the ground from under it, so both are left to the process.
    thread->setParent(nullptr);
    (void)worker.release();
    return;
  }
  delete thread;
  thread = nullptr;
  worker.reset();  // writes what is still queued to the local copy
}

void DataManager::setPresenter(DataManagerPresenter* newPresenter) { presenter = newPresenter; }

void DataManager::addTable(DataInterface* table) { tables.append(table); }

void DataManager::ensureThreadRunning() {
  if (thread->isRunning()) return;
  if (worker->thread() != thread) worker->moveToThread(thread);
  thread->start();
}

int DataManager::stopWaitMs() const {
  // The drain's own budget plus one blocked call on each connection, with room to spare.
  return 5000 + 2 * config.longestServerWaitMs() + 5000;
}

bool DataManager::openDatabase() {
  if (config.remote && config.password.isEmpty() && presenter)
    presenter->askPassword(config, &config.password);
  QVector<DBObject::TableStatement> statements;
  for (const DataInterface* table : tables) {
    if (table) statements.push_back({table->tableName(), table->createTableSql()});
  }
  ensureThreadRunning();

  // The connections are made in the worker's thread, the only one that uses them.
  return worker->openInOwnThread(config, statements, 2 * config.longestServerWaitMs() + 5000);
}

void DataManager::startThread() {
  ensureThreadRunning();
  emit startObj();
}

void DataManager::stopThread() {
  if (!thread || !thread->isRunning()) return;
  emit stopObj();
  // Asked after the stop, so the worker drains before its loop ends.
  worker->requestQuit();
  if (!worker->waitForLoopEnd(stopWaitMs()) || !thread->wait(5000)) {
    abandoned = true;
    loggerAt(LogError).error("[DataManager] the storage worker did not stop within {} ms", stopWaitMs());
    return;
  }
  // What the worker said on its way out is handled before the manager may go.
  deliverOutbox();
}

void DataManager::onUpdateConfig(DataBaseConifg newConfig, bool stopConnection) {
  config = newConfig;
  if (!stopConnection) return;
  emit stopObj();
  waitForSync();
  // The worker closes its connections itself at the end of its stop, in its own thread.
  stopThread();
}

void DataManager::onUpdateData(QSharedPointer<DataInterface> data) { emit senderData(data); }

void DataManager::post(bool isError, const QString& text) {
  // Picked up by this thread's timer: no event crosses from the worker's thread.
  std::lock_guard<std::mutex> lock(outboxMutex);
  outbox.push_back({isError, text});
}

void DataManager::deliverOutbox() {
  std::vector<std::pair<bool, QString>> items;
  {
    std::lock_guard<std::mutex> lock(outboxMutex);
    items.swap(outbox);
  }
  for (const auto& item : items) {
    if (item.first)
      onError(item.second);
    else
      onMessage(item.second);
  }
}

void DataManager::onMessage(QString msg) { qDebug().noquote() << msg; }

void DataManager::onError(QString err) {
  loggerAt(LogError).error("[DataManager] {}", err.toStdString());
  emit errorRaised(err);
  if (!errorBoxAllowed) return;  // a box is open: this one is in the log only
  errorBoxAllowed = false;
  if (presenter) presenter->showError(err);
  errorBoxAllowed = true;
}

bool DataManager::waitForSync(int timeoutMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  bool shown = false;
  while (worker->queueSize() > 0 && worker->isRunning() && elapsed.elapsed() < timeoutMs) {
    if (presenter) {
      presenter->showSyncProgress(tr("正在同步数据(%1)到服务器, 请稍等.....").arg(worker->queueSize()));
      shown = true;
    }
    QThread::msleep(100);
    QCoreApplication::processEvents();
  }
  if (shown) presenter->hideSyncProgress();
  return worker->queueSize() == 0;
}
