/*
 * Loads and saves the ten connection settings under the "Database/" keys, builds the option string
 * for the MySQL connection, and bounds how long one server call may block. fromSettings starts
 * from the struct's defaults and keeps a default wherever a stored value is absent or invalid. The
 * password comes only from the environment variable, and saveTo never writes it.
 */
#include "DataBaseConifg.h"

#include <QStringList>

#include "TarselSettings.h"

const char* const DataBaseConifg::passwordVariable = "TARSEL_DB_PASSWORD";

namespace {
const QString remoteKey = QStringLiteral("Database/remote");
const QString hostKey = QStringLiteral("Database/host");
const QString portKey = QStringLiteral("Database/port");
const QString databaseKey = QStringLiteral("Database/database");
const QString userKey = QStringLiteral("Database/user");
const QString tlsKey = QStringLiteral("Database/tls");
const QString tlsCaFileKey = QStringLiteral("Database/tlsCaFile");
const QString connectTimeoutKey = QStringLiteral("Database/connectTimeout");
const QString readTimeoutKey = QStringLiteral("Database/readTimeout");
const QString writeTimeoutKey = QStringLiteral("Database/writeTimeout");

// A value that is not a number, is zero or is negative gives the fallback. For example, "0" or
// "abc" gives the fallback, and "7" gives 7.
int positive(const QVariant& value, int fallback) {
  bool ok = false;
  const int number = value.toInt(&ok);
  return ok && number > 0 ? number : fallback;
}
}  // namespace

// With the defaults this gives
// "MYSQL_OPT_CONNECT_TIMEOUT=5;MYSQL_OPT_READ_TIMEOUT=10;MYSQL_OPT_WRITE_TIMEOUT=10". TLS adds
// SSL_CA when a file is given, or the system certificate folder when none is.
QString DataBaseConifg::connectOptions() const {
  QStringList options;
  options << QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(connectTimeout)
          << QStringLiteral("MYSQL_OPT_READ_TIMEOUT=%1").arg(readTimeout)
          << QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT=%1").arg(writeTimeout);
  if (tls) {
    if (tlsCaFile.isEmpty())
      options << QStringLiteral("SSL_CAPATH=/etc/ssl/certs");
    else
      options << QStringLiteral("SSL_CA=%1").arg(tlsCaFile);
  }
  return options.join(QLatin1Char(';'));
}

int DataBaseConifg::longestServerWaitMs() const {
  // The defaults give (5+10+10)*1000 = 25000 ms.
  return (connectTimeout + readTimeout + writeTimeout) * 1000;
}

DataBaseConifg DataBaseConifg::fromSettings(TarselSettings& settings) {
  DataBaseConifg config;
  config.remote = settings.value(remoteKey, config.remote).toBool();
  config.host = settings.value(hostKey, config.host).toString();
  config.port = positive(settings.value(portKey, config.port), config.port);
  config.database = settings.value(databaseKey, config.database).toString();
  config.user = settings.value(userKey, config.user).toString();
  config.tls = settings.value(tlsKey, config.tls).toBool();
  config.tlsCaFile = settings.value(tlsCaFileKey, config.tlsCaFile).toString();
  // These keys are read without a default, so a missing key yields an invalid QVariant, toInt
  // fails, and the struct's default is kept.
  config.connectTimeout = positive(settings.value(connectTimeoutKey), config.connectTimeout);
  config.readTimeout = positive(settings.value(readTimeoutKey), config.readTimeout);
  config.writeTimeout = positive(settings.value(writeTimeoutKey), config.writeTimeout);
  config.password = qEnvironmentVariable(passwordVariable);
  return config;
}

void DataBaseConifg::saveTo(TarselSettings& settings) const {
  settings.setValue(remoteKey, remote);
  settings.setValue(hostKey, host);
  settings.setValue(portKey, port);
  settings.setValue(databaseKey, database);
  settings.setValue(userKey, user);
  settings.setValue(tlsKey, tls);
  settings.setValue(tlsCaFileKey, tlsCaFile);
  settings.setValue(connectTimeoutKey, connectTimeout);
  settings.setValue(readTimeoutKey, readTimeout);
  settings.setValue(writeTimeoutKey, writeTimeout);
}
