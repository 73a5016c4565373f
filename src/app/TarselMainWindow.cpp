/*
 * Builds the lidar client's main window: a plot view as the central widget, a toolbar whose
 * actions and right-aligned frequency label drive and show the scan, and a menu bar whose
 * checkable tool toggles are read from and written back to the settings. Construction runs in a
 * fixed order: widgets, status label and menus, then initialize, which registers metatypes,
 * creates the task holder, dialogs, frequency knob and filters, and only then wires the
 * connections that need them. Driver callbacks and the device and scan threads reach the window
 * through signals connected to its own slots. Closing only sets a flag; lidar tasks are stopped in
 * the destructor.
 */
#include "TarselMainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QIcon>
#include <QMenuBar>
#include <QMetaType>
#include <QToolBar>
#include <QToolTip>

#include "DataBaseForm.h"
#include "DataPlot.h"
#include "NotifyManager.h"
#include "Plot.h"
#include "PlotWindow.h"
#include "ProcessWait.h"
#include "QRoundProgressBar.h"
#include "QcustomPlotForm.h"
#include "ScreenWidget.h"
#include "ShowInforLabel.h"
#include "TarselApplicationInformation.h"
#include "TarselMoreInformation.h"
#include "TarselScanDialog.h"
#include "TarselSettings.h"
#include "TarselUpdateManager.h"
#include "ui_TarselMainWindow.h"

// Pointers start null, so the destructor's deletes do nothing for any object a later step didn't
// create. Besides ui, moreInformation is the only object created in this list. The settings keys
// here are the ones the tools menu reads and writes.
TarselMainWindow::TarselMainWindow(QWidget* parent)
    : QMainWindow(parent),
      plotWindow(nullptr),
      ui(new Ui::TarselMainWindow),
      defaultSkinAction(nullptr),
      updateManager(nullptr),
      moreInformation(new TarselMoreInformation(nullptr)),
      frequencyLabel(nullptr),
      connectDialog(nullptr),
      saveDialog(nullptr),
      screenshotShortcut(nullptr),
      screenWidget(nullptr),
      frequencyKnob(nullptr),
      toolsMenu(nullptr),
      filterMenu(nullptr),
      meanMenu(nullptr),
      showMeanAction(nullptr),
      saveToDatabaseAction(nullptr),
      zeroAdjustAction(nullptr),
      dataGraphAction(nullptr),
      databaseViewAction(nullptr),
      odometryAction(nullptr),
      exportExcelAction(nullptr),
      intensityAction(nullptr),
      toastLabel(nullptr),
      intensityForm(nullptr),
      appStyleKey(QStringLiteral("Universal/appStyle")),
      appStylesheetKey(QStringLiteral("Universal/appStylesheet")),
      appPlayRecordKey(QStringLiteral("Universal/appPlayRecord")),
      appMeanStdevKey(QStringLiteral("Universal/appMeanStdev")),
      appZeroOffsetAngleKey(QStringLiteral("Universal/appZeroOffsetAngle")),
      future(nullptr),
      workerState(0),
      offlineTimerId(-1),
      adjustTimerId(-1),
      targetFrequency(10.0),
      scanProcessor(&filters),
      deviceInfoShown(false),
      dataBaseForm(nullptr),
      dataPlot(nullptr),
      odometryPlot(nullptr),
      notifyManager(nullptr),
      zeroOffset(0.0),
      zeroOffsetScale(4.0),
      rotateRightSteps(0),
      rotateLeftSteps(0) {
  ui->setupUi(this);
  updateManager = new TarselUpdateManager(this);
  plotWindow = new PlotWindow(this);
  screenshotShortcut = new QShortcut(QKeySequence(tr("ctrl+alt+a")), this);
  screenshotShortcut->setAutoRepeat(false);
  setCentralWidget(plotWindow);

  // screenWidget, and intensityForm below, get no parent, so they are separate top-level windows
  // and are deleted explicitly in the destructor.
  screenWidget = new ScreenWidget(nullptr);
  notifyManager = new NotifyManager(this);
  filePath.clear();
  playbackScans.clear();
  playbackCursor.reset(0);

  ui->actionNextFrame->setEnabled(false);
  ui->actionPreFrame->setEnabled(false);
  ui->actionRecord->setEnabled(false);

  toastLabel = new ShowInforLabel(this);
  toastLabel->hide();
  intensityForm = new QcustomPlotForm(nullptr);
  intensityForm->close();
  scanProcessor.setIntensityHalfWidth(ScanProcessor::DefaultIntensityHalfWidth);

  // Each action gets a normal and a disabled image from one base name: "play" gives play.png and
  // play_off.png. That way the actions disabled above show their off image. actionConnect has only
  // the one image.
  const struct {
    QAction* action;
    const char* icon;
  } toolIcons[] = {
      {ui->actionAdjScanFreq, "frequency"},
      {ui->actionPreFrame, "previous"},
      {ui->actionPlay, "play"},
      {ui->actionNextFrame, "next"},
      {ui->actionRecord, "record"},
      {ui->actionrotate_left, "rotate-left"},
      {ui->actionrotate_right, "rotate-right"},
      {ui->actionSave, "save"},
  };
  ui->actionConnect->setIcon(QIcon(QStringLiteral(":/resources/images/Connect.png")));
  for (const auto& entry : toolIcons) setActionIcon(QString::fromLatin1(entry.icon), entry.action);

  plotWindow->layout->setContentsMargins(0, 0, 0, 0);
  plotWindow->setStyleSheet(QStringLiteral("background:#0d2261"));
  plotWindow->plot->updateScanFrequency(QString());
  ui->mainToolBar->setStyleSheet(QStringLiteral("background:#0d2261; border-width: 0px;"));

  setWindowTitle(tr("雷达客户端") + QStringLiteral(" v") +
                 TarselApplicationInformation::instance()->version());

  currentScan.points.clear();
  currentScan.pointCount = 0;

  // The status label is appended after the toolbar's designer actions. createMenus calls show*
  // functions that use plotWindow and those actions, so both must exist first. initialize runs
  // last.
  createStatusLabel();
  createMenus();
  initialize();

  // The tooltip font is process-wide, so every tooltip in the application gets 24-pixel text.
  QFont tipFont = QToolTip::font();
  tipFont.setPixelSize(24);
  QToolTip::setFont(tipFont);
}

// Lidar tasks are stopped and the recorder halted before anything is deleted. Objects without a
// parent, such as screenWidget, intensityForm and moreInformation, are freed only here.
TarselMainWindow::~TarselMainWindow() {
  stopLidarTasks();
  intensityForm->close();
  recorder.stop();
  delete toastLabel;
  delete updateManager;
  delete future;
  delete moreInformation;
  delete frequencyLabel;
  delete connectDialog;
  delete defaultSkinAction;
  delete screenshotShortcut;
  delete frequencyKnob;
  delete screenWidget;
  delete plotWindow;
  delete intensityForm;
  delete exportExcelAction;
  delete dataBaseForm;
  delete dataPlot;
  delete odometryPlot;
  delete notifyManager;
  delete ui;
}

// Lets queued connections copy these types between threads. The reference spellings match
// string-based signatures such as lidarSaveAngleSender(int, QString&). This must run before
// createConnections, which initialize ensures.
void TarselMainWindow::registerMetaTypes() {
  qRegisterMetaType<LaserScan>("LaserScan");
  qRegisterMetaType<device_info>("device_info");
  qRegisterMetaType<QVector<double>>("QVector<double>");
  qRegisterMetaType<LaserScan>("LaserScan&");
  qRegisterMetaType<device_info>("device_info&");
  qRegisterMetaType<QVector<double>>("QVector<double>&");
  qRegisterMetaType<QString>("QString&");
}

// Qt uses the disabled image by itself whenever the action or menu is disabled. Any target other
// than a QAction or QMenu is left alone.
void TarselMainWindow::setActionIcon(const QString& name, QObject* target) {
  QIcon icon;
  icon.addFile(QStringLiteral(":/resources/images/%1.png").arg(name), QSize(), QIcon::Normal);
  icon.addFile(QStringLiteral(":/resources/images/%1_off.png").arg(name), QSize(), QIcon::Disabled);
  if (auto* action = qobject_cast<QAction*>(target)) {
    action->setIcon(icon);
  } else if (auto* menu = qobject_cast<QMenu*>(target)) {
    menu->setIcon(icon);
  }
}

void TarselMainWindow::createStatusLabel() {
  // The expanding size policy and right alignment push the text to the toolbar's right end.
  frequencyLabel = new QLabel(QStringLiteral("0.0(0.0)Hz"));
  QFont font = frequencyLabel->font();
  font.setPixelSize(30);
  frequencyLabel->setFont(font);
  frequencyLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  frequencyLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  frequencyLabel->setStyleSheet(QStringLiteral("color:rgb(240,240,240)"));
  ui->mainToolBar->addWidget(frequencyLabel);
}

// The calls run in menu bar order; each menu is added to the right of the previous one.
void TarselMainWindow::createMenus() {
  createFileMenu();
  createToolsMenu();
  createDataMenu();
  createOptionsMenu();
  createLanguageMenu();
  createLinksMenu();
  createHelpMenu();
}

void TarselMainWindow::createFileMenu() {
  QMenu* fileMenu = menuBar()->addMenu(tr("文件"));
  QAction* exitAction = fileMenu->addAction(tr("退出"));
  setActionIcon(QStringLiteral("exit"), exitAction);
  connect(exitAction, &QAction::triggered, this, [this](bool) { close(); });

  exportExcelAction = fileMenu->addAction(tr("导出到Excel"));
  setActionIcon(QStringLiteral("excel"), exportExcelAction);
  connect(exportExcelAction, &QAction::triggered, this, &TarselMainWindow::onSaveDataToExcel);
}

// Each checkable tool follows one pattern: the stored value sets the check, the matching show*
// call applies it at once, and the triggered slot applies and stores later clicks. With empty
// settings every stored toggle defaults to false, so the extra toolbar actions stay hidden.
void TarselMainWindow::createToolsMenu() {
  TarselSettings* settings = TarselSettings::instance();
  toolsMenu = menuBar()->addMenu(tr("工具"));

  QAction* playRecord = toolsMenu->addAction(tr("记录与回放"));
  playRecord->setCheckable(true);
  setActionIcon(QStringLiteral("time"), playRecord);
  playRecord->setChecked(settings->value(appPlayRecordKey, false).toBool());
  connect(playRecord, &QAction::triggered, this, &TarselMainWindow::createPlayAndRecord);
  showPlayAndRecord(playRecord->isChecked());

  filterMenu = toolsMenu->addMenu(tr("滤波"));
  setActionIcon(QStringLiteral("filter"), filterMenu);

  meanMenu = toolsMenu->addMenu(tr("均值与标准差"));
  setActionIcon(QStringLiteral("realtime-analysis"), meanMenu);
  showMeanAction = meanMenu->addAction(tr("显示"));
  showMeanAction->setCheckable(true);
  setActionIcon(QStringLiteral("view"), showMeanAction);
  showMeanAction->setChecked(settings->value(appMeanStdevKey, false).toBool());
  connect(showMeanAction, &QAction::triggered, this, &TarselMainWindow::createMeanAndStdv);
  showMeanAndStdv(showMeanAction->isChecked());
  // Saving to the database isn't stored in the settings, so it starts unchecked on each run.
  saveToDatabaseAction = meanMenu->addAction(tr("保存到数据库"));
  saveToDatabaseAction->setCheckable(true);
  setActionIcon(QStringLiteral("database"), saveToDatabaseAction);
  connect(saveToDatabaseAction, &QAction::triggered, this, &TarselMainWindow::createMeanAndStdvToDb);

  zeroAdjustAction = toolsMenu->addAction(tr("零位调整"));
  zeroAdjustAction->setCheckable(true);
  setActionIcon(QStringLiteral("adjust-angle"), zeroAdjustAction);
  zeroAdjustAction->setChecked(settings->value(appZeroOffsetAngleKey, false).toBool());
  connect(zeroAdjustAction, &QAction::triggered, this, &TarselMainWindow::createAdjustZeroOffsetAnlge);
  showZeroOffsetAngle(zeroAdjustAction->isChecked());

  // The debug choice comes from the settings object's own accessor and is handed to the facade
  // once here; applyDebugON gets later clicks.
  QAction* debugAction = toolsMenu->addAction(tr("启动调试"));
  debugAction->setCheckable(true);
  setActionIcon(QStringLiteral("debug"), debugAction);
  debugAction->setChecked(settings->enableDebugON());
  connect(debugAction, &QAction::triggered, this, &TarselMainWindow::applyDebugON);
  lidar.setStartDebugON(debugAction->isChecked());
}

// The data values 1 to 4 let the single OnActionData_triggered slot tell the four actions apart,
// and the field pointer keeps each action in its member. Only odometry and the intensity histogram
// are checkable.
void TarselMainWindow::createDataMenu() {
  QMenu* dataMenu = menuBar()->addMenu(tr("数据"));
  const struct {
    QAction** field;
    QString text;
    const char* icon;
    bool checkable;
    int data;
  } entries[] = {
      {&databaseViewAction, tr("数据库显示"), "database", false, 1},
      {&dataGraphAction, tr("数据图"), "graph", false, 2},
      {&odometryAction, tr("激光里程计"), "odometer", true, 3},
      {&intensityAction, tr("光强直方图"), "intensity", true, 4},
  };
  for (const auto& entry : entries) {
    QAction* action = dataMenu->addAction(entry.text);
    setActionIcon(QString::fromLatin1(entry.icon), action);
    action->setCheckable(entry.checkable);
    action->setData(entry.data);
    connect(action, &QAction::triggered, this, &TarselMainWindow::OnActionData_triggered);
    *entry.field = action;
  }
}

// Order matters: metatypes come before any connection, and the frequency knob must exist before
// createConnections connects its valueChanged.
void TarselMainWindow::initialize() {
  registerMetaTypes();
  createFuture();
  createScanDialogs();
  createFrequencyKnob();
  createFilters();
  createConnections();
}

void TarselMainWindow::createFuture() {
  future = new WindowTask();
  // Calls that the mailbox drops are reported with their kind and count to onStaleCall.
  mailbox.setDropHandler([this](int kind, uint64_t calls) { onStaleCall(kind, calls); });
}

void TarselMainWindow::createConnections() {
  connectStyleMenus();
  // Queued across threads: the device loop and the driver's scan thread emit these.
  connect(this, SIGNAL(lidarConnectionSender(bool)), this, SLOT(onlidarConnectionReciver(bool)));
  connect(this, SIGNAL(lidarScanDataSender(LaserScan)), this, SLOT(onlidarScanDataReciver(LaserScan)));
  connect(this, SIGNAL(lidarDeviceInfoSender(device_info)), this,
          SLOT(onLidarDeviceInformationReciver(device_info)));
  connect(this, SIGNAL(lidarAutoConnectSender(int)), this, SLOT(onLidarAutoConnectReciver(int)));
  connect(this, SIGNAL(lidarParsingDataSender(int)), this, SLOT(onLidarParsingDataReciver(int)));
  connect(this, SIGNAL(lidarConnectionErrorSender(QString)), this,
          SLOT(onLidarConnectionErrorReciver(QString)));
  connect(this, &TarselMainWindow::lidarScanFrequencySender, this,
          &TarselMainWindow::onLidarScanFrequencyReciver);

  // The driver reaches these only when initialize creates it, so they are in place
  // before the connection dialog's first initialize.
  lidar.RegisterLIDARDriverLaserInfoCallback([this](device_info& info) { onDeviceInfoCallback(info); });
  lidar.RegisterLIDARDriverAutoConnectCallback([this](int state) { onAutoConnectCallback(state); });
  lidar.RegisterLIDARDriverPasringCallback([this](int state) { onParsingDataCallback(state); });

  connect(this, SIGNAL(lidarSaveAngleSender(int, QString&)), this,
          SLOT(onLidarSaveAngleReciver(int, QString&)));

  connect(screenshotShortcut, SIGNAL(activated()), this, SLOT(onShutCutEvent()));
  connect(frequencyKnob, SIGNAL(valueChanged(double)), this, SLOT(onScanFrequencyChanged(double)));
  connect(this, SIGNAL(flushAppEvent()), this, SLOT(onFlushAppEvent()));
  // With CustomContextMenu the window emits customContextMenuRequested instead of showing a
  // default menu, and showContextMenu decides what appears.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, &TarselMainWindow::showContextMenu);

  // Intensity data goes straight to the separate intensity window, and that window's close signal
  // comes back to onIntensityCloseEvt.
  connect(this, &TarselMainWindow::lidarTrackIntensity, intensityForm, &QcustomPlotForm::onIntensityData);
  connect(this, &TarselMainWindow::lidarTrackIntensityScale, intensityForm,
          &QcustomPlotForm::onIntensityScale);
  connect(intensityForm, SIGNAL(closeCustomPlot()), this, SLOT(onIntensityCloseEvt()));
}

void TarselMainWindow::timerSlot() {}

void TarselMainWindow::onShutCutEvent() { screenWidget->showMaximized(); }

void TarselMainWindow::showPlayAndRecord(bool m_isVisible) {
  ui->actionNextFrame->setVisible(m_isVisible);
  ui->actionPlay->setVisible(m_isVisible);
  ui->actionPreFrame->setVisible(m_isVisible);
  ui->actionRecord->setVisible(m_isVisible);
}

void TarselMainWindow::showZeroOffsetAngle(bool m_isVisible) {
  ui->actionrotate_left->setVisible(m_isVisible);
  ui->actionrotate_right->setVisible(m_isVisible);
  ui->actionSave->setVisible(m_isVisible);
}

// The zeros clear the previous figures on every switch, and the visibility goes to both the plot
// and the window.
void TarselMainWindow::showMeanAndStdv(bool m_isVisible) {
  plotWindow->plot->updateMeanAndDev(0, 0, 0, 0, 0, m_isVisible);
  plotWindow->setMeanAndStdvVisible(m_isVisible);
}

void TarselMainWindow::createPlayAndRecord(bool checked) {
  showPlayAndRecord(checked);
  TarselSettings::instance()->setValue(appPlayRecordKey, checked);
}

void TarselMainWindow::createAdjustZeroOffsetAnlge(bool checked) {
  showZeroOffsetAngle(checked);
  TarselSettings::instance()->setValue(appZeroOffsetAngleKey, checked);
}

// Does nothing when not called through a signal. Every switch of the display unchecks saving to
// the database; setChecked doesn't emit triggered, so createMeanAndStdvToDb doesn't run for it.
void TarselMainWindow::createMeanAndStdv(bool checked) {
  if (!sender()) return;
  showMeanAndStdv(checked);
  TarselSettings::instance()->setValue(appMeanStdevKey, checked);
  if (saveToDatabaseAction->isChecked()) saveToDatabaseAction->setChecked(false);
}

void TarselMainWindow::checkUdev() {}

// Restores the earlier enabled state rather than enabling, so a window an outer caller disabled
// stays disabled. Returns whether the process finished within timeoutMs.
bool TarselMainWindow::waitProcess(QProcess& process, bool block, int timeoutMs) {
  const bool wasEnabled = isEnabled();
  if (block) setEnabled(false);
  const bool finished = ProcessWait::untilFinished(process, timeoutMs);
  setEnabled(wasEnabled);
  return finished;
}

// Waits up to 300000 ms (five minutes) with the window disabled, then reads whatever standard
// output exists, finished or not. The output is cut at the first NUL byte ("abc\0def" yields
// "abc") and decoded with the local 8-bit codec.
QString TarselMainWindow::runCmd(QString cmd, QStringList args) {
  QProcess process;
  process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  process.start(cmd, args, QIODevice::ReadWrite);
  waitProcess(process, true, 300000);
  const QByteArray output = process.readAllStandardOutput();
  const int nul = output.indexOf('\0');
  const QString text = QString::fromLocal8Bit(nul < 0 ? output : output.left(nul));
  process.close();
  return text;
}

bool TarselMainWindow::eventFilter(QObject* watched, QEvent* event) {
  return QMainWindow::eventFilter(watched, event);
}

// intensityForm is a separate top-level window, so it is closed here rather than left on screen
// after the main window.
void TarselMainWindow::closeEvent(QCloseEvent* event) {
  // The device loop goes on until the window is destroyed, but no new one starts.
  closing = true;
  intensityForm->close();
  event->accept();
}

// The drag and drop handlers take no action on the event.
void TarselMainWindow::dragEnterEvent(QDragEnterEvent* event) { Q_UNUSED(event); }

void TarselMainWindow::dropEvent(QDropEvent* event) { Q_UNUSED(event); }
