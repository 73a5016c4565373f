// The main window's device loop: Connect runs the lidar on a thread of Qt's pool,
// revolutions and device states come back as queued signals, and the window's look
// follows the connection.
//
// One thread talks to the lidar at a time. While a pool task owns the facade (the
// device loop, or the zero-offset save), the window does not call into it: the
// loop reads the scan frequency itself right after it identified the lidar and
// hands the answer over, and the debug switch only sets flags.
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopWidget>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMutex>
#include <QPropertyAnimation>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "ArrivalRate.h"
#include "LidarModelFile.h"
#include "LoggerTable.h"
#include "NotifyManager.h"
#include "PlainMessageBox.h"
#include "Plot.h"
#include "PlotWindow.h"
#include "QRoundProgressBar.h"
#include "ShowInforLabel.h"
#include "TarselMainWindow.h"
#include "TarselScanDialog.h"
#include "TarselSettings.h"
#include "Utility.h"
#include "ui_TarselMainWindow.h"

namespace {

constexpr int WorkerNone = 0;
constexpr int WorkerStarting = 1;
constexpr int WorkerRunning = 2;
constexpr int WorkerStopped = 3;

// Calls of these kinds only matter in their newest form: one of each waits at most.
constexpr int RevolutionCall = 1;
constexpr int DeviceInfoCall = 2;
constexpr int FlushCall = 4;
// One kind per state: a window that fell behind hears of every state the driver went
// through, each in the place of its latest report, and the queue stays bounded.
constexpr int ParsingCallBase = 1 << 20;
constexpr int AutoConnectCallBase = 2 << 20;
constexpr int StateKindSpan = 1 << 19;

int stateKind(int base, int state) { return base + std::max(-StateKindSpan, std::min(state, StateKindSpan)); }

const QString MessageIcon = QStringLiteral(":/resources/images/message.png");
const QString MessageInfoIcon = QStringLiteral(":/resources/images/message_info.png");

}  // namespace

void TarselMainWindow::createScanDialogs() {
  connectDialog = TarselScanDialog::createHidden(this);
  saveDialog = TarselScanDialog::createHidden(this);
}

// ---- Callbacks of the driver (scan thread or device loop): signals only ----

void TarselMainWindow::onDeviceInfoCallback(device_info& info) {
  const device_info copy = info;
  toWindowLatest(DeviceInfoCall, [this, copy] { emit lidarDeviceInfoSender(copy); });
}

void TarselMainWindow::onAutoConnectCallback(int state) {
  // A reconnection shorter than the window's stall still shows as begun and ended.
  toWindowLatest(stateKind(AutoConnectCallBase, state),
                 [this, state] { emit lidarAutoConnectSender(state); });
}

void TarselMainWindow::onParsingDataCallback(int state) {
  toWindowLatest(stateKind(ParsingCallBase, state), [this, state] { emit lidarParsingDataSender(state); });
}

// A call posted from another thread belongs to the session current when it is posted:
// the run of the task that owns the lidar. The window begins a new session only once
// that task and its driver's threads have ended (or before the next task starts), so
// nothing of a stopped run can be posted under a later session.
void TarselMainWindow::toWindow(std::function<void()> call) {
  if (QThread::currentThread() == thread()) {
    call();
  } else {
    mailbox.post(mailbox.currentSession(), std::move(call));
  }
}

void TarselMainWindow::toWindowLatest(int kind, std::function<void()> call) {
  if (QThread::currentThread() == thread()) {
    call();
  } else {
    mailbox.postLatest(mailbox.currentSession(), kind, [call = std::move(call)](uint64_t) { call(); });
  }
}

void TarselMainWindow::onStaleCall(int kind, uint64_t calls) {
  // A revolution of an ended run is never shown: it counts as skipped.
  if (kind == RevolutionCall) skippedRevolutions += calls;
}

void TarselMainWindow::showAfterDelivery(std::function<void()> box) {
  // A modal loop inside a delivered call would hold back everything queued behind it
  // (the view would freeze until the box closes): the box opens once delivery returns.
  QTimer::singleShot(0, this, std::move(box));
}

void TarselMainWindow::customEvent(QEvent* event) {
  if (!mailbox.deliverIfMine(event)) QMainWindow::customEvent(event);
}

// ---- Connect and disconnect ----

void TarselMainWindow::on_actionConnect_triggered(bool checked) { handleConnectTask(checked); }

void TarselMainWindow::handleConnectTask(bool isConnect) {
  if (isConnect) {
    connectTask();
  } else {
    workCancleAndWaitFinished();
  }
}

void TarselMainWindow::disconnectTask() { workCancleAndWaitFinished(); }

void TarselMainWindow::stopLidarTasks() {
  closing = true;
  workCancleAndWaitFinished();
  killAdjustTimer();
  // The connection dialog or a frequency adjustment may have left the lidar connected.
  // The process is ending: its stop waits for no lidar that does not answer.
  lidar.interrupt();
  lidar.disconnecting();
}

bool TarselMainWindow::poolTaskRunning() const { return future && future->isRunning(); }

void TarselMainWindow::waitMs(int ms) {
  QMutex mutex;
  QWaitCondition never;
  mutex.lock();
  never.wait(&mutex, static_cast<unsigned long>(ms));
  mutex.unlock();
}

void TarselMainWindow::connectTask() {
  if (poolTaskRunning()) {
    connectDialog->hide();
    return;
  }
  if (ui->actionPlay->isChecked()) {
    on_actionPlay_triggered(false);
    ui->actionPlay->setChecked(false);
  }
  onHideAdjustScanFrequencyAction();
  if (adjustTimerId > 0) {
    killTimer(adjustTimerId);
    adjustTimerId = -1;
  }
  stopRequested = false;
  // A failed frequency query disabled the knob's action for one connection only.
  ui->actionAdjScanFreq->setEnabled(true);

  // The waits below process events: no second Connect may start meanwhile.
  ui->actionConnect->setEnabled(false);
  emit lidarConnectionSender(true);
  waitMs(10);
  QCoreApplication::processEvents();

  connectDialog->setText(tr("正在连接雷达 ......"));
  connectDialog->setProgress(0, -1);
  // Modal before it shows: a dialog a reconnection left non-modal would otherwise let
  // the tool bar be used while the lidar is being started.
  connectDialog->hide();
  connectDialog->setModal(true);
  connectDialog->show();
  QCoreApplication::processEvents();
  waitMs(500);
  QCoreApplication::processEvents();
  ui->actionConnect->setEnabled(true);

  if (stopRequested || closing) {
    // Stopped or closed while waiting: the disconnected look is already in place.
    connectDialog->hide();
    return;
  }
  createAsyncThread();
}

void TarselMainWindow::createAsyncThread() {
  workerState = WorkerStarting;
  deviceLoopTask = true;
  mailbox.beginSession();  // each task posts in a session of its own
  future->start([this] { asyncThread(); });
}

void TarselMainWindow::asyncThread() {
  // A stop asked for before the task began leaves the lidar unstarted.
  if (workerState.load() == WorkerStarting) startUpLidar();
  ArrivalRate arrivals;
  while (workerState.load() == WorkerRunning) {
    LaserScan scan;
    bool hardwareError = false;
    if (!lidar.doProcessSimple(scan, hardwareError)) {
      arrivals.reset();
      continue;
    }
    // Stamped here, as it arrives, however late the window gets round to it; the rate
    // counts every revolution, also those the window skips.
    const qint64 arrivedMs = QDateTime::currentMSecsSinceEpoch();
    const double hz = arrivals.add(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count());
    mailbox.postLatest(mailbox.currentSession(), RevolutionCall,
                       [this, scan = std::move(scan), arrivedMs, hz](uint64_t skipped) {
                         deliverRevolution(scan, arrivedMs, hz, skipped);
                       });
  }
  // Behind the last revolution: what the window skipped since it last told the log is
  // told now, not on a delivery that may never come. (A stop tells it itself.)
  toWindow([this] { tellSkippedRevolutions(); });
  lidar.turnOff();
  lidar.disconnecting();
  // A stop the window asked for set the state itself and shows the idle look itself;
  // telling it again could arrive during the next Connect and undo its look.
  int state = workerState.load();
  while (state != WorkerStopped && !workerState.compare_exchange_weak(state, WorkerStopped)) {
  }
  if (state != WorkerStopped) toWindow([this] { emit lidarConnectionSender(false); });
}

void TarselMainWindow::startUpLidar() {
  const int initialized = lidar.initialize();
  if (initialized != 0) {
    // A stop cut the start short: no failure to tell.
    if (workerState.load() != WorkerStarting) return;
    // A network address has no serial port: its lidar did not answer.
    const QString error = initialized == -2 && lidar.isNetwork
                              ? tr("地址 %1 的雷达没有应答！！！\n")
                                    .arg(QStringLiteral("%1:%2")
                                             .arg(QString::fromStdString(lidar.port))
                                             .arg(lidar.baudrateOrPort))
                              : tr("打开串口失败！！！\n");
    toWindow([this, error] { emit lidarConnectionErrorSender(error); });
    return;
  }
  // The window must not query the lidar while this task owns it: the answer
  // travels with a signal, after the device information that initialize sent.
  scan_frequency frequency{};
  const bool frequencyOk = lidar.getCurrentScanFrequency(frequency);
  const quint32 hundredths = frequency.frequency;
  toWindow([this, frequencyOk, hundredths] { emit lidarScanFrequencySender(frequencyOk, hundredths); });
  if (workerState.load() != WorkerStarting) return;  // stopped while identifying

  toWindowLatest(FlushCall, [this] { emit flushAppEvent(); });
  if (lidar.turnOn()) {
    // Only a task still starting may run: a stop asked for meanwhile wins.
    int expected = WorkerStarting;
    if (workerState.compare_exchange_strong(expected, WorkerRunning)) {
      toWindow([this] { emit lidarConnectionSender(true); });
    }
    return;
  }
  toWindowLatest(FlushCall, [this] { emit flushAppEvent(); });
  lidar.turnOff();
  if (workerState.load() != WorkerStarting) return;
  toWindow([this] { emit lidarConnectionErrorSender(tr("启动雷达失败！！！\n")); });
}

void TarselMainWindow::workCancleAndWaitFinished() {
  workerState = WorkerStopped;
  stopRequested = true;
  // The device loop waits for no lidar that does not answer (a silent or a lost one
  // would hold the window for seconds). A zero-offset save runs to its end: cut short
  // it could leave the lidar in its text mode.
  const bool interrupting = deviceLoopTask && future->isRunning();
  if (interrupting) lidar.interrupt();
  if (future->isRunning()) future->cancel();
  future->waitForFinished();
  if (interrupting) lidar.clearInterrupt();
  // The run has ended, and with it everything it and its driver left waiting: a late
  // revolution, device information or "connected" would undo the idle look.
  mailbox.beginSession();
  tellSkippedRevolutions();
  emit lidarConnectionSender(false);
}

void TarselMainWindow::onFlushAppEvent() { QCoreApplication::processEvents(); }

// ---- Revolutions ----

void TarselMainWindow::deliverRevolution(const LaserScan& scan, qint64 arrivedMs, double hz,
                                         uint64_t skipped) {
  noteSkippedRevolutions(skipped);
  liveArrival = LiveArrival{arrivedMs, hz, true};
  emit lidarScanDataSender(scan);
  liveArrival.valid = false;
}

void TarselMainWindow::noteSkippedRevolutions(uint64_t skipped) {
  skippedRevolutions += skipped;
  // Told at most once a second, so a window that keeps falling behind does not fill
  // the log; what it skipped meanwhile is added up.
  if (skipLogTimer.isValid() && skipLogTimer.elapsed() < 1000) return;
  tellSkippedRevolutions();
}

void TarselMainWindow::tellSkippedRevolutions() {
  if (skippedRevolutions == 0) return;
  loggerAt(LogWarn).warn("The window fell behind the lidar: {} revolutions skipped, the newest shown",
                         skippedRevolutions);
  skippedRevolutions = 0;
  skipLogTimer.restart();
}

// ---- The window's look ----

void TarselMainWindow::onlidarConnectionReciver(bool isConnected) {
  connectDialog->close();
  connectDialog->hide();
  if (isConnected) {
    connectedTarsel();
  } else {
    disconnectedTarsel();
  }
}

void TarselMainWindow::connectedTarsel() {
  ui->actionConnect->setIcon(QIcon(QStringLiteral(":/resources/images/Disconnect.png")));
  // Set, not substituted: the look may be applied twice in a row.
  ui->actionConnect->setToolTip(tr("断开"));
  ui->actionConnect->setText(tr("disconnect"));
  ui->actionConnect->setChecked(true);
  setWindowTitle(titleWithState(windowTitle()));
  ui->actionPlay->setEnabled(false);
  ui->actionRecord->setEnabled(true);
  scanProcessor.statistics().reset();
}

void TarselMainWindow::disconnectedTarsel() {
  ui->actionConnect->setIcon(QIcon(QStringLiteral(":/resources/images/Connect.png")));
  ui->actionConnect->setToolTip(tr("连接"));
  ui->actionConnect->setText(tr("connect"));
  ui->actionConnect->setChecked(false);
  if (offlineTimerId < 0) startOfflineTimer();
  setWindowTitle(titleWithState(windowTitle()));
  deviceInfoShown = false;
  on_actionRecord_triggered(false);
  ui->actionPlay->setEnabled(true);
  ui->actionRecord->setEnabled(false);
}

QString TarselMainWindow::titleWithState(QString title) const {
  const QString working = QLatin1Char('[') + tr("工作") + QLatin1Char(']');
  const QString standby = QLatin1Char('[') + tr("待机") + QLatin1Char(']');
  if (ui->actionConnect->isChecked()) return title.replace(standby, working);
  return title.replace(working, standby);
}

// ---- Device information ----

void TarselMainWindow::onLidarDeviceInfoReciver(QString info) { setWindowTitle(info); }

void TarselMainWindow::onLidarDeviceInformationReciver(device_info info) {
  dataHeader.device = info;
  const QString modelName = LidarModelFile::nameOf(lidar.lidarModel);
  const unsigned major = info.firmwareVersion >> 8;
  const unsigned minor = info.firmwareVersion & 0xFF;

  std::printf("[QUORVEL]:\nFirmware version: %u.%u\nHardware version: %u\nModel: %s\nSerial: ", major, minor,
              static_cast<unsigned>(info.hardwareVersion), modelName.toLocal8Bit().constData());
  for (uint8_t digit : info.serialNumber) std::printf("%01X", static_cast<unsigned>(digit));
  std::printf("\n");
  std::fflush(stdout);

  QString serial;
  for (uint8_t digit : info.serialNumber) serial += QString::number(digit);
  measurementRow.serialnum = serial;

  QString title;
  if (!lidar.singleChannel && (major != 0 || minor != 0)) {
    // One pass, so a '%' in the model name is never taken for a placeholder.
    title = tr("     [待机] 型号: %1    固件版本: %2.%3   硬件版本: %4   序列号: %5")
                .arg(modelName, QString::number(major), QString::number(minor),
                     QString::number(info.hardwareVersion), serial);
    deviceInfoShown = true;
  } else {
    title = tr("     [待机] 型号: %1").arg(modelName);
  }
  // The title follows the Connect button's look: working while the lidar is being
  // started or scans, also when the driver reports the device again after it
  // reconnected by itself.
  setWindowTitle(titleWithState(title));

  // While a pool task owns the lidar its answer comes with lidarScanFrequencySender;
  // a reconnection inside a running scan keeps what the window knows.
  const bool queried = !poolTaskRunning() && !lidarBusy;
  if (queried) {
    scan_frequency frequency{};
    const bool ok = lidar.getCurrentScanFrequency(frequency);
    applyScanFrequency(ok, frequency.frequency);
  } else if (lidarBusy) {
    frequencyQueryPending = true;
  }

  zeroOffset = 0;
  rotateRightSteps = 0;
  rotateLeftSteps = 0;

  static const int zeroCalibrationModels[] = {9, 14, 15, 16, 19, 100, 101, 102};
  const bool calibrates = std::find(std::begin(zeroCalibrationModels), std::end(zeroCalibrationModels),
                                    info.model) != std::end(zeroCalibrationModels);
  if (calibrates) {
    zeroAdjustAction->setEnabled(true);
    zeroOffsetScale = (info.model == 9 && (major > 1 || minor > 7)) ? 100.0 : 4.0;
  } else {
    zeroAdjustAction->setEnabled(false);
    zeroAdjustAction->setChecked(false);
    createAdjustZeroOffsetAnlge(false);
  }

  // What the lidar confirmed: without an answer (a save task's connection) a wish
  // still pending on the knob stays pending.
  if (queried) targetFrequency = frequencyKnob->getValue();

  plotWindow->plot->setAzimuthOrigin(lidar.lidarModel.azimuthOrigin * M_PI * 0.5);
  plotWindow->plot->updateSampleRate(tr("%1K").arg(lidar.sampleRate.load()));
  plotWindow->plot->replot();
}

void TarselMainWindow::setLidarBusy(bool busy) {
  lidarBusy = busy;
  if (busy || !frequencyQueryPending || poolTaskRunning()) return;
  frequencyQueryPending = false;
  scan_frequency frequency{};
  const bool ok = lidar.getCurrentScanFrequency(frequency);
  applyScanFrequency(ok, frequency.frequency);
  targetFrequency = frequencyKnob->getValue();
}

void TarselMainWindow::onLidarScanFrequencyReciver(bool ok, quint32 frequency) {
  applyScanFrequency(ok, frequency);
  targetFrequency = frequencyKnob->getValue();
}

void TarselMainWindow::applyScanFrequency(bool ok, quint32 frequency) {
  // A network lidar may run above the serial models' 20 Hz: its range is set
  // before the value, so the knob does not clip what the lidar reports.
  if (lidar.lidarType == LidarTypeNetwork) {
    frequencyKnob->setMaximum(50);
    frequencyKnob->setLimitMaximum(40);
  }
  if (ok) {
    const double offset = lidar.lidarModel.version == 1 ? 0.0 : 0.4;
    const double hz = frequency / 100.0 - offset;
    frequencyLabel->setText(tr("%1Hz").arg(hz, 0, 'f', 2));
    frequencyKnob->setValue(hz);
    dataHeader.frequency = static_cast<uint16_t>(frequencyKnob->getValue() * 10);
    lidar.scanFrequency = static_cast<float>(frequencyKnob->getValue());
  } else {
    ui->actionAdjScanFreq->setEnabled(false);
    dataHeader.frequency = 100;
  }
}

// ---- Driver states ----

void TarselMainWindow::onLidarAutoConnectReciver(int state) {
  const QString text = Utility::AutoConnectToString(state);
  connectDialog->setText(text);
  QString icon = MessageIcon;
  if (state == 0 || state == 7) {
    connectDialog->hide();
    if (state == 0) icon = MessageInfoIcon;
    if (lidar.singleChannel) deviceInfoShown = false;
  } else if (!connectDialog->isVisible()) {
    connectDialog->setProgress(0, -1);
    connectDialog->setModal(false);
    connectDialog->show();
  }
  if (lidar.getDebugON()) loggerAt(LogTrace).trace("{}", text.toStdString());
  notifyManager->notify(tr("新消息"), text, icon, QString(), state + 20);
}

void TarselMainWindow::onLidarParsingDataReciver(int state) {
  const QString text = Utility::ParsingDataToString(state);
  if (lidar.getDebugON()) loggerAt(LogWarn).warn("{}", text.toStdString());
  notifyManager->notify(tr("新消息"), text, MessageIcon, QString(), state);
}

// ---- Errors ----

void TarselMainWindow::onLidarConnectionErrorReciver(QString error) {
  showToast(error, connectDialog->pos() + QPoint(-30, 20));
  notifyManager->notify(tr("新消息"), error, MessageIcon, QString(), -1);
}

void TarselMainWindow::showToast(const QString& error, QPoint pos) {
  if (toastLabel->isVisible()) return;
  toastLabel->setText(error);
  const int width = QFontMetrics(font()).horizontalAdvance(error) + 30;
  toastLabel->setGeometry(pos.x(), pos.y(), width, 40);
  toastLabel->show();
  QTimer::singleShot(5000, this, &TarselMainWindow::setLabelOpacity);
}

void TarselMainWindow::setLabelOpacity() {
  auto* animation = new QPropertyAnimation(toastLabel, "opacity");
  animation->setDuration(5000);
  animation->setStartValue(1.0);
  animation->setEndValue(0.0);
  connect(animation, SIGNAL(finished()), toastLabel, SLOT(setWindowVisable()));
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- Debug switch and message boxes ----

void TarselMainWindow::applyDebugON(bool checked) {
  TarselSettings::instance()->setEnableDebugON(checked);
  lidar.setStartDebugON(checked);
}

void TarselMainWindow::Qmeessage(QString info) {
  QMessageBox box(this);
  box.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  box.setModal(true);
  box.setStyleSheet(isHidden() ? QStringLiteral("background:#0d2261; color:rgb(255,255,255)")
                               : QStringLiteral("background:white; color:rgb(0,0,0)"));
  // The text may come from the lidar (a failed save's reason): never markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(info);
  box.exec();
}

void TarselMainWindow::showMessageDialog(QString title, QString msg, bool isGood, bool richText) {
  Q_UNUSED(richText);
  PlainMessageBox::ask(this, isGood ? QMessageBox::Information : QMessageBox::Warning, title, msg);
}
