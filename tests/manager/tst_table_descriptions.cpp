// Table descriptions, the statement texts built from names, the local file-name rule and
// the storage configuration, against real SQLite files and real INI files.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

#include "DBObject.h"
#include "DataBaseConifg.h"
#include "DataInterface.h"
#include "LidarDataInterface.h"
#include "SqlStatements.h"
#include "TarselSettings.h"

// The temporary directory holds every SQLite file these tests create, and a config folder for the
// settings. It is removed with the test object.
class TestTableDescriptions : public QObject {
  Q_OBJECT

  QTemporaryDir dir;

  // The connection name also names the file, so each caller gets its own database file. The caller
  // opens it and, once every copy of the handle is out of scope, calls removeDatabase with the
  // same name. That is why the SQLite tests below open their connection inside an inner block.
  QSqlDatabase sqliteFile(const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(dir.filePath(name + QStringLiteral(".db")));
    return db;
  }

 private slots:
  // XDG_CONFIG_HOME is set before any test asks for TarselSettings::instance(), so the settings
  // file that configurationDefaultsAndSettings reads and writes can be placed under the temporary
  // directory.
  void initTestCase() {
    QVERIFY(dir.isValid());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
  }

  // The lidar description fixes the table name, version and six columns in this order. Its create
  // text quotes every identifier with backquotes, so a reserved word such as range can be used as
  // a column. It keeps milliseconds through datetime(3) and keys each row on serial number plus
  // time.
  void lidarDescriptionDefaults() {
    LidarDataInterface lidar;
    QCOMPARE(lidar.tableName(), QStringLiteral("LidarDataTable"));
    QCOMPARE(lidar.version(), QStringLiteral("1.0.0"));
    QCOMPARE(lidar.columnNames(),
             (QStringList{"serialNum", "time", "lidarName", "angle", "range", "intensity"}));
    QCOMPARE(lidar.createTableSql(),
             QStringLiteral(
                 "create table if not exists `LidarDataTable` (`serialNum` varchar(64) not null,"
                 "`time` datetime(3) not null,`lidarName` varchar(255) not null,`angle` double not null,"
                 "`range` double not null,`intensity` double not null,"
                 "primary key (`serialNum`,`time`))"));
    // The data statement carries placeholders only; the record's values are bound to it.
    QCOMPARE(lidar.dataSql(),
             QStringLiteral("insert into `LidarDataTable` (`serialNum`,`time`,`lidarName`,`angle`,"
                            "`range`,`intensity`) values (?,?,?,?,?,?)"));

    // The base description has a name and a version but no columns, so both of its statement texts
    // come back empty.
    DataInterface plain;
    QCOMPARE(plain.tableName(), QStringLiteral("DataInterface"));
    QCOMPARE(plain.version(), QStringLiteral("1.0.0"));
    QVERIFY(plain.createTableSql().isEmpty());
    QVERIFY(plain.dataSql().isEmpty());
    QVERIFY(plain.columnNames().isEmpty());
  }

  // The table name is set through a base-class reference, and the lidar texts still carry the new
  // name. Renaming therefore reaches the derived description's statements, not just the stored
  // name.
  void renamingRebuildsStatements() {
    LidarDataInterface lidar;
    DataInterface& asBase = lidar;
    asBase.setTableName(QStringLiteral("Line2"));
    QCOMPARE(lidar.tableName(), QStringLiteral("Line2"));
    QVERIFY(lidar.createTableSql().startsWith(QStringLiteral("create table if not exists `Line2` (")));
    QVERIFY(lidar.dataSql().startsWith(QStringLiteral("insert into `Line2` (")));

    DataInterface plain;
    plain.setTableName(QStringLiteral("Line2"));
    QCOMPARE(plain.tableName(), QStringLiteral("Line2"));
    QVERIFY(plain.createTableSql().isEmpty());
  }

  // Each row traces the split: everything after the first dot up to the next one.
  // "m_Data.serialNum" gives "serialNum", "a.b.c" gives "b", and a name without a dot comes back
  // whole.
  void columnNameOfQualifiedMember_data() {
    QTest::addColumn<QString>("qualified");
    QTest::addColumn<QString>("column");
    QTest::newRow("member of the record") << "m_Data.serialNum"
                                          << "serialNum";
    QTest::newRow("plain name") << "intensity"
                                << "intensity";
    QTest::newRow("deeper path keeps the second part") << "a.b.c"
                                                       << "b";
  }

  void columnNameOfQualifiedMember() {
    QFETCH(QString, qualified);
    QFETCH(QString, column);
    QCOMPARE(LidarDataInterface::columnNameOf(qualified), column);
  }

  void statementTexts() {
    // Quoting wraps the name in backquotes and doubles each backquote inside it, so a`b becomes
    // `a``b` and cannot close the quote early.
    QCOMPARE(SqlStatements::quoteIdentifier(QStringLiteral("a`b")), QStringLiteral("`a``b`"));
    // The last argument is the number of rows, one "(?,...)" group each, with one row when it is
    // left out. Portable adds no conflict clause, MySql adds an "on duplicate key update" that
    // assigns the first column to itself, and Sqlite adds "on conflict do nothing". With the MySql
    // and Sqlite clauses a repeated key is skipped, not reported as an error.
    QCOMPARE(SqlStatements::insert("t", {"a", "range"}, SqlDialect::Portable),
             QStringLiteral("insert into `t` (`a`,`range`) values (?,?)"));
    QCOMPARE(SqlStatements::insert("t", {"a", "b"}, SqlDialect::MySql, 2),
             QStringLiteral("insert into `t` (`a`,`b`) values (?,?),(?,?) on duplicate key update `a`=`a`"));
    QCOMPARE(SqlStatements::insert("t", {"a"}, SqlDialect::Sqlite),
             QStringLiteral("insert into `t` (`a`) values (?) on conflict do nothing"));
    // Both an empty name and a name holding a NUL character must be rejected.
    QVERIFY(!SqlStatements::isValidIdentifier(QString()));
    QVERIFY(!SqlStatements::isValidIdentifier(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
  }

  // Whatever a table is called, the name names that table and nothing else, and the
  // record's texts are stored as they are.
  void oddNamesAndTextsInSqlite_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("text");
    // The rows pair table names with texts holding backquotes, both quote kinds, statement-like
    // text, a backslash, %1 markers that QString::arg would substitute, a reserved word and
    // non-ASCII characters.
    QTest::newRow("plain") << "Line1"
                           << "QM05";
    QTest::newRow("backquote") << "Line`1"
                               << "a`b";
    QTest::newRow("quotes") << "Line '1' \"x\""
                            << "O'Neil \"QM\"";
    QTest::newRow("statement in the name") << "x`; drop table `y"
                                           << "'); drop table y; --";
    QTest::newRow("dot and hyphen") << "QM-05.v2"
                                    << "back\\slash";
    QTest::newRow("argument markers") << "t%1%2"
                                      << "%1 %2";
    QTest::newRow("reserved word") << "range"
                                   << "select";
    QTest::newRow("wide characters") << "雷达表"
                                     << "激光雷达";
  }

  void oddNamesAndTextsInSqlite() {
    QFETCH(QString, table);
    QFETCH(QString, text);
    // The connection and file name come from the data tag with spaces replaced, so every row
    // writes to a database of its own.
    const QString name = QStringLiteral("odd_%1").arg(QTest::currentDataTag()).replace(' ', '_');
    {
      QSqlDatabase db = sqliteFile(name);
      QVERIFY(db.open());
      // Table y exists before the lidar table is created. The check on the table list then shows
      // that creating and filling the odd-named table touched nothing else.
      QSqlQuery(db).exec(QStringLiteral("create table y (v int)"));
      LidarDataInterface lidar;
      lidar.setTableName(table);
      // The fields follow the column order (serialNum, time, lidarName, angle, range, intensity),
      // because values() is bound by position into the placeholders. The odd text goes into
      // lidarName.
      lidar.m_Data = {QStringLiteral("0123456789012345"),
                      QStringLiteral("2024-05-06 07:08:09.123"),
                      text,
                      1.5,
                      2500.0,
                      77.0};
      QSqlQuery create(db);
      QVERIFY2(create.exec(lidar.createTableSql()), qPrintable(create.lastError().text()));
      QSqlQuery insert(db);
      QVERIFY(insert.prepare(lidar.dataSql()));
      const QVariantList values = lidar.values();
      // Placeholders are numbered from 0 in the order of the insert's column list, which matches
      // values().
      for (int i = 0; i < values.size(); ++i) insert.bindValue(i, values.at(i));
      QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));

      const QStringList tables = db.tables();
      // Comparing as sets ignores the order db.tables() reports. Exactly two tables must exist: y
      // and one whose name is the raw, unquoted table name.
      QCOMPARE(QSet<QString>(tables.begin(), tables.end()), (QSet<QString>{"y", table}));
      QSqlQuery read(db);
      // The read quotes the name with the same function, so the select finds the table even when
      // its name holds backquotes or a reserved word.
      QVERIFY(read.exec(QStringLiteral("select * from %1").arg(SqlStatements::quoteIdentifier(table))));
      QVERIFY(read.next());
      QCOMPARE(read.value("serialNum").toString(), QStringLiteral("0123456789012345"));
      QCOMPARE(read.value("time").toString(), QStringLiteral("2024-05-06 07:08:09.123"));
      QCOMPARE(read.value("lidarName").toString(), text);
      QCOMPARE(read.value("range").toDouble(), 2500.0);
      db.close();
    }
    // removeDatabase runs after the block so that no QSqlDatabase copy of this connection is still
    // alive.
    QSqlDatabase::removeDatabase(name);
  }

  // A lidar and a time identify a measurement: the same one twice is kept once, two
  // measurements in one second are both kept.
  void keyIsSerialNumberAndTime() {
    {
      QSqlDatabase db = sqliteFile(QStringLiteral("key"));
      QVERIFY(db.open());
      LidarDataInterface lidar;
      QVERIFY(QSqlQuery(db).exec(lidar.createTableSql()));
      // This insert text has the Sqlite conflict clause. The third time, which repeats serial 1111
      // at .100, still executes without error but adds no row: three inserts, two rows.
      const QString insert =
          SqlStatements::insert(lidar.tableName(), lidar.columnNames(), SqlDialect::Sqlite);
      const QStringList times = {"2024-01-01 00:00:00.100", "2024-01-01 00:00:00.200",
                                 "2024-01-01 00:00:00.100"};
      for (const QString& time : times) {
        // The serial number is the same on every pass, so only the time separates rows. The .100
        // and .200 times fall in the same second and still count as two keys.
        lidar.m_Data.serialNum = QStringLiteral("1111");
        lidar.m_Data.time = time;
        QSqlQuery query(db);
        QVERIFY(query.prepare(insert));
        const QVariantList values = lidar.values();
        for (int i = 0; i < values.size(); ++i) query.bindValue(i, values.at(i));
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
      }
      QSqlQuery count(db);
      QVERIFY(count.exec(QStringLiteral("select count(*) from `LidarDataTable`")) && count.next());
      QCOMPARE(count.value(0).toInt(), 2);
      db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("key"));
  }

  // In the rows shown, the local file always lies under dataset/ and ends in .db. A name that has
  // only the folder or only the suffix gets the missing part added, and one with both comes back
  // unchanged.
  void localFileNameRule_data() {
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain name") << "factory"
                                << "dataset/factory.db";
    QTest::newRow("already a local file") << "dataset/x.db"
                                          << "dataset/x.db";
    QTest::newRow("folder only") << "dataset/line"
                                 << "dataset/line.db";
    QTest::newRow("suffix only") << "line.db"
                                 << "dataset/line.db";
  }

  void localFileNameRule() {
    QFETCH(QString, database);
    QFETCH(QString, file);
    QCOMPARE(DBObject::localFileName(database), file);
  }

  // The defaults are a local, non-TLS connection on port 3306 with an empty password.
  void configurationDefaultsAndSettings() {
    const DataBaseConifg defaults;
    QCOMPARE(defaults.remote, false);
    QCOMPARE(defaults.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(defaults.port, 3306);
    QCOMPARE(defaults.database, QStringLiteral("factory"));
    QCOMPARE(defaults.user, QStringLiteral("norvik"));
    QVERIFY(defaults.password.isEmpty());
    QVERIFY(!defaults.tls);

    TarselSettings* settings = TarselSettings::instance();
    // Clearing the variable first keeps any value inherited from the environment out of the first
    // read. Settings alone must give an empty password.
    qunsetenv(DataBaseConifg::passwordVariable);
    DataBaseConifg read = DataBaseConifg::fromSettings(*settings);
    QCOMPARE(read.user, QStringLiteral("norvik"));
    QVERIFY(read.password.isEmpty());

    const QString secret = QStringLiteral("s3cr3t-Pa55word");
    // The password comes from the environment variable whose name passwordVariable holds, not from
    // the settings file.
    qputenv(DataBaseConifg::passwordVariable, secret.toUtf8());
    DataBaseConifg config = DataBaseConifg::fromSettings(*settings);
    QCOMPARE(config.password, secret);
    config.remote = true;
    config.host = QStringLiteral("db.lab.test");
    config.user = QStringLiteral("line3");
    config.port = 3307;
    config.tls = true;
    config.saveTo(*settings);
    // sync writes to disk so that the raw file read next holds what saveTo stored. The check that
    // follows requires the host, user, port and TLS flag to be stored without the password.
    settings->sync();
    // With the variable cleared again, an empty password on the reread shows it was not stored in
    // the file.
    qunsetenv(DataBaseConifg::passwordVariable);

    QFile ini(settings->fileName());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray stored = ini.readAll();
    QVERIFY(stored.contains("line3"));
    QVERIFY2(!stored.contains(secret.toUtf8()), "the password reached the settings file");

    const DataBaseConifg again = DataBaseConifg::fromSettings(*settings);
    QCOMPARE(again.remote, true);
    QCOMPARE(again.host, QStringLiteral("db.lab.test"));
    QCOMPARE(again.port, 3307);
    QCOMPARE(again.user, QStringLiteral("line3"));
    QCOMPARE(again.tls, true);
    QVERIFY(again.password.isEmpty());
  }

  // Every row expects the same three timeouts: connect 5, read 10 and write 10. With TLS on, a CA
  // file adds SSL_CA pointing to it; otherwise SSL_CAPATH names the system certificate folder.
  void connectOptions_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<QString>("options");
    const QString timeouts =
        QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5;MYSQL_OPT_READ_TIMEOUT=10;MYSQL_OPT_WRITE_TIMEOUT=10");
    QTest::newRow("plain") << false << QString() << timeouts;
    QTest::newRow("tls, system certificates") << true << QString() << timeouts + ";SSL_CAPATH=/etc/ssl/certs";
    QTest::newRow("tls, own authority") << true << "/etc/lab/ca.pem" << timeouts + ";SSL_CA=/etc/lab/ca.pem";
  }

  void connectOptions() {
    QFETCH(bool, tls);
    QFETCH(QString, caFile);
    QFETCH(QString, options);
    DataBaseConifg config;
    config.tls = tls;
    config.tlsCaFile = caFile;
    QCOMPARE(config.connectOptions(), options);
    // No row may ask the MySQL driver to reconnect on its own.
    QVERIFY(!config.connectOptions().contains(QStringLiteral("RECONNECT")));
  }
};

QTEST_GUILESS_MAIN(TestTableDescriptions)
#include "tst_table_descriptions.moc"
