// Where the settings file and the user's lidar models live.
#pragma once

#include <QObject>
#include <QString>

class TarselGlobal : public QObject {
  Q_OBJECT

 public:
  TarselGlobal() = delete;

  // The per-user configuration location with "/NORVIK" inserted before its last level.
  static QString configPath();
  static QString userModelsFile();
  // Makes every missing level of an absolute path, outermost first.
  static QString makePath(const QString& path);
};
