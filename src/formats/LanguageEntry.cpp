/*
 * Turns the language list into entries and picks the interface language code. readAll opens a
 * file, the bundled list by default, and passes its bytes to parse, which reads them through
 * JsonArrayText and copies three string keys from each element.
 */
#include "LanguageEntry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include "JsonArrayText.h"

QVector<LanguageEntry> LanguageEntry::parse(const QByteArray& text) {
  QJsonArray array;
  QVector<LanguageEntry> entries;
  if (!JsonArrayText::parse(text, &array)) return entries;
  // An element that is not an object reads as an empty object, so it still adds an entry, with all
  // three fields empty.
  for (const QJsonValue& element : array) {
    const QJsonObject object = element.toObject();
    LanguageEntry entry;
    entry.locale = object.value(QStringLiteral("locale")).toString();
    entry.language = object.value(QStringLiteral("language")).toString();
    entry.name = object.value(QStringLiteral("name")).toString();
    entries.append(entry);
  }
  return entries;
}

QVector<LanguageEntry> LanguageEntry::readAll(const QString& path) {
  QFile file(path);
  // A file that cannot be opened gives an empty list, the same as a text that is not an array.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return parse(file.readAll());
}

QString LanguageEntry::interfaceCode(const QString& stored) {
  // A stored "en-English" gives "en".
  if (!stored.isEmpty()) return codeOf(stored);
  return QLocale().country() == QLocale::China ? QStringLiteral("zh_CN") : QStringLiteral("en");
}
