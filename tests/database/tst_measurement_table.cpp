// Measurement tables in a real SQLite file: names that need quoting, the schema,
// inserts and their failures, the browser's model, the chart series and the
// workbooks (read back with openpyxl).
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include "MeasurementSeries.h"
#include "MeasurementStore.h"
#include "MeasurementTable.h"
#include "MeasurementTableModel.h"
#include "MeasurementWorkbook.h"
#include "XlsxReader.h"

namespace {
const QString kConnection = QStringLiteral("measurements");

// Builds the i-th row of a table. The stamp is a fixed start plus 100 ms per i, written with
// milliseconds. Angle is 0.25·i and range is 1000+i, so i=3 gives a stamp ending in 10:00:00.300,
// angle 0.75 and range 1003. serialnum is left as the row type sets it.
MeasurementRow row(const QString& table, int i, const QString& name = QStringLiteral("LD-06")) {
  MeasurementRow r;
  r.table = table;
  r.stamp = QDateTime(QDate(2024, 3, 1), QTime(10, 0)).addMSecs(100 * i).toString("yyyy-MM-dd HH:mm:ss.zzz");
  r.lidarName = name;
  r.angle = 0.25 * i;
  r.range = 1000 + i;
  return r;
}

// Counts through the quoted name, so names with hyphens or quotes work. It returns -1 when the
// query fails or yields no row, as for a table that no longer exists, so a count check then fails
// instead of reading a bogus value.
int count(const QString& table) {
  QSqlQuery q(QSqlDatabase::database(kConnection));
  if (!q.exec("SELECT count(*) FROM " + MeasurementTable::quoteIdentifier(table)) || !q.next()) return -1;
  return q.value(0).toInt();
}
}  // namespace

class TestMeasurementTable : public QObject {
  Q_OBJECT

  QTemporaryDir dir;

 private slots:
  // Each test gets a fresh database file: the old file is removed before opening. Table t is
  // created as a bystander that later tests check is neither dropped nor written.
  void init() {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
    QFile::remove(dir.filePath("laserData.db"));
    db.setDatabaseName(dir.filePath("laserData.db"));
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec("CREATE TABLE t (x int)"));
  }

  // Removing the connection lets the next init register it again under the same name. Every
  // QSqlDatabase copy held by the test is out of scope by then.
  void cleanup() { QSqlDatabase::removeDatabase(kConnection); }

  // Quoting wraps the name in double quotes and doubles each double quote inside it. Two quotes
  // become four, plus the outer pair, six in all.
  void quoteIdentifier_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("hyphen") << "LD-06"
                            << "\"LD-06\"";
    QTest::newRow("quote") << "a\"b"
                           << "\"a\"\"b\"";
    // The semicolon and the comment marker stay inside the identifier, because the only quote that
    // could end it is doubled.
    QTest::newRow("statement") << "x\"; DROP TABLE t;--"
                               << "\"x\"\"; DROP TABLE t;--\"";
    QTest::newRow("only quotes") << "\"\""
                                 << "\"\"\"\"\"\"";
  }

  void quoteIdentifier() {
    QFETCH(QString, name);
    QFETCH(QString, quoted);
    QCOMPARE(MeasurementTable::quoteIdentifier(name), quoted);
  }

  void tableNames_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("hyphen") << "LD-06";
    QTest::newRow("quote") << "a\"b";
    QTest::newRow("statement") << "x\"; DROP TABLE t;--";
    QTest::newRow("chinese") << "激光雷达测距";
    QTest::newRow("dot and space") << "site 2.north";
    QTest::newRow("brackets") << "[LD]";
    QTest::newRow("quoted already") << "\"LD\"";
  }

  // Whatever the user typed names one table: created with the schema, written,
  // browsed and dropped, and nothing else is touched.
  void tableNames() {
    // Each row is a name the user might type. tableNames must list it back exactly as given,
    // unquoted.
    QFETCH(QString, name);
    QSqlDatabase db = QSqlDatabase::database(kConnection);
    MeasurementStore store(kConnection);
    QString error;
    QVERIFY2(store.createTable(name, &error), qPrintable(error));
    QVERIFY(MeasurementTable::tableNames(db).contains(name));

    QSqlQuery info(db);
    QVERIFY(info.exec("PRAGMA table_info(" + MeasurementTable::quoteIdentifier(name) + ")"));
    QStringList schema;
    while (info.next())
      schema << QStringLiteral("%1 %2 %3 %4")
                    .arg(info.value("name").toString(), info.value("type").toString(),
                         info.value("notnull").toString(), info.value("pk").toString());
    // stamp is the only primary-key column and is not null, as are angle and range. serialnum and
    // lidarName may be null, which modelFilters relies on when it nulls one name.
    QCOMPARE(schema, (QStringList{"stamp datetime 1 1", "serialnum varchar(16) 0 0",
                                  "lidarName varchar(10) 0 0", "angle double 1 0", "range double 1 0"}));

    for (int i = 0; i < 3; ++i) QVERIFY(store.insert(row(name, i)).inserted);
    // A second create keeps the rows.
    QVERIFY(store.createTable(name));
    QVERIFY(store.insert(row(name, 3)).inserted);
    // Three rows before the second create plus one after make four.
    QCOMPARE(count(name), 4);

    MeasurementTableModel model(db);
    model.setTable(name);
    // The one-second window covers all four stamps, 10:00:00.000 to 10:00:00.300.
    model.setTimeFilter("2024-03-01 10:00:00", "2024-03-01 10:00:01");
    QVERIFY2(model.select(), qPrintable(model.lastError().text()));
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.columnCount(), 5);
    // Column 4 is range: row 2 is i=2, so 1000+2.
    QCOMPARE(model.index(2, 4).data().toDouble(), 1002.0);
    // Rows come back in stamp order, so the last is i=3.
    QCOMPARE(model.index(3, 0).data().toString(), QStringLiteral("2024-03-01 10:00:00.300"));

    // The model is cleared before the drop, so it no longer holds a query on the table being
    // dropped.
    model.clear();
    QVERIFY(MeasurementTable::drop(db, name, &error));
    QVERIFY(!MeasurementTable::tableNames(db).contains(name));
    // Only table t from init is left, so the drop removed just the named table.
    QCOMPARE(MeasurementTable::tableNames(db), QStringList{"t"});
  }

  // Values are bound: text that looks like SQL is stored as typed.
  void valuesAreBound() {
    MeasurementStore store(kConnection);
    QVERIFY(store.createTable("LD-06"));
    // lidarName carries a quote and statement text. serialnum carries a quote as well.
    MeasurementRow r = row("LD-06", 0, "O'); DROP TABLE t;--");
    r.serialnum = "12'34";
    QVERIFY(store.insert(r).inserted);
    QSqlQuery q(QSqlDatabase::database(kConnection));
    QVERIFY(q.exec("SELECT stamp, serialnum, lidarName, angle, range FROM \"LD-06\""));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), r.stamp);
    QCOMPARE(q.value(1).toString(), QStringLiteral("12'34"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("O'); DROP TABLE t;--"));
    QCOMPARE(q.value(3).toDouble(), 0.0);
    QCOMPARE(q.value(4).toDouble(), 1000.0);
    // Zero and not -1 shows that t still exists and is empty.
    QCOMPARE(count("t"), 0);
  }

  // An empty name and a name with SQLite's reserved sqlite_ prefix must both fail with error text.
  void createFailures() {
    MeasurementStore store(kConnection);
    QString error;
    QVERIFY(!store.createTable(QString(), &error));
    QVERIFY(!error.isEmpty());
    error.clear();
    QVERIFY(!store.createTable("sqlite_mine", &error));
    QVERIFY(!error.isEmpty());

    // A database that cannot be opened at all.
    QSqlDatabase broken = QSqlDatabase::addDatabase("QSQLITE", "broken");
    // laserData.db is a file, so a path below it cannot be created and opening fails.
    broken.setDatabaseName(dir.filePath("laserData.db/inside.db"));
    MeasurementStore nowhere("broken");
    error.clear();
    QVERIFY(!nowhere.createTable("LD-06", &error));
    QVERIFY(!error.isEmpty());
    // An insert on a database that cannot open fails, and it is flagged for reporting as the first
    // failure of its run.
    const MeasurementStore::InsertResult result = nowhere.insert(row("LD-06", 0));
    QVERIFY(!result.inserted);
    QVERIFY(result.report);
    // The handle is released before removeDatabase, since Qt warns about removing a connection
    // that is still in use.
    broken = QSqlDatabase();
    QSqlDatabase::removeDatabase("broken");
  }

  // Failed inserts are told once per table and run of failures; a success, or
  // choosing the table again, ends the run.
  void failuresAreReportedOncePerBurst() {
    MeasurementStore store(kConnection);
    // Maps each result to a word. A failure must carry error text and is "told" or "quiet" by its
    // report flag. A success is "inserted", and a success with report set yields a word that no
    // check expects.
    auto report = [&](const MeasurementRow& r) {
      const MeasurementStore::InsertResult result = store.insert(r);
      if (!result.inserted) {
        if (result.error.isEmpty()) return QStringLiteral("failed without a reason");
        return result.report ? QStringLiteral("told") : QStringLiteral("quiet");
      }
      return result.report ? QStringLiteral("told about a success") : QStringLiteral("inserted");
    };
    // No table "missing" exists yet, so the first failure is told.
    QCOMPARE(report(row("missing", 0)), QStringLiteral("told"));
    QCOMPARE(report(row("missing", 1)), QStringLiteral("quiet"));
    QCOMPARE(report(row("missing", 2)), QStringLiteral("quiet"));
    // "other" has its own run, so its first failure is told. Back on "missing", the run goes on
    // quietly, so runs are kept per table.
    QCOMPARE(report(row("other", 0)), QStringLiteral("told"));
    QCOMPARE(report(row("missing", 3)), QStringLiteral("quiet"));

    QVERIFY(store.createTable("missing"));
    // Creating the table ends the run, and the next insert succeeds.
    QCOMPARE(report(row("missing", 4)), QStringLiteral("inserted"));
    // The same stamp twice is no failure: the second row goes in a millisecond later.
    QCOMPARE(report(row("missing", 4)), QStringLiteral("inserted"));
    QCOMPARE(report(row("missing", 5)), QStringLiteral("inserted"));

    // The table dropped behind the store's back, then made again.
    QVERIFY(MeasurementTable::drop(QSqlDatabase::database(kConnection), "missing"));
    // The successes ended the earlier run, so the first failure after the drop is told again.
    QCOMPARE(report(row("missing", 6)), QStringLiteral("told"));
    QCOMPARE(report(row("missing", 7)), QStringLiteral("quiet"));
    QVERIFY(store.createTable("missing"));
    QCOMPARE(report(row("missing", 8)), QStringLiteral("inserted"));

    // Closing the database loses nothing: the next insert opens it again.
    QSqlDatabase::database(kConnection).close();
    QCOMPARE(report(row("missing", 9)), QStringLiteral("inserted"));
    // Only rows 8 and 9 remain; the drop took rows 4, 4 and 5.
    QCOMPARE(count("missing"), 2);
  }

  // The stamp is the primary key: rows of one burst within a millisecond, and a row
  // whose stamp an earlier run stored already (a clock set back), all go in.
  void stampCollisionsLoseNoRow() {
    {
      // Row i=30 is written by a store that is destroyed at the end of the scope. The new store
      // must therefore cope with stamps it never wrote itself.
      MeasurementStore earlier(kConnection);
      QVERIFY(earlier.createTable("burst"));
      QVERIFY(earlier.insert(row("burst", 30)).inserted);
    }
    MeasurementStore store(kConnection);
    QVERIFY(store.createTable("burst"));
    // Fifty rows all carry the stamp of i=0.
    for (int k = 0; k < 50; ++k) QVERIFY(store.insert(row("burst", 0)).inserted);
    MeasurementRow late = row("burst", 30);
    late.range = 7;
    QVERIFY(store.insert(late).inserted);
    // One earlier row, fifty duplicates and the late row make 52.
    QCOMPARE(count("burst"), 52);

    QSqlQuery q(QSqlDatabase::database(kConnection));
    QVERIFY(q.exec("SELECT stamp, range FROM burst ORDER BY stamp"));
    const QDateTime first = QDateTime::fromString(row("burst", 0).stamp, "yyyy-MM-dd HH:mm:ss.zzz");
    for (int k = 0; k < 50; ++k) {
      QVERIFY(q.next());
      // Each duplicate moves one millisecond past the last stamp taken: .000, .001 … .049.
      QCOMPARE(q.value(0).toString(), first.addMSecs(k).toString("yyyy-MM-dd HH:mm:ss.zzz"));
    }
    QVERIFY(q.next());
    // The row stored earlier at 10:00:03.000 keeps its place. The late row with the same stamp
    // lands 1 ms later, identified by range 7.
    QCOMPARE(q.value(0).toString(), row("burst", 30).stamp);
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QDateTime::fromString(row("burst", 30).stamp, "yyyy-MM-dd HH:mm:ss.zzz")
                                        .addMSecs(1)
                                        .toString("yyyy-MM-dd HH:mm:ss.zzz"));
    QCOMPARE(q.value(1).toDouble(), 7.0);
  }

  // The data are 300 rows: i 0–199 named LD-06, 200–249 O'Brien and 250–299 L_X, with i=299's name
  // set to NULL. Serials alternate between two values.
  void modelFilters_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("rows");
    QTest::newRow("name") << "lidarName"
                          << "LD" << 200;
    QTest::newRow("single quote") << "lidarName"
                                  << "O'" << 50;
    // The underscore is a LIKE wildcard, so "L_" matches LD-06 as well as L_X: 200 plus 49
    // non-null L_X rows gives 249.
    QTest::newRow("underscore is a wildcard") << "lidarName"
                                              << "L_" << 249;
    // An empty prefix matches every non-null name: 300 minus the nulled one is 299.
    QTest::newRow("empty: not null") << "lidarName"
                                     << "" << 299;
    // Even i get the serial starting with 1234, which is 150 of 300 rows.
    QTest::newRow("serial") << "serialnum"
                            << "1234" << 150;
    QTest::newRow("no match") << "serialnum"
                              << "9" << 0;
  }

  // More rows than the model fetches at once.
  void modelFilters() {
    QFETCH(QString, column);
    QFETCH(QString, prefix);
    QFETCH(int, rows);
    QSqlDatabase db = QSqlDatabase::database(kConnection);
    MeasurementStore store(kConnection);
    QVERIFY(store.createTable("LD-06"));
    QVERIFY(db.transaction());
    // One transaction around the 300 inserts.
    for (int i = 0; i < 300; ++i) {
      MeasurementRow r = row("LD-06", i, i < 200 ? "LD-06" : (i < 250 ? "O'Brien" : "L_X"));
      r.serialnum = i % 2 ? "6543210987654321" : "1234567890123456";
      QVERIFY(store.insert(r).inserted);
    }
    QVERIFY(db.commit());
    QSqlQuery q(db);
    // Range 1299 is i=299, one of the L_X rows.
    QVERIFY(q.exec("UPDATE \"LD-06\" SET lidarName = NULL WHERE range = 1299"));

    MeasurementTableModel model(db);
    model.setTable("LD-06");
    model.setPrefixFilter(column, prefix);
    QVERIFY(model.select());
    // rowCount counts only fetched rows, so all rows are fetched before counting.
    model.fetchAll();
    QCOMPARE(model.rowCount(), rows);

    // A time filter replaces it: rows from 10:00:10 (index 100) to 10:00:20.
    model.setTimeFilter("2024-03-01 10:00:10", "2024-03-01 10:00:20");
    QVERIFY(model.select());
    model.fetchAll();
    // 10:00:10 is i=100 and 10:00:20 is i=200. A count of 100, starting at range 1100, means the
    // start is included and the end excluded. A leftover "9" prefix would have given zero rows.
    QCOMPARE(model.rowCount(), 100);
    QCOMPARE(model.index(0, 4).data().toDouble(), 1100.0);
  }

  // Delete takes exactly the rows chosen, also among rows equal in every column.
  void deleteByRowId() {
    // Created by hand with no primary key, so rows can be identical in every column.
    QSqlDatabase db = QSqlDatabase::database(kConnection);
    QSqlQuery q(db);
    QVERIFY(
        q.exec("CREATE TABLE dups (stamp datetime, serialnum varchar(16), lidarName varchar(10), "
               "angle double, range double)"));
    // Rows 0–3 are identical with range 1500; row 4 has range 2000.
    for (int i = 0; i < 5; ++i)
      QVERIFY(
          q.exec(QStringLiteral("INSERT INTO dups VALUES ('2024-03-01 10:00:00.000', '1', 'same', 0.5, %1)")
                     .arg(i == 4 ? 2000 : 1500)));
    MeasurementTableModel model(db);
    model.setTable("dups");
    model.setTimeFilter("2024-01-01 00:00:00", "2025-01-01 00:00:00");
    QVERIFY(model.select());
    QCOMPARE(model.rowCount(), 5);
    QVERIFY(model.rowId(0) >= 0);
    // A row past the end has no id and gives -1.
    QCOMPARE(model.rowId(5), qint64(-1));

    QString error;
    // One index out of range (7) rejects the whole delete, and nothing is removed.
    QVERIFY(!model.deleteRows({0, 7}, &error));
    QCOMPARE(count("dups"), 5);
    // Two of the four identical rows are deleted; only their row ids tell them apart.
    QVERIFY2(model.deleteRows({1, 2}, &error), qPrintable(error));
    QCOMPARE(count("dups"), 3);
    // The filter stays, and the row that differed is still there.
    QCOMPARE(model.rowCount(), 3);
    // Of the three rows left, the last is the 2000 row.
    QCOMPARE(model.index(2, 4).data().toDouble(), 2000.0);
  }

  void series() {
    // Five columns in table order: stamp in 0, name in 2 and range in 4.
    QStandardItemModel model(0, 5);
    auto add = [&](const QString& stamp, const QString& name, double range) {
      model.appendRow({new QStandardItem(stamp), new QStandardItem("1"), new QStandardItem(name),
                       new QStandardItem("0"), new QStandardItem(QString::number(range))});
    };
    MeasurementSeries empty = MeasurementSeries::read(model);
    QVERIFY(empty.title.isEmpty());
    QVERIFY(empty.keys.isEmpty());

    // An empty name in the first row gives the title "default".
    add("2024-03-01 10:00:00.250", "", 100);
    // An unparsable stamp and a day that does not exist are skipped, which counts two.
    add("yesterday", "later", 200);
    add("2024-02-30 10:00:00.000", "later", 300);
    add("2024-03-01 10:00:01.000", "later", 400);
    const MeasurementSeries s = MeasurementSeries::read(model);
    QCOMPARE(s.title, QStringLiteral("default"));
    QCOMPARE(s.skipped, 2);
    QCOMPARE(s.values, (QVector<double>{100, 400}));
    const double first = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0, 250)).toMSecsSinceEpoch() / 1000.0;
    // Keys are seconds since the epoch as doubles. Going from .250 to 01.000 adds 0.75 s.
    QCOMPARE(s.keys, (QVector<double>{first, first + 0.75}));
    model.item(0, 2)->setText("LD-06");
    // The title comes from the first row's name.
    QCOMPARE(MeasurementSeries::read(model).title, QStringLiteral("LD-06"));
  }

  void wrappedDegrees_data() {
    QTest::addColumn<double>("radians");
    QTest::addColumn<double>("degrees");
    // Radians go to degrees in [0, 360). -0.1 rad is -5.7296°, and adding 360 gives 354.2704.
    QTest::newRow("-0.1 rad") << -0.1 << 354.2704220486;
    QTest::newRow("zero") << 0.0 << 0.0;
    QTest::newRow("full turn") << 2 * M_PI << 0.0;
    // One full turn is dropped, leaving 0.5 rad, which is 28.6479°.
    QTest::newRow("past a turn") << 2 * M_PI + 0.5 << 28.6478897565;
    // -0.5 rad is -28.6479°, and adding 360 gives 331.3521.
    QTest::newRow("two turns back") << -4 * M_PI - 0.5 << 331.3521102435;
    QTest::newRow("just below a turn") << std::nextafter(2 * M_PI, 0.0) << 0.0;
  }

  void wrappedDegrees() {
    QFETCH(double, radians);
    QFETCH(double, degrees);
    const double result = MeasurementWorkbook::wrappedDegrees(radians);
    QVERIFY(result >= 0 && result < 360);
    QVERIFY2(qAbs(result - degrees) < 1e-7 || qAbs(result - degrees - 360) < 1e-7,
             qPrintable(QString::number(result, 'g', 17)));
  }

  void xlsxFileName_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    // .xlsx is appended unless lower-case ".xlsx" appears somewhere in the name. Upper case does
    // not count, and neither does a later suffix such as .bak.
    QTest::newRow("no suffix") << "report"
                               << "report.xlsx";
    QTest::newRow("upper case") << "report.XLSX"
                                << "report.XLSX.xlsx";
    QTest::newRow(".xlsx inside") << "a.xlsx.bak"
                                  << "a.xlsx.bak";
  }

  void xlsxFileName() {
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(MeasurementWorkbook::xlsxFileName(chosen), written);
  }

  void revolutionWorkbook() {
    LaserScan scan;
    // A float read back as exactly 1.234 shows values are written at float precision, not with the
    // widened double's digits.
    scan.points = {{-0.1f, 1.234f, 87.f}, {3.0f, 0.f, 0.f}, {6.2f, 12.5f, 65535.f}};
    scan.pointCount = 3;
    const QString name = dir.filePath("scan #1.xlsx");
    QString error;
    QVERIFY2(MeasurementWorkbook::writeRevolution(scan, name, &error), qPrintable(error));
    const XlsxReadBack book = XlsxReadBack::read(name);
    QVERIFY2(book.ok, qPrintable(book.error));
    // A header row plus one row per point.
    QCOMPARE(book.rows, 4);
    QCOMPARE(book.columns, 3);
    QCOMPARE(book.cell(1, 1).value.toString(), QStringLiteral("角度"));
    QCOMPARE(book.cell(1, 2).value.toString(), QStringLiteral("距离"));
    QCOMPARE(book.cell(1, 3).value.toString(), QStringLiteral("信号强度"));
    for (int column = 1; column <= 3; ++column) QCOMPARE(book.widthOf(column), XlsxReadBack::stored(15));
    // The first angle, -0.1 rad, is written as wrapped degrees.
    QVERIFY(qAbs(book.cell(2, 1).value.toDouble() - 354.27042) < 1e-4);
    // Ranges in metres as the lidar sent them.
    QCOMPARE(book.cell(2, 2).value.toDouble(), 1.234);
    QCOMPARE(book.cell(2, 3).value.toDouble(), 87.0);
    QCOMPARE(book.cell(3, 2).value.toDouble(), 0.0);
    QCOMPARE(book.cell(4, 2).value.toDouble(), 12.5);
    QCOMPARE(book.cell(4, 3).value.toDouble(), 65535.0);

    // A plain file named blocker makes blocker/scan.xlsx impossible to create. The write must then
    // fail and give error text.
    QFile blocker(dir.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    error.clear();
    QVERIFY(!MeasurementWorkbook::writeRevolution(scan, dir.filePath("blocker/scan.xlsx"), &error));
    QVERIFY(!error.isEmpty());
  }

  // The table as the model shows it, every row of it; text that begins with "="
  // stays text.
  void tableWorkbook() {
    QSqlDatabase db = QSqlDatabase::database(kConnection);
    MeasurementStore store(kConnection);
    QVERIFY(store.createTable("LD-06"));
    QVERIFY(db.transaction());
    // Row i=7 gets a name that looks like a formula.
    for (int i = 0; i < 300; ++i) QVERIFY(store.insert(row("LD-06", i, i == 7 ? "=1+1" : "LD-06")).inserted);
    QVERIFY(db.commit());
    MeasurementTableModel model(db);
    model.setTable("LD-06");
    model.setTimeFilter("2024-03-01 00:00:00", "2024-03-02 00:00:00");
    QVERIFY(model.select());
    // The model has not fetched all 300 rows, so writeTable must fetch the rest itself to write
    // 301 rows.
    QVERIFY(model.canFetchMore());
    const QStringList headers{"Time", "serialNumber", "LidarName", "Angle", "Range"};
    // The headers set on the model are the ones that must appear in row 1.
    for (int c = 0; c < 5; ++c) model.setHeaderData(c, Qt::Horizontal, headers[c]);
    const QString name = dir.filePath("table.xlsx");
    QString error;
    QVERIFY2(MeasurementWorkbook::writeTable(model, name, &error), qPrintable(error));

    const XlsxReadBack book = XlsxReadBack::read(name);
    QVERIFY2(book.ok, qPrintable(book.error));
    QCOMPARE(book.rows, 301);
    QCOMPARE(book.columns, 5);
    for (int c = 0; c < 5; ++c) QCOMPARE(book.cell(1, c + 1).value.toString(), headers[c]);
    QCOMPARE(book.widthOf(1), XlsxReadBack::stored(22));
    QCOMPARE(book.widthOf(2), XlsxReadBack::stored(20));
    QCOMPARE(book.widthOf(3), XlsxReadBack::stored(18));
    // Only the first three columns get a set width; a width of 0 means none is stored.
    QCOMPARE(book.widthOf(4), 0.0);
    QCOMPARE(book.cell(2, 1).value.toString(), QStringLiteral("2024-03-01 10:00:00.000"));
    // row() never sets serialnum, and the cell is expected to read sixteen zeros.
    QCOMPARE(book.cell(2, 2).value.toString(), QStringLiteral("0000000000000000"));
    // Sheet row 301 is i=299: 299×100 ms past 10:00 is 10:00:29.900.
    QCOMPARE(book.cell(301, 1).value.toString(), QStringLiteral("2024-03-01 10:00:29.900"));
    QCOMPARE(book.cell(301, 4).value.toDouble(), 0.25 * 299);
    QCOMPARE(book.cell(301, 5).value.toDouble(), 1299.0);
    QCOMPARE(book.cell(9, 3).value.toString(), QStringLiteral("=1+1"));
    // Sheet row 9 is i=7. Type "s" means it is stored as a string cell, not a formula.
    QCOMPARE(book.cell(9, 3).type, QStringLiteral("s"));
  }
};

QTEST_GUILESS_MAIN(TestMeasurementTable)
#include "tst_measurement_table.moc"
