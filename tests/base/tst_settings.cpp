// Settings and paths against real INI files under a temporary XDG_CONFIG_HOME.
#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

#include "TarselGlobal.h"
#include "TarselSettings.h"

// The cases share the settings singleton and one INI file, in declaration order. The concurrency
// case uses the instance created after the flags case deleted the first one.
class TestSettings : public QObject {
  Q_OBJECT

  QTemporaryDir config_;

 private slots:
  void initTestCase() {
    QVERIFY(config_.isValid());
    // Set before any settings or path call, so QStandardPaths resolves the config location inside
    // the temporary folder.
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
  }

  void configPathInsertsCompanyLevel() {
    const QString plain = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString path = TarselGlobal::configPath();
    QVERIFY2(path.startsWith(config_.path()), qPrintable(path));
    const int last = plain.lastIndexOf('/');
    // The company folder is inserted before the last path segment, for example config/org/app
    // becoming config/org/<company>/app.
    QCOMPARE(path, plain.left(last) + "/NORVIK" + plain.mid(last));
    // configPath creates the folder as well as naming it.
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(TarselGlobal::userModelsFile(), path + "/userModels.json");
  }

  void makePathCreatesMissingLevels() {
    const QString existing = config_.path();
    // An existing path comes back unchanged.
    QCOMPARE(TarselGlobal::makePath(existing), existing);

    const QString deep = config_.path() + "/a/b/c";
    QVERIFY(!QFileInfo::exists(config_.path() + "/a"));
    QCOMPARE(TarselGlobal::makePath(deep), deep);
    QVERIFY(QFileInfo(config_.path() + "/a").isDir());
    QVERIFY(QFileInfo(config_.path() + "/a/b").isDir());
    QVERIFY(QFileInfo(deep).isDir());
  }

  void flagsDefaultToFalseAndPersist() {
    TarselSettings* settings = TarselSettings::instance();
    QVERIFY(settings);
    QCOMPARE(TarselSettings::instance(), settings);
    const QString file = settings->fileName();
    QCOMPARE(file, TarselGlobal::configPath() + "/" + QCoreApplication::applicationName() + ".ini");
    // Nothing has been saved yet, so the INI file must not exist.
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(settings->enableDebugON(), false);
    QCOMPARE(settings->enableAutoCheckForUpdate(), false);

    settings->setEnableDebugON(true);
    settings->setEnableAutoCheckForUpdate(true);
    // sync writes the file so a separate QSettings reader can see the keys.
    settings->sync();
    QVERIFY(QFileInfo::exists(file));

    // Another reader of the same file sees the keys under the Universal group.
    QSettings reader(file, QSettings::IniFormat);
    QCOMPARE(reader.value("Universal/enableDebugON").toBool(), true);
    QCOMPARE(reader.value("Universal/enableAutoCheckForUpdate").toBool(), true);

    // A new instance (after the old one is destroyed) reads what the file holds.
    delete settings;
    TarselSettings* fresh = TarselSettings::instance();
    QVERIFY(fresh);
    QCOMPARE(fresh->enableDebugON(), true);
    fresh->setEnableDebugON(false);
    QCOMPARE(fresh->enableDebugON(), false);
  }

  // Four threads each write their own key 500 times, and each value must read back right after it
  // is written. A shared key read adds contention. After sync, every key holds its last value,
  // 499, on disk.
  void concurrentReadsAndWrites() {
    TarselSettings* settings = TarselSettings::instance();
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([settings, t, &mismatches] {
        const QString key = QStringLiteral("serial%1").arg(t);
        for (int i = 0; i < 500; ++i) {
          settings->setValue(key, i);
          if (settings->value(key).toInt() != i) ++mismatches;
          settings->value(QStringLiteral("Universal/language"), "en");
        }
      });
    }
    for (auto& thread : threads) thread.join();
    QCOMPARE(mismatches.load(), 0);
    settings->sync();
    QSettings reader(settings->fileName(), QSettings::IniFormat);
    for (int t = 0; t < 4; ++t) QCOMPARE(reader.value(QStringLiteral("serial%1").arg(t)).toInt(), 499);
  }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
