// Measurement storage on a real SQLite file in the working directory, where the
// program keeps its database. Targets: one 7,200-point revolution exported in at
// most 200 ms; a 100,000-row table exported in at most 5 s; an insert's 99th
// percentile at most 5 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <vector>

#include "MeasurementStore.h"
#include "MeasurementTableModel.h"
#include "MeasurementWorkbook.h"

namespace {

// Made once on first use and shared by every benchmark here, so all database files and workbooks
// land in one fresh folder inside the working directory; the folder and its files go when the
// program ends.
QTemporaryDir& workDir() {
  static QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench-database-XXXXXX")));
  return dir;
}

// Row i is stamped 100 ms after the fixed start, so i = 36,000 gives 11:00:00.000 and 100,000 rows
// span under three hours of the same day, all inside the year-long filter used for the export. The
// angle wraps at 2π (i = 7,000 gives 0.7168) and the range cycles through 1000 to 5999.
MeasurementRow rowAt(const QString& table, qint64 i) {
  static const QDateTime start(QDate(2024, 3, 1), QTime(10, 0));
  MeasurementRow row;
  row.table = table;
  row.stamp = start.addMSecs(100 * i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
  row.serialnum = QStringLiteral("1234567890123456");
  row.lidarName = QStringLiteral("LD-06");
  row.angle = std::fmod(0.001 * double(i), 2 * M_PI);
  row.range = 1000.0 + double(i % 5000);
  return row;
}

QSqlDatabase openDatabase(const QString& connection, const QString& file) {
  // An existing connection of that name is reused, so a second call for the same name adds no
  // duplicate connection.
  QSqlDatabase db = QSqlDatabase::contains(connection)
                        ? QSqlDatabase::database(connection)
                        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
  db.setDatabaseName(workDir().filePath(file));
  db.open();
  return db;
}

void BM_RevolutionWorkbook(benchmark::State& state) {
  // The revolution is built once, outside the timed loop; each iteration writes the same workbook
  // file again.
  LaserScan scan;
  for (int i = 0; i < 7200; ++i)
    scan.points.push_back({float(2 * M_PI * i / 7200), float(2.0 + std::sin(i * 0.01)), float(i % 256)});
  scan.pointCount = 7200;
  const QString name = workDir().filePath(QStringLiteral("revolution.xlsx"));
  for (auto _ : state) {
    if (!MeasurementWorkbook::writeRevolution(scan, name)) state.SkipWithError("not saved");
  }
  state.SetItemsProcessed(state.iterations() * 7200);
}
BENCHMARK(BM_RevolutionWorkbook)->Unit(benchmark::kMillisecond);

void BM_TableWorkbook(benchmark::State& state) {
  const int rows = int(state.range(0));
  QSqlDatabase db = openDatabase(QStringLiteral("table"), QStringLiteral("table.db"));
  MeasurementStore store(QStringLiteral("table"));
  store.createTable(QStringLiteral("LD-06"));
  // One transaction around all inserts keeps the 100,000-row setup short; it runs before the timed
  // loop, so only the export is measured.
  db.transaction();
  for (int i = 0; i < rows; ++i) store.insert(rowAt(QStringLiteral("LD-06"), i));
  db.commit();
  const QString name = workDir().filePath(QStringLiteral("table.xlsx"));
  for (auto _ : state) {
    // What the browser's export does: the table's result, all of it, into a workbook.
    MeasurementTableModel model(db);
    model.setTable(QStringLiteral("LD-06"));
    model.setTimeFilter(QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("2025-01-01 00:00:00"));
    model.select();
    if (!MeasurementWorkbook::writeTable(model, name) || model.rowCount() != rows)
      state.SkipWithError("not saved");
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_TableWorkbook)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

// One row per revolution, each in its own transaction as the live view writes it.
void BM_Insert(benchmark::State& state) {
  openDatabase(QStringLiteral("insert"), QStringLiteral("insert.db"));
  MeasurementStore store(QStringLiteral("insert"));
  store.createTable(QStringLiteral("LD-06"));
  // Kept across runs, so every inserted row gets a later stamp than the one before.
  static qint64 next = 0;
  std::vector<double> ms;
  ms.reserve(size_t(state.max_iterations));
  QElapsedTimer timer;
  for (auto _ : state) {
    // Only the insert call is timed; the row is built inside the timed span too, since rowAt runs
    // within the call's argument.
    timer.start();
    const bool ok = store.insert(rowAt(QStringLiteral("LD-06"), next++)).inserted;
    ms.push_back(timer.nsecsElapsed() / 1e6);
    if (!ok) state.SkipWithError("not inserted");
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["p50_ms"] = ms[ms.size() / 2];
    // With 2,000 calls the index is 1,980, the 1,981st smallest; the min keeps the index inside
    // the vector.
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
    state.counters["max_ms"] = ms.back();
  }
}
BENCHMARK(BM_Insert)->Iterations(2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The connections are removed after the benchmarks' database handles have gone out of scope.
  for (const QString& name : QSqlDatabase::connectionNames()) QSqlDatabase::removeDatabase(name);
  return 0;
}
