// The window for browsing the measurement tables of the database: one table in a
// grid, narrowed by time, lidar name or serial number; rows and tables deleted; the
// range charted over time and the table exported to Excel.
#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QWidget>

#include "DataPlot.h"

class MeasurementTableModel;

namespace Ui {
class DataBaseForm;
}

class DataBaseForm : public QWidget {
  Q_OBJECT

 public:
  explicit DataBaseForm(QWidget* parent = nullptr,
                        const QString& connectionName = QLatin1String(QSqlDatabase::defaultConnection));
  ~DataBaseForm() override;

  MeasurementTableModel* tableModel() const { return model; }
  DataPlot& chart() { return plot; }

  // Writes the table on show into fileName and tells the user how it went.
  bool exportTable(const QString& fileName);

 public slots:
  void showHistoryDataSlot();
  void updateDataPageSlot();

 private slots:
  void on_exportToExcelBtn_P_clicked();
  void on_startDateTimeEdit_P_dateTimeChanged(const QDateTime& dateTime);
  void on_endDateTimeEdit_P_dateTimeChanged(const QDateTime& dateTime);
  void on_searchLidarNamelineEdit_textChanged(const QString& arg1);
  void on_TableNameComboBox_P_currentTextChanged(const QString& arg1);
  void on_exportToGraph_clicked();
  void on_searchSNlineEdit_textChanged(const QString& arg1);
  void on_DeleteBtn_clicked();
  void on_TableNameComboBox_P_timeoutClicked();

 private:
  QSqlDatabase database() const;
  void filterByPrefix(const QString& column, const QString& prefix);
  // Headers and widths again after each query: a new result resets the grid's header.
  void layOutGrid();
  void releaseModel();

  Ui::DataBaseForm* ui;
  MeasurementTableModel* model = nullptr;
  DataPlot plot;
  QString connectionName;
};
