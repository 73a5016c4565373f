/*
 * A base table description named "DataInterface" with version "1.0.0" and empty statements. Its
 * accessors return the protected fields, and a subclass that doesn't override columnNames and
 * values gives a record with no columns.
 */
#include "DataInterface.h"

DataInterface::DataInterface()
    : m_tableName(QStringLiteral("DataInterface")), m_version(QStringLiteral("1.0.0")) {}

DataInterface::~DataInterface() = default;

QString DataInterface::createTableSql() const { return m_createTableSql; }

QString DataInterface::dataSql() const { return m_dataSql; }

QString DataInterface::tableName() const { return m_tableName; }

QString DataInterface::version() const { return m_version; }

void DataInterface::setTableName(const QString& name) { m_tableName = name; }

QStringList DataInterface::columnNames() const { return {}; }

QVariantList DataInterface::values() const { return {}; }
