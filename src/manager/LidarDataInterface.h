// The description of a table of lidar measurements.
#pragma once

#include <QString>

#include "DataInterface.h"

struct LidarData {
  QString serialNum;
  QString time;  // local time, "yyyy-MM-dd HH:mm:ss.zzz"
  QString lidarName;
  double angle = 0.0;
  double range = 0.0;
  double intensity = 0.0;
};

class LidarDataInterface : public DataInterface {
 public:
  LidarDataInterface();

  QString createTableSql() const override;
  QString dataSql() const override;
  QString tableName() const override;
  QString version() const override;
  void setTableName(const QString& name) override;
  QStringList columnNames() const override;
  QVariantList values() const override;

  // "m_Data.serialNum" gives "serialNum": the text after the first ".", else the text.
  static QString columnNameOf(const QString& qualifiedName);

  LidarData m_Data;

 private:
  void buildCreateTableSql();
};

Q_DECLARE_METATYPE(LidarDataInterface)
