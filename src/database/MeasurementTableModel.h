// One measurement table as a read-only model, narrowed by a time range or by the
// start of the lidar name or serial number. Each row remembers its rowid, so a
// delete removes exactly the rows chosen, even where rows are equal in content.
#pragma once

#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QString>

class MeasurementTableModel : public QSqlQueryModel {
  Q_OBJECT

 public:
  explicit MeasurementTableModel(const QSqlDatabase& db, QObject* parent = nullptr);

  void setTable(const QString& table);
  QString tableName() const { return table; }
  QSqlDatabase database() const { return db; }

  // Rows with start <= stamp <= end, compared as text ("yyyy-MM-dd HH:mm:ss").
  void setTimeFilter(const QString& start, const QString& end);
  // Rows whose column (a column of the table, such as "lidarName") starts with
  // prefix; "%" and "_" in it act as SQL LIKE wildcards. An empty prefix keeps every
  // row where the column is not null. Replaces the time filter, and it this one.
  void setPrefixFilter(const QString& column, const QString& prefix);

  // Runs the query of the table and filter; false (and an empty model) on an SQL error.
  bool select();
  // Reads the rest of the result: the model holds only the first rows until asked.
  void fetchAll();

  // The rowid column is the model's own: views and exports see the table's columns.
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  // -1 for a row that is not there.
  qint64 rowId(int row) const;
  // Deletes the given rows of the model by rowid, then selects again. Nothing is
  // deleted when any of them is not there.
  bool deleteRows(const QList<int>& rows, QString* error = nullptr);

 private:
  enum class Filter { None, Time, Prefix };

  QSqlDatabase db;
  QString table;
  Filter filter = Filter::None;
  QString first;   // start of the range, or the column of a prefix filter
  QString second;  // end of the range, or the prefix
};
