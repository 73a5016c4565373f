// One interface language the program offers, as listed in
// ":/translations/tarsel/Translations.json": the flag image's name, the language
// code of the translation files and the name shown to the user. The connection
// dialog, the main window and the manual dialog build their language actions
// from these entries.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

struct LanguageEntry {
  QString locale;    // flag image ":/translations/tarsel/<locale>"
  QString language;  // language code, e.g. "zh_CN", "en"
  QString name;      // display name, e.g. "English"

  static QString resourcePath() { return QStringLiteral(":/translations/tarsel/Translations.json"); }

  // Entries in list order; a text that is no JSON array gives none, and a key that
  // is absent or no string reads as empty.
  static QVector<LanguageEntry> parse(const QByteArray& text);
  static QVector<LanguageEntry> readAll(const QString& path = resourcePath());

  // The flag image of this entry.
  QString iconPath() const { return QStringLiteral(":/translations/tarsel/%1").arg(locale); }
  // What the language setting stores for this entry: code, "-", display name.
  QString storedValue() const { return QStringLiteral("%1-%2").arg(language, name); }
  // The language code of a stored setting: the part before the first "-".
  static QString codeOf(const QString& stored) { return stored.section(QLatin1Char('-'), 0, 0); }
  // The language the interface speaks: the stored choice, else the system's (Chinese
  // on a Chinese system, English elsewhere).
  static QString interfaceCode(const QString& stored);
};
