// The main window's measurement outputs: rows in a table the user names, the range
// and odometry charts, the intensity profile, the database browser and the Excel
// export of the revolution on show.
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopWidget>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QToolBar>

#include "DataBaseForm.h"
#include "DataPlot.h"
#include "ExportResultBox.h"
#include "LidarModelFile.h"
#include "MeasurementWorkbook.h"
#include "NotifyManager.h"
#include "PlainMessageBox.h"
#include "QcustomPlotForm.h"
#include "TarselMainWindow.h"
#include "TarselSettings.h"
#include "ui_TarselMainWindow.h"

namespace {

// Uses the primary screen's full geometry, or a fixed 1024 by 768 rectangle when Qt reports no
// primary screen, so the centring and placing code below always has a size to work with.
QRect desktopArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

// Checking the save action asks for a table name, which defaults to the lidar model's name, and
// creates the table. A cancelled dialog, an empty name or a failed creation leaves the action
// unchecked, so handleLaserScanData, which reads the action's checked state on each revolution,
// saves nothing.
void TarselMainWindow::createMeanAndStdvToDb(bool checked) {
  if (!sender() || !checked) return;
  bool accepted = false;
  const QString name = QInputDialog::getText(this, tr("数据库表名"), tr("表名:"), QLineEdit::Normal,
                                             LidarModelFile::nameOf(lidar.lidarModel), &accepted);
  if (!accepted || name.isEmpty()) {
    saveToDatabaseAction->setChecked(false);
    return;
  }
  // Every row that handleLaserScanData passes to insertMeasurement carries this name, so all later
  // rows go to this table.
  measurementRow.table = name;

  // The dialog has no cancel button and a range of 0 to 1, so it only shows that work is under
  // way. processEvents lets it paint before createTable blocks the event loop, and again before it
  // closes.
  QProgressDialog progress(QObject::tr("Creating database..."), QString(), 0, 1);
  progress.setWindowTitle(QObject::tr("Manager"));
  progress.setWindowModality(Qt::WindowModal);
  progress.show();
  QCoreApplication::processEvents();
  progress.setValue(0);
  QString error;
  const bool created = measurementStore.createTable(name, &error);
  QCoreApplication::processEvents();
  progress.setValue(1);
  progress.close();
  if (!created) {
    // Saving without a table would only fail on every revolution: say why and stop.
    saveToDatabaseAction->setChecked(false);
    PlainMessageBox::ask(this, QMessageBox::Warning, tr("数据库表名"), tr("无法创建数据表：%1").arg(error));
    return;
  }

  // Clears the range chart and turns the mean display on once. The mean action and the stored mean
  // setting are then switched off, so while saving, calculateMeanAndStdv runs its statistics
  // because the save action is checked.
  if (dataPlot) dataPlot->clearData();
  if (!showMeanAction->isChecked()) showMeanAndStdv(true);
  insertIntoToolBar(saveToDatabaseAction);
  showMeanAction->setChecked(false);
  TarselSettings::instance()->setValue(appMeanStdevKey, false);
}

// The store decides which failures the user sees: a notification appears only when its result asks
// for a report, and it names the row's table and the store's error text.
void TarselMainWindow::insertMeasurement(const MeasurementRow& row, qint64 stampMs) {
  const MeasurementStore::InsertResult result = measurementStore.insert(row, stampMs);
  if (result.report) {
    notifyManager->notify(tr("新消息"), tr("测量数据未能写入数据表 %1：%2").arg(row.table, result.error),
                          QStringLiteral(":/resources/images/message.png"), QString(), -1);
  }
}

// Data menu actions carry a number in data(): 1 opens the database browser, 2 the range chart, 3
// the odometry chart and 4 the intensity window. Other values, or a call that does not come from
// an action, do nothing.
void TarselMainWindow::OnActionData_triggered() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  switch (action->data().toInt()) {
    case 1:
      onShowDataBase();
      break;
    case 2:
      onShowDataGraph();
      break;
    case 3:
      onShowOdometry();
      break;
    case 4:
      onShowIntensity();
      break;
    default:
      break;
  }
}

void TarselMainWindow::onShowDataBase() {
  // The browser is built on first use with no parent, so it is its own top-level window, and it is
  // reused afterwards. It is refreshed with history, then centred: on a 1920 by 1080 screen an 800
  // by 600 form goes to (560, 240).
  if (!dataBaseForm) dataBaseForm = new DataBaseForm(nullptr);
  dataBaseForm->showHistoryDataSlot();
  const QRect desktop = desktopArea();
  dataBaseForm->move(desktop.width() / 2 - dataBaseForm->width() / 2,
                     desktop.height() / 2 - dataBaseForm->height() / 2);
  dataBaseForm->show();
}

// Puts the window against the screen's right edge, two toolbar heights below the toolbar's top:
// with the toolbar at y 0 and 30 high, the window's top is at 60.
void TarselMainWindow::placeBesideToolBar(QWidget* window) {
  window->move(desktopArea().width() - window->width(), ui->mainToolBar->y() + 2 * ui->mainToolBar->height());
}

// The connection is made only when the chart is created, so each measurement emitted by
// handleLaserScanData reaches the chart once, however often it is reopened.
void TarselMainWindow::onShowDataGraph() {
  if (!dataPlot) {
    dataPlot = new DataPlot(nullptr);
    dataPlot->onUpdateTitleName(LidarModelFile::nameOf(lidar.lidarModel));
    connect(this, &TarselMainWindow::lidarDataSender, dataPlot, &DataPlot::onAddData);
  }
  placeBesideToolBar(dataPlot);
  dataPlot->show();
}

void TarselMainWindow::onShowOdometry() {
  // The action's state also sets lidar.fixedSizeEnabled, even when no chart exists yet. Unchecking
  // hides the chart but keeps it for reuse.
  lidar.fixedSizeEnabled = odometryAction->isChecked();
  if (!odometryAction->isChecked()) {
    if (odometryPlot) {
      odometryPlot->clearData();
      odometryPlot->hide();
    }
    return;
  }
  if (!odometryPlot) {
    odometryPlot = new DataPlot(nullptr);
    odometryPlot->onUpdateTitleName(LidarModelFile::nameOf(lidar.lidarModel));
    connect(this, &TarselMainWindow::odometryDataSender, odometryPlot, &DataPlot::onAddAngleData);
  }
  // Cleared on every showing, so each run starts from an empty chart.
  odometryPlot->clearData();
  placeBesideToolBar(odometryPlot);
  odometryPlot->show();
}

void TarselMainWindow::onShowIntensity() {
  if (!intensityAction->isChecked()) {
    intensityForm->close();
    return;
  }
  const QRect area = geometry();
  // The form goes against the main window's right edge. Its top is the window's middle minus the
  // form's height less one, rounded down to even: with top 0, bottom 599 and a form 200 high, the
  // top is 299 - 198 = 101.
  intensityForm->move(area.x() + area.width() - intensityForm->width(),
                      (area.top() + area.bottom()) / 2 - ((intensityForm->height() - 1) & ~1));
  intensityForm->show();
}

// Unchecks the intensity action so that it matches a closed intensity window.
void TarselMainWindow::onIntensityCloseEvt() { intensityAction->setChecked(false); }

// The action works as a button and is unchecked at once. currentScan is set at the start of
// handleLaserScanData, even for revolutions the processor rejects, so the newest one received is
// exported. An empty revolution or a cancelled dialog exports nothing.
void TarselMainWindow::onSaveDataToExcel(bool trigger) {
  Q_UNUSED(trigger);
  exportExcelAction->setChecked(false);
  if (currentScan.points.empty()) return;
  const QString chosen = QFileDialog::getSaveFileName(
      nullptr, tr("保存数据"), QCoreApplication::applicationDirPath(), tr("Excel(*.xlsx)"));
  if (chosen.isEmpty()) return;
  onExportData(currentScan, MeasurementWorkbook::xlsxFileName(chosen));
}

// Writes the revolution and reports the outcome in one box, with the writer's error text when
// saving failed.
void TarselMainWindow::onExportData(LaserScan data, QString fileName) {
  QString error;
  const bool saved = MeasurementWorkbook::writeRevolution(data, fileName, &error);
  ExportResultBox::show(saved, fileName, error);
}
