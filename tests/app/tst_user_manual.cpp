// The start-up user manual in the real application, offscreen.
//   tst_user_manual                 the dialog's own behaviour (the manual is turned
//                                   off for this process's own start)
//   tst_user_manual start <leave>   one real start: reports on stdout whether the
//                                   manual was shown and how, then leaves it by
//                                   <leave>: ok, tick-ok or tick-esc
// The parent runs the starts as child processes sharing one configuration folder, so
// that each is a real next start of the program.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

#include "TarselApplication.h"
#include "TarselMainWindow.h"
#include "TarselSettings.h"
#include "UserManualDialog.h"
#include "support/AppSandbox.h"
#include "support/MessageBoxWatcher.h"
#include "support/StartupSettings.h"

namespace {
// Qt resource paths of the two manuals; the dialog tests and the child's report both judge which
// manual is shown by comparing against these two.
const QString englishManual = QStringLiteral(":/resources/file/Manual.html");
const QString chineseManual = QStringLiteral(":/resources/file/Manual_cn.html");

// The plain text a browser shows for a manual resource.
QString renderedManual(const QString& path) {
  // The resource is loaded into a fresh QTextBrowser and its plain text is taken, so comparisons
  // with the dialog's own browser see the same rendering and ignore how the HTML is written.
  QFile file(path);
  // An unreadable resource gives an empty string; manualFollowsTheLanguage rejects that with its
  // size check, so two empty texts cannot match by accident.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QTextBrowser browser;
  browser.setText(QString::fromUtf8(file.readAll()));
  return browser.toPlainText();
}

// Reads what the dialog's browser currently displays, found by object name; an empty result means
// no manual was loaded.
QString shownManual(const UserManualDialog& dialog) {
  return dialog.findChild<QTextBrowser*>("textBrowser")->toPlainText();
}

// What a child start saw of the manual dialog.
bool childMode = false;
// Set by main from the second argument before the application is built; the watcher reads it once
// the manual is open.
QString leaveBy;
// Filled at most once by the watcher while the manual is open, then printed by runChildStart. When
// no manual appears, the defaults (all false, empty manual) are what the "turned off" row expects.
struct StartReport {
  bool shown = false;
  bool maximized = false;
  bool modal = false;
  bool frameless = false;
  bool mainWindowExisted = false;
  QString manual;
} report;

// Armed from inside the application's construction: the manual runs modally there,
// before the constructor returns.
void watchStartupManual() {
  // The startup function also runs when the parent builds its own application. Without this
  // return, the timer would tick the box and press OK in the parent's dialog tests, such as
  // onlyOkStoresTheBox.
  if (!childMode) return;
  // The manual runs modally inside the application's constructor, so nothing after the constructor
  // could reach it. A timer owned by the application still fires inside the dialog's nested event
  // loop.
  auto* timer = new QTimer(QCoreApplication::instance());
  QObject::connect(timer, &QTimer::timeout, [timer] {
    auto* dialog = qobject_cast<UserManualDialog*>(QApplication::activeModalWidget());
    // Keeps polling until the active modal widget is a visible manual dialog; any other modal
    // widget is ignored.
    if (!dialog || !dialog->isVisible()) return;
    // Stopped first, so the dialog is recorded and left only once, even though leaving it takes
    // more events.
    timer->stop();
    report.shown = true;
    report.maximized = dialog->windowState() & Qt::WindowMaximized;
    report.modal = dialog->isModal();
    report.frameless = dialog->windowFlags() & Qt::FramelessWindowHint;
    // Checked while the manual is still open. Every expected row says 0, meaning the main window
    // does not exist yet while the manual is up.
    report.mainWindowExisted = static_cast<TarselApplication*>(QCoreApplication::instance())->window();
    const QString text = shownManual(*dialog);
    // Any text that equals neither rendered manual, including an empty browser, is reported as
    // "other".
    report.manual = text == renderedManual(englishManual)   ? QStringLiteral("english")
                    : text == renderedManual(chineseManual) ? QStringLiteral("chinese")
                                                            : QStringLiteral("other");
    // The prefix and the suffix are read independently. "tick-esc" ticks the box and then presses
    // Escape, "tick-ok" ticks and clicks OK, and a plain "ok" only clicks OK.
    if (leaveBy.startsWith(QLatin1String("tick")))
      dialog->findChild<QCheckBox*>("rememberCheckBox")->setChecked(true);
    if (leaveBy.endsWith(QLatin1String("esc"))) {
      QTest::keyClick(dialog, Qt::Key_Escape);
    } else {
      dialog->findChild<QPushButton*>("okBtn")->click();
    }
  });
  // Polls every 20 ms until the dialog appears.
  timer->start(20);
}
// Qt calls the function while the QCoreApplication base is being constructed. That is before
// TarselApplication's own constructor shows the manual, so the timer is already running when the
// manual opens.
Q_COREAPP_STARTUP_FUNCTION(watchStartupManual)

int runChildStart(char** argv) {
  // An argument count of 1 hides "start" and the leave argument from the application. The count
  // lives as long as app, which keeps a reference to it.
  int appArgc = 1;
  // The whole start, including any modal manual, happens inside this constructor.
  TarselApplication app(appArgc, argv);
  // Tells whether the main window is visible once construction has returned, which is the
  // "windowAfter" field.
  const bool windowShown = app.window() && app.window()->isVisible();
  // Prints one line of space-separated key=value pairs, with booleans as 1 or 0, which the parent
  // compares verbatim. The ui field is "english" only when the main window's title starts with the
  // English title, and "chinese" otherwise, including when there is no window.
  QTextStream(stdout) << "shown=" << report.shown << " maximized=" << report.maximized
                      << " modal=" << report.modal << " frameless=" << report.frameless
                      << " windowBefore=" << report.mainWindowExisted << " windowAfter=" << windowShown
                      << " manual=" << (report.manual.isEmpty() ? "-" : report.manual) << " ui="
                      << (app.window() &&
                                  app.window()->windowTitle().startsWith(QStringLiteral("Lidar Client"))
                              ? "english"
                              : "chinese")
                      << "\n";
  // Any crash or non-zero exit is reported by the parent as "failed".
  return 0;
}
}  // namespace

// The dialog tests build UserManualDialog directly against the shared settings instance. The
// startup tests launch this same executable as separate children.
class TestUserManual : public QObject {
  Q_OBJECT

  TarselSettings* settings() { return TarselSettings::instance(); }

  // One real start of the program in its own process, on the given configuration.
  QString start(const QString& configRoot, const QString& leave,
                const QString& system = QStringLiteral("zh_CN")) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the child at the parent's temporary folder, so settings written by one start are read
    // by the next.
    environment.insert("XDG_CONFIG_HOME", configRoot);
    // Read by the child's main to choose its default locale, for example "en_US".
    environment.insert("TST_USER_MANUAL_SYSTEM", system);
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(QDir::currentPath());
    // The "start" argument puts the child into child mode in main.
    child.start(QCoreApplication::applicationFilePath(), {"start", leave});
    // A child whose manual never closes would block forever. After 90 s it is killed and the
    // result "hung" makes the comparison fail with a readable value.
    if (!child.waitForFinished(90000)) {
      child.kill();
      child.waitForFinished();
      return QStringLiteral("hung");
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) return QStringLiteral("failed");
    // trimmed() removes the trailing newline of the report line.
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
  }

  // clear() drops anything already in the file, so each row starts from exactly the given keys. An
  // empty map gives a first start.
  static void seed(const QString& configRoot, const QVariantMap& values) {
    QSettings file(configRoot + "/NORVIK/tst_user_manual/tst_user_manual.ini", QSettings::IniFormat);
    file.clear();
    for (auto it = values.cbegin(); it != values.cend(); ++it) file.setValue(it.key(), it.value());
  }

 private slots:
  // Runs before every test function and data row, so a stored language or remember flag never
  // leaks into the next case.
  void init() {
    settings()->remove("Universal/showUser");
    settings()->remove("Universal/language");
  }

  void formAndStartState() {
    UserManualDialog dialog(nullptr);
    // Masking out Qt::Window leaves only the extra flags, which must be exactly the frameless
    // hint.
    QCOMPARE(dialog.windowFlags() & ~Qt::Window, Qt::WindowFlags(Qt::FramelessWindowHint));
    QVERIFY(dialog.isWindow());
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("使用手册"));
    QCOMPARE(dialog.findChild<QCheckBox*>("rememberCheckBox")->text(), QStringLiteral("以后不在弹出"));
    QVERIFY(!dialog.findChild<QCheckBox*>("rememberCheckBox")->isChecked());
    QCOMPARE(dialog.findChild<QPushButton*>("okBtn")->text(), QStringLiteral("确定"));
    auto* language = dialog.findChild<QToolButton*>("LanguageBtn");
    QCOMPARE(language->popupMode(), QToolButton::InstantPopup);
    QCOMPARE(language->focusPolicy(), Qt::NoFocus);
    // Expected to be true because init removed the showUser key.
    QVERIFY(dialog.showAtStartup());
  }

  // The manual speaks the language the interface speaks: the stored choice, else the
  // system's (Chinese on a Chinese system, English elsewhere).
  void manualFollowsTheLanguage_data() {
    QTest::addColumn<QVariant>("language");
    QTest::addColumn<QLocale::Country>("country");
    QTest::addColumn<QString>("manual");
    // An invalid QVariant means nothing is stored; the country is the system locale's country
    // during construction.
    QTest::newRow("en-English") << QVariant("en-English") << QLocale::China << englishManual;
    QTest::newRow("zh_CN-简体中文") << QVariant("zh_CN-简体中文") << QLocale::China << chineseManual;
    QTest::newRow("zh_CN-简体中文, American system")
        << QVariant("zh_CN-简体中文") << QLocale::UnitedStates << chineseManual;
    QTest::newRow("nothing stored, Chinese system") << QVariant() << QLocale::China << chineseManual;
    QTest::newRow("nothing stored, American system") << QVariant() << QLocale::UnitedStates << englishManual;
    QTest::newRow("nothing stored, German system") << QVariant() << QLocale::Germany << englishManual;
    // An uppercase "EN" is not taken as English: on a Chinese system the Chinese manual is
    // expected.
    QTest::newRow("EN in capitals") << QVariant("EN") << QLocale::China << chineseManual;
  }
  void manualFollowsTheLanguage() {
    QFETCH(QVariant, language);
    QFETCH(QLocale::Country, country);
    QFETCH(QString, manual);
    // Invalid rows leave the key absent, as init left it.
    if (language.isValid()) settings()->setValue("Universal/language", language);
    // The default locale is changed only around construction, so the dialog reads the row's
    // country. It is restored afterwards so later tests keep the Chinese default that main set.
    const QLocale system;
    QLocale::setDefault(QLocale(QLocale::AnyLanguage, country));
    UserManualDialog dialog(nullptr);
    QLocale::setDefault(system);
    const QString expected = renderedManual(manual);
    // Guards against an unreadable resource, which would make both sides empty and the comparison
    // pass.
    QVERIFY(expected.size() > 500);
    QCOMPARE(shownManual(dialog), expected);
  }

  void tickedBoxLoadsNothingAndIsNotShown() {
    // A stored showUser of true stands for a ticked box from an earlier run.
    settings()->setValue("Universal/showUser", true);
    settings()->setValue("Universal/language", "en-English");
    UserManualDialog dialog(nullptr);
    QVERIFY(dialog.findChild<QCheckBox*>("rememberCheckBox")->isChecked());
    QVERIFY(!dialog.showAtStartup());
    QVERIFY(shownManual(dialog).isEmpty());
  }

  void onlyOkStoresTheBox_data() {
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("leave");
    // An invalid value means the key must stay absent. OK writes the box's state either way; Esc
    // and close write nothing.
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("ticked, OK") << true << "ok" << QVariant(true);
    QTest::newRow("not ticked, OK") << false << "ok" << QVariant(false);
    QTest::newRow("ticked, Esc") << true << "esc" << QVariant();
    QTest::newRow("ticked, closed") << true << "close" << QVariant();
  }
  void onlyOkStoresTheBox() {
    QFETCH(bool, tick);
    QFETCH(QString, leave);
    QFETCH(QVariant, stored);
    UserManualDialog dialog(nullptr);
    // exec() blocks, so the leaving action is queued to run once the dialog's event loop is
    // running.
    QTimer::singleShot(0, &dialog, [&] {
      dialog.findChild<QCheckBox*>("rememberCheckBox")->setChecked(tick);
      if (leave == "ok") {
        QTest::mouseClick(dialog.findChild<QPushButton*>("okBtn"), Qt::LeftButton);
      } else if (leave == "esc") {
        QTest::keyClick(&dialog, Qt::Key_Escape);
      } else {
        dialog.close();
      }
    });
    // If the leaving action fails to close the dialog, this ends exec with 99 after 30 s. The
    // check below then fails instead of hanging.
    QTimer guard;
    guard.callOnTimeout([&] { dialog.done(99); });
    guard.start(30000);
    QVERIFY(dialog.exec() != 99);
    QVERIFY(!dialog.isVisible());
    // An absent key returns an invalid QVariant, which equals the row's QVariant().
    QCOMPARE(settings()->value("Universal/showUser"), stored);
  }

  void languageButton_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("defaultText");
    QTest::newRow("English stored") << QVariant("en-English") << "English";
    QTest::newRow("Chinese stored") << QVariant("zh_CN-简体中文") << "简体中文";
    // With nothing stored, the button shows "...", no entry is checked and there is no default
    // action.
    QTest::newRow("nothing stored") << QVariant() << "...";
  }
  void languageButton() {
    QFETCH(QVariant, stored);
    QFETCH(QString, defaultText);
    if (stored.isValid()) settings()->setValue("Universal/language", stored);
    UserManualDialog dialog(nullptr);
    auto* button = dialog.findChild<QToolButton*>("LanguageBtn");
    const QList<QAction*> actions = button->actions();
    // The order is fixed: Chinese first, English second. The English entry's display name is
    // checked through its data, not its text.
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions[0]->objectName(), QStringLiteral("zh_CN"));
    QCOMPARE(actions[0]->text(), QStringLiteral("简体中文"));
    QCOMPARE(actions[1]->objectName(), QStringLiteral("en"));
    QCOMPARE(actions[1]->data().toString(), QStringLiteral("English"));
    for (QAction* action : actions) {
      QVERIFY(!action->icon().isNull());
      // Only the entry whose text equals the expected button text is checked; "..." matches
      // neither entry.
      QCOMPARE(action->isChecked(), action->text() == defaultText);
    }
    QCOMPARE(button->text(), defaultText);
    QCOMPARE(button->defaultAction() != nullptr, defaultText != "...");
    QVERIFY(!button->icon().isNull());  // a flag either way
  }

  // Choosing English shows the English manual at once, before the restart notice,
  // stores the choice and installs the English translators; the other entry stays
  // checked, for the button's entries are no exclusive group.
  void choosingALanguageReloadsTheManual() {
    // Starts from Chinese so that choosing English is a real change.
    settings()->setValue("Universal/language", "zh_CN-简体中文");
    UserManualDialog dialog(nullptr);
    QCOMPARE(shownManual(dialog), renderedManual(chineseManual));
    QString manualAtNotice;
    QTimer peek;
    // Polls every 5 ms and records the manual at the first moment the restart notice is modal. The
    // empty check keeps that first capture, which proves the manual was reloaded before the
    // notice.
    peek.callOnTimeout([&] {
      if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) && manualAtNotice.isEmpty()) {
        manualAtNotice = shownManual(dialog);
      }
    });
    peek.start(5);
    MessageBoxWatcher boxes;
    QAction* english = dialog.findChild<QToolButton*>("LanguageBtn")->actions().at(1);
    // trigger() runs the whole choice synchronously, including the modal notice, so the checks
    // below see its outcome.
    english->trigger();
    // The notice comes after the new translators, so it speaks the new language.
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().first().title, QStringLiteral("Restart to Effective"));
    QCOMPARE(
        boxes.seen().first().text,
        QStringLiteral("The language packet has been changed, please restart the application to effective!"));
    QCOMPARE(manualAtNotice, renderedManual(englishManual));
    QCOMPARE(shownManual(dialog), renderedManual(englishManual));
    QCOMPARE(settings()->value("Universal/language").toString(), QStringLiteral("en-English"));
    // A main-window text now translates to English, which shows the English translators were
    // installed.
    QCOMPARE(QCoreApplication::translate("TarselMainWindow", "雷达客户端"), QStringLiteral("Lidar Client"));
    // The dialog's own texts stay in the language it was built in.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("使用手册"));
    QVERIFY(english->isChecked());
    QVERIFY(dialog.findChild<QToolButton*>("LanguageBtn")->actions().at(0)->isChecked());

    // Back to Chinese: no Chinese translation file exists for the program's own
    // (Chinese) texts, so its source texts show again.
    dialog.findChild<QToolButton*>("LanguageBtn")->actions().at(0)->trigger();
    // The reload also works in the other direction.
    QCOMPARE(shownManual(dialog), renderedManual(chineseManual));
    QCOMPARE(boxes.seen().size(), 2);
    QCOMPARE(boxes.seen().last().title, QStringLiteral("重启生效"));
    // With the Chinese choice the translation returns its source text unchanged.
    QCOMPARE(QCoreApplication::translate("TarselMainWindow", "雷达客户端"), QStringLiteral("雷达客户端"));
  }

  void draggedByItsSurfaceResizedAtItsBorder() {
    UserManualDialog dialog(nullptr);
    dialog.setGeometry(100, 100, 600, 400);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Sends a press, one move with the left button held, and a release at the moved point. The
    // move event carries its global position as well as the local one.
    auto drag = [](QWidget* widget, QPoint from, QPoint by) {
      QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
      QMouseEvent move(QEvent::MouseMove, QPointF(from + by), widget->mapToGlobal(from + by), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(widget, &move);
      QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, from + by);
    };
    // The strip beside the OK button belongs to the dialog itself.
    auto* ok = dialog.findChild<QPushButton*>("okBtn");
    const QPoint surface(dialog.width() / 2, ok->geometry().center().y());
    // Confirms the press lands on the dialog and not on a child widget.
    QCOMPARE(dialog.childAt(surface), nullptr);
    drag(&dialog, surface, QPoint(30, 20));
    // The dialog starts at (100, 100), so a drag by (30, 20) moves it to (130, 120).
    QCOMPARE(dialog.pos(), QPoint(130, 120));

    // A drag that starts in the manual scrolls or selects there; the dialog stays put.
    auto* browser = dialog.findChild<QTextBrowser*>("textBrowser");
    // Same offset as before, but inside the browser's viewport.
    drag(browser->viewport(), QPoint(100, 100), QPoint(30, 20));
    QCOMPARE(dialog.pos(), QPoint(130, 120));

    // Within 4 pixels of the bottom-right corner the dialog grows.
    drag(&dialog, QPoint(dialog.width() - 2, dialog.height() - 2), QPoint(50, 40));
    QCOMPARE(dialog.size(), QSize(650, 440));
    dialog.close();
  }

  // Real starts, one process each, one configuration folder.
  void manualAtStartup_data() {
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("system");
    // The full expected report line of the child start.
    QTest::addColumn<QString>("expected");
    QTest::newRow("first start, Chinese system")
        << QVariantMap{} << "zh_CN"
        << "shown=1 maximized=1 modal=1 frameless=1 windowBefore=0 windowAfter=1 manual=chinese ui=chinese";
    QTest::newRow("first start, American system")
        << QVariantMap{} << "en_US"
        << "shown=1 maximized=1 modal=1 frameless=1 windowBefore=0 windowAfter=1 manual=english ui=english";
    QTest::newRow("English chosen")
        << QVariantMap{{"Universal/language", "en-English"}} << "zh_CN"
        << "shown=1 maximized=1 modal=1 frameless=1 windowBefore=0 windowAfter=1 manual=english ui=english";
    QTest::newRow("Chinese chosen, American system")
        << QVariantMap{{"Universal/language", "zh_CN-简体中文"}} << "en_US"
        << "shown=1 maximized=1 modal=1 frameless=1 windowBefore=0 windowAfter=1 manual=chinese ui=chinese";
    // No manual appears, so every field keeps its default and the manual field prints "-"; the
    // main window still shows.
    QTest::newRow("turned off")
        << QVariantMap{{"Universal/showUser", true}} << "zh_CN"
        << "shown=0 maximized=0 modal=0 frameless=0 windowBefore=0 windowAfter=1 manual=- ui=chinese";
  }
  void manualAtStartup() {
    QFETCH(QVariantMap, stored);
    QFETCH(QString, system);
    QFETCH(QString, expected);
    // The folder is removed when the test function returns, so each row's child sees a fresh
    // configuration.
    QTemporaryDir config;
    seed(config.path(), stored);
    QCOMPARE(start(config.path(), "ok", system), expected);
  }

  void turnedOffWithOkStaysOffAtTheNextStart_data() {
    QTest::addColumn<QString>("leave");
    QTest::addColumn<bool>("shownAgain");
    // Only a ticked box confirmed with OK keeps the manual away at the next start; Esc discards
    // the tick.
    QTest::newRow("ticked, OK") << "tick-ok" << false;
    QTest::newRow("ticked, Esc") << "tick-esc" << true;
    QTest::newRow("OK alone") << "ok" << true;
  }
  void turnedOffWithOkStaysOffAtTheNextStart() {
    QFETCH(QString, leave);
    QFETCH(bool, shownAgain);
    QTemporaryDir config;
    seed(config.path(), {});
    // Both starts share the folder. The first, on an empty configuration, must show the manual and
    // leave it by the row's choice.
    QVERIFY(start(config.path(), leave).startsWith("shown=1 "));
    QVERIFY(start(config.path(), "ok").startsWith(shownAgain ? "shown=1 " : "shown=0 "));
  }
};

int main(int argc, char** argv) {
  // Child mode needs at least two arguments after the program name, the first being "start".
  childMode = argc >= 3 && QByteArray(argv[1]) == "start";
  // A child start keeps the configuration folder its parent gave it.
  const QByteArray config = qgetenv("XDG_CONFIG_HOME");
  AppSandbox sandbox;
  if (childMode) qputenv("XDG_CONFIG_HOME", config);
  // A Chinese system unless a child start is told otherwise: the program's own
  // (source) texts show unless English is chosen.
  const QByteArray system = qgetenv("TST_USER_MANUAL_SYSTEM");
  // A child uses the locale named by its parent, for example "en_US". The parent, or a child given
  // nothing, uses Chinese/China.
  QLocale::setDefault(childMode && !system.isEmpty() ? QLocale(QString::fromLatin1(system))
                                                     : QLocale(QLocale::Chinese, QLocale::China));
  if (childMode) {
    // Must be set before runChildStart builds the application, since the manual opens during that
    // construction.
    leaveBy = QString::fromLatin1(argv[2]);
    return runChildStart(argv);
  }
  // Must run before the application below is built, because the manual would otherwise open during
  // that construction.
  turnOffStartupManual(argv[0]);
  // The application sees only the program name. qExec gets the full arguments, so test function
  // selection still works.
  int appArgc = 1;
  TarselApplication app(appArgc, argv);
  TestUserManual test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_user_manual.moc"
