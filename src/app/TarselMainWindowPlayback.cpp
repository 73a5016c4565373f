// The main window's playback and recording: the offline timer that steps a loaded
// file (or redraws the last live revolution), the frame tools, loading .qvbag, CLF
// and ROS bag files, and recording live revolutions into a .qvbag file.
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimerEvent>

#include "PlainMessageBox.h"
#include "Plot.h"
#include "PlotWindow.h"
#include "TarselMainWindow.h"
#include "ui_TarselMainWindow.h"

// ---- Timers ----

void TarselMainWindow::startOfflineTimer() {
  // The id is -1 while stopped, so repeated calls never start a second 100 ms timer.
  if (offlineTimerId < 0) offlineTimerId = startTimer(100, Qt::CoarseTimer);
}

// Stopping also clears the play time shown on the plot.
void TarselMainWindow::killOfflineTimer() {
  if (offlineTimerId > 0) {
    killTimer(offlineTimerId);
    offlineTimerId = -1;
    plotWindow->plot->updatePlayTime(QString());
  }
}

// Each tick with a loaded file asks the cursor which scan to show. A negative index draws nothing,
// but the time label is still refreshed. With no file loaded, the last live revolution is redrawn
// every 100 ms as not real, so it yields no measurements and no recording.
void TarselMainWindow::timerEvent(QTimerEvent* event) {
  if (event->timerId() == offlineTimerId) {
    if (!playbackScans.isEmpty()) {
      const int index = playbackCursor.tick(ui->actionPlay->isChecked());
      if (index >= 0) handleLaserScanData(playbackScans.at(index), false);
      plotWindow->plot->updatePlayTime(playbackCursor.label());
    } else {
      handleLaserScanData(lastScan, false);
    }
    return;
  }
  if (event->timerId() == adjustTimerId) {
    AdjustScanFrequency();
    return;
  }
  // Any other timer goes to the base class.
  QMainWindow::timerEvent(event);
}

// ---- Playback ----

QString TarselMainWindow::chooseBagTopic(const QStringList& topics, bool* accepted) {
  bool ok = false;
  const QString topic =
      QInputDialog::getItem(this, tr("可用话题列表"), tr("播放话题:"), topics, 0, false, &ok);
  *accepted = ok && !topic.isEmpty();
  return topic;
}

// Returns false when Play must not go ahead, and then leaves Play unchecked. While the lidar task
// runs, playing is refused. Otherwise any recording stops, on play and on pause alike.
bool TarselMainWindow::handlePlayEvent(bool checked) {
  if (poolTaskRunning()) {
    QMessageBox::warning(this, tr("播放"), tr("当前雷达正在工作"), QMessageBox::Ok);
    ui->actionPlay->setChecked(false);
    return false;
  }
  recorder.stop();
  if (!checked) return true;

  // Yes clears the path, so a new file is chosen below. No plays the same file again.
  if (!filePath.isEmpty() && QFileInfo(filePath).isFile()) {
    if (PlainMessageBox::ask(this, QMessageBox::Information, tr("播放文件"),
                             tr("播放文件(%1)存在，是否换播放文件?").arg(filePath),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes) {
      filePath.clear();
    }
  }
  if (filePath.isEmpty() || !QFileInfo(filePath).isFile()) {
    const QString chosen =
        QFileDialog::getOpenFileName(this, tr("打开播放文件"), QCoreApplication::applicationDirPath(),
                                     tr("Bag (*.qvbag);; CLF (*.clf);;rosbag (*.bag)"));
    if (chosen.isEmpty()) {
      ui->actionPlay->setChecked(false);
      return false;
    }
    filePath = chosen;
  }

  // The loader asks for a topic through this callback whenever it needs one. A false return tells
  // it that none was chosen.
  playbackLoader.setTopicChooser([this](const QStringList& topics, QString& topic) {
    bool accepted = false;
    topic = chooseBagTopic(topics, &accepted);
    return accepted;
  });
  PlaybackLoad load = playbackLoader.load(filePath);
  if (!load.ok()) {
    // A failed load keeps what was loaded before.
    if (load.status != PlaybackLoad::Cancelled) {
      PlainMessageBox::ask(this, load.warning ? QMessageBox::Warning : QMessageBox::Critical, load.title,
                           load.text);
    }
    ui->actionPlay->setChecked(false);
    return false;
  }
  // swap takes over the loaded scans without copying them. The header replaces dataHeader only
  // when the file had one.
  playbackScans.swap(load.scans);
  if (load.hasHeader) dataHeader = load.header;

  // The cursor restarts for the new count. Frame stepping stays off until playback pauses.
  playbackCursor.reset(playbackScans.size());
  ui->actionNextFrame->setEnabled(false);
  ui->actionPreFrame->setEnabled(false);
  // Part of the file could not be read: the user is told, and the rest plays. (The
  // cursor already counts the new list: a running offline timer ticks behind the box.)
  if (!load.text.isEmpty())
    PlainMessageBox::ask(this, load.warning ? QMessageBox::Warning : QMessageBox::Information, load.title,
                         load.text);
  // A file with no scans still counts as loaded, but no play time is shown and no timer is started
  // here.
  if (playbackScans.isEmpty()) return true;
  plotWindow->plot->updatePlayTime(playbackCursor.label());
  plotWindow->plot->replot();
  startOfflineTimer();
  return true;
}

// Playing and pausing both keep the offline timer running. On pause, tick receives false, and the
// frame buttons follow what the cursor allows.
void TarselMainWindow::on_actionPlay_triggered(bool checked) {
  if (!handlePlayEvent(checked)) return;
  QAction* play = ui->actionPlay;
  if (checked) {
    play->setIcon(QIcon(QStringLiteral(":/resources/images/Pause.png")));
    play->setToolTip(tr("暂停"));
    play->setText(tr("暂停"));
    return;
  }
  setActionIcon(QStringLiteral("play"), play);
  play->setToolTip(tr("播放"));
  play->setText(tr("播放"));
  if (!playbackScans.isEmpty()) {
    playbackCursor.pause();
    ui->actionNextFrame->setEnabled(playbackCursor.nextEnabled());
    ui->actionPreFrame->setEnabled(playbackCursor.previousEnabled());
  }
}

// The step happens first, so that PopFrameInput can see whether the cursor now wants a jump before
// the step is finished.
void TarselMainWindow::on_actionNextFrame_triggered() {
  playbackCursor.stepNext();
  PopFrameInput();
  actionFrame_triggered(true);
}

void TarselMainWindow::on_actionPreFrame_triggered() {
  playbackCursor.stepPrevious();
  PopFrameInput();
  actionFrame_triggered(false);
}

// The spin box runs from 0 to size - 1, or to 0 for an empty list, and starts at the current
// index: with 250 scans the highest frame is 249. Cancelling leaves the cursor where the step put
// it.
void TarselMainWindow::PopFrameInput() {
  if (!playbackCursor.wantsJump()) return;
  bool accepted = false;
  const int value = QInputDialog::getInt(this, tr("帧数"), tr("跳转到帧数:"), playbackCursor.index(), 0,
                                         std::max(playbackCursor.size() - 1, 0), 1, &accepted);
  if (accepted) playbackCursor.jumpTo(value);
}

// Only the label and a replot happen here. The scan itself is drawn on the offline timer's next
// tick.
void TarselMainWindow::actionFrame_triggered(bool isNext) {
  playbackCursor.finishStep(isNext);
  ui->actionNextFrame->setEnabled(playbackCursor.nextEnabled());
  ui->actionPreFrame->setEnabled(playbackCursor.previousEnabled());
  plotWindow->plot->updatePlayTime(playbackCursor.label());
  plotWindow->plot->replot();
}

// ---- Recording ----

bool TarselMainWindow::handleRecordEvent(bool checked) {
  if (!poolTaskRunning()) {
    if (checked) {
      ui->actionRecord->setChecked(false);
      QMessageBox::warning(this, tr("录制"), tr("没有启动雷达"), QMessageBox::Ok);
      return false;
    }
    recorder.stop();
    return true;
  }
  recorder.stop();
  if (!checked) return true;

  const QString chosen = QFileDialog::getSaveFileName(this, tr("录制文件"), ScanRecorder::defaultFileName(),
                                                      tr("Bag (*.qvbag)"));
  if (chosen.isEmpty()) {
    ui->actionRecord->setChecked(false);
    return false;
  }
  filePath = chosen;
  if (!recorder.start(filePath, dataHeader, lidar.lidarModel.version)) {
    ui->actionRecord->setChecked(false);
    PlainMessageBox::ask(this, QMessageBox::Critical, tr("打开文件"),
                         tr("打开录制文件失败！！") + QStringLiteral("\n") + recorder.errorText());
    return false;
  }
  // The recorder's header becomes the window's header for the file it writes.
  dataHeader = recorder.header();
  return true;
}

void TarselMainWindow::on_actionRecord_triggered(bool checked) {
  if (!handleRecordEvent(checked)) return;
  QAction* record = ui->actionRecord;
  if (checked) {
    record->setIcon(QIcon(QStringLiteral(":/resources/images/kno_next.png")));
    record->setToolTip(tr("停止"));
    record->setText(tr("停止"));
    // Play stays disabled while recording, and afterwards it is enabled only when Connect is
    // unchecked.
    ui->actionPlay->setEnabled(false);
  } else {
    setActionIcon(QStringLiteral("record"), record);
    record->setToolTip(tr("录制"));
    record->setText(tr("录制"));
    ui->actionPlay->setEnabled(!ui->actionConnect->isChecked());
  }
  // handleLaserScanData also calls this after a failed append, and this line keeps the button's
  // state matching the argument.
  record->setChecked(checked);
}
