// Statement texts built from table and column names. Names reach SQL only as quoted
// identifiers; values never reach it at all (they are bound to placeholders).
#pragma once

#include <QString>
#include <QStringList>

enum class SqlDialect {
  Portable,  // understood by both databases; no duplicate handling
  MySql,     // the server
  Sqlite,    // the local copy
};

class SqlStatements {
 public:
  SqlStatements() = delete;

  // A name that can be quoted: not empty and free of NUL characters.
  static bool isValidIdentifier(const QString& name);
  // The name in backquotes with every backquote inside it doubled. Both the server and
  // SQLite read this form, so one statement text serves both databases.
  static QString quoteIdentifier(const QString& name);
  // "insert into `t` (`a`,`b`) values (?,?)", for rows of `rows` records at once. The
  // server and SQLite forms skip a row whose key is already stored, so a record that
  // reaches the server twice (a push repeated after a lost answer) is kept once.
  static QString insert(const QString& table, const QStringList& columns, SqlDialect dialect, int rows = 1);
};
