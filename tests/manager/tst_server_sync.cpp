// Records through DataManager to a real MariaDB server started by the test, with the
// local SQLite copy taking what the server could not, and pushing it back.
#include <QDateTime>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <mutex>

#include "DataManager.h"
#include "LidarDataInterface.h"
#include "LoggerTable.h"
#include "SqlStatements.h"
#include "fixture/MariaDbServer.h"

namespace {

// logMutex guards logLines, because messages can come from the worker thread as well as the test
// thread.
std::mutex logMutex;
QStringList logLines;
QtMessageHandler previousHandler = nullptr;

// Each message is appended under the lock, which is released before the message is forwarded to
// the previous handler, so normal output still appears.
void captureMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  {
    std::lock_guard<std::mutex> lock(logMutex);
    logLines << text;
  }
  if (previousHandler) previousHandler(type, context, text);
}

// Each record is i milliseconds after midnight on 2024-01-01. For example, timeText(7) is
// "2024-01-01 00:00:00.007". The distinct time counts below rely on this.
QString timeText(int i) {
  return QDateTime(QDate(2024, 1, 1), QTime(0, 0))
      .addMSecs(i)
      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// For i = 7 the values are angle 0.007, range 1007 and intensity 50. This is the row
// recordsWritten expects back from the server.
QSharedPointer<DataInterface> record(const QString& table, int i,
                                     const QString& name = QStringLiteral("QM05")) {
  auto lidar = QSharedPointer<LidarDataInterface>::create();
  lidar->setTableName(table);
  lidar->m_Data = {QStringLiteral("1234567890123456"), timeText(i), name, i * 0.001, 1000.0 + i, 50.0};
  return lidar;
}

}  // namespace

class TestServerSync : public QObject {
  Q_OBJECT

  std::unique_ptr<MariaDbServer> server;
  // Created on first use by encryptedConnection and stopped in cleanupTestCase.
  std::unique_ptr<MariaDbServer> tlsServer;
  QTemporaryDir work;
  // init changes the current directory for every test, so the starting directory is kept here and
  // restored in cleanupTestCase.
  QString startDir;
  QStringList errors;

  // Short connect, read and write timeouts and a retry interval of 300 let a killed server be
  // noticed within the QTRY timeouts.
  DataBaseConifg serverConfig() const {
    DataBaseConifg config;
    config.remote = true;
    config.host = server->host();
    config.port = server->port();
    config.database = server->database();
    config.user = server->user();
    config.password = server->password();
    config.connectTimeout = 2;
    config.readTimeout = 5;
    config.writeTimeout = 5;
    config.retryInterval = 300;
    return config;
  }

  // A manager on the test server with one table, running.
  std::unique_ptr<DataManager> startManager(const QString& table, DataBaseConifg config,
                                            bool expectOpen = true) {
    auto manager = std::make_unique<DataManager>();
    auto description = std::make_shared<LidarDataInterface>();
    description->setTableName(table);
    descriptions.push_back(description);
    manager->addTable(description.get());
    connect(manager.get(), &DataManager::errorRaised, this, [this](const QString& text) { errors << text; });
    manager->onUpdateConfig(config);
    // A mismatch with expectOpen is only logged: the tests judge the outcome by where the records
    // end up.
    const bool opened = manager->openDatabase();
    if (opened != expectOpen) qWarning() << "openDatabase gave" << opened << errors;
    manager->startThread();
    return manager;
  }
  // The manager receives only a raw pointer from addTable, so these shared pointers keep every
  // description alive for the whole test object.
  std::vector<std::shared_ptr<LidarDataInterface>> descriptions;

  // The path is relative to the current directory, which init sets per test, so each test reads
  // its own local copy.
  static QString localFile() { return QDir::current().filePath(QStringLiteral("dataset/factory.db")); }

  // Rows of a table in the local copy, read through a connection of the test's own.
  static int localCount(const QString& table) {
    // Stays -1 when the file cannot be opened or the table does not exist. A table that exists but
    // is empty gives 0, so the two cases stay apart.
    int count = -1;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
      db.setDatabaseName(localFile());
      if (db.open()) {
        QSqlQuery query(db);
        if (query.exec(
                QStringLiteral("select count(*) from %1").arg(SqlStatements::quoteIdentifier(table))) &&
            query.next())
          count = query.value(0).toInt();
        db.close();
      }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return count;
  }

  // Counts the error texts that contain the table name, such as reports of refused or set-aside
  // records.
  int errorsNaming(const QString& table) const {
    return static_cast<int>(
        std::count_if(errors.cbegin(), errors.cend(), [&](const QString& e) { return e.contains(table); }));
  }

 private slots:
  // The message handler is installed before the server is set up, so every message from then on
  // can be checked for the password. The sentinel table is the target of the injection attempt in
  // quotedNamesAndTexts.
  void initTestCase() {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QMYSQL")))
      QSKIP("The Qt MySQL driver (libqt5sql5-mysql) is not installed");
    QVERIFY(work.isValid());
    startDir = QDir::currentPath();
    previousHandler = qInstallMessageHandler(captureMessages);
    server = std::make_unique<MariaDbServer>();
    QString error;
    QVERIFY2(server->setUp(QStringLiteral("factory"), &error), qPrintable(error));
    QVERIFY(server->admin(QStringLiteral("create table factory.sentinel (v int)")));

    // The measurement database sits in Qt's default connection, as in the program.
    QVERIFY(QDir::setCurrent(work.path()));
    // Set up after the directory change, so the log files are written under work.path(), where
    // cleanupTestCase looks for them.
    initLoggerTable();
    QVERIFY(QDir().mkpath(QStringLiteral("dataset")));
    QSqlDatabase measurements = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    measurements.setDatabaseName(work.filePath(QStringLiteral("dataset/laserData.db")));
    QVERIFY(measurements.open());
  }

  void init() {
    errors.clear();
    // Each test has a fresh local copy.
    const QString folder = work.filePath(QString::fromLatin1(QTest::currentTestFunction()) + "_" +
                                         QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir::setCurrent(folder));
    // A test that killed the server without restarting it must not leave the next test without
    // one.
    if (!server->isRunning()) {
      QString error;
      QVERIFY2(server->start(&error), qPrintable(error));
    }
  }

  // Skipped entirely when initTestCase skipped and no server was made.
  void cleanupTestCase() {
    QDir::setCurrent(startDir);
    if (server) {
      // The default connection still holds the measurement database alone.
      QSqlDatabase measurements = QSqlDatabase::database();
      QCOMPARE(measurements.databaseName(), work.filePath(QStringLiteral("dataset/laserData.db")));
      QVERIFY(measurements.tables().isEmpty());
      measurements.close();
      // Neither messages nor log files ever held the password.
      shutdownLoggerTable();
      qInstallMessageHandler(previousHandler);
      QStringList texts;
      {
        std::lock_guard<std::mutex> lock(logMutex);
        texts = logLines;
      }
      for (const QFileInfo& file : QDir(work.path()).entryInfoList({"tarsel_log_*"}, QDir::Files)) {
        QFile log(file.filePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        texts << QString::fromUtf8(log.readAll());
      }
      // Without at least one text, the password check below would pass vacuously.
      QVERIFY(!texts.isEmpty());
      for (const QString& text : texts) QVERIFY2(!text.contains(server->password()), qPrintable(text));
      server->stop();
    }
    if (tlsServer) tlsServer->stop();
  }

  void recordsWritten() {
    auto manager = startManager(QStringLiteral("Line1"), serverConfig());
    for (int i = 0; i < 50; ++i) manager->onUpdateData(record(QStringLiteral("Line1"), i));
    QTRY_COMPARE_WITH_TIMEOUT(server->count(QStringLiteral("Line1")), 50, 30000);
    manager->stopThread();

    QCOMPARE(
        server->rows(QStringLiteral("select serialNum, date_format(time, '%Y-%m-%d %H:%i:%s.%f'), lidarName,"
                                    " angle, `range`, intensity from Line1 where time = '%1'")
                         .arg(timeText(7))),
        QStringList{"1234567890123456\t2024-01-01 00:00:00.007000\tQM05\t0.007\t1007\t50"});
    // A count of 0 rather than -1 means the local table exists but every record went straight to
    // the server.
    QCOMPARE(localCount(QStringLiteral("Line1")), 0);
    QVERIFY(errors.isEmpty());
    // After stopThread, no connection named "LocalDB" may remain registered.
    QVERIFY(!QSqlDatabase::connectionNames().contains(QStringLiteral("LocalDB")));
  }

  void loginIsChecked_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("wrong password") << "norvik"
                                    << "not-the-password";
    QTest::newRow("no password") << "norvik"
                                 << "";
    QTest::newRow("unknown account") << "intruder"
                                     << "whatever";
  }

  void loginIsChecked() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    DataBaseConifg config = serverConfig();
    config.user = user;
    config.password = password;
    // expectOpen is false because the server rejects the login. The records must then fall back to
    // the local copy.
    auto manager = startManager(QStringLiteral("Refused"), config, false);
    for (int i = 0; i < 5; ++i) manager->onUpdateData(record(QStringLiteral("Refused"), i));
    // Refused by the server, kept in the local copy.
    QTRY_COMPARE_WITH_TIMEOUT(localCount(QStringLiteral("Refused")), 5, 20000);
    manager->stopThread();
    // A count of -1 means the table was never created on the server.
    QCOMPARE(server->count(QStringLiteral("Refused")), -1);
    QTRY_VERIFY(!errors.isEmpty());
    QVERIFY2(errors.first().contains(QStringLiteral("Access denied")), qPrintable(errors.first()));
    for (const QString& text : errors) {
      QVERIFY(!text.contains(server->password()));
      // The check is skipped for an empty password, which would match any text.
      if (!password.isEmpty()) QVERIFY(!text.contains(password));
    }
  }

  void serverLostAndBack() {
    auto manager = startManager(QStringLiteral("Line2"), serverConfig());
    for (int i = 0; i < 20; ++i) manager->onUpdateData(record(QStringLiteral("Line2"), i));
    QTRY_COMPARE_WITH_TIMEOUT(server->count(QStringLiteral("Line2")), 20, 30000);

    // The server dies after 20 rows. Records 20 to 49 must go to the local copy and be pushed back
    // after the restart, for 50 rows on the server.
    server->kill();
    for (int i = 20; i < 50; ++i) manager->onUpdateData(record(QStringLiteral("Line2"), i));
    QTRY_COMPARE_WITH_TIMEOUT(localCount(QStringLiteral("Line2")), 30, 30000);

    QString error;
    QVERIFY2(server->start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(localCount(QStringLiteral("Line2")), 0, 30000);
    QCOMPARE(server->count(QStringLiteral("Line2")), 50);
    manager->stopThread();

    // The same rows pushed a second time, as after an answer lost on its way back:
    // the server keeps one of each and the local copy is emptied all the same.
    {
      // Rows 20 to 49 are written a second time through the record's own insert statement, on a
      // connection of the test's own, while the manager is stopped.
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("again"));
      db.setDatabaseName(localFile());
      QVERIFY(db.open());
      for (int i = 20; i < 50; ++i) {
        const auto again = record(QStringLiteral("Line2"), i);
        QSqlQuery insert(db);
        QVERIFY(insert.prepare(again->dataSql()));
        const QVariantList values = again->values();
        // Values are bound by position, in the order that values() lists them for dataSql().
        for (int v = 0; v < values.size(); ++v) insert.bindValue(v, values.at(v));
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("again"));
    QCOMPARE(localCount(QStringLiteral("Line2")), 30);
    manager->startThread();
    QTRY_COMPARE_WITH_TIMEOUT(localCount(QStringLiteral("Line2")), 0, 30000);
    QCOMPARE(server->count(QStringLiteral("Line2")), 50);
    // Exactly 50 distinct times, with count(*) also at 50, shows that no duplicate row was stored.
    QCOMPARE(server->rows(QStringLiteral("select count(distinct time) from Line2")), QStringList{"50"});
    manager->stopThread();
  }

  // A connection left idle while the server restarted is found stale before it is used:
  // the next record goes to the server, not to the local copy.
  void idleDropDetectedBeforeReuse() {
    auto manager = startManager(QStringLiteral("Idle"), serverConfig());
    manager->onUpdateData(record(QStringLiteral("Idle"), 0));
    QTRY_COMPARE_WITH_TIMEOUT(server->count(QStringLiteral("Idle")), 1, 30000);
    server->kill();
    QString error;
    QVERIFY2(server->start(&error), qPrintable(error));
    // Gives the restarted server time to come up while the manager's old connection sits idle.
    QTest::qWait(1500);
    manager->onUpdateData(record(QStringLiteral("Idle"), 1));
    QTRY_COMPARE_WITH_TIMEOUT(server->count(QStringLiteral("Idle")), 2, 30000);
    manager->stopThread();
    // A local count of 0 shows that record 1 went straight to the server rather than being pushed
    // later.
    QCOMPARE(manager->dbObject()->storedLocallyCount(), 0);
    QCOMPARE(manager->dbObject()->storedOnMainCount(), 2);
  }

  void stopDrains_data() {
    QTest::addColumn<bool>("serverUp");
    QTest::newRow("server up") << true;
    QTest::newRow("server down") << false;
  }

  void stopDrains() {
    QFETCH(bool, serverUp);
    const QString table = serverUp ? QStringLiteral("DrainUp") : QStringLiteral("DrainDown");
    auto manager = startManager(table, serverConfig());
    // With the server killed before any record, all 3000 must be in the local copy when stopThread
    // returns. The server is then restarted for the following tests.
    if (!serverUp) server->kill();
    const int total = 3000;
    for (int i = 0; i < total; ++i) manager->onUpdateData(record(table, i));
    manager->stopThread();
    QCOMPARE(manager->dbObject()->queueSize(), 0);
    if (serverUp) {
      QCOMPARE(server->count(table) + localCount(table), total);
      QCOMPARE(localCount(table), 0);
    } else {
      QCOMPARE(localCount(table), total);
      QString error;
      QVERIFY2(server->start(&error), qPrintable(error));
    }
  }

  // Records handed over after the stop are not lost: the worker's destructor writes
  // them to the local copy.
  void lateRecordsKept() {
    auto manager = startManager(QStringLiteral("Late"), serverConfig());
    manager->stopThread();
    for (int i = 0; i < 7; ++i) manager->onUpdateData(record(QStringLiteral("Late"), i));
    manager.reset();
    QCOMPARE(localCount(QStringLiteral("Late")), 7);
  }

  void quotedNamesAndTexts_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("throughLocalCopy");
    // The names contain backticks and quotes, an attempt to end a statement and drop the sentinel
    // table, and %1 and %2, which QString::arg would replace if a name were ever used as a format
    // string.
    const QStringList tables = {"Line `1' \"x\"", "range", "x`; drop table `sentinel", "t%1%2"};
    for (const QString& table : tables) {
      QTest::addRow("%s direct", qPrintable(table)) << table << false;
      QTest::addRow("%s pushed", qPrintable(table)) << table << true;
    }
  }

  void quotedNamesAndTexts() {
    QFETCH(QString, table);
    QFETCH(bool, throughLocalCopy);
    // The text mixes quotes, a backtick, a backslash, %1, a semicolon and a comment marker. The
    // wide name contains non-Latin characters.
    const QString text = QStringLiteral("O'Neil \"QM\" `5` \\n %1 ;--");
    const QString wide = QStringLiteral("激光雷达-QM05");
    // The table of one row holds its own name, so direct and pushed rows do not meet.
    const QString name = table + (throughLocalCopy ? QStringLiteral(" p") : QStringLiteral(" d"));
    auto manager = startManager(name, serverConfig());
    // Killing the server first sends both rows to the local copy, so the "pushed" rows reach the
    // server only through a later push.
    if (throughLocalCopy) server->kill();
    manager->onUpdateData(record(name, 1, text));
    manager->onUpdateData(record(name, 2, wide));
    if (throughLocalCopy) {
      QTRY_COMPARE_WITH_TIMEOUT(localCount(name), 2, 30000);
      QString error;
      QVERIFY2(server->start(&error), qPrintable(error));
      QTRY_COMPARE_WITH_TIMEOUT(localCount(name), 0, 30000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(server->count(name), 2, 30000);
    manager->stopThread();
    // Ordered by time: the row with the text (i = 1) comes before the wide one (i = 2).
    QCOMPARE(server->rows(QStringLiteral("select lidarName from %1 order by time")
                              .arg(SqlStatements::quoteIdentifier(name))),
             (QStringList{text, wide}));
    // A count of 0 rather than -1 shows that the sentinel table still exists.
    QCOMPARE(server->count(QStringLiteral("sentinel")), 0);
  }

  // An account that must use TLS is reached with the TLS option and a certificate
  // authority that signed the server's certificate, and only then.
  void encryptedConnection_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("authority");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("tls, the server's authority") << true << "ca.pem" << true;
    QTest::newRow("no tls") << false << "" << false;
    QTest::newRow("tls, another authority") << true << "other.pem" << false;
    // A server without TLS is not used in the clear when TLS was asked for.
    QTest::newRow("tls, server without it") << true << "ca.pem" << false;
  }

  void encryptedConnection() {
    QFETCH(bool, tls);
    QFETCH(QString, authority);
    QFETCH(bool, accepted);
    // The certificates and the TLS server are made once and shared by every data row.
    if (!tlsServer) {
      const QString folder = work.filePath(QStringLiteral("certificates"));
      QVERIFY(QDir().mkpath(folder));
      auto openssl = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(QStringLiteral("openssl"), arguments);
        return process.waitForFinished(60000) && process.exitCode() == 0;
      };
      // A new 2048-bit RSA key without a passphrase, valid for two days.
      const QStringList key = {"-newkey", "rsa:2048", "-nodes", "-days", "2"};
      QVERIFY(openssl(QStringList{"req", "-x509"} + key +
                      QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=Lab CA"}));
      QVERIFY(openssl(QStringList{"req", "-x509"} + key +
                      QStringList{"-keyout", "other.key", "-out", "other.pem", "-subj", "/CN=Other CA"}));
      // The server's key gets a signing request that the "Lab CA" then signs. "Other CA" signs
      // nothing, so it cannot verify the server.
      QVERIFY(openssl(QStringList{"req"} + key +
                      QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}));
      QVERIFY(openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                       "-CAcreateserial", "-out", "server.pem", "-days", "2"}));
      tlsServer = std::make_unique<MariaDbServer>();
      tlsServer->extraOptions = QStringList{QStringLiteral("--ssl-ca=") + folder + "/ca.pem",
                                            QStringLiteral("--ssl-cert=") + folder + "/server.pem",
                                            QStringLiteral("--ssl-key=") + folder + "/server.key"};
      QString error;
      QVERIFY2(tlsServer->setUp(QStringLiteral("factory"), &error), qPrintable(error));
      // From now on the account is refused on this server unless it connects over TLS.
      QVERIFY(tlsServer->admin(QStringLiteral("alter user 'norvik'@'127.0.0.1' require ssl")));
    }
    // Only this row keeps the plain server's port and password while still asking for TLS.
    const bool plainServer = QByteArray(QTest::currentDataTag()) == "tls, server without it";
    DataBaseConifg config = serverConfig();
    if (!plainServer) {
      config.port = tlsServer->port();
      config.password = tlsServer->password();
    }
    config.tls = tls;
    if (!authority.isEmpty()) config.tlsCaFile = work.filePath(QStringLiteral("certificates/") + authority);
    // The table name is made from the data tag. For example, "tls, the server's authority" becomes
    // Tlstls_the_servers_authority.
    const QString table =
        QStringLiteral("Tls%1").arg(QTest::currentDataTag()).replace(' ', '_').remove(',').remove('\'');
    auto manager = startManager(table, config, accepted);
    manager->onUpdateData(record(table, 0));
    MariaDbServer* target = plainServer ? server.get() : tlsServer.get();
    if (accepted) {
      QTRY_COMPARE_WITH_TIMEOUT(target->count(table), 1, 30000);
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(localCount(table), 1, 30000);
      QTRY_VERIFY(!errors.isEmpty());
    }
    manager->stopThread();
    // A count of -1 means the refused table was never created on the target server.
    if (!accepted) QCOMPARE(target->count(table), -1);
  }

  // A record the server refuses is reported once and kept in the local copy; one that
  // neither database takes is reported once and set aside; neither holds up the rest.
  void refusedRecordsSetAside() {
    const QString table = QStringLiteral("Aside");
    auto manager = startManager(table, serverConfig());
    // A 300-character lidarName is refused by the server but kept in the local copy. noTime is
    // taken by neither database.
    auto tooLong = record(table, 1, QString(300, QLatin1Char('n')));
    auto noTime = record(table, 2);
    noTime.staticCast<LidarDataInterface>()->m_Data.time = QString();
    manager->onUpdateData(record(table, 0));
    manager->onUpdateData(tooLong);
    manager->onUpdateData(noTime);
    for (int i = 3; i < 12; ++i) manager->onUpdateData(record(table, i));
    // Of records 0 to 11, every record except 1 and 2 reaches the server, giving 10 rows. There
    // are two errors: one for the refused record and one for the set-aside one.
    QTRY_COMPARE_WITH_TIMEOUT(server->count(table), 10, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(errorsNaming(table), 2, 10000);
    QCOMPARE(localCount(table), 1);
    QCOMPARE(manager->dbObject()->setAsideRecords().size(), 1);
    QCOMPARE(manager->dbObject()->setAsideRecords().first(), noTime);

    // A later push passes over the refused row without reporting it again.
    server->kill();
    QString error;
    QVERIFY2(server->start(&error), qPrintable(error));
    manager->onUpdateData(record(table, 12));
    QTRY_COMPARE_WITH_TIMEOUT(server->count(table), 11, 30000);
    QTest::qWait(500);
    manager->stopThread();
    QCOMPARE(errorsNaming(table), 2);
    QCOMPARE(localCount(table), 1);
  }
};

QTEST_GUILESS_MAIN(TestServerSync)
#include "tst_server_sync.moc"
