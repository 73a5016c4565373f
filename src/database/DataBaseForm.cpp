/*
 * A modal form that shows one measurement table in a grid, through a MeasurementTableModel it owns
 * and replaces when the chosen table changes. Every change of table, time range or search box runs
 * a fresh query followed by layOutGrid. showHistoryDataSlot fills the table list and the range,
 * then runs the first query. Deleting a table releases the model before dropping the table, then
 * reloads the list. Charting reads the current model into a series for the plot, and export writes
 * it to a workbook and reports the result.
 */
#include "DataBaseForm.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <algorithm>

#include "ExportResultBox.h"
#include "MeasurementRow.h"
#include "MeasurementSeries.h"
#include "MeasurementTable.h"
#include "MeasurementTableModel.h"
#include "MeasurementWorkbook.h"
#include "ui_DataBaseForm.h"

namespace {
// The range edits are turned into text of this form for the model's time filter, which drops the
// milliseconds.
const QString kFilterTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QDateTime stampTime(const QString& text) {
  // Tries StampFormat first and ISO with milliseconds second; an invalid result tells the caller
  // that neither matched.
  QDateTime time = QDateTime::fromString(text, StampFormat);
  if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODateWithMs);
  return time;
}
}  // namespace

DataBaseForm::DataBaseForm(QWidget* parent, const QString& connectionName)
    : QWidget(parent), ui(new Ui::DataBaseForm), connectionName(connectionName) {
  ui->setupUi(this);
  setWindowModality(Qt::ApplicationModal);
  ui->lidarListTableView_P->setSelectionBehavior(QAbstractItemView::SelectRows);
  ui->lidarListTableView_P->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ui->lidarListTableView_P->setSelectionMode(QAbstractItemView::SingleSelection);
}

DataBaseForm::~DataBaseForm() {
  releaseModel();
  delete ui;
}

QSqlDatabase DataBaseForm::database() const { return QSqlDatabase::database(connectionName); }

void DataBaseForm::releaseModel() {
  // Detaches the view before deleting, so it keeps no pointer to the freed model; a second call
  // returns at once because model is null.
  if (!model) return;
  ui->lidarListTableView_P->setModel(nullptr);
  model->clear();
  delete model;
  model = nullptr;
}

void DataBaseForm::layOutGrid() {
  if (!model) return;
  const QStringList headers{tr("时间"), tr("序列号"), tr("雷达名"), tr("角度"), tr("距离")};
  for (int c = 0; c < headers.size(); ++c) model->setHeaderData(c, Qt::Horizontal, headers[c]);
  QTableView* grid = ui->lidarListTableView_P;
  grid->setColumnWidth(0, 250);
  grid->setColumnWidth(1, 150);
  grid->horizontalHeader()->setStretchLastSection(true);
}

void DataBaseForm::showHistoryDataSlot() {
  const QSqlDatabase db = database();
  ui->TableNameComboBox_P->clear();
  const QStringList tables = MeasurementTable::tableNames(db);
  ui->TableNameComboBox_P->addItems(tables);

  // The range starts at the first table's earliest row, so all of it is on show.
  QDateTime start;
  if (!tables.isEmpty()) start = stampTime(MeasurementTable::earliestStamp(db, tables.first()));
  const QDateTime now = QDateTime::currentDateTime();
  // With no tables, or a stamp that cannot be read, the range collapses to now.
  ui->startDateTimeEdit_P->setDateTime(start.isValid() ? start : now);
  ui->endDateTimeEdit_P->setDateTime(now);
  updateDataPageSlot();
}

void DataBaseForm::updateDataPageSlot() {
  const QString start = ui->startDateTimeEdit_P->dateTime().toString(kFilterTime);
  const QString end = ui->endDateTimeEdit_P->dateTime().toString(kFilterTime);
  const QString table = ui->TableNameComboBox_P->currentText();
  // A new model is made only when the table name changed. The view is switched to it before the
  // old one is deleted, so the view never points at freed memory.
  if (!model || model->tableName() != table) {
    auto* fresh = new MeasurementTableModel(database(), this);
    fresh->setTable(table);
    ui->lidarListTableView_P->setModel(fresh);
    delete model;
    model = fresh;
  }
  model->setTimeFilter(start, end);
  model->select();
  layOutGrid();
}

void DataBaseForm::on_startDateTimeEdit_P_dateTimeChanged(const QDateTime& dateTime) {
  // Each edit bounds the other, so start cannot be set after end.
  ui->endDateTimeEdit_P->setMinimumDateTime(dateTime);
  updateDataPageSlot();
}

void DataBaseForm::on_endDateTimeEdit_P_dateTimeChanged(const QDateTime& dateTime) {
  ui->startDateTimeEdit_P->setMaximumDateTime(dateTime);
  updateDataPageSlot();
}

void DataBaseForm::on_TableNameComboBox_P_currentTextChanged(const QString& arg1) {
  Q_UNUSED(arg1)
  updateDataPageSlot();
}

void DataBaseForm::filterByPrefix(const QString& column, const QString& prefix) {
  if (!model) return;
  model->setPrefixFilter(column, prefix);
  model->select();
  layOutGrid();
}

void DataBaseForm::on_searchLidarNamelineEdit_textChanged(const QString& arg1) {
  filterByPrefix(QStringLiteral("lidarName"), arg1);
}

void DataBaseForm::on_searchSNlineEdit_textChanged(const QString& arg1) {
  filterByPrefix(QStringLiteral("serialnum"), arg1);
}

void DataBaseForm::on_DeleteBtn_clicked() {
  if (!model) return;
  const QModelIndexList selected = ui->lidarListTableView_P->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return;
  if (QMessageBox::information(this, tr("删除行"), tr("是否删除当前行？"), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) != QMessageBox::Yes)
    return;
  QList<int> rows;
  for (const QModelIndex& index : selected) {
    // One invalid index aborts the whole deletion.
    if (!index.isValid()) return;
    // Column 0 stands for the row, so a row selected across five columns is counted once.
    if (index.column() == 0 && !rows.contains(index.row())) rows << index.row();
  }
  // Rows go to deleteRows in ascending order: selections 7 then 2 become 2, 7.
  std::sort(rows.begin(), rows.end());
  model->deleteRows(rows);
  layOutGrid();
}

void DataBaseForm::on_TableNameComboBox_P_timeoutClicked() {
  const QString table = ui->TableNameComboBox_P->currentText();
  if (table.isEmpty()) return;
  if (QMessageBox::information(this, tr("删除表"), tr("是否删除当前表？"), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) != QMessageBox::Yes)
    return;
  // The grid's open result would keep the table locked: let go of it first.
  releaseModel();
  MeasurementTable::drop(database(), table);
  // The list and range are rebuilt, which also makes a fresh model for whichever table is now
  // first.
  showHistoryDataSlot();
}

void DataBaseForm::on_exportToGraph_clicked() {
  if (!model) return;
  const MeasurementSeries series = MeasurementSeries::read(*model);
  plot.clearData();
  // Pairs keys[i] with values[i], so the number of keys sets how many points are plotted.
  for (int i = 0; i < series.keys.size(); ++i) plot.onUpdateData(series.keys[i], series.values[i]);
  if (!series.title.isEmpty()) plot.onUpdateTitleName(series.title);
  plot.replotData();
  plot.show();
}

bool DataBaseForm::exportTable(const QString& fileName) {
  if (!model) return false;
  QString error;
  const bool saved = MeasurementWorkbook::writeTable(*model, fileName, &error);
  ExportResultBox::show(saved, fileName, error);
  return saved;
}

void DataBaseForm::on_exportToExcelBtn_P_clicked() {
  if (!model) return;
  const QString chosen =
      QFileDialog::getSaveFileName(this, tr("导出"), QStringLiteral("."), tr("Excel(*.xlsx)"));
  // An empty name means the dialog was cancelled.
  if (chosen.isEmpty()) return;
  exportTable(MeasurementWorkbook::xlsxFileName(chosen));
}
