// The application object: translators, names, logging, the main window and the
// delayed update check.
#pragma once

#include <QApplication>
#include <QString>
#include <QTranslator>

class CQuorvel;
class TarselMainWindow;

class TarselApplication : public QApplication {
  Q_OBJECT

 public:
  TarselApplication(int& argc, char** argv);
  ~TarselApplication() override;

  // Loads and installs the Qt and program translators for the stored language.
  void installLanguage();
  // The language code taken from a stored "code-name" value; the system's choice when empty.
  static QString languageCode(const QString& stored);

  CQuorvel* lidar();
  TarselMainWindow* window() const { return mainWindow; }

 signals:
  void checkForUpdate();

 private:
  void showUserManual();
  void createMainWindow();

  QString languageKey;
  QString lidarModelKey;
  TarselMainWindow* mainWindow;
  QTranslator qtTranslator;
  QTranslator qtBaseTranslator;
  QTranslator appTranslator;
};

// main's steps after the application object exists: the ROS clock, the "dataset"
// folder, the measurement database, then the event loop. Returns the exit code.
int runTarsel(TarselApplication& app);
