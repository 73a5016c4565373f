// Static helpers of the recording module: the .qvbag reader and writer, the texts of
// the lidar's debug block and of the driver's state codes, the parsing of a typed
// network address, and the about text. Every operation is an invokable, so the
// meta-object lists them; nothing needs an instance.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "AboutInformation.h"
#include "DataHeader.h"
#include "QuorvelTypes.h"

class QWidget;

class Utility : public QObject {
  Q_OBJECT

 public:
  explicit Utility(QObject* parent = nullptr);

  Q_INVOKABLE static void checkVersion();

  Q_INVOKABLE static QString ParseLaserDebugInfo(const LaserDebug& info, const QString& lidarName,
                                                 uint8_t data_version = 0);
  Q_INVOKABLE static QString LaserDebugInfoToQString(const LaserDebug& info, uint8_t data_version = 0);
  Q_INVOKABLE static QString LaserDebugHealthInfoToQString(const LaserDebug& info, uint8_t data_version = 0);
  Q_INVOKABLE static QStringList LaserDebugInfoToExceptionQString(const LaserDebug& info,
                                                                  uint8_t data_version = 0);
  Q_INVOKABLE static bool LaserDebugInfoParsingError(const LaserDebug& info, uint8_t data_version = 0);

  // Both report whether the bytes reached the file (handed to the system, not only to
  // the file's buffer), so a recording can stop at the first write that fails. Nothing
  // is written to a file that is not open (false).
  Q_INVOKABLE static bool WriteHeader(const DataHeader& data_header, QFile* writer);
  Q_INVOKABLE static bool WriteMessage(const LaserScan& scan_data, QFile* writer);
  Q_INVOKABLE static bool ReadHeader(DataHeader& data_header, QFile* reader);
  Q_INVOKABLE static bool ReadMessage(LaserScan& data, QFile* reader);

  Q_INVOKABLE static QString showCurrentTime();
  Q_INVOKABLE static QString tarselToolChangeLog();
  Q_INVOKABLE static QString aboutText();

  Q_INVOKABLE static QString AutoConnectToString(int state);
  Q_INVOKABLE static QString ParsingDataToString(int state);

  Q_INVOKABLE static bool isIPAddress(const QString& name);
  Q_INVOKABLE static QString getIPAddress(const QString& url);
  Q_INVOKABLE static int getNetworkPort(const QString& url);

  // Not invokable. The clock text of a given moment (showCurrentTime uses now).
  static QString timeText(const QDateTime& moment);
  // The about box's HTML for the given values (aboutText uses the application's own).
  static QString aboutText(const AboutInformation& information);

  // ReadHeader and ReadMessage on any device (a recording in memory, for instance);
  // the same results, and a failed record closes the device in the same way.
  static bool readHeaderFrom(DataHeader& data_header, QIODevice* reader);
  static bool readMessageFrom(LaserScan& data, QIODevice* reader);

  // A window-modal busy dialog "Autoconnecting..." shown and destroyed again; false for
  // a null owner. Lives in tarsel_formats_widgets, so the core library needs no widgets.
  static bool showAutoConnectProgress(const void* owner, QWidget* parent);
};
