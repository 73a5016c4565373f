// The storage worker in local mode: records in a SQLite file of its own, on its own
// connection in its own thread, against real files.
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "DataManager.h"
#include "LidarDataInterface.h"
#include "SqlStatements.h"

namespace {

// Builds one LidarDataInterface record for `table`: its fifth value is double(i), which
// storedRanges reads back as `range`, and its time field is unique for each i below 60000.
QSharedPointer<DataInterface> record(const QString& table, int i) {
  auto lidar = QSharedPointer<LidarDataInterface>::create();
  lidar->setTableName(table);
  // The time's seconds are i / 1000 % 60 and its milliseconds are i % 1000, both zero-padded. For
  // example, i = 1234 gives "2024-03-04 05:06:01.234".
  lidar->m_Data = {QStringLiteral("0000000000000000"),
                   QStringLiteral("2024-03-04 05:06:%1.%2")
                       .arg(i / 1000 % 60, 2, 10, QLatin1Char('0'))
                       .arg(i % 1000, 3, 10, QLatin1Char('0')),
                   QStringLiteral("QM05"),
                   0.25,
                   double(i),
                   9.0};
  return lidar;
}

// The ranges of a table's rows in the order they were written; empty when unreadable.
QList<int> storedRanges(const QString& file, const QString& table) {
  // Reads through a named connection of its own, "check", so that neither the default connection
  // nor the manager's connection is touched. A failed open or query, such as a table not yet
  // created, leaves the list empty, so QTRY polling simply tries again.
  QList<int> ranges;
  {
    // The database and query objects live in this inner scope so they are destroyed before
    // removeDatabase. Qt warns about removing a connection that is still in use.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(file);
    if (db.open()) {
      QSqlQuery query(db);
      if (query.exec(QStringLiteral("select `range` from %1 order by rowid")
                         .arg(SqlStatements::quoteIdentifier(table))))
        while (query.next()) ranges << query.value(0).toInt();
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(QStringLiteral("check"));
  return ranges;
}

// A half-open range: sequence(0, 3) is {0, 1, 2}. It matches the order in which the tests hand
// records over.
QList<int> sequence(int from, int to) {
  QList<int> list;
  for (int i = from; i < to; ++i) list << i;
  return list;
}

}  // namespace

class TestLocalStorage : public QObject {
  Q_OBJECT

  QTemporaryDir work;
  // Texts of every errorRaised signal from the current manager; init clears them before each test.
  QStringList errors;
  // The manager receives only a raw pointer from addTable, so these descriptions are owned here
  // and outlive every manager a test creates.
  std::vector<std::unique_ptr<LidarDataInterface>> descriptions;

  // The order is: tables added, errors connected, configuration set, database opened, worker
  // thread started. A retryInterval of 50 keeps retries quick enough for the timeouts below.
  std::unique_ptr<DataManager> startManager(const QString& database, const QString& table,
                                            bool expectOpen = true) {
    auto manager = std::make_unique<DataManager>();
    descriptions.push_back(std::make_unique<LidarDataInterface>());
    descriptions.back()->setTableName(table);
    manager->addTable(descriptions.back().get());
    connect(manager.get(), &DataManager::errorRaised, this, [this](const QString& text) { errors << text; });
    DataBaseConifg config;
    config.database = database;
    config.retryInterval = 50;
    manager->onUpdateConfig(config);
    // QCOMPARE returns from the function that contains it on failure, which must return void. The
    // immediately invoked lambda records the mismatch while startManager still returns the running
    // manager.
    [&] { QCOMPARE(manager->openDatabase(), expectOpen); }();
    manager->startThread();
    return manager;
  }

 private slots:
  // The working directory becomes the temporary directory, so every relative "dataset/..." path in
  // the tests lands inside it. The measurement database is opened here so the tests can check that
  // it stays untouched.
  void initTestCase() {
    QVERIFY(work.isValid());
    QVERIFY(QDir::setCurrent(work.path()));
    QVERIFY(QDir().mkpath(QStringLiteral("dataset")));
    // The measurement database in Qt's default connection, as the program opens it.
    QSqlDatabase measurements = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    measurements.setDatabaseName(work.filePath(QStringLiteral("dataset/laserData.db")));
    QVERIFY(measurements.open());
  }

  void init() { errors.clear(); }

  // The database name "line" ends up as the file dataset/line.db. All 100 records must be counted
  // as stored on main, and the default connection must still point at laserData.db with no tables
  // in it.
  void recordsInTheirOwnFile() {
    auto manager = startManager(QStringLiteral("line"), QStringLiteral("Line1"));
    for (int i = 0; i < 100; ++i) manager->onUpdateData(record(QStringLiteral("Line1"), i));
    QTRY_COMPARE_WITH_TIMEOUT(storedRanges(QStringLiteral("dataset/line.db"), QStringLiteral("Line1")),
                              sequence(0, 100), 20000);
    QCOMPARE(manager->dbObject()->storedOnMainCount(), 100);
    manager->stopThread();
    QVERIFY(errors.isEmpty());

    QSqlDatabase measurements = QSqlDatabase::database();
    QCOMPARE(measurements.databaseName(), work.filePath(QStringLiteral("dataset/laserData.db")));
    QVERIFY(measurements.isOpen());
    QVERIFY(measurements.tables().isEmpty());
  }

  // A record no database takes is reported once and set aside; the queue goes on.
  void unstorableRecordsSetAside() {
    // Record 1 loses its time, and noColumns is a bare DataInterface. Only these two may be
    // missing from the stored ranges.
    auto manager = startManager(QStringLiteral("aside"), QStringLiteral("Aside"));
    auto noTime = record(QStringLiteral("Aside"), 1);
    noTime.staticCast<LidarDataInterface>()->m_Data.time = QString();
    auto noColumns = QSharedPointer<DataInterface>::create();
    manager->onUpdateData(record(QStringLiteral("Aside"), 0));
    manager->onUpdateData(noTime);
    manager->onUpdateData(noColumns);
    for (int i = 2; i < 6; ++i) manager->onUpdateData(record(QStringLiteral("Aside"), i));
    QTRY_COMPARE_WITH_TIMEOUT(storedRanges(QStringLiteral("dataset/aside.db"), QStringLiteral("Aside")),
                              (QList<int>{0, 2, 3, 4, 5}), 20000);
    // One error per unstorable record. After a 200 wait the count is checked again to show that
    // neither record was reported twice.
    QTRY_COMPARE(errors.size(), 2);
    QTest::qWait(200);
    manager->stopThread();
    QCOMPARE(errors.size(), 2);
    // The set-aside list holds the same shared pointers, in the order they were handed over.
    QCOMPARE(manager->dbObject()->setAsideRecords(),
             (QList<QSharedPointer<DataInterface>>{noTime, noColumns}));
  }

  // A local file that cannot be opened holds the records back, in order, reporting the
  // count of failed attempts once per tenth; once the file can be made they are written.
  void unavailableFileHoldsRecords() {
    // An ordinary file named "blocked" makes the directory dataset/blocked impossible to create,
    // so the database open must fail (expectOpen false).
    QFile blocker(QStringLiteral("dataset/blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto manager = startManager(QStringLiteral("blocked/line"), QStringLiteral("Held"), false);
    for (int i = 0; i < 20; ++i) manager->onUpdateData(record(QStringLiteral("Held"), i));
    // Waiting for at least 25 failed attempts guarantees at least two retry reports, at the 10th
    // and the 20th. The queue must still hold all 20 records.
    QTRY_VERIFY_WITH_TIMEOUT(manager->dbObject()->failureCount() >= 25, 20000);
    QCOMPARE(manager->dbObject()->queueSize(), 20);

    // Once the blocking file is gone the path can be created, and the held records must arrive in
    // their original order.
    QVERIFY(QFile::remove(QStringLiteral("dataset/blocked")));
    QTRY_COMPARE_WITH_TIMEOUT(storedRanges(QStringLiteral("dataset/blocked/line.db"), QStringLiteral("Held")),
                              sequence(0, 20), 20000);
    manager->stopThread();

    QStringList reports;
    for (const QString& text : errors)
      if (text.startsWith(QStringLiteral("尝试("))) reports << text;
    QVERIFY(reports.size() >= 2);
    // The i-th retry report names (i + 1) * 10 attempts: the first says 10, the second 20. The
    // first error of all is the failed open.
    for (int i = 0; i < reports.size(); ++i)
      QCOMPARE(reports.at(i),
               QStringLiteral("尝试(%1)次，写入数据依然失败, 请联系管理员!!!").arg((i + 1) * 10));
    QVERIFY2(errors.first().startsWith(QStringLiteral("无法创建数据库")), qPrintable(errors.first()));
  }

  // No QTRY here: stopThread must not return before the queue is empty and all 2000 rows are in
  // the file.
  void stopDrainsQueue() {
    auto manager = startManager(QStringLiteral("drain"), QStringLiteral("Drain"));
    for (int i = 0; i < 2000; ++i) manager->onUpdateData(record(QStringLiteral("Drain"), i));
    manager->stopThread();
    QCOMPARE(manager->dbObject()->queueSize(), 0);
    QCOMPARE(storedRanges(QStringLiteral("dataset/drain.db"), QStringLiteral("Drain")), sequence(0, 2000));
  }

  // A new configuration with the stop flag waits for the queue, stops the worker and
  // takes effect at the next open.
  void newConfigurationStopsAndReopens() {
    auto manager = startManager(QStringLiteral("first"), QStringLiteral("Conf"));
    for (int i = 0; i < 10; ++i) manager->onUpdateData(record(QStringLiteral("Conf"), i));
    DataBaseConifg next;
    next.database = QStringLiteral("second");
    // Passing true makes the call wait. By the time it returns the worker has stopped and first.db
    // holds all 10 records.
    manager->onUpdateConfig(next, true);
    QVERIFY(!manager->dbObject()->isRunning());
    QCOMPARE(storedRanges(QStringLiteral("dataset/first.db"), QStringLiteral("Conf")), sequence(0, 10));

    // The new database name only takes effect at this open, so records 10 to 14 land in second.db.
    QVERIFY(manager->openDatabase());
    manager->startThread();
    for (int i = 10; i < 15; ++i) manager->onUpdateData(record(QStringLiteral("Conf"), i));
    QTRY_COMPARE_WITH_TIMEOUT(storedRanges(QStringLiteral("dataset/second.db"), QStringLiteral("Conf")),
                              sequence(10, 15), 20000);
    manager->stopThread();
  }
};

QTEST_GUILESS_MAIN(TestLocalStorage)
#include "tst_local_storage.moc"
