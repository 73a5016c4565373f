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

  // The settings keys of the interface language and of the chosen lidar model.
  const QString& languageSettingsKey() const { return languageKey; }
  const QString& lidarModelSettingsKey() const { return lidarModelKey; }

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

// main's steps after the application object exists: the ROS clock, the connection
// dialog, the "dataset" folder and the measurement database, then the dialog and,
// when it is accepted, the event loop. Returns the exit code: 1 when the database
// cannot be opened, 0 when the dialog is cancelled, else the event loop's code.
int runTarsel(TarselApplication& app);
