// The application's own check five seconds after start, against a local HTTPS
// server: the real application object, its main window and the window's dialog.
//   tst_update_autocheck [off]   "off": the switch stays off; none: it is turned on
// after start, before the timer fires (the switch is read when the timer fires).
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "HttpsTestServer.h"
#include "TarselApplication.h"
#include "TarselMainWindow.h"
#include "TarselSettings.h"
#include "TarselUpdateManager.h"
#include "support/StartupSettings.h"

namespace {
// Set from argv in main before the application starts; initTestCase stores it as the auto-check
// setting and the test slot picks its expectation by it.
bool switchedOn = true;
// Started just before the application object exists, so elapsed() roughly measures from
// application start; the 4500 ms floor leaves slack below the five-second delay.
QElapsedTimer sinceStart;
const QString kLatest = QStringLiteral("/Tarsel/releases/latest");
}  // namespace

class TestUpdateAutoCheck : public QObject {
  Q_OBJECT

 public:
  // The spy is made in the constructor, before qExec runs any slot, so it counts every
  // checkForUpdate emission since construction.
  explicit TestUpdateAutoCheck(TarselApplication& app)
      : app_(app), emitted_(&app, &TarselApplication::checkForUpdate) {}

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QString error;
    const TestCertificate identity =
        makeSelfSignedCertificate(dir_.path(), "server", "127.0.0.1", "IP:127.0.0.1", &error);
    QVERIFY2(!identity.certificate.isNull(), qPrintable(error));
    server_ = std::make_unique<HttpsTestServer>(identity);
    QVERIFY(server_->start());
    server_->setAnswer(kLatest,
                       HttpsTestServer::json("{\"name\":\"v0.3.6\",\"html_url\":\"https://127.0.0.1/r\"}"));

    // Both settings are written in initTestCase, before any wait lets the event loop run the
    // five-second timer.
    TarselSettings::instance()->setValue(TarselUpdateManager::serverHostKey, server_->hostAndPort());
    TarselSettings::instance()->setEnableAutoCheckForUpdate(switchedOn);
    dialog_ = app_.window()->updateDialog();
    QVERIFY(dialog_);
    // setCaCertificates replaces the default authorities, so only the test certificate is trusted.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({identity.certificate});
    dialog_->setSslConfiguration(configuration);
  }

  void windowOwnsOneModalDialog() {
    QCOMPARE(dialog_->parent(), app_.window());
    QCOMPARE(app_.window()->findChildren<TarselUpdateManager*>().size(), 1);
    QVERIFY(dialog_->isModal());
    QVERIFY(!dialog_->isVisible());
  }

  void checkRunsOnceAfterFiveSeconds() {
    if (switchedOn) {
      // The dialog becomes visible only after a newer release was read, so this waits up to 30 s
      // for the whole check.
      QTRY_VERIFY_WITH_TIMEOUT(dialog_->isVisible(), 30000);
      QVERIFY2(sinceStart.elapsed() >= 4500, "the check came before its five seconds");
      // Exactly one emission shows the check ran once, not again after the first.
      QCOMPARE(emitted_.count(), 1);
      QCOMPARE(server_->requests(), QStringList{kLatest});
      QCOMPARE(dialog_->findChild<QLabel*>("newVersionLabel")->text(), QStringLiteral("0.3.6"));
    } else {
      // Waits until seven seconds after start, two past the timer; qMax keeps the wait at zero
      // when setup already took longer.
      QTest::qWait(int(qMax<qint64>(0, 7000 - sinceStart.elapsed())));
      QCOMPARE(emitted_.count(), 0);
      QCOMPARE(server_->requests(), QStringList());
      QVERIFY(!dialog_->isVisible());
    }
  }

 private:
  TarselApplication& app_;
  QSignalSpy emitted_;
  QTemporaryDir dir_;
  std::unique_ptr<HttpsTestServer> server_;
  TarselUpdateManager* dialog_ = nullptr;
};

int main(int argc, char** argv) {
  // Any first argument other than "off" leaves the switch on.
  switchedOn = !(argc > 1 && QByteArray(argv[1]) == "off");
  // Only the program name is passed on, so neither the application nor qExec sees "off" as an
  // option.
  int testArgc = 1;
  QTemporaryDir root;
  // Configuration, data and working directories all sit under a temporary root, so no settings
  // from another run are read and all files vanish with root.
  qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toLocal8Bit());
  qputenv("XDG_DATA_HOME", (root.path() + "/data").toLocal8Bit());
  // Set before the application object exists, where Qt reads it, so no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QDir().mkpath(root.path() + "/work");
  QDir::setCurrent(root.path() + "/work");

  turnOffStartupManual(argv[0]);
  sinceStart.start();
  TarselApplication app(testArgc, argv);
  TestUpdateAutoCheck test(app);
  return QTest::qExec(&test, 1, argv);
}

#include "tst_update_autocheck.moc"
