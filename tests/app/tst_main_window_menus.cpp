// The main window's Options, Language, Links and Help menus in the real application,
// offscreen: the first start's choices, every style sheet applied to the whole window
// without a parse warning, the style and language remembered, the links that reach
// the desktop, and the help entries.
//   tst_main_window_menus          the tests (a Chinese system, nothing stored)
//   tst_main_window_menus next     one further start on the same settings: reports
//                                  on stdout what it restored
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>
#include <memory>

#include "QtAppStyleApi.h"
#include "QtStyleSheetApi.h"
#include "ShowUserDlg.h"
#include "TarselApplication.h"
#include "TarselMainWindow.h"
#include "TarselMoreInformation.h"
#include "TarselSettings.h"
#include "TarselUpdateManager.h"
#include "Utility.h"
#include "facade/CQuorvel.h"
#include "support/AppSandbox.h"
#include "support/MessageBoxWatcher.h"
#include "support/StartupSettings.h"
#include "support/WarningRecorder.h"

namespace {
QMenu* menuAt(QMainWindow* window, int index) { return window->menuBar()->actions().value(index)->menu(); }

QStringList texts(const QList<QAction*>& actions) {
  QStringList list;
  for (QAction* action : actions) list << (action->isSeparator() ? QStringLiteral("|") : action->text());
  return list;
}

QAction* byText(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

QString sheetText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// Catches what the window hands to the desktop's URL handler, for every scheme tried.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  UrlCatcher() {
    for (const char* scheme : {"http", "https", "file", "ftp", "javascript", "mailto"}) {
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
  }
  ~UrlCatcher() override {
    for (const char* scheme : {"http", "https", "file", "ftp", "javascript", "mailto"}) {
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
  }
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened << url; }
};

// A further start, in its own process: what the window restored.
int reportNextStart(char** argv) {
  int appArgc = 1;
  TarselApplication app(appArgc, argv);
  TarselMainWindow* window = app.window();
  QStringList checkedSheets;
  for (QAction* action : QtStyleSheetApi::instance()->styleSheetActions()) {
    if (action->isChecked()) checkedSheets << action->objectName();
  }
  QStringList checkedLanguages;
  for (QAction* action : menuAt(window, 4)->actions()) {
    if (action->isChecked()) checkedLanguages << action->objectName();
  }
  QMenu* skins = menuAt(window, 3)->actions().at(0)->menu();
  const bool sheetApplied =
      !checkedSheets.isEmpty() && qApp->styleSheet() == sheetText(checkedSheets.first());
  // Under a sheet the application's style is the sheet's wrapper; without it, the chosen one.
  qApp->setStyleSheet(QString());
  QTextStream(stdout) << "sheet=" << checkedSheets.join(',') << " applied=" << sheetApplied
                      << " default=" << skins->actions().at(0)->isChecked()
                      << " style=" << QApplication::style()->objectName()
                      << " language=" << checkedLanguages.join(',')
                      << " title=" << window->windowTitle().section(QLatin1Char(' '), 0, 1) << "\n";
  return 0;
}
}  // namespace

class TestMainWindowMenus : public QObject {
  Q_OBJECT

  TarselMainWindow* window() {
    return static_cast<TarselApplication*>(QCoreApplication::instance())->window();
  }
  TarselSettings* settings() { return TarselSettings::instance(); }
  QMenu* options() { return menuAt(window(), 3); }
  QMenu* skins() { return options()->actions().at(0)->menu(); }
  QMenu* widgetStyles() { return options()->actions().at(1)->menu(); }
  QMenu* languages() { return menuAt(window(), 4); }
  QMenu* links() { return menuAt(window(), 5); }
  QMenu* help() { return menuAt(window(), 6); }

  // Made once the test runs: QtTest puts its own message handler in place first.
  std::unique_ptr<WarningRecorder> recorder;

 private slots:
  void initTestCase() { recorder = std::make_unique<WarningRecorder>(); }
  void cleanupTestCase() { recorder.reset(); }

  // Runs first, on the untouched first start.
  void firstStart() {
    const QStringList sheetNames = texts(QtStyleSheetApi::instance()->styleSheetActions());
    QCOMPARE(texts(options()->actions()), (QStringList{"皮肤", "软件风格"}));
    QCOMPARE(texts(skins()->actions()), QStringList({"Qt默认样式", "|"}) + sheetNames);
    QAction* qtDefault = skins()->actions().at(0);
    QVERIFY(qtDefault->isCheckable() && qtDefault->isChecked());
    for (QAction* sheet : QtStyleSheetApi::instance()->styleSheetActions()) QVERIFY(!sheet->isChecked());
    QVERIFY(qApp->styleSheet().isEmpty());

    QCOMPARE(texts(widgetStyles()->actions()), QStyleFactory::keys());
    QCOMPARE(QApplication::style()->objectName(), QStringLiteral("fusion"));
    for (QAction* style : widgetStyles()->actions()) QCOMPARE(style->isChecked(), style->text() == "Fusion");

    QCOMPARE(texts(languages()->actions()), (QStringList{"简体中文", "English"}));
    for (QAction* language : languages()->actions()) {
      QVERIFY(!language->isChecked());
      QVERIFY(!language->icon().isNull());
      QVERIFY(language->actionGroup() && language->actionGroup()->isExclusive());
    }

    QCOMPARE(texts(links()->actions()),
             (QStringList{"官方网站", "官方SDK", "ROS Driver", "官方文档", "下载官方USB驱动"}));
    for (QAction* link : links()->actions()) {
      QVERIFY(!link->icon().isNull());
      QCOMPARE(QUrl(link->objectName()).scheme(), QStringLiteral("https"));
    }
    QCOMPARE(texts(help()->actions()),
             (QStringList{"关于软件", "关于配置", "获取SDK源码", "检查更新", "更多信息", "关于插件..."}));
    QCOMPARE(texts(help()->actions().at(2)->menu()->actions()), (QStringList{"GitHub", "QUORVEL"}));
    for (QAction* source : help()->actions().at(2)->menu()->actions()) QVERIFY(!source->icon().isNull());

    // Restoring at start wrote nothing, not even the default style.
    settings()->sync();
    QVERIFY(!settings()->contains("Universal/appStyle"));
    QVERIFY(!settings()->contains("Universal/appStylesheet"));
    QVERIFY(!settings()->contains("Universal/language"));
  }

  void everySheetStylesTheWholeWindow_data() {
    QTest::addColumn<QString>("name");
    for (QAction* sheet : QtStyleSheetApi::instance()->styleSheetActions()) {
      QTest::newRow(qPrintable(sheet->objectName())) << sheet->text();
    }
  }
  void everySheetStylesTheWholeWindow() {
    QFETCH(QString, name);
    recorder->clear();
    QAction* sheet = byText(skins(), name);
    QVERIFY(sheet);
    sheet->trigger();
    QVERIFY(sheet->isChecked());
    QVERIFY(!skins()->actions().at(0)->isChecked());
    QCOMPARE(settings()->value("Universal/appStylesheet").toString(), name);
    QCOMPARE(qApp->styleSheet(), sheetText(sheet->objectName()));

    // Every widget of the window polished and drawn, every menu too.
    for (QWidget* widget : window()->findChildren<QWidget*>()) widget->ensurePolished();
    QVERIFY(!window()->grab().isNull());
    for (QMenu* menu : window()->findChildren<QMenu*>()) {
      if (menu->actions().isEmpty()) continue;  // an empty menu does not open
      menu->popup(QPoint(0, 0));
      QVERIFY(QTest::qWaitForWindowExposed(menu));
      QVERIFY(!menu->grab().isNull());
      menu->hide();
    }
    QCoreApplication::processEvents();
    QVERIFY2(recorder->warnings().isEmpty(), qPrintable(recorder->warnings().join('\n')));
  }

  // "Qt默认样式" forgets the sheet for the next start; the one in use stays until then.
  void defaultEntryForgetsTheSheet() {
    QAction* blue = byText(skins(), "蓝色");
    blue->trigger();
    MessageBoxWatcher boxes;
    skins()->actions().at(0)->trigger();
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().first().title, QStringLiteral("重启软件生效"));
    QCOMPARE(boxes.seen().first().text, QStringLiteral("软件样式已更改，重启软件后即可使用默认样式"));
    QVERIFY(skins()->actions().at(0)->isChecked());
    for (QAction* sheet : QtStyleSheetApi::instance()->styleSheetActions()) QVERIFY(!sheet->isChecked());
    QVERIFY(settings()->contains("Universal/appStylesheet"));
    QCOMPARE(settings()->value("Universal/appStylesheet").toString(), QString());
    QCOMPARE(qApp->styleSheet(), sheetText(":/qss/blue.css"));
    // Chosen again, the default stays checked: a second notice, nothing else changes.
    skins()->actions().at(0)->trigger();
    QVERIFY(skins()->actions().at(0)->isChecked());
    QCOMPARE(boxes.seen().size(), 2);
  }

  void widgetStyleIsStored() {
    qApp->setStyleSheet(QString());  // so that the style itself shows, not a sheet's wrapper
    QAction* windows = byText(widgetStyles(), "Windows");
    QVERIFY(windows);
    windows->trigger();
    QCOMPARE(QApplication::style()->objectName(), QStringLiteral("windows"));
    QCOMPARE(settings()->value("Universal/appStyle").toString(), QStringLiteral("Windows"));
    byText(widgetStyles(), "Fusion")->trigger();
    QCOMPARE(settings()->value("Universal/appStyle").toString(), QStringLiteral("Fusion"));
  }

  void languageIsStoredAndInstalled() {
    MessageBoxWatcher boxes;
    QAction* english = byText(languages(), "English");
    english->trigger();
    QVERIFY(english->isChecked());
    QVERIFY(!byText(languages(), "简体中文")->isChecked());
    QCOMPARE(settings()->value("Universal/language").toString(), QStringLiteral("en-English"));
    QCOMPARE(QCoreApplication::translate("TarselMainWindow", "雷达客户端"), QStringLiteral("Lidar Client"));
    // The notice follows the translators just installed.
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().first().title, QStringLiteral("Restart to Effective"));
    // The window itself keeps its texts until the restart.
    QCOMPARE(menuAt(window(), 4)->title(), QStringLiteral("语言"));

    byText(languages(), "简体中文")->trigger();
    QVERIFY(!english->isChecked());
    QCOMPARE(settings()->value("Universal/language").toString(), QStringLiteral("zh_CN-简体中文"));
    QCOMPARE(boxes.seen().last().title, QStringLiteral("重启生效"));
    QCOMPARE(boxes.seen().last().text, QStringLiteral("软件语言包已更改，重启软件生效！"));
  }

  void linksOpenTheirPages() {
    UrlCatcher catcher;
    QList<QUrl> expected;
    for (QAction* link : links()->actions()) {
      link->trigger();
      expected << QUrl(link->objectName());
    }
    QCOMPARE(catcher.opened, expected);
    QCOMPARE(catcher.opened.first().host(), QStringLiteral("www.norvik-lidar.example"));

    catcher.opened.clear();
    QMenu* source = help()->actions().at(2)->menu();
    source->actions().at(0)->trigger();  // GitHub: the SDK archive
    QCOMPARE(catcher.opened.size(), 1);
    QCOMPARE(catcher.opened.first().scheme(), QStringLiteral("https"));
    QVERIFY(catcher.opened.first().path().endsWith(".zip"));
    source->actions().at(1)->trigger();  // QUORVEL: nothing
    QCOMPARE(catcher.opened.size(), 1);
  }

  // Whatever a link entry ends up carrying, only a web page reaches the desktop.
  void onlyWebLinksReachTheDesktop_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://www.norvik-lidar.example/docs" << true;
    QTest::newRow("http") << "http://www.norvik-lidar.example/" << true;
    QTest::newRow("HTTPS in capitals") << "HTTPS://www.norvik-lidar.example/" << true;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    QTest::newRow("bare path") << "/usr/bin/xterm" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("mail") << "mailto:someone@norvik-lidar.example" << false;
    QTest::newRow("ftp") << "ftp://files.norvik-lidar.example/driver.zip" << false;
    QTest::newRow("no host") << "https:///path" << false;
    QTest::newRow("empty") << "" << false;
  }
  void onlyWebLinksReachTheDesktop() {
    QFETCH(QString, link);
    QFETCH(bool, opened);
    UrlCatcher catcher;
    QAction* entry = links()->actions().at(3);
    const QString kept = entry->objectName();
    entry->setObjectName(link);
    entry->trigger();
    entry->setObjectName(kept);
    QCOMPARE(catcher.opened.size(), opened ? 1 : 0);
  }

  void aboutShowsTheAboutText() {
    MessageBoxWatcher boxes;
    help()->actions().at(0)->trigger();
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().first().title, QStringLiteral("关于"));
    QCOMPARE(boxes.seen().first().text, Utility::aboutText());
  }

  void aboutConfigShowsTheChosenModel() {
    LidarModel model;
    model.lidarName = "MyOwnModel";
    model.baudrate = 460800;
    window()->lidarFacade()->lidarModel = model;
    QString shownName;
    bool modal = false;
    QTimer closer;
    closer.callOnTimeout([&] {
      if (auto* dialog = qobject_cast<ShowUserDlg*>(QApplication::activeModalWidget())) {
        shownName = dialog->findChild<QLineEdit*>("lidarNameLineEdit")->text();
        modal = dialog->isModal();
        dialog->reject();
      }
    });
    closer.start(20);
    help()->actions().at(1)->trigger();
    QCOMPARE(shownName, QStringLiteral("MyOwnModel"));
    QVERIFY(modal);
    QVERIFY(window()->findChildren<ShowUserDlg*>().isEmpty());
  }

  void updateAndInformationEntriesShowTheirDialogs() {
    auto* update = window()->updateDialog();
    QVERIFY(!update->isVisible());
    help()->actions().at(3)->trigger();
    QVERIFY(update->isVisible());
    update->hide();

    TarselMoreInformation* information = nullptr;
    help()->actions().at(4)->trigger();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<TarselMoreInformation*>(widget)) information = dialog;
    }
    QVERIFY(information && information->isVisible());
    information->hide();

    QWidgetList before = QApplication::topLevelWidgets();
    help()->actions().at(5)->trigger();  // About Plugins: nothing opens
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      QVERIFY(widget->isHidden() || before.contains(widget) || widget == window());
    }
  }

  // One further start on the settings as they are now: what it restored. That start
  // must write nothing, so the file keeps its bytes and its time.
  QString nextStart() {
    settings()->sync();
    const QString file = settings()->fileName();
    const QDateTime old(QDate(2001, 2, 3), QTime(4, 5, 6));
    {
      QFile ini(file);
      if (!ini.open(QIODevice::ReadWrite) || !ini.setFileTime(old, QFileDevice::FileModificationTime))
        return "no file";
    }
    QFile before(file);
    if (!before.open(QIODevice::ReadOnly)) return "no file";
    const QByteArray content = before.readAll();
    before.close();

    QProcess next;
    next.start(QCoreApplication::applicationFilePath(), {"next"});
    if (!next.waitForFinished(90000) || next.exitCode() != 0) return "failed";
    QFile after(file);
    if (!after.open(QIODevice::ReadOnly)) return "no file";
    if (QFileInfo(file).lastModified() != old || after.readAll() != content) return "written back";
    return QString::fromUtf8(next.readAllStandardOutput()).trimmed();
  }

  // Choices made here come back at the next start.
  void choicesAreRestoredAtTheNextStart() {
    MessageBoxWatcher boxes;
    byText(skins(), "深蓝色")->trigger();
    byText(widgetStyles(), "Windows")->trigger();
    byText(languages(), "简体中文")->trigger();
    QCOMPARE(nextStart(),
             QStringLiteral("sheet=:/qss/darkblue.css applied=1 default=0 style=windows language=zh_CN "
                            "title=雷达客户端 v0.3.5"));

    // The sheet is stored by its display name, so after a change of language it no
    // longer matches: that start has no sheet, but the style and the language.
    byText(languages(), "English")->trigger();
    QCOMPARE(nextStart(),
             QStringLiteral("sheet= applied=0 default=0 style=windows language=en title=Lidar Client"));
    // Chosen again under English names, it is restored.
    settings()->setValue("Universal/appStylesheet", "DeepBlue");
    QCOMPARE(nextStart(),
             QStringLiteral("sheet=:/qss/darkblue.css applied=1 default=0 style=windows language=en "
                            "title=Lidar Client"));
    // Back to the default look: no sheet and the default entry checked.
    skins()->actions().at(0)->trigger();
    QCOMPARE(nextStart(),
             QStringLiteral("sheet= applied=0 default=1 style=windows language=en title=Lidar Client"));
  }

  // A stored name that no sheet carries (here one stored in the other language)
  // leaves the start without a sheet, and with nothing checked.
  void unknownStoredNamesApplyNothing() {
    settings()->setValue("Universal/appStylesheet", "DeepBlue");
    settings()->setValue("Universal/appStyle", "windows");
    settings()->setValue("Universal/language", "zh_CN-简体中文");
    QCOMPARE(
        nextStart(),
        QStringLiteral("sheet= applied=0 default=0 style=fusion language=zh_CN title=雷达客户端 v0.3.5"));
  }
};

int main(int argc, char** argv) {
  // The next start shares the configuration and working folders of the first.
  if (argc >= 2 && QByteArray(argv[1]) == "next") {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    return reportNextStart(argv);
  }
  AppSandbox sandbox;
  // A Chinese system: the program's own (source) texts show unless English is chosen.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  turnOffStartupManual(argv[0]);
  int appArgc = 1;
  TarselApplication app(appArgc, argv);
  TestMainWindowMenus test;
  return QTest::qExec(&test, 1, argv);
}

#include "tst_main_window_menus.moc"
