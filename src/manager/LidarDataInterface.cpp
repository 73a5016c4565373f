#include "LidarDataInterface.h"

#include "SqlStatements.h"

// The column is named after the member, so renaming a member renames its column and
// naming a member that does not exist does not compile.
#define LIDAR_COLUMN(member) ((void)sizeof(member), columnNameOf(QStringLiteral(#member)))

LidarDataInterface::LidarDataInterface() {
  m_tableName = QStringLiteral("LidarDataTable");
  m_version = QStringLiteral("1.0.0");
  buildCreateTableSql();
}

QString LidarDataInterface::createTableSql() const { return m_createTableSql; }

QString LidarDataInterface::dataSql() const { return m_dataSql; }

QString LidarDataInterface::tableName() const { return m_tableName; }

QString LidarDataInterface::version() const { return m_version; }

void LidarDataInterface::setTableName(const QString& name) {
  m_tableName = name;
  buildCreateTableSql();
}

QString LidarDataInterface::columnNameOf(const QString& qualifiedName) {
  const QStringList parts = qualifiedName.split(QLatin1Char('.'));
  return parts.size() > 1 ? parts.at(1) : qualifiedName;
}

QStringList LidarDataInterface::columnNames() const {
  return {LIDAR_COLUMN(m_Data.serialNum), LIDAR_COLUMN(m_Data.time),  LIDAR_COLUMN(m_Data.lidarName),
          LIDAR_COLUMN(m_Data.angle),     LIDAR_COLUMN(m_Data.range), LIDAR_COLUMN(m_Data.intensity)};
}

QVariantList LidarDataInterface::values() const {
  // A missing serial number or model name is stored as empty text rather than NULL,
  // so the measurement is not lost over a field the lidar did not report.
  auto text = [](const QString& value) {
    return QVariant(value.isNull() ? QString(QLatin1String("")) : value);
  };
  return {text(m_Data.serialNum), QVariant(m_Data.time), text(m_Data.lidarName),
          m_Data.angle,           m_Data.range,          m_Data.intensity};
}

void LidarDataInterface::buildCreateTableSql() {
  // Widths hold what the program writes: the serial number is 16 bytes printed as
  // decimal numbers (up to 48 digits), model names are the user's own. The time keeps
  // its milliseconds, and a measurement is identified by lidar and time, so a record
  // pushed twice is stored once.
  const QStringList columns = columnNames();
  const QStringList declarations = {
      QStringLiteral("varchar(64) not null"),  QStringLiteral("datetime(3) not null"),
      QStringLiteral("varchar(255) not null"), QStringLiteral("double not null"),
      QStringLiteral("double not null"),       QStringLiteral("double not null")};
  QStringList parts;
  for (int i = 0; i < columns.size(); ++i)
    parts << SqlStatements::quoteIdentifier(columns.at(i)) + QLatin1Char(' ') + declarations.at(i);
  parts << QStringLiteral("primary key (%1,%2)")
               .arg(SqlStatements::quoteIdentifier(columns.at(0)),
                    SqlStatements::quoteIdentifier(columns.at(1)));
  m_createTableSql = QStringLiteral("create table if not exists %1 (%2)")
                         .arg(SqlStatements::quoteIdentifier(m_tableName), parts.join(QLatin1Char(',')));
  m_dataSql = SqlStatements::insert(m_tableName, columns, SqlDialect::Portable);
}
