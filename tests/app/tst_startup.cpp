// Starts the real application object offscreen in a temporary configuration and
// working folder, then checks the main window and main's steps: the database, and
// the connection dialog that runs before the event loop (against the simulated
// serial lidar on a pseudo-terminal).
//   tst_startup [en]   "en": English stored before start; none: no language stored
// (run with a Chinese system locale, so the default is Chinese)
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include "QComCheckBox.h"
#include "TarselApplication.h"
#include "TarselLoginDlg.h"
#include "TarselMainWindow.h"
#include "TarselSettings.h"
#include "facade/CQuorvel.h"
#include "sim/SerialLidarSimulator.h"
#include "support/AppSandbox.h"
#include "support/SimulatedPresets.h"
#include "support/StartupSettings.h"

namespace {
// Set by main from the first argument: "en" means the tests expect English texts, and anything
// else, including no argument, means they expect Chinese.
QString storedLanguage;

// The menu bar's titles in their order, so one comparison checks both the names and the order of
// the menus.
QStringList menuTitles(QMainWindow* window) {
  QStringList titles;
  for (QAction* action : window->menuBar()->actions()) titles << action->text();
  return titles;
}

// Scans every top-level widget and returns the first shown connection dialog, or null; the startup
// tests use it to tell whether that dialog appeared.
TarselLoginDlg* visibleLoginDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<TarselLoginDlg*>(widget);
    if (dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

// Matches the shown text, so callers pass the English or Chinese text according to storedLanguage;
// it returns the first match among the children, or null when none has that text.
QAction* findAction(QWidget* root, const QString& text) {
  for (QAction* action : root->findChildren<QAction*>()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}
}  // namespace

class TestStartup : public QObject {
  Q_OBJECT

 public:
  // Keeps a reference only: main constructs the application first and keeps it alive for the whole
  // test run.
  explicit TestStartup(TarselApplication& app) : app_(app) {}

 private slots:
  void mainWindowShowsFrame() {
    TarselMainWindow* window = app_.window();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->windowState() & Qt::WindowMaximized);
    QVERIFY(app_.lidar());
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Tarsel"));
    QCOMPARE(QApplication::applicationVersion(), QStringLiteral("0.3.5"));

    const bool english = storedLanguage == "en";
    QCOMPARE(window->windowTitle(),
             (english ? QStringLiteral("Lidar Client") : QStringLiteral("雷达客户端")) +
                 QStringLiteral(" v0.3.5"));
    const QStringList expectedMenus =
        english ? QStringList{"File", "Tool", "Data", "Options", "Language", "Link", "Help"}
                : QStringList{"文件", "工具", "数据", "选项", "语言", "链接", "帮助"};
    QCOMPARE(menuTitles(window), expectedMenus);

    auto* toolBar = window->findChild<QToolBar*>("mainToolBar");
    QVERIFY(toolBar);
    QStringList names;
    // Separators are recorded as "|" so their positions are compared along with the actions'
    // names.
    for (QAction* action : toolBar->actions()) names << (action->isSeparator() ? "|" : action->objectName());
    QCOMPARE(names.mid(0, 11), (QStringList{"actionConnect", "actionAdjScanFreq", "|", "actionPreFrame",
                                            "actionPlay", "actionNextFrame", "actionRecord", "|",
                                            "actionrotate_left", "actionrotate_right", "actionSave"}));
    QCOMPARE(names.size(), 12);  // the frequency label closes the bar
    QVERIFY(!toolBar->isMovable());
    QVERIFY(!toolBar->isFloatable());
    QVERIFY(!window->findChild<QAction*>("actionConnect")->icon().isNull());
  }

  // The sandbox starts with no stored options, and QtTest runs the slots in their declared order,
  // so this check comes before the next slot makes these tools visible.
  void firstStartHidesOptionalTools() {
    TarselMainWindow* window = app_.window();
    for (const char* name : {"actionPreFrame", "actionPlay", "actionNextFrame", "actionRecord",
                             "actionrotate_left", "actionrotate_right", "actionSave"}) {
      QVERIFY2(!window->findChild<QAction*>(name)->isVisible(), name);
    }
    for (const char* name : {"actionPreFrame", "actionNextFrame", "actionRecord"}) {
      QVERIFY2(!window->findChild<QAction*>(name)->isEnabled(), name);
    }
  }

  // Triggering the entry must check it, show the four playback tools and store the option under
  // "Universal/appPlayRecord".
  void recordAndPlayEntryShowsToolsAndPersists() {
    TarselMainWindow* window = app_.window();
    QAction* entry = findAction(window, storedLanguage == "en" ? "Record and Play" : "记录与回放");
    QVERIFY(entry);
    entry->trigger();
    QVERIFY(entry->isChecked());
    for (const char* name : {"actionPreFrame", "actionPlay", "actionNextFrame", "actionRecord"}) {
      QVERIFY2(window->findChild<QAction*>(name)->isVisible(), name);
    }
    // Sync first so the separate reader sees what the settings object wrote to its file.
    TarselSettings::instance()->sync();
    QSettings reader(TarselSettings::instance()->fileName(), QSettings::IniFormat);
    QCOMPARE(reader.value("Universal/appPlayRecord").toBool(), true);
  }

  void meanViewUnchecksDatabaseSaving() {
    TarselMainWindow* window = app_.window();
    const bool english = storedLanguage == "en";
    QAction* view = findAction(window, english ? "View" : "显示");
    QAction* save = findAction(window, english ? "Save As DataBase" : "保存到数据库");
    QVERIFY(view && save);
    // Checked beforehand so that an unchecked state afterwards can only come from triggering the
    // view.
    save->setChecked(true);
    view->trigger();
    QVERIFY(view->isChecked());
    QVERIFY(!save->isChecked());
    QCOMPARE(TarselSettings::instance()->value("Universal/appMeanStdev").toBool(), true);
  }

  // The meta-object's methods include the inherited ones, so neither name may be reachable as a
  // slot or invokable method anywhere in the class chain.
  void runCmdIsNotReachableThroughTheMetaObject() {
    const QMetaObject* meta = app_.window()->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
      const QByteArray name = meta->method(i).name();
      QVERIFY2(name != "runCmd" && name != "waitProcess", name.constData());
    }
  }

  void unopenableDatabaseShowsCriticalAndExitsWithOne() {
    // A plain file named "dataset" takes the place where the database folder would be created, so
    // opening the database fails.
    QFile blocker("dataset");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QString shownText;
    bool plainText = false;
    bool dialogShown = false;
    QTimer closer;
    // Polls every 50 ms while runTarsel blocks in its modal boxes: it notes whether the connection
    // dialog was ever shown and accepts the message box so runTarsel can return.
    connect(&closer, &QTimer::timeout, [&] {
      dialogShown = dialogShown || visibleLoginDialog();
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shownText = box->text();
        plainText = box->textFormat() == Qt::PlainText;
        box->accept();
      }
    });
    closer.start(50);
    const int code = runTarsel(app_);
    closer.stop();
    QCOMPARE(code, 1);
    const QString expected =
        storedLanguage == "en" ? "Failed to create database.\nReason: " : "无法创建数据库\n原因：";
    QVERIFY2(shownText.startsWith(expected), qPrintable(shownText));
    QVERIFY(plainText);
    QVERIFY(!dialogShown);  // the connection dialog never appears
    // Removing the file lets the later slots create the database folder.
    QVERIFY(QFile::remove("dataset"));
  }

  // OK in the connection dialog connects the lidar; only then the event loop runs,
  // and its exit code is main's.
  void acceptedDialogLeadsToTheEventLoop() {
    sim::SerialLidarSimulator lidar(simulatedQm05());
    const QString path = QString::fromStdString(lidar.startPty());
    QVERIFY(!path.isEmpty());

    bool dialogWasModal = false;
    QTimer driver;
    // Waits until the dialog is the active modal widget, then stops polling so the dialog is
    // filled in only once.
    connect(&driver, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<TarselLoginDlg*>(QApplication::activeModalWidget());
      if (!dialog) return;
      driver.stop();
      dialogWasModal = true;
      auto* models = dialog->findChild<QComCheckBox*>("modelcomboBox");
      dialog->findChild<QComCheckBox*>("portcomboBox")->setEditText(path);
      models->setCurrentIndex(models->findText("QM05"));
      dialog->findChild<QPushButton*>("okBtn")->click();  // returns once the lidar answered
      // Seven differs from the codes main returns itself (0 and 1), so getting it back proves the
      // event loop ran.
      QTimer::singleShot(100, [] { QCoreApplication::exit(7); });
    });
    driver.start(50);
    QCOMPARE(runTarsel(app_), 7);
    QVERIFY(dialogWasModal);
    QVERIFY(!visibleLoginDialog());
    // The test expects the value 5 once "QM05" was chosen and the simulated lidar answered.
    QCOMPARE(app_.lidar()->deviceModel.load(), 5);
    QCOMPARE(TarselSettings::instance()->value("Universal/port").toString(), path);
    // Disconnects before the simulator is destroyed at the end of this slot.
    app_.lidar()->disconnecting();
  }

  // Cancel ends main with 0 without entering the event loop (nothing here would end it).
  void cancelledDialogEndsWithZero() {
    QTimer closer;
    // Clicks Cancel on any modal connection dialog; the timer keeps firing until the slot ends.
    connect(&closer, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<TarselLoginDlg*>(QApplication::activeModalWidget())) {
        dialog->findChild<QPushButton*>("CancelBtn")->click();
      }
    });
    closer.start(50);
    QCOMPARE(runTarsel(app_), 0);
    // The earlier slot removed the blocking file, so this start creates the database folder and
    // its file.
    QVERIFY(QFileInfo("dataset").isDir());
    QVERIFY(QFileInfo::exists("dataset/laserData.db"));
  }

 private:
  TarselApplication& app_;
};

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  storedLanguage = args.value(1);
  // The application is given only the program name, so the "en" argument does not reach it.
  int testArgc = 1;

  AppSandbox sandbox;

  // Runs before the application object is constructed, as does the seeding below, so the stored
  // settings are in place when it starts.
  turnOffStartupManual(argv[0]);
  if (storedLanguage == "en") {
    QSettings seed(startupSettingsFile(argv[0]), QSettings::IniFormat);
    seed.setValue("Universal/language", "en-English");
    seed.sync();
  }

  TarselApplication app(testArgc, argv);
  TestStartup test(app);
  // Passing one argument keeps QtTest from reading "en" as the name of a test function.
  return QTest::qExec(&test, 1, argv);
}

#include "tst_startup.moc"
