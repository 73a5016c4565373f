// The main window's scan road: every revolution shown, live or replayed, goes
// through the scan processor and then to the polar view, the labels, the recording,
// the measurement outputs and the intensity window. Also the filter menu and the
// context menu that locks the tracked angle.
#include <QCursor>
#include <QDateTime>
#include <QMenu>
#include <QToolBar>

#include "LidarModelFile.h"
#include "LoggerTable.h"
#include "NotifyManager.h"
#include "Plot.h"
#include "PlotWindow.h"
#include "TarselMainWindow.h"
#include "TarselScanDialog.h"
#include "TarselSettings.h"
#include "Utility.h"
#include "filters/FilterInterface.h"
#include "ui_TarselMainWindow.h"

// The revolution is drawn as real data first. Then any replay timer stops, and the revolution is
// kept so that timerEvent can redraw it once live data ends.
void TarselMainWindow::onlidarScanDataReciver(LaserScan data) {
  handleLaserScanData(data, true);
  killOfflineTimer();
  lastScan = data;
}

void TarselMainWindow::handleLaserScanData(LaserScan data, bool isRealData) {
  // Set before any check, so the Excel export always has the newest revolution, even one rejected
  // below.
  currentScan = data;
  if (!ScanProcessor::acceptsPointCount(data.points.size())) return;
  // The first live revolution hides the connect dialog.
  if (isRealData && connectDialog->isVisible()) connectDialog->hide();
  handleLaserDebugInfo(data.debug);

  // Set by the delivery of a live revolution only.
  const LiveArrival arrival = liveArrival;
  Plot* plot = plotWindow->plot;
  ScanContext context = scanContextOf(lidar);
  context.zeroOffset = zeroOffset;
  context.pointerAngle = plot->getAngle();
  // Measurements come only from the connected lidar's live revolutions: not from the
  // redraw after a disconnection, nor from a replayed file.
  context.isRealData = isRealData && poolTaskRunning();
  context.playing = ui->actionPlay->isChecked();
  // The mean setting is read from the settings on every revolution, so changes take effect on the
  // next one.
  context.meanSetting = TarselSettings::instance()->value(appMeanStdevKey, false).toBool();
  context.showMean = showMeanAction->isChecked();
  context.saveToDatabase = saveToDatabaseAction->isChecked();
  // Without a valid arrival, the frequency is 0 and rows are stamped with the current clock.
  context.achievedFrequency = arrival.valid ? arrival.hz : 0.0;
  const ScanFrame& frame = scanProcessor.process(data, context);
  // A rejected frame leaves the plot uncleared, so the previous picture stays.
  if (!frame.accepted) return;

  plot->clear();
  if (frame.statistics) {
    const RangeStatistics::Summary& s = *frame.statistics;
    plot->updateMeanAndDev(s.mean, s.difference, s.deviation, s.minimum, s.maximum, true);
  }
  plot->setIntensityRange(frame.minIntensity, frame.maxIntensity);
  plot->updateMouseTracking(frame.trackedAngle, frame.trackedRange, frame.trackedIntensity);
  plot->updateLaserScan(frame.scanPoints, frame.intensityPoints, frame.hasIntensity);

  if (frame.measurement) {
    // A row is stamped when its revolution arrived, not when the window got round to it.
    const qint64 arrivedMs = arrival.valid ? arrival.ms : QDateTime::currentMSecsSinceEpoch();
    measurementRow.lidarName = LidarModelFile::nameOf(lidar.lidarModel);
    if (frame.insertRow) {
      // Rows without a serial number get sixteen zeros.
      if (measurementRow.serialnum.isEmpty()) measurementRow.serialnum = QStringLiteral("0000000000000000");
      measurementRow.angle = frame.trackedAngle;
      measurementRow.range = frame.trackedRange;
      insertMeasurement(measurementRow, arrivedMs);
    }
    emit lidarDataSender(arrivedMs / 1000.0, frame.trackedRange);
  }

  if (frame.labels) {
    frequencyLabel->setText(frame.frequencyText);
    plot->updateSampleRate(frame.sampleRateText);
    // Only live revolutions are recorded, and only while Record is checked. After a failed append,
    // on_actionRecord_triggered(false) stops the recorder and restores the button. The failure
    // text is copied before the message is put off until after delivery.
    if (isRealData && ui->actionRecord->isChecked() &&
        recorder.append(data) == ScanRecorder::Append::Failed) {
      // The recorder ended the recording and kept what it had written: say so once.
      ui->actionRecord->setChecked(false);
      on_actionRecord_triggered(false);
      const QString failure = recorder.failureText();
      showAfterDelivery([this, failure] { Qmeessage(failure); });
    }
  }
  plot->replot();

  if (lidar.intensity) {
    // The intensity window is sent only when the lidar reports intensity.
    emit lidarTrackIntensity(frame.intensityWindow, lidar.lidarModel.byteSize, lidar.lidarModel.version);
  }
}

// Only the model version's low byte is passed to the parsers.
void TarselMainWindow::handleLaserDebugInfo(LaserDebug info) {
  const uint8_t version = static_cast<uint8_t>(lidar.lidarModel.version & 0xFF);
  const QString name = LidarModelFile::nameOf(lidar.lidarModel);
  const bool debugOn = lidar.getDebugON();
  // The block's line always says working; the title follows the Connect button's look,
  // so a revolution redrawn or replayed while the lidar stands by does not claim it scans.
  const QString title = titleWithState(Utility::ParseLaserDebugInfo(info, name, version));
  if (!title.isEmpty()) {
    const QString serialWord = tr("序列号");
    const QString current = windowTitle();
    const bool shownHasSerial = current.contains(serialWord);
    const bool newHasSerial = title.contains(serialWord);
    bool replaced = false;
    if (current != title) {
      // A title without the serial word is replaced by any different title. Once one with the
      // serial word is shown, only another title carrying it can replace it, and that second
      // replacement sets deviceInfoShown, which freezes the title from then on.
      if (!shownHasSerial && !deviceInfoShown) {
        setWindowTitle(title);
        replaced = true;
      } else if (shownHasSerial && newHasSerial && !deviceInfoShown) {
        setWindowTitle(title);
        deviceInfoShown = true;
        replaced = true;
      }
    }
    if (debugOn) {
      const std::string text = Utility::LaserDebugInfoToQString(info, version).toStdString();
      // With debugging on, the full text goes to the info log only when the title changed, and to
      // the debug log on every revolution.
      if (replaced) loggerAt(LogInfo).info("{}", text);
      loggerAt(LogDebug).debug("{}", text);
    }
  }
  // Each exception text becomes its own notification.
  for (const QString& text : Utility::LaserDebugInfoToExceptionQString(info, version)) {
    notifyManager->notify(tr("新消息"), text, QStringLiteral(":/resources/images/message.png"), QString(),
                          -1);
  }
  if (debugOn) {
    const QString health = Utility::LaserDebugHealthInfoToQString(info, version);
    if (!health.isEmpty()) loggerAt(LogTrace).trace("{}", health.toStdString());
    // A parsing error logs the whole block at the fatal level.
    if (Utility::LaserDebugInfoParsingError(info, version)) {
      loggerAt(LogFatal).critical("{}", Utility::LaserDebugInfoToQString(info, version).toStdString());
    }
  }
}

void TarselMainWindow::calculateMeanAndStdv(double distance) {
  // Statistics run when the mean setting is on or rows are being saved. The plot is updated only
  // when add returns a summary.
  const bool enabled =
      TarselSettings::instance()->value(appMeanStdevKey, false).toBool() || saveToDatabaseAction->isChecked();
  const std::optional<RangeStatistics::Summary> summary = scanProcessor.statistics().add(distance, enabled);
  if (summary) {
    plotWindow->plot->updateMeanAndDev(summary->mean, summary->difference, summary->deviation,
                                       summary->minimum, summary->maximum, true);
  }
}

// ---- Filters ----

void TarselMainWindow::createFilters() {
  for (int i = 0; i < filters.size(); ++i) addFilterAction(filters.at(i));
}

// The action is parented to the filter object, and applyFilter finds the filter again through that
// parent.
void TarselMainWindow::addFilterAction(FilterInterface* filter) {
  if (!filter) return;
  createCheckableAction(filter, filters.name(filters.indexOf(filter)), filterMenu, SLOT(applyFilter(bool)),
                        nullptr);
}

QAction* TarselMainWindow::createCheckableAction(QObject* parent, const QString& text, QMenu* menu,
                                                 const char* slot, QToolBar* toolBar) {
  auto* action = new QAction(text, parent);
  action->setCheckable(true);
  connect(action, SIGNAL(triggered(bool)), this, slot);
  setActionIcon(QStringLiteral("filter"), action);
  menu->addAction(action);
  if (toolBar) toolBar->addAction(action);
  // The checked state is restored from the settings under the action's text, and a checked action
  // is also put on the toolbar.
  const bool checked = TarselSettings::instance()->value(text, false).toBool();
  action->setChecked(checked);
  if (checked) insertIntoToolBar(action);
  return action;
}

// An action already on the toolbar is not added twice. A new one goes before the last item: A, B,
// C plus D gives A, B, D, C. On an empty toolbar it is appended.
void TarselMainWindow::insertIntoToolBar(QAction* action) {
  QToolBar* bar = ui->mainToolBar;
  if (bar->actions().contains(action)) return;
  const QList<QAction*> items = bar->actions();
  bar->insertAction(items.isEmpty() ? nullptr : items.last(), action);
}

void TarselMainWindow::applyFilter(bool checked) {
  auto* action = qobject_cast<QAction*>(sender());
  // Nothing happens when the filter list refuses the change. Unchecking leaves the action on the
  // toolbar.
  if (!action || !filters.setEnabled(action->parent(), checked)) return;
  if (checked) insertIntoToolBar(action);
}

// ---- Tracking context menu ----

void TarselMainWindow::showContextMenu(QPoint pos) {
  Q_UNUSED(pos);
  // The lock entry is rebuilt for each showing with data 1, which OnClickedPopMenu checks. The
  // chart entry appears only while tracking is locked and values are being saved or shown. The
  // menu opens at the cursor, and pos is not used.
  QMenu menu(this);
  const bool locked = scanProcessor.trackingLocked();
  auto* lockAction = new QAction(locked ? tr("解锁鼠标追踪") : tr("锁住鼠标追踪"), &menu);
  lockAction->setCheckable(true);
  lockAction->setChecked(locked);
  setActionIcon(QStringLiteral("mouse"), lockAction);
  lockAction->setData(1);
  connect(lockAction, &QAction::triggered, this, &TarselMainWindow::OnClickedPopMenu);
  menu.addAction(lockAction);
  menu.addAction(databaseViewAction);
  if (locked && (saveToDatabaseAction->isChecked() || showMeanAction->isChecked())) {
    menu.addAction(dataGraphAction);
  }
  menu.exec(QCursor::pos());
  // The menu's own entries go with it; the Data menu's actions stay.
}

void TarselMainWindow::OnClickedPopMenu() {
  auto* action = qobject_cast<QAction*>(sender());
  // Each choice of the entry flips the lock, whatever its checked state.
  if (action && action->data().toInt() == 1) scanProcessor.setTrackingLocked(!scanProcessor.trackingLocked());
}

// ---- Line segments ----

void TarselMainWindow::showLineSegments() {
  // Uses the processor's last frame. The indices are copied into the int vector that setScanData
  // takes, and a rejected scan draws nothing.
  const ScanFrame& frame = scanProcessor.frame();
  const std::vector<int> indices(frame.lineIndices.begin(), frame.lineIndices.end());
  if (!lineExtractor.setScanData(frame.lineBearings, indices, frame.linePoints)) return;
  std::vector<LineSegment> segments;
  lineExtractor.extractLines(segments);
  // The extractor works in metres; the view draws millimetres.
  const auto polar = LineExtractor::polarSegments(segments, 0.5, 1000.0);
  Plot* plot = plotWindow->plot;
  // Each segment is drawn as two polar points, and its position in the list is passed to
  // updatedata.
  for (int i = 0; i < static_cast<int>(polar.size()); ++i) {
    plot->updatedata({QPointF(polar[i].angle1, polar[i].range1), QPointF(polar[i].angle2, polar[i].range2)},
                     i);
  }
  plot->replot();
}
