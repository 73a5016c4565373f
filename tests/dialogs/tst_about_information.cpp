// The build-time parser, the about texts and the information dialog's manual choice.
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include "LanguageEntry.h"
#include "TarselApplicationInformation.h"
#include "TarselMoreInformation.h"
#include "TarselSettings.h"

class TestAboutInformation : public QObject {
  Q_OBJECT

  QTemporaryDir config_;

 private slots:
  // Settings written by the dialog test go under a temporary config directory. On Unix, QSettings
  // looks there through XDG_CONFIG_HOME.
  void initTestCase() { qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit()); }

  // Input is in the compiler's __DATE__ form: month abbreviation, a day padded with a space when
  // single-digit, then the year.
  void buildDateText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::newRow("two-digit day") << "Apr 29 2021" << QDate(2021, 4, 29);
    QTest::newRow("space-padded day") << "May  3 2021" << QDate(2021, 5, 3);
    QTest::newRow("December") << "Dec 31 2026" << QDate(2026, 12, 31);
    QTest::newRow("garbage") << "not a date" << QDate();
    QTest::newRow("empty") << "" << QDate();
    // A day that does not exist yields an invalid date and does not roll over into March.
    QTest::newRow("day out of range") << "Feb 30 2021" << QDate();
  }
  void buildDateText() {
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(TarselApplicationInformation::parseBuildDate(text), date);
    // Checks the expected value itself: an invalid date formats to empty text.
    QCOMPARE(date.toString("yyyy/MM/dd").isEmpty(), !date.isValid());
  }

  void aboutTexts() {
    TarselApplicationInformation* info = TarselApplicationInformation::instance();
    // A second call returns the same object.
    QCOMPARE(TarselApplicationInformation::instance(), info);
    QCOMPARE(info->version(), QStringLiteral("0.3.5"));
    QCOMPARE(info->author(), QStringLiteral("Norvik"));
    QCOMPARE(info->authorNickname(), QStringLiteral("Quorvel"));
    // The expected date comes from this test's own __DATE__, in the same form as the data rows.
    const QDate built = TarselApplicationInformation::parseBuildDate(QStringLiteral(__DATE__));
    QVERIFY(QRegularExpression(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d$)").match(info->buildTime()).hasMatch());
    QVERIFY(info->buildTime().startsWith(built.toString("yyyy/MM/dd")));
    QVERIFY(info->copyright().contains(QString::number(built.year())));
    // After the instance is deleted, instance() is expected to hand out an object again, which is
    // then deleted too.
    delete info;
    TarselApplicationInformation* fresh = TarselApplicationInformation::instance();
    QVERIFY(fresh);
    delete fresh;
  }

  void manualFollowsLanguage_data() {
    QTest::addColumn<QVariant>("language");
    QTest::addColumn<QLocale>("system");
    QTest::addColumn<QString>("manual");
    QTest::addColumn<QString>("heading");
    const QLocale american(QLocale::English, QLocale::UnitedStates);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QTest::newRow("en-English") << QVariant("en-English") << chinese << ":/resources/file/Manual.html"
                                << "Tarsel user manual";
    // A stored code starting with zh picks the Chinese manual, even on an American system.
    QTest::newRow("zh_CN") << QVariant("zh_CN-简体中文") << american << ":/resources/file/Manual_cn.html"
                           << "Tarsel 使用手册";
    // Nothing chosen yet: the manual speaks the interface's language, the system's.
    QTest::newRow("absent, American system") << QVariant() << american << ":/resources/file/Manual.html"
                                             << "Tarsel user manual";
    QTest::newRow("absent, Chinese system") << QVariant() << chinese << ":/resources/file/Manual_cn.html"
                                            << "Tarsel 使用手册";
    // "EN" in capitals picks the Chinese manual, so the English match is case-sensitive.
    QTest::newRow("EN in capitals") << QVariant("EN") << american << ":/resources/file/Manual_cn.html"
                                    << "Tarsel 使用手册";
  }
  void manualFollowsLanguage() {
    QFETCH(QVariant, language);
    QFETCH(QLocale, system);
    QFETCH(QString, manual);
    QFETCH(QString, heading);
    // The default locale decides the manual when no language is stored.
    QLocale::setDefault(system);
    // An absent setting gives an empty string here, so the choice falls to the locale.
    QCOMPARE(TarselMoreInformation::manualForLanguage(LanguageEntry::interfaceCode(language.toString())),
             manual);

    if (language.isValid()) {
      // The stored setting is what the dialog reads when it is built.
      TarselSettings::instance()->setValue("Universal/language", language);
    } else {
      TarselSettings::instance()->remove("Universal/language");
    }
    TarselMoreInformation dialog;
    QVERIFY(dialog.isModal());
    auto* tabs = dialog.findChild<QTabWidget*>("tabWidget");
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 4);
    // Four tabs, with the first one current.
    QCOMPARE(tabs->currentIndex(), 0);
    // The object name is used exactly as the form gives it.
    QVERIFY(dialog.findChild<QTextBrowser*>("textBrowerUserManual")->toPlainText().contains(heading));
    QVERIFY(dialog.findChild<QTextBrowser*>("textBrowserHistory")->toPlainText().contains("v0.0.1"));
  }
};

QTEST_MAIN(TestAboutInformation)
#include "tst_about_information.moc"
