// A private world for starting the real application in a test or benchmark: its
// configuration and data under a temporary folder, a working folder of its own
// (for "dataset" and the log files) and the offscreen platform. Build it before the
// application object.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

class AppSandbox {
 public:
  AppSandbox() {
    qputenv("XDG_CONFIG_HOME", (root_.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root_.path() + "/data").toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(root_.path() + "/work");
    QDir::setCurrent(root_.path() + "/work");
  }
  QString path() const { return root_.path(); }

 private:
  QTemporaryDir root_;
};
