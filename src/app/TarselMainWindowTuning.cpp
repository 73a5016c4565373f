// The main window's tuning tools: the scan-frequency knob with its adjustment timer,
// and the zero-offset tools (rotating the shown revolution, writing the offset into
// the lidar on a pool thread).
#include <QColor>
#include <QGradientStops>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <cmath>

#include "QRoundProgressBar.h"
#include "TarselMainWindow.h"
#include "TarselScanDialog.h"
#include "ui_TarselMainWindow.h"

namespace {
constexpr int WorkerStarting = 1;
constexpr int WorkerStopped = 3;
constexpr double FrequencyTolerance = 0.09;  // Hz
constexpr double RotateStep = 0.25;          // degrees per click
}  // namespace

void TarselMainWindow::createFrequencyKnob() {
  frequencyKnob = new QRoundProgressBar(this);
  QPalette palette = frequencyKnob->palette();
  palette.setBrush(QPalette::AlternateBase, Qt::black);
  palette.setBrush(QPalette::Text, Qt::blue);
  frequencyKnob->setPalette(palette);
  frequencyKnob->setValueColors(QGradientStops{{0.0, Qt::green}, {0.5, Qt::yellow}, {1.0, Qt::red}});
  frequencyKnob->setTextPattern(QStringLiteral("%v"));
  frequencyKnob->setStartAngle(-90);
  frequencyKnob->hide();
  frequencyKnob->setFixedHeight(height() / 3);
  frequencyKnob->setFixedWidth(frequencyKnob->height());
}

// ---- The knob ----

void TarselMainWindow::on_actionAdjScanFreq_triggered(bool checked) {
  if (!checked) {
    onHideAdjustScanFrequencyAction();
    return;
  }
  disconnectTask();
  ui->actionAdjScanFreq->setIcon(QIcon(QStringLiteral(":/resources/images/frequency_work.png")));
  const QRect area = geometry();
  frequencyKnob->move(area.x() + area.width() / 2 - frequencyKnob->width() / 2,
                      area.y() + area.height() / 2 - frequencyKnob->height() / 2);
  frequencyKnob->show();
}

void TarselMainWindow::onHideAdjustScanFrequencyAction() {
  if (!frequencyKnob->isVisible()) return;
  frequencyKnob->hide();
  setActionIcon(QStringLiteral("frequency"), ui->actionAdjScanFreq);
}

void TarselMainWindow::onScanFrequencyChanged(double value) {
  Q_UNUSED(value);
  startAdjustTimer();
}

void TarselMainWindow::startAdjustTimer() {
  if (adjustTimerId < 0) adjustTimerId = startTimer(300, Qt::CoarseTimer);
}

void TarselMainWindow::killAdjustTimer() {
  if (adjustTimerId > 0) {
    killTimer(adjustTimerId);
    adjustTimerId = -1;
  }
}

void TarselMainWindow::AdjustScanFrequency() {
  if (!adjustMutex.tryLock()) return;
  // The knob's value to 0.1 Hz.
  const double target = std::trunc(frequencyKnob->getValue() * 10.0 + 0.5) / 10.0;
  double diff = std::fabs(targetFrequency - target);

  // Values that agree end the adjustment without a word to the lidar (the device
  // information sets the knob once per connection). While a pool task owns the lidar
  // (the device loop, or the zero-offset save) the tick never talks to it: the next
  // tick tries again once the lidar is free.
  if (diff <= FrequencyTolerance) {
    killAdjustTimer();
    adjustMutex.unlock();
    return;
  }
  if (poolTaskRunning()) {
    adjustMutex.unlock();
    return;
  }

  if (!lidar.checkCOMMs()) {
    killAdjustTimer();
    QMessageBox::warning(this, tr("端口检测"), tr("连接雷达失败！！"), QMessageBox::Ok);
    adjustMutex.unlock();
    return;
  }
  lidar.scanFrequency = static_cast<float>(target);
  lidar.checkScanFrequency();
  targetFrequency = lidar.scanFrequency;
  frequencyLabel->setText(tr("%1Hz").arg(targetFrequency, 0, 'f', 2));
  diff = std::fabs(targetFrequency - target);
  if (diff <= FrequencyTolerance) killAdjustTimer();
  adjustMutex.unlock();
}

// ---- Zero offset by steps ----

void TarselMainWindow::on_actionrotate_left_triggered() {
  if (lastScan.points.empty()) return;
  ++rotateLeftSteps;
  rotateRightSteps = 0;
  zeroOffset -= RotateStep;
  onSkipTargetAngle(true);
}

void TarselMainWindow::on_actionrotate_right_triggered() {
  if (lastScan.points.empty()) return;
  ++rotateRightSteps;
  rotateLeftSteps = 0;
  zeroOffset += RotateStep;
  onSkipTargetAngle(false);
}

void TarselMainWindow::onSkipTargetAngle(bool left) {
  Q_UNUSED(left);
  if (rotateLeftSteps > 9 || rotateRightSteps > 9) {
    bool accepted = false;
    const double value = QInputDialog::getDouble(this, tr("零位校准角度"), tr("角度(°):"), zeroOffset, -180,
                                                 180, 2, &accepted);
    if (accepted) zeroOffset = value;
    rotateLeftSteps = 0;
    rotateRightSteps = 0;
  }
}

// ---- Writing the zero offset ----

void TarselMainWindow::on_actionSave_triggered() {
  if (std::fabs(zeroOffset * zeroOffsetScale) < 1.0) {
    Qmeessage(tr("当前矫正角度为零， 无需矫正"));
    zeroOffset = 0;
    return;
  }
  workCancleAndWaitFinished();
  // The device information of the save's own connection resets zeroOffset: the task
  // writes the value the user saw when pressing Save.
  savingZeroOffset = zeroOffset;
  saveDialog->setText(
      tr("正在保存零位偏移(%1°)中...").arg(QString::number(zeroOffset, 'g', QLocale::FloatingPointShortest)));
  saveDialog->setProgress(0, -1);
  saveDialog->show();
  createAsyncSaveThread();
}

void TarselMainWindow::createAsyncSaveThread() {
  workerState = WorkerStarting;
  deviceLoopTask = false;
  mailbox.beginSession();  // each task posts in a session of its own
  future->start([this] { asyncSaveThread(); });
}

void TarselMainWindow::asyncSaveThread() {
  QString error;
  int result = 0;
  if (lidar.initialize() != 0) {
    error = tr("初始化失败");
  } else {
    result = lidar.saveZeroAngle(savingZeroOffset, error) ? 1 : 0;
  }
  lidar.disconnecting();
  workerState = WorkerStopped;
  toWindow([this, result, error]() mutable { emit lidarSaveAngleSender(result, error); });
}

void TarselMainWindow::onLidarSaveAngleReciver(int state, QString& error) {
  saveDialog->close();
  saveDialog->hide();
  zeroOffset = 0;
  if (future->isRunning()) future->cancel();
  future->waitForFinished();
  const QString text = state == 0 ? error : tr("保存零位成功...");
  showAfterDelivery([this, text] { Qmeessage(text); });
}
