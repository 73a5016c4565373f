// The JSON texts the program carries and keeps (lidar-model files, the language
// list) are arrays; this reads one, with or without a UTF-8 byte-order mark.
#pragma once

#include <QByteArray>
#include <QJsonArray>

class JsonArrayText {
 public:
  JsonArrayText() = delete;

  // True when the text (after an optional byte-order mark) parses without error and
  // its top level is an array, which then lands in `array`.
  static bool parse(const QByteArray& text, QJsonArray* array);
};
