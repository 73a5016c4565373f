// The process-wide INI settings store. One object serves every thread: the GUI,
// the device loop and the drivers' scan threads, so every access is serialised.
#pragma once

#include <QMutex>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

class TarselSettings : public QSettings {
  Q_OBJECT

 public:
  static TarselSettings* instance();
  ~TarselSettings() override;

  bool enableAutoCheckForUpdate();
  void setEnableAutoCheckForUpdate(bool enable);
  bool enableDebugON();
  void setEnableDebugON(bool enable);

  // These hide QSettings' own so that calls through instance() are guarded.
  QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
  void setValue(const QString& key, const QVariant& value);
  bool contains(const QString& key) const;
  void remove(const QString& key);
  QStringList allKeys() const;
  void sync();

 private:
  TarselSettings(const QString& fileName, QObject* parent);

  const QString enableAutoCheckForUpdateKey_ = QStringLiteral("Universal/enableAutoCheckForUpdate");
  const QString enableDebugONKey_ = QStringLiteral("Universal/enableDebugON");
  mutable QMutex mutex_;
  static TarselSettings* instance_;
};
