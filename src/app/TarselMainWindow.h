// The program's central window: the polar view around the one lidar facade, the
// tool bar and the menus. Its code is spread over one file per concern: this
// class's construction and menus (TarselMainWindow.cpp), the device loop (…Device),
// the scan road (…Scan), tuning (…Tuning), playback and recording (…Playback) and
// the measurement outputs (…Measure).
#pragma once

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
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

#include "DataHeader.h"
#include "LineExtractor.h"
#include "MeasurementRow.h"
#include "MeasurementStore.h"
#include "PlaybackCursor.h"
#include "PlaybackLoader.h"
#include "QuorvelTypes.h"
#include "ScanFilterSet.h"
#include "ScanProcessor.h"
#include "ScanRecorder.h"
#include "WindowMailbox.h"
#include "WindowTask.h"
#include "facade/CQuorvel.h"

// Revolutions and device identities cross from the device loop to the window in queued signals.
Q_DECLARE_METATYPE(LaserScan)
Q_DECLARE_METATYPE(device_info)

class DataBaseForm;
class DataPlot;
class FilterInterface;
class NotifyManager;
class PlotWindow;
class QToolBar;
class QcustomPlotForm;
class ScreenWidget;
class QRoundProgressBar;
class ShowInforLabel;
class TarselMoreInformation;
class TarselScanDialog;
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

  // Ends the device loop and any other task on the lidar, and waits for it. main
  // calls it before the network and the loggers are shut down.
  void stopLidarTasks();

  // Another thread of the GUI's own (the connection dialog's) is talking to the lidar.
  // Meanwhile the window asks the lidar nothing; a frequency query that device
  // information asked for is made once the lidar is free again.
  void setLidarBusy(bool busy);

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
  // The device loop's scan-frequency answer, read right after it identified the
  // lidar (the window does not query the lidar while the loop owns it).
  void lidarScanFrequencySender(bool ok, quint32 frequency);

 private slots:
  void timerSlot();
  // Connection, device loop and device status (TarselMainWindowDevice.cpp).
  void onFlushAppEvent();
  void setLabelOpacity();
  void connectedTarsel();
  void disconnectedTarsel();
  void handleConnectTask(bool isConnect = true);
  void connectTask();
  void disconnectTask();
  void createAsyncThread();
  void asyncThread();
  void createAsyncSaveThread();
  void startUpLidar();
  void workCancleAndWaitFinished();
  void killOfflineTimer();
  void startOfflineTimer();
  void killAdjustTimer();
  void startAdjustTimer();
  // Scan processing (TarselMainWindowScan.cpp).
  void handleLaserScanData(LaserScan data, bool isRealData = true);
  void handleLaserDebugInfo(LaserDebug info);
  void calculateMeanAndStdv(double distance);
  void onlidarConnectionReciver(bool isConnected);
  void onlidarScanDataReciver(LaserScan data);
  void onLidarDeviceInfoReciver(QString info);
  void onLidarDeviceInformationReciver(device_info info);
  void onLidarScanFrequencyReciver(bool ok, quint32 frequency);
  void onLidarAutoConnectReciver(int state);
  void onLidarParsingDataReciver(int state);
  void onLidarConnectionErrorReciver(QString error);
  void onLidarSaveAngleReciver(int state, QString& error);
  void on_actionConnect_triggered(bool checked);
  void onShutCutEvent();
  // Frequency knob and zero offset (TarselMainWindowTuning.cpp).
  void on_actionAdjScanFreq_triggered(bool checked);
  void onScanFrequencyChanged(double value);
  void AdjustScanFrequency();
  void onHideAdjustScanFrequencyAction();
  void showPlayAndRecord(bool m_isVisible);
  void showZeroOffsetAngle(bool m_isVisible);
  void showMeanAndStdv(bool m_isVisible);
  // Playback and recording (TarselMainWindowPlayback.cpp).
  void actionFrame_triggered(bool isNext);
  void on_actionPreFrame_triggered();
  void on_actionPlay_triggered(bool checked);
  void on_actionNextFrame_triggered();
  void on_actionRecord_triggered(bool checked);
  void createMeanAndStdv(bool checked);
  void createMeanAndStdvToDb(bool checked);
  void createAdjustZeroOffsetAnlge(bool checked);
  void createPlayAndRecord(bool checked);
  bool handlePlayEvent(bool checked);
  bool handleRecordEvent(bool checked);
  void applyFilter(bool checked);
  void applyDebugON(bool checked);
  void showContextMenu(QPoint pos);
  void OnClickedPopMenu();
  // Measurement outputs (TarselMainWindowMeasure.cpp).
  void OnActionData_triggered();
  void onShowDataBase();
  void onShowDataGraph();
  void onShowOdometry();
  void onShowIntensity();
  void onIntensityCloseEvt();
  void onSaveDataToExcel(bool trigger);
  void onExportData(LaserScan data, QString fileName);
  void PopFrameInput();
  void on_actionrotate_left_triggered();
  void on_actionrotate_right_triggered();
  void on_actionSave_triggered();
  void Qmeessage(QString info);
  void onSkipTargetAngle(bool left);
  void showMessageDialog(QString title, QString msg, bool isGood, bool richText);
  void checkUdev();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void customEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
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
  void createScanDialogs();
  void createFrequencyKnob();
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

  // Device loop helpers.
  static void waitMs(int ms);
  void onDeviceInfoCallback(device_info& info);
  void onAutoConnectCallback(int state);
  void onParsingDataCallback(int state);
  void showToast(const QString& error, QPoint pos);
  void applyScanFrequency(bool ok, quint32 frequency);
  bool poolTaskRunning() const;
  // Runs `call` on the GUI thread: at once when already there, else through the mailbox.
  void toWindow(std::function<void()> call);
  // The same for a call of which only the newest of its kind matters.
  void toWindowLatest(int kind, std::function<void()> call);
  // A stale call the mailbox dropped: revolutions among them count as skipped.
  void onStaleCall(int kind, uint64_t calls);
  // Opens a modal box after the call being delivered has returned.
  void showAfterDelivery(std::function<void()> box);
  void deliverRevolution(const LaserScan& scan, qint64 arrivedMs, double hz, uint64_t skipped);
  void noteSkippedRevolutions(uint64_t skipped);
  // Logs the revolutions skipped since the log was last told, if any.
  void tellSkippedRevolutions();
  // The title's bracketed state word set from the Connect button's look: working while
  // it shows the lidar connected, standby otherwise.
  QString titleWithState(QString title) const;

  // Scan processing helpers.
  void createFilters();
  void addFilterAction(FilterInterface* filter);
  QAction* createCheckableAction(QObject* parent, const QString& text, QMenu* menu, const char* slot,
                                 QToolBar* toolBar);
  void insertIntoToolBar(QAction* action);
  void showLineSegments();

  // Tuning, playback and measurement helpers.
  void asyncSaveThread();
  void insertMeasurement(const MeasurementRow& row, qint64 stampMs);
  void placeBesideToolBar(QWidget* window);
  QString chooseBagTopic(const QStringList& topics, bool* accepted);

  PlotWindow* plotWindow;
  Ui::TarselMainWindow* ui;
  QAction* defaultSkinAction;
  TarselUpdateManager* updateManager;
  TarselMoreInformation* moreInformation;
  QLabel* frequencyLabel;
  TarselScanDialog* connectDialog;
  TarselScanDialog* saveDialog;
  QShortcut* screenshotShortcut;
  ScreenWidget* screenWidget;
  QRoundProgressBar* frequencyKnob;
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
  ShowInforLabel* toastLabel;
  QcustomPlotForm* intensityForm;
  QString appStyleKey;
  QString appStylesheetKey;
  QString appPlayRecordKey;
  QString appMeanStdevKey;
  QString appZeroOffsetAngleKey;
  CQuorvel lidar;
  // The task beside the GUI thread (device loop or zero-offset save), one at a time.
  WindowTask* future;
  // What that task and the driver's threads hand to the GUI thread.
  WindowMailbox mailbox{this};
  std::atomic<int> workerState;
  int offlineTimerId;
  int adjustTimerId;
  double targetFrequency;
  QMutex adjustMutex;
  LaserScan lastScan;
  LaserScan currentScan;
  DataHeader dataHeader;
  // The recording file, with its header and the rule that a failed write ends it.
  ScanRecorder recorder;
  QString filePath;
  QVector<LaserScan> playbackScans;
  // The playback position and the stepping rules (index, consecutive steps).
  PlaybackCursor playbackCursor;
  PlaybackLoader playbackLoader;
  // The filters the user ticks, in the order they were created, with their flags.
  ScanFilterSet filters;
  // What each revolution goes through: tracking, statistics, intensity window, lines.
  ScanProcessor scanProcessor;
  bool deviceInfoShown;
  MeasurementRow measurementRow;
  MeasurementStore measurementStore;
  DataBaseForm* dataBaseForm;
  DataPlot* dataPlot;
  DataPlot* odometryPlot;
  NotifyManager* notifyManager;
  double zeroOffset;
  double zeroOffsetScale;
  int rotateRightSteps;
  int rotateLeftSteps;
  LineExtractor lineExtractor;

  // A stop was asked for while connectTask waited, or the window is going away:
  // the device loop is then not started.
  bool stopRequested = false;
  bool closing = false;
  // The task that runs (or ran last) is the device loop, not the zero-offset save.
  bool deviceLoopTask = false;
  // The zero offset the save task writes, copied when the save starts.
  double savingZeroOffset = 0.0;
  bool lidarBusy = false;
  bool frequencyQueryPending = false;
  // The live revolution being handled: when it arrived and the rate revolutions arrive at.
  struct LiveArrival {
    qint64 ms = 0;
    double hz = 0.0;
    bool valid = false;
  } liveArrival;
  // Revolutions the window skipped since it last told the log.
  uint64_t skippedRevolutions = 0;
  QElapsedTimer skipLogTimer;
};
