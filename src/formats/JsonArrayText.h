// The JSON texts the program carries and keeps (lidar-model files, the language
// list) are arrays; this reads one, with or without a UTF-8 byte-order mark, and
// writes one back.
//
// The reader is our own, because a file the program rewrites must come back as it was
// read, and Qt's reader changes some of it on the way in: it drops a byte-order mark
// written raw (the bytes EF BB BF; the escape "\ufeff" it keeps) at the start of any
// string, so such a key "name" comes back as plain "name", and it gives no sign of a
// key named twice or of a number with more digits than a double holds. Here every
// string keeps its UTF-16 code units as written (unpaired surrogate escapes
// included), and what a QJsonArray cannot hold as written is reported instead of
// lost silently.
#pragma once

#include <QByteArray>
#include <QJsonArray>

class JsonArrayText {
 public:
  JsonArrayText() = delete;

  // True when the text (after an optional byte-order mark) parses without error and
  // its top level is an array, which then lands in `array`. `changedElement`
  // (optional) gets 0 when `array` holds everything the text holds, else the number
  // (from 1) of the first element that it does not hold as written: an object that
  // names a key twice (the later value is kept, as other readers keep it), a
  // number with more digits than a double holds, or a form JSON does not define that
  // Qt's reader took and which reads as Qt read it: a string with an undefined escape
  // ("\q", a backslash before a control byte; the byte after the backslash for
  // itself), a number without a digit before or after its point (".5", "1.", "1.e5").
  static bool parse(const QByteArray& text, QJsonArray* array, int* changedElement = nullptr);

  // The array as the program writes it: four spaces of indent a level, each object's
  // keys in UTF-16 order, and text that parse() reads back as the same array.
  // Integral numbers are written as plain decimal integers, others as the shortest
  // text that reads back the same double; unpaired surrogates as their escapes.
  static QByteArray text(const QJsonArray& array);
};
