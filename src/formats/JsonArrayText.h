// The JSON texts the program carries and keeps (lidar-model files, the language
// list) are arrays; this reads one, with or without a UTF-8 byte-order mark.
//
// The reader is our own, because a file the program rewrites must come back as it was
// read, and Qt's reader changes some of it on the way in: it drops a U+FEFF at the
// start of any string (so a key "\ufeffname" becomes "name"), and it merges keys that
// differ only after a NUL. Here every string keeps its UTF-16 code units as written
// (unpaired surrogate escapes included), and what a QJsonArray cannot hold as written
// is reported instead of lost silently.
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
  // names a key twice (the later value is kept, as other readers keep it), or a
  // number with more digits than a double holds.
  static bool parse(const QByteArray& text, QJsonArray* array, int* changedElement = nullptr);

  // A number as the model files write it: integral values as plain decimal integers,
  // others as the shortest text that reads back the same double.
  static QByteArray numberText(double number);
};
