#include "TarselApplicationInformation.h"

#include <QLocale>

// The most recently constructed object; null before any exists and after the current one is
// destroyed.
TarselApplicationInformation* TarselApplicationInformation::current_ = nullptr;

namespace {
// Fixed before main runs, from what the compiler recorded for this build.
const QDate buildDate = TarselApplicationInformation::parseBuildDate(QStringLiteral(__DATE__));
const QString buildTimeOfDay = QStringLiteral(__TIME__);
}  // namespace

TarselApplicationInformation::TarselApplicationInformation(QObject* parent) : QObject(parent) {
  current_ = this;
}

TarselApplicationInformation::~TarselApplicationInformation() {
  if (current_ == this) current_ = nullptr;
}

TarselApplicationInformation* TarselApplicationInformation::instance() {
  // The constructor stores the new parentless object in current_, so the return below finds it.
  if (!current_) new TarselApplicationInformation(nullptr);
  return current_;
}

QDate TarselApplicationInformation::parseBuildDate(const QString& compilerDate) {
  QString text = compilerDate;
  // The compiler pads a one-digit day with a space, so "May  3 2021" becomes "May 03 2021" and
  // matches the two-digit "dd" of the format.
  text.replace(QStringLiteral("  "), QStringLiteral(" 0"));
  // English month names whatever the user's locale is.
  return QLocale(QLocale::English, QLocale::UnitedStates).toDate(text, QStringLiteral("MMM dd yyyy"));
}

QString TarselApplicationInformation::version() const { return QStringLiteral("0.3.5"); }

QString TarselApplicationInformation::buildTime() const {
  // For example "2021/05/03 14:02:11"; an unreadable build date leaves the date part empty.
  return buildDate.toString(QStringLiteral("yyyy/MM/dd")) + QLatin1Char(' ') + buildTimeOfDay;
}

QString TarselApplicationInformation::author() const { return QStringLiteral("Norvik"); }

QString TarselApplicationInformation::authorNickname() const { return QStringLiteral("Quorvel"); }

QString TarselApplicationInformation::email() const { return QStringLiteral("support@norvik-lidar.example"); }

QString TarselApplicationInformation::website() const { return QStringLiteral("www.norvik-lidar.example"); }

QString TarselApplicationInformation::copyright() const {
  // The year comes from the build date, not from the clock at run time.
  return QStringLiteral("Copyright (C) %1 Norvik. All rights reserved.")
      .arg(buildDate.toString(QStringLiteral("yyyy")));
}
