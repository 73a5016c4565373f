/*
 * Builds the per-user configuration paths, creating missing folders as it goes.
 */
#include "TarselGlobal.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString TarselGlobal::configPath() {
  QString path = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  const int last = path.lastIndexOf(QLatin1Char('/'));
  // The level is inserted at the last slash, so x/cfg/app gains it between cfg and app; with no
  // slash it goes at the front.
  path.insert(last < 0 ? 0 : last, QStringLiteral("/NORVIK"));
  if (!QFileInfo(path).isDir()) makePath(path);
  return path;
}

QString TarselGlobal::userModelsFile() { return configPath() + QStringLiteral("/userModels.json"); }

QString TarselGlobal::makePath(const QString& path) {
  if (QFileInfo(path).isDir()) return path;
  const int last = path.lastIndexOf(QLatin1Char('/'));
  if (last < 0) {
    QDir().mkpath(path);
    return path;
  }
  // Recursion makes parents first: for /a/b, a is made under / and then b under /a, and /a/b is
  // returned.
  const QString parent = last == 0 ? QStringLiteral("/") : makePath(path.left(last));
  const QString leaf = path.mid(last + 1);
  if (!leaf.isEmpty()) QDir(parent).mkpath(leaf);
  return parent.endsWith(QLatin1Char('/')) ? parent + leaf : parent + QLatin1Char('/') + leaf;
}
