// The program's central window: the polar view around the one lidar facade, the
// tool bar and the menus.
#pragma once

#include <QAction>
#include <QFile>
#include <QFuture>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMetaType>
#include <QMutex>
#include <QProcess>
#include <QShortcut>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <vector>

#include "QuorvelTypes.h"
#include "facade/CQuorvel.h"

// Revolutions and device identities cross from the device loop to the window in queued signals.
Q_DECLARE_METATYPE(LaserScan)
Q_DECLARE_METATYPE(device_info)

class PlotWindow;
class TarselMoreInformation;
class TarselUpdateManager;

namespace Ui {
class TarselMainWindow;
}

class TarselMainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit TarselMainWindow(QWidget* parent = nullptr);
  ~TarselMainWindow() override;

  CQuorvel* lidarFacade() { return &lidar; }
  TarselUpdateManager* updateDialog() const { return updateManager; }

  static void registerMetaTypes();

 signals:
  void lidarConnectionSender(bool isConnected);
  void lidarScanDataSender(LaserScan data);
  void lidarDeviceInfoSender(device_info info);
  void lidarAutoConnectSender(int state);
  void lidarConnectionErrorSender(QString error);
  void lidarParsingDataSender(int state);
  void lidarSaveAngleSender(int state, QString& error);
  void flushAppEvent();
  void lidarDataSender(double stamp, double range);
  void odometryDataSender(double stamp, double angle);
  void lidarTrackIntensity(QVector<double> data, int bytesize, int version);
  void lidarTrackIntensityScale(int scale);

 private slots:
  void timerSlot();
  void showPlayAndRecord(bool m_isVisible);
  void showZeroOffsetAngle(bool m_isVisible);
  void showMeanAndStdv(bool m_isVisible);
  void createMeanAndStdv(bool checked);
  void createAdjustZeroOffsetAnlge(bool checked);
  void createPlayAndRecord(bool checked);
  void checkUdev();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Deliberately no slots: nothing outside the window may start a program through
  // its meta-object.
  bool waitProcess(QProcess& process, bool block = true, int timeoutMs = 300000);
  QString runCmd(QString cmd, QStringList args);

  void createStatusLabel();
  void createMenus();
  void createFileMenu();
  void createToolsMenu();
  void createDataMenu();
  void createOptionsMenu();
  void createLanguageMenu();
  void createLinksMenu();
  void createHelpMenu();
  void initialize();
  void createFuture();
  void createConnections();
  static void setActionIcon(const QString& name, QObject* target);

  // The Options, Language, Links and Help menus and what their entries do
  // (TarselMainWindowMenus.cpp). Handlers, not slots: menu actions reach them.
  void connectStyleMenus();
  void onStyleSheetChanged(const QString& name);
  void onAppStyleChanged(const QString& name);
  void restoreDefaultStyle();
  void onLanguageTriggered();
  void openLinkUrl();
  void openSdkArchive();
  void showAbout();
  void showLidarConfiguration();
  void showPluginInfo();
  QAction* defaultSkinAction = nullptr;

  PlotWindow* plotWindow;
  Ui::TarselMainWindow* ui;
  TarselUpdateManager* updateManager;
  TarselMoreInformation* moreInformation;
  QLabel* frequencyLabel;
  QShortcut* screenshotShortcut;
  QMenu* toolsMenu;
  QMenu* filterMenu;
  QMenu* meanMenu;
  QAction* showMeanAction;
  QAction* saveToDatabaseAction;
  QAction* zeroAdjustAction;
  QAction* dataGraphAction;
  QAction* databaseViewAction;
  QAction* odometryAction;
  QAction* exportExcelAction;
  QAction* intensityAction;
  QString appStyleKey;
  QString appStylesheetKey;
  QString appPlayRecordKey;
  QString appMeanStdevKey;
  QString appZeroOffsetAngleKey;
  CQuorvel lidar;
  QFuture<void>* future;
  std::atomic<int> workerState;
  int offlineTimerId;
  int adjustTimerId;
  double targetFrequency;
  QMutex adjustMutex;
  float trackedAngle;
  LaserScan lastScan;
  LaserScan currentScan;
  QFile* recordFile;
  QString filePath;
  QVector<LaserScan> playbackScans;
  int playbackIndex;
  std::vector<double> meanWindow;
  qint64 meanWindowSize;
  int meanUpdateCount;
  bool deviceInfoShown;
  bool trackingLocked;
  int intensityHalfWidth;
  int nextFrameSteps;
  int prevFrameSteps;
  double zeroOffset;
  double zeroOffsetScale;
  int rotateRightSteps;
  int rotateLeftSteps;
};
