#include "DataManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <chrono>
#include <future>

#include "DataManagerPresenter.h"
#include "LoggerTable.h"

DataManager::DataManager(QObject* parent) : QObject(parent) {
  worker = std::make_unique<DBObject>();
  thread = new QThread(this);
  thread->setObjectName(QStringLiteral("DataManager"));
  DBObject::registerMetaTypes();
  connect(this, SIGNAL(senderData(QSharedPointer<DataInterface>)), worker.get(),
          SLOT(onDataRecv(QSharedPointer<DataInterface>)));
  connect(worker.get(), SIGNAL(message(QString)), this, SLOT(onMessage(QString)));
  connect(worker.get(), SIGNAL(error(QString)), this, SLOT(onError(QString)));
  connect(this, SIGNAL(startObj()), worker.get(), SLOT(onStart()));
  connect(this, SIGNAL(stopObj()), worker.get(), SLOT(onStop()));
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
  auto result = std::make_shared<std::promise<bool>>();
  std::future<bool> opened = result->get_future();
  DBObject* target = worker.get();
  const DataBaseConifg wanted = config;
  QMetaObject::invokeMethod(
      target,
      [target, wanted, statements, result] {
        const bool open = target->openDatabase(wanted);
        const bool created = target->createTableStatements(statements);
        result->set_value(open && created);
      },
      Qt::QueuedConnection);
  const auto limit = std::chrono::milliseconds(2 * config.longestServerWaitMs() + 5000);
  if (opened.wait_for(limit) != std::future_status::ready) {
    loggerAt(LogError).error("[DataManager] the database did not open within {} ms", limit.count());
    return false;
  }
  return opened.get();
}

void DataManager::startThread() {
  ensureThreadRunning();
  emit startObj();
}

void DataManager::stopThread() {
  if (!thread || !thread->isRunning()) return;
  emit stopObj();
  // Queued behind the stop, so the worker drains before its thread ends.
  QThread* ending = thread;
  QMetaObject::invokeMethod(
      worker.get(), [ending] { ending->quit(); }, Qt::QueuedConnection);
  if (!thread->wait(stopWaitMs())) {
    abandoned = true;
    loggerAt(LogError).error("[DataManager] the storage worker did not stop within {} ms", stopWaitMs());
    return;
  }
  // What the worker said on its way out is handled before the manager may go.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void DataManager::onUpdateConfig(DataBaseConifg newConfig, bool stopConnection) {
  config = newConfig;
  if (!stopConnection) return;
  emit stopObj();
  waitForSync();
  // The worker closes its connections itself at the end of its stop, in its own thread.
  stopThread();
}

void DataManager::onUpdateData(QSharedPointer<DataInterface> data) {
  // With the thread stopped a queued call would wait for a restart that may never come;
  // the queue itself is guarded, so the record goes straight in.
  if (thread->isRunning())
    emit senderData(data);
  else
    worker->onDataRecv(data);
}

void DataManager::onMessage(QString msg) { qDebug().noquote() << msg; }

void DataManager::onError(QString err) {
  loggerAt(LogError).error("[DataManager] {}", err.toStdString());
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
