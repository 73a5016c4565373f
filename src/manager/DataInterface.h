// A table description: it names a table, carries the statement that creates it and
// the record that goes into it. Descriptions travel to the storage worker as
// QSharedPointer<DataInterface>.
#pragma once

#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

class DataInterface {
 public:
  DataInterface();
  virtual ~DataInterface();
  DataInterface(const DataInterface&) = default;
  DataInterface& operator=(const DataInterface&) = default;

  virtual QString createTableSql() const;
  // The insert with one placeholder per column; the record's values are bound to it.
  virtual QString dataSql() const;
  virtual QString tableName() const;
  virtual QString version() const;
  virtual void setTableName(const QString& name);

  // The record's columns and, in the same order, its values. The worker builds the
  // insert from the columns and binds the values, so no record text becomes SQL.
  virtual QStringList columnNames() const;
  virtual QVariantList values() const;

 protected:
  QString m_tableName;
  QString m_version;
  QString m_createTableSql;
  QString m_dataSql;
};

Q_DECLARE_METATYPE(DataInterface)
Q_DECLARE_METATYPE(QSharedPointer<DataInterface>)
