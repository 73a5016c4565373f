/*
 * A lazily created QSettings singleton over an INI file named after the application in the
 * configuration folder. It is parented to the application object, so it is destroyed with it.
 * Creation and destruction take one static mutex, while each read and write goes through the
 * object's own mutex_.
 */
#include "TarselSettings.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include "TarselGlobal.h"

TarselSettings* TarselSettings::instance_ = nullptr;

namespace {
QMutex& instanceMutex() {
  // A function-local static, so the mutex exists before the first instance() call from any thread.
  static QMutex mutex;
  return mutex;
}
}  // namespace

TarselSettings* TarselSettings::instance() {
  QMutexLocker lock(&instanceMutex());
  if (!instance_) {
    const QString fileName =
        QStringLiteral("%1/%2.ini").arg(TarselGlobal::configPath(), QCoreApplication::applicationName());
    // The constructor stores itself in instance_, and the application object deletes it as its
    // parent.
    new TarselSettings(fileName, QCoreApplication::instance());
  }
  return instance_;
}

TarselSettings::TarselSettings(const QString& fileName, QObject* parent)
    : QSettings(fileName, QSettings::IniFormat, parent) {
  instance_ = this;
}

TarselSettings::~TarselSettings() {
  QMutexLocker lock(&instanceMutex());
  // Clearing the pointer lets a later instance() build a new object rather than return a deleted
  // one.
  if (instance_ == this) instance_ = nullptr;
}

bool TarselSettings::enableAutoCheckForUpdate() {
  return value(enableAutoCheckForUpdateKey_, false).toBool();
}

void TarselSettings::setEnableAutoCheckForUpdate(bool enable) {
  setValue(enableAutoCheckForUpdateKey_, enable);
}

bool TarselSettings::enableDebugON() { return value(enableDebugONKey_, false).toBool(); }

void TarselSettings::setEnableDebugON(bool enable) { setValue(enableDebugONKey_, enable); }

QVariant TarselSettings::value(const QString& key, const QVariant& defaultValue) const {
  QMutexLocker lock(&mutex_);
  return QSettings::value(key, defaultValue);
}

void TarselSettings::setValue(const QString& key, const QVariant& value) {
  QMutexLocker lock(&mutex_);
  QSettings::setValue(key, value);
}

bool TarselSettings::contains(const QString& key) const {
  QMutexLocker lock(&mutex_);
  return QSettings::contains(key);
}

void TarselSettings::remove(const QString& key) {
  QMutexLocker lock(&mutex_);
  QSettings::remove(key);
}

QStringList TarselSettings::allKeys() const {
  QMutexLocker lock(&mutex_);
  return QSettings::allKeys();
}

void TarselSettings::sync() {
  QMutexLocker lock(&mutex_);
  QSettings::sync();
}
