// The storage worker against a real MariaDB server on loopback: pushing a local copy of
// 10,000 records once the server is back (target: 5 s), and the delay of each record at
// a steady 100 records/s (target: p99 at most 50 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "DataManager.h"
#include "LidarDataInterface.h"
#include "fixture/MariaDbServer.h"

namespace {

// Set in main before any benchmark runs; every benchmark reaches the fixture server only through
// this pointer.
MariaDbServer* server = nullptr;
// Raised once per iteration so each run writes to a fresh table, e.g. Push1, then Rate2.
int tableNumber = 0;

// The index i is written into the record twice: as milliseconds added to the timestamp, and as a
// number that BM_SteadyRateDelay reads back through m_Data.range to find the record's send time.
QSharedPointer<DataInterface> record(const QString& table, int i) {
  auto lidar = QSharedPointer<LidarDataInterface>::create();
  lidar->setTableName(table);
  lidar->m_Data = {QStringLiteral("1234567890123456"),
                   QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addMSecs(i).toString("yyyy-MM-dd HH:mm:ss.zzz"),
                   QStringLiteral("QM05"),
                   0.5,
                   double(i),
                   50.0};
  return lidar;
}

// Points the manager at the fixture server's host, port, database and credentials, with a short
// connect timeout and retry interval.
DataBaseConifg config() {
  DataBaseConifg c;
  c.remote = true;
  c.host = server->host();
  c.port = server->port();
  c.database = server->database();
  c.user = server->user();
  c.password = server->password();
  c.connectTimeout = 2;
  c.retryInterval = 100;
  return c;
}

// Returns -1 when the file cannot be opened or the query fails, so neither wait below (for the
// full count or for 0) mistakes a failure for success. The path is relative to the temporary
// working directory that main sets.
int localCount(const QString& table) {
  int count = -1;
  {
    // The connection name is used only here; the inner scope ends db and query before
    // removeDatabase, which Qt expects to find no open handles.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_check"));
    db.setDatabaseName(QStringLiteral("dataset/factory.db"));
    if (db.open()) {
      QSqlQuery query(db);
      if (query.exec(QStringLiteral("select count(*) from `%1`").arg(table)) && query.next())
        count = query.value(0).toInt();
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(QStringLiteral("bench_check"));
  return count;
}

// Polls every 10 ms and checks done at least once; with a 120000 ms timeout that is up to about
// 12,000 checks.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done()) {
    if (elapsed.elapsed() > timeoutMs) return false;
    QThread::msleep(10);
  }
  return true;
}

// A running manager on the benchmark server, writing to a table of its own.
void startOn(DataManager& manager, LidarDataInterface& description, const QString& table) {
  description.setTableName(table);
  manager.addTable(&description);
  manager.onUpdateConfig(config());
  manager.openDatabase();
  manager.startThread();
}

void BM_PushLocalCopyAfterReconnect(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const QString table = QStringLiteral("Push%1").arg(++tableNumber);
    LidarDataInterface description;
    DataManager manager;
    startOn(manager, description, table);
    // With the server down, every record is expected to go to the local copy, which the next wait
    // confirms.
    server->kill();
    for (int i = 0; i < records; ++i) manager.onUpdateData(record(table, i));
    if (!waitFor([&] { return localCount(table) == records; }, 120000)) {
      state.SkipWithError("the records did not reach the local copy");
      break;
    }
    QString error;
    if (!server->start(&error)) {
      state.SkipWithError(qPrintable(error));
      break;
    }
    // From the server answering again until the local copy is empty.
    QElapsedTimer elapsed;
    // Timing starts only after the server is back, so the measured time is the push alone.
    elapsed.start();
    if (!waitFor([&] { return localCount(table) == 0; }, 120000)) {
      state.SkipWithError("the local copy was not pushed");
      break;
    }
    state.SetIterationTime(elapsed.nsecsElapsed() / 1e9);
    manager.stopThread();
    if (server->count(table) != records) state.SkipWithError("the server does not hold every record");
  }
  state.counters["records"] = records;
}
BENCHMARK(BM_PushLocalCopyAfterReconnect)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Sends rate × range(0) records; Arg(10) gives 1,000.
void BM_SteadyRateDelay(benchmark::State& state) {
  const int rate = 100;
  const int seconds = static_cast<int>(state.range(0));
  const int total = rate * seconds;
  for (auto _ : state) {
    const QString table = QStringLiteral("Rate%1").arg(++tableNumber);
    LidarDataInterface description;
    DataManager manager;
    startOn(manager, description, table);

    // Indexed by record number; written under the mutex because the stored handler reads it from
    // the worker's thread.
    std::vector<qint64> sent(total, 0);
    std::vector<qint64> delays;
    delays.reserve(total);
    std::mutex mutex;
    std::atomic<int> onServer{0};
    QElapsedTimer clock;
    clock.start();
    // Committed to the server: measured in the worker's thread as it happens.
    QObject::connect(
        manager.dbObject(), &DBObject::stored, manager.dbObject(),
        [&](QSharedPointer<DataInterface> data, bool onMain) {
          // DirectConnection runs this handler in the worker's thread at the moment of storing.
          const int i = static_cast<int>(data.staticCast<LidarDataInterface>()->m_Data.range);
          std::lock_guard<std::mutex> lock(mutex);
          delays.push_back(clock.nsecsElapsed() - sent.at(i));
          if (onMain) ++onServer;
        },
        Qt::DirectConnection);
    for (int i = 0; i < total; ++i) {
      // The due time of record i, e.g. i = 150 is due at 1.5 s.
      const qint64 due = qint64(i) * 1000000000 / rate;
      while (clock.nsecsElapsed() < due) QThread::usleep(200);
      {
        std::lock_guard<std::mutex> lock(mutex);
        sent[i] = clock.nsecsElapsed();
      }
      manager.onUpdateData(record(table, i));
    }
    // The result is not checked here; the size check below skips the run if any delay is missing.
    waitFor([&] { return onServer.load() == total; }, 30000);
    manager.stopThread();
    std::lock_guard<std::mutex> lock(mutex);
    std::sort(delays.begin(), delays.end());
    if (delays.size() != size_t(total)) {
      state.SkipWithError("not every record was stored");
      break;
    }
    state.counters["p50_ms"] = delays[delays.size() / 2] / 1e6;
    // The delays are sorted, so with 1,000 of them this reads the 991st smallest.
    state.counters["p99_ms"] = delays[delays.size() * 99 / 100] / 1e6;
    state.counters["max_ms"] = delays.back() / 1e6;
    state.counters["on_server"] = onServer.load();
  }
}
BENCHMARK(BM_SteadyRateDelay)->Arg(10)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

// QCoreApplication comes first so the Qt database plugins are available. The server is set up
// before the benchmarks start, because they rely on it.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir work;
  // The local SQLite copy at dataset/factory.db is created inside this temporary directory.
  QDir::setCurrent(work.path());
  MariaDbServer mariadb;
  QString error;
  if (!mariadb.setUp(QStringLiteral("factory"), &error)) {
    fprintf(stderr, "no MariaDB server: %s\n", qPrintable(error));
    return 1;
  }
  server = &mariadb;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
