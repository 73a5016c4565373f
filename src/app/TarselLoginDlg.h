// The connection dialog that runs before the main window is used: the user picks a
// serial port (or types a device path or a network address "address[:port]"), a
// lidar model (presets, own models, or a new one defined on the spot) and may
// switch the interface language. OK configures the main window's lidar facade,
// connects and identifies the lidar, and closes the dialog only when that worked.
#pragma once

#include <QDialog>
#include <QMap>
#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <QVector>

#include "QuorvelTypes.h"

class QComboBox;
class CQuorvel;

namespace Ui {
class TarselLoginDlg;
}

class TarselLoginDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TarselLoginDlg(QWidget* parent = nullptr);
  ~TarselLoginDlg() override;

  // A serial port as the system lists it.
  struct PortEntry {
    QString name;  // the device path, e.g. "/dev/ttyUSB0"
    bool hasIds = false;
    quint16 vendor = 0;
    quint16 product = 0;
  };
  // The USB-to-UART bridge whose ports come first in the list.
  static constexpr quint16 kBridgeVendor = 0x10C4;
  static constexpr quint16 kBridgeProduct = 0xEA60;
  // Refills the port box with the ports in the system's order, bridge ports moved
  // to the top; the port the system listed first stays current.
  static void fillPortBox(QComboBox* box, const QVector<PortEntry>& ports);
  static QVector<PortEntry> availablePorts();

  // Closing is refused while the lidar is being connected: the facade is in use.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void initForm();
  void initLidarModels();
  void parseLidarModels(QString fileName);
  void initUserModels();
  void initLanguageMenu();
  void installLanguage();
  void removeCurrentModel();
  void on_okBtn_clicked();
  void on_portcomboBox_clicked();
  void on_modelcomboBox_rightClicked();
  void on_modelcomboBox_timeoutClicked();
  void on_modelcomboBox_currentTextChanged(QString arg1);

 private:
  struct InitializeOutcome {
    int result = 0;
    QString error;  // the driver's error text, read before anything else touches it
  };

  void initSerialPorts();
  void restorePort();
  bool currentLidarModel(LidarModel& model);
  // Reads one model file into the model list and `models`, selecting the model the
  // settings remember when the file has it.
  void readModelFile(const QString& fileName, QMap<QString, LidarModel>& models);
  // Runs the facade's initialize off the GUI thread, so the dialog stays painted,
  // and returns once it has finished; the inputs are locked meanwhile.
  InitializeOutcome initializeLidar(CQuorvel* lidar);
  static constexpr int kInitializePollMs = 10;
  void setInputsLocked(bool locked);

  Ui::TarselLoginDlg* ui;
  QMessageBox errorBox;
  QMap<QString, LidarModel> builtInModels;
  QMap<QString, LidarModel> userModels;
  QString portKey;
  QString languageKey;
  QString lidarModelKey;
  QPoint dragOffset;
  QWidget* dragged = nullptr;
  bool initializing = false;
};
