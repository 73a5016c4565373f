// Model entries as hand-edited files hold them, in forms JSON does not define but
// Qt's reader, which read the model files first, took: an undefined escape in a key
// or in a value (Qt takes the byte after the backslash for itself), and a number
// without a digit before or after its point. `name` is the model name Qt gave each.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

struct UndefinedFormEntry {
  const char* tag;
  QByteArray entry;
  QString name;
};

inline QVector<UndefinedFormEntry> undefinedEscapeEntries() {
  return {
      {"undefined escape in a value", R"({"lidarName":"Q\qm"})", "Qqm"},
      {"undefined escape in a key", R"({"lidar\Name":"K"})", "K"},
      {"backslash before a control byte in a value", "{\"lidarName\":\"C\\\x01\"}", "C\x01"},
      {"backslash before a control byte in a key", "{\"lidarName\":\"C\",\"note\\\x1f\":1}", "C"},
  };
}

inline QVector<UndefinedFormEntry> undefinedNumberEntries() {
  return {
      {"number without a digit after the point", R"({"lidarName":"P","code":5.})", "P"},
      {"number without a digit before the point", R"({"lidarName":"F","samplerate":.5})", "F"},
      {"negative number without a digit before the point", R"({"lidarName":"G","x":-.5})", "G"},
      {"exponent after a bare point", R"({"lidarName":"E","baudrate":1.e5})", "E"},
      {"exponent after a leading point", R"({"lidarName":"H","code":.5e1})", "H"},
      {"negative zero with a bare point", R"({"lidarName":"Z","byteSize":-0.})", "Z"},
  };
}

inline QVector<UndefinedFormEntry> undefinedFormEntries() {
  return undefinedEscapeEntries() + undefinedNumberEntries();
}
