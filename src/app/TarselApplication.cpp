/*
 * Builds the application in a fixed order: translators for the stored language, version, loggers,
 * identity and icon, then the modal start-up manual, then the maximised main window. Five seconds
 * later it emits an update check, if auto-checking is on. runTarsel does the rest of the start:
 * ROS time, the dataset folder and SQLite database, the login dialog and the event loop. It then
 * shuts things down in a set order. The application owns the main window and deletes it in its
 * destructor.
 */
#include "TarselApplication.h"

#include <ros/time.h>

#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTimer>

#include "LanguageEntry.h"
#include "LoggerTable.h"
#include "TarselApplicationInformation.h"
#include "TarselLoginDlg.h"
#include "TarselMainWindow.h"
#include "TarselSettings.h"
#include "TarselUpdateManager.h"
#include "UserManualDialog.h"
#include "socket/SimpleSocket.h"

TarselApplication::TarselApplication(int& argc, char** argv)
    : QApplication(argc, argv),
      languageKey(QStringLiteral("Universal/language")),
      lidarModelKey(QStringLiteral("Universal/lidarmode")),
      mainWindow(nullptr) {
  // Translators go in first, so that texts built later, in the manual and the main window, are
  // translated.
  installLanguage();
  setApplicationVersion(TarselApplicationInformation::instance()->version());
  initLoggerTable();
  setOrganizationName(QStringLiteral("Norvik"));
  setOrganizationDomain(QStringLiteral("LIDAR"));
  setApplicationName(QStringLiteral("Tarsel"));
  setWindowIcon(QIcon(QPixmap(QStringLiteral(":/resources/images/QUORVEL.png"))));
  setAttribute(Qt::AA_UseHighDpiPixmaps);
  setAttribute(Qt::AA_Use96Dpi);
  // The manual runs modally inside the constructor, so the main window is only created after it
  // closes.
  showUserManual();
  createMainWindow();
  // The single shot fires from the event loop. By then createMainWindow has already connected the
  // signal to the window's update dialog.
  QTimer::singleShot(5000, Qt::CoarseTimer, [this] {
    if (TarselSettings::instance()->enableAutoCheckForUpdate()) emit checkForUpdate();
  });
}

TarselApplication::~TarselApplication() {
  delete mainWindow;
  mainWindow = nullptr;
}

void TarselApplication::installLanguage() {
  const QString code =
      LanguageEntry::interfaceCode(TarselSettings::instance()->value(languageKey).toString());
  // A file that does not load for this code is not installed; the same holds for the two
  // translators below.
  if (qtBaseTranslator.load(QStringLiteral(":/translations/qt/qtbase_%1.qm").arg(code))) {
    installTranslator(&qtBaseTranslator);
  }
  if (qtTranslator.load(QStringLiteral(":/translations/qt/qt_%1.qm").arg(code))) {
    installTranslator(&qtTranslator);
  }
  if (appTranslator.load(QStringLiteral(":/translations/tarsel/Tarsel_%1.qm").arg(code))) {
    installTranslator(&appTranslator);
  }
}

// Null until createMainWindow has run.
CQuorvel* TarselApplication::lidar() { return mainWindow ? mainWindow->lidarFacade() : nullptr; }

void TarselApplication::showUserManual() {
  UserManualDialog dialog(nullptr);
  // The dialog itself decides whether it appears at start-up.
  if (dialog.showAtStartup()) {
    dialog.showMaximized();
    dialog.exec();
  }
}

void TarselApplication::createMainWindow() {
  mainWindow = new TarselMainWindow(nullptr);
  connect(this, &TarselApplication::checkForUpdate, mainWindow->updateDialog(),
          &TarselUpdateManager::onCheckForUpdate);
  mainWindow->showMaximized();
}

int runTarsel(TarselApplication& app) {
  ros::Time::init();
  // Lives until the clean-up below has run; its constructor lists ports and models.
  TarselLoginDlg loginDialog(nullptr);
  // The folder is resolved against the working directory; the database file below is placed inside
  // it.
  if (!QDir(QStringLiteral("dataset")).exists()) QDir().mkdir(QStringLiteral("dataset"));

  // An existing default connection is reused rather than added again, because adding a connection
  // under a name already in use would replace that connection.
  QSqlDatabase db = QSqlDatabase::contains(QSqlDatabase::defaultConnection)
                        ? QSqlDatabase::database(QSqlDatabase::defaultConnection, false)
                        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
  db.setDatabaseName(QStringLiteral("dataset/laserData.db"));
  if (!db.open()) {
    // The reason comes from the database driver: shown as plain text, never as markup.
    QMessageBox box(QMessageBox::Critical, QObject::tr("严重错误"),
                    QObject::tr("无法创建数据库\n原因：%1").arg(db.lastError().text()), QMessageBox::Ok);
    // Plain text keeps the driver's message from being read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    // The loggers are shut down on this early return, as they are on the normal path.
    shutdownLoggerTable();
    return 1;
  }

  int code = 0;
  if (loginDialog.exec() == QDialog::Accepted) {
    code = app.exec();
  } else {
    // A refused login skips the event loop, and the returned code stays 0.
    app.quit();
  }

  // The device loop and any save task end, and the lidar is let go, while the network
  // and the loggers they use still stand.
  if (TarselMainWindow* window = app.window()) window->stopLidarTasks();
  quorvel::cleanupNetwork();
  shutdownLoggerTable();
  // ROS time is shut down last, after the loggers.
  ros::Time::shutdown();
  return code;
}
