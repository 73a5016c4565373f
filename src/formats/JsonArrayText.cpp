#include "JsonArrayText.h"

#include <QJsonDocument>
#include <QJsonParseError>

bool JsonArrayText::parse(const QByteArray& text, QJsonArray* array) {
  static const QByteArray bom("\xEF\xBB\xBF");
  const QByteArray body = text.startsWith(bom) ? text.mid(bom.size()) : text;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) return false;
  if (array) *array = document.array();
  return true;
}
