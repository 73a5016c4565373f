// What the storage worker's source files share: the text that names a record in
// the error log. For the DBObject*.cpp files only.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include "DataInterface.h"

namespace dbobject {

inline QString describe(const DataInterface& record) {
  QStringList fields;
  const QStringList columns = record.columnNames();
  const QVariantList values = record.values();
  for (int i = 0; i < values.size(); ++i)
    fields << QStringLiteral("%1=%2").arg(columns.value(i, QString::number(i)), values.at(i).toString());
  return QStringLiteral("%1(%2)").arg(record.tableName(), fields.join(QStringLiteral(", ")));
}

}  // namespace dbobject
