#include "TarselMainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QIcon>
#include <QMenuBar>
#include <QMetaType>
#include <QToolBar>
#include <QToolTip>

#include "Plot.h"
#include "PlotWindow.h"
#include "ProcessWait.h"
#include "TarselApplicationInformation.h"
#include "TarselMoreInformation.h"
#include "TarselSettings.h"
#include "TarselUpdateManager.h"
#include "ui_TarselMainWindow.h"

TarselMainWindow::TarselMainWindow(QWidget* parent)
    : QMainWindow(parent),
      plotWindow(nullptr),
      ui(new Ui::TarselMainWindow),
      updateManager(nullptr),
      moreInformation(new TarselMoreInformation(nullptr)),
      frequencyLabel(nullptr),
      screenshotShortcut(nullptr),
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
      trackedAngle(0.f),
      recordFile(nullptr),
      playbackIndex(-1),
      meanWindowSize(50),
      meanUpdateCount(0),
      deviceInfoShown(false),
      trackingLocked(false),
      intensityHalfWidth(50),
      nextFrameSteps(0),
      prevFrameSteps(0),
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

  recordFile = new QFile;
  filePath.clear();
  playbackScans.clear();
  playbackIndex = -1;

  ui->actionNextFrame->setEnabled(false);
  ui->actionPreFrame->setEnabled(false);
  ui->actionRecord->setEnabled(false);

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

  createStatusLabel();
  createMenus();
  initialize();

  QFont tipFont = QToolTip::font();
  tipFont.setPixelSize(24);
  QToolTip::setFont(tipFont);
}

TarselMainWindow::~TarselMainWindow() {
  if (recordFile && recordFile->isOpen()) recordFile->close();
  delete recordFile;
  delete updateManager;
  delete future;
  delete moreInformation;
  delete frequencyLabel;
  delete screenshotShortcut;
  delete plotWindow;
  delete exportExcelAction;
  delete ui;
}

void TarselMainWindow::registerMetaTypes() {
  qRegisterMetaType<LaserScan>("LaserScan");
  qRegisterMetaType<device_info>("device_info");
  qRegisterMetaType<QVector<double>>("QVector<double>");
  qRegisterMetaType<LaserScan>("LaserScan&");
  qRegisterMetaType<device_info>("device_info&");
  qRegisterMetaType<QVector<double>>("QVector<double>&");
  qRegisterMetaType<QString>("QString&");
}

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
  frequencyLabel = new QLabel(QStringLiteral("0.0(0.0)Hz"));
  QFont font = frequencyLabel->font();
  font.setPixelSize(30);
  frequencyLabel->setFont(font);
  frequencyLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  frequencyLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  frequencyLabel->setStyleSheet(QStringLiteral("color:rgb(240,240,240)"));
  ui->mainToolBar->addWidget(frequencyLabel);
}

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

  // Connected to the Excel export once that export exists.
  exportExcelAction = fileMenu->addAction(tr("导出到Excel"));
  setActionIcon(QStringLiteral("excel"), exportExcelAction);
}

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
  // Saving to the database joins with the measurement outputs.
  saveToDatabaseAction = meanMenu->addAction(tr("保存到数据库"));
  saveToDatabaseAction->setCheckable(true);
  setActionIcon(QStringLiteral("database"), saveToDatabaseAction);

  zeroAdjustAction = toolsMenu->addAction(tr("零位调整"));
  zeroAdjustAction->setCheckable(true);
  setActionIcon(QStringLiteral("adjust-angle"), zeroAdjustAction);
  zeroAdjustAction->setChecked(settings->value(appZeroOffsetAngleKey, false).toBool());
  connect(zeroAdjustAction, &QAction::triggered, this, &TarselMainWindow::createAdjustZeroOffsetAnlge);
  showZeroOffsetAngle(zeroAdjustAction->isChecked());

  QAction* debugAction = toolsMenu->addAction(tr("启动调试"));
  debugAction->setCheckable(true);
  setActionIcon(QStringLiteral("debug"), debugAction);
  debugAction->setChecked(settings->enableDebugON());
  lidar.setStartDebugON(debugAction->isChecked());
}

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
    *entry.field = action;
  }
}

void TarselMainWindow::initialize() {
  registerMetaTypes();
  createFuture();
  createConnections();
}

void TarselMainWindow::createFuture() { future = new QFuture<void>(); }

void TarselMainWindow::createConnections() {
  connectStyleMenus();
  setContextMenuPolicy(Qt::CustomContextMenu);
}

void TarselMainWindow::timerSlot() {}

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

void TarselMainWindow::createMeanAndStdv(bool checked) {
  if (!sender()) return;
  showMeanAndStdv(checked);
  TarselSettings::instance()->setValue(appMeanStdevKey, checked);
  if (saveToDatabaseAction->isChecked()) saveToDatabaseAction->setChecked(false);
}

void TarselMainWindow::checkUdev() {}

bool TarselMainWindow::waitProcess(QProcess& process, bool block, int timeoutMs) {
  const bool wasEnabled = isEnabled();
  if (block) setEnabled(false);
  const bool finished = ProcessWait::untilFinished(process, timeoutMs);
  setEnabled(wasEnabled);
  return finished;
}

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

void TarselMainWindow::closeEvent(QCloseEvent* event) { event->accept(); }

void TarselMainWindow::dragEnterEvent(QDragEnterEvent* event) { Q_UNUSED(event); }

void TarselMainWindow::dropEvent(QDropEvent* event) { Q_UNUSED(event); }
