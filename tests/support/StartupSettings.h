// The settings file a test's real application start reads. The file is opened
// before the application's names are set, so it lies in the configuration folder
// named after the executable (under XDG_CONFIG_HOME, which the test sets first).
#pragma once

#include <QFileInfo>
#include <QSettings>
#include <QString>

inline QString startupSettingsFile(const char* argv0) {
  const QString exe = QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
  return qEnvironmentVariable("XDG_CONFIG_HOME") + "/NORVIK/" + exe + "/" + exe + ".ini";
}

// The start-up manual is a modal dialog waiting for a click; tests of other parts
// of the start turn it off, as a user does with its check box.
inline void turnOffStartupManual(const char* argv0) {
  QSettings seed(startupSettingsFile(argv0), QSettings::IniFormat);
  seed.setValue("Universal/showUser", true);
  seed.sync();
}
