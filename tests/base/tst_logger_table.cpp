// The six loggers with their real rotating files in a temporary working folder.
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <string>

#include "LoggerTable.h"

namespace {
// Returns an empty string when the file cannot be opened, so a missing log file fails the
// following contains check instead of stopping the run.
QString readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}
}  // namespace

// The cases run in declaration order and share one logger table. Two later cases build the table
// again: one in a data folder, the other around a registered logger.
class TestLoggerTable : public QObject {
  Q_OBJECT

  QTemporaryDir work_;
  // Restored in cleanupTestCase, so the process is not left sitting in the temporary folder that
  // work_ removes when it is destroyed.
  QString oldCwd_;

 private slots:
  void initTestCase() {
    QVERIFY(work_.isValid());
    oldCwd_ = QDir::currentPath();
    // The folder change must come before initLoggerTable, because the tests look for the log files
    // under work_.path().
    QVERIFY(QDir::setCurrent(work_.path()));
    initLoggerTable();
  }

  void cleanupTestCase() {
    shutdownLoggerTable();
    QDir::setCurrent(oldCwd_);
  }

  // Level indexes 0 to 5 pick the table entry, its logger name and its file. Only the info logger
  // writes bare lines without the bracketed stamp.
  void sixLoggersByLevel_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("stamped");
    QTest::newRow("trace") << 0 << "console_trace"
                           << "tarsel_log_trace.txt" << true;
    QTest::newRow("debug") << 1 << "console_debug"
                           << "tarsel_log_debug.txt" << true;
    QTest::newRow("info") << 2 << "console"
                          << "tarsel_log_info.txt" << false;
    QTest::newRow("warn") << 3 << "console_warn"
                          << "tarsel_log_warn.txt" << true;
    QTest::newRow("error") << 4 << "console_error"
                           << "tarsel_log_error.txt" << true;
    QTest::newRow("fatal") << 5 << "console_fatal"
                           << "tarsel_log_fatal.txt" << true;
  }
  void sixLoggersByLevel() {
    QFETCH(int, level);
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(bool, stamped);
    QCOMPARE(LoggerTable.size(), size_t(6));
    auto& logger = LoggerTable[size_t(level)];
    QCOMPARE(QString::fromStdString(logger->name()), name);
    // Every logger's threshold is trace, so the trace call below reaches the file even on the
    // error and fatal loggers.
    QCOMPARE(logger->level(), spdlog::level::trace);
    // Messages of every level pass, and each is on disk at once (flush per message).
    const std::string message = "message for " + name.toStdString();
    logger->trace("{}", message);
    // The file is read with no flush in between, so the check only passes if each message is
    // flushed as it is written.
    const QString text = readAll(work_.path() + "/" + file);
    QVERIFY2(text.contains(QString::fromStdString(message)), qPrintable(text));
    const QString last = text.split('\n', Qt::SkipEmptyParts).last();
    // The stamp is a bracketed date and time with six fractional digits, followed by a space and
    // the message text.
    const QRegularExpression stamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\] message)");
    QCOMPARE(stamp.match(last).hasMatch(), stamped);
    // spdlog::get returns an empty pointer for a name that was never registered.
    QVERIFY(!spdlog::get(name.toStdString()));  // not in spdlog's registry
  }

  // The pattern change applies only to later messages. The second-to-last line keeps its stamp and
  // the last line is bare.
  void infoPatternSwitches() {
    setTimestampLogPattern();
    loggerAt(LogInfo).info("stamped dump line");
    setPlainLogPattern();
    loggerAt(LogInfo).info("plain dump line");
    const QStringList lines = readAll(work_.path() + "/tarsel_log_info.txt").split('\n', Qt::SkipEmptyParts);
    QVERIFY(lines.size() >= 2);
    QVERIFY(
        QRegularExpression(R"(^\[\d{4}-.*\] stamped dump line$)").match(lines[lines.size() - 2]).hasMatch());
    QCOMPARE(lines.last(), QStringLiteral("plain dump line"));
  }

  void rotatesAfterFiveMebibytesKeepingTwo() {
    // Keep 15 MiB of console output out of the test log.
    fflush(stdout);
    // The descriptor is duplicated so dup2 can put the real stdout back after freopen points it at
    // /dev/null. The fflush before it keeps pending test output from being lost there.
    const int savedStdout = dup(fileno(stdout));
    QVERIFY(std::freopen("/dev/null", "w", stdout));
    const std::string line(1023, 'w');
    // 15,560 lines of 1,023 characters, each with a stamp and newline, total more than 15 MiB.
    // That forces at least three rotations, so a fourth file would exist if more than two old
    // files were kept.
    for (int i = 0; i < 3 * 5 * 1024 + 200; ++i) LoggerTable[LogWarn]->warn("{}", line);
    fflush(stdout);
    dup2(savedStdout, fileno(stdout));
    close(savedStdout);

    const QString base = work_.path() + "/tarsel_log_warn";
    QVERIFY(QFileInfo::exists(base + ".txt"));
    QVERIFY(QFileInfo::exists(base + ".1.txt"));
    QVERIFY(QFileInfo::exists(base + ".2.txt"));
    QVERIFY(!QFileInfo::exists(base + ".3.txt"));
    for (const QString& f : {base + ".txt", base + ".1.txt", base + ".2.txt"}) {
      // 0x500000 is 5,242,880 bytes, 5 MiB.
      QVERIFY2(QFileInfo(f).size() <= 0x500000, qPrintable(f));
    }
    // A line with its stamp is under 2,048 bytes, so a file rotated when the next line no longer
    // fits must be within one line of the limit.
    QVERIFY(QFileInfo(base + ".1.txt").size() > 0x500000 - 2048);
  }

  void unwritableWorkingFolderFallsBackToDataFolder() {
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    const QString gone = work_.path() + "/gone";
    QVERIFY(QDir().mkdir(gone));
    QVERIFY(QDir::setCurrent(gone));
    // Removing the current folder leaves relative log paths uncreatable, which forces the fallback
    // under XDG_DATA_HOME.
    QVERIFY(QDir().rmdir(gone));  // the working folder no longer exists
    initLoggerTable();
    loggerAt(LogError).error("written despite the working folder");
    const QString dir = QString::fromStdString(loggerTableDirectory());
    QVERIFY2(dir.startsWith(data.path()), qPrintable(dir));
    // The directory is joined with no separator, so loggerTableDirectory is expected to end in a
    // slash.
    QVERIFY(readAll(dir + "tarsel_log_error.txt").contains("written despite the working folder"));
    // XDG_DATA_HOME stays set for the cases that follow.
    QVERIFY(QDir::setCurrent(work_.path()));
  }

  void lateInitReusesExistingConsoleLogger() {
    // A second table (say from a plug-in) must share the registered "console" logger.
    auto registered = std::make_shared<spdlog::logger>("console");
    // The logger is registered before initLoggerTable runs. Every table entry must then be this
    // same object, not a new one.
    spdlog::register_logger(registered);
    initLoggerTable();
    for (auto& entry : LoggerTable) QCOMPARE(entry.get(), registered.get());
    // Dropping the name removes the logger from spdlog's registry, so it does not outlive this
    // case.
    spdlog::drop("console");
  }
};

// The loggers need no widgets, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestLoggerTable)
#include "tst_logger_table.moc"
