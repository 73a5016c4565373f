// Where the storage worker keeps its records: SQLite only, or a server database with a
// local SQLite copy of what the server could not take.
#pragma once

#include <QMetaType>
#include <QString>

class TarselSettings;

struct DataBaseConifg {
  bool remote = false;  // false: SQLite only; true: the server plus the local copy
  QString host = QStringLiteral("127.0.0.1");
  int port = 3306;
  QString database = QStringLiteral("factory");
  QString user = QStringLiteral("norvik");
  // Never stored by this program and never logged: it comes from the environment
  // (passwordVariable) or is asked for when the server is used.
  QString password;

  // An encrypted connection. The server certificate is checked against tlsCaFile, or
  // against the system's certificate folder when no file is given.
  bool tls = false;
  QString tlsCaFile;

  // Bounds on every wait for the server, in seconds.
  int connectTimeout = 5;
  int readTimeout = 10;
  int writeTimeout = 10;
  // Between reconnection attempts while the server is away, in milliseconds.
  int retryInterval = 3000;

  // The options handed to the server connection. Automatic reconnection stays off: it
  // would hide a dropped server behind a fresh session and lose an open transaction.
  QString connectOptions() const;
  // The longest one server operation may block, connection included.
  int longestServerWaitMs() const;

  // The keys under "Database/"; the password is never among them.
  static DataBaseConifg fromSettings(TarselSettings& settings);
  void saveTo(TarselSettings& settings) const;

  static const char* const passwordVariable;  // "TARSEL_DB_PASSWORD"
};

Q_DECLARE_METATYPE(DataBaseConifg)
