// Model entries as hand-edited files hold them, with an escape JSON does not define
// in a key or in a value. Qt's reader, which read the model files first, takes the
// byte after the backslash for itself; `name` is the model name it gave each entry.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

struct UndefinedEscapeEntry {
  const char* tag;
  QByteArray entry;
  QString name;
};

inline QVector<UndefinedEscapeEntry> undefinedEscapeEntries() {
  return {
      {"undefined escape in a value", R"({"lidarName":"Q\qm"})", "Qqm"},
      {"undefined escape in a key", R"({"lidar\Name":"K"})", "K"},
      {"backslash before a control byte in a value", "{\"lidarName\":\"C\\\x01\"}", "C\x01"},
      {"backslash before a control byte in a key", "{\"lidarName\":\"C\",\"note\\\x1f\":1}", "C"},
  };
}
