// The model-code list of the lidar-model dialogs: 26 entries, "unkown" and the
// model names QM01 to QM25, each standing for the device model code that a lidar
// of that model reports.
#pragma once

#include <QStringList>

class LidarModelCodes {
 public:
  LidarModelCodes() = delete;

  static constexpr int kEntryCount = 26;

  // The code of a list entry: -1 for "unkown", 1-21 for QM01-QM21, 100-102 for
  // QM22-QM24, 200 for QM25.
  static int codeOfEntry(int entry);
  // The entry that shows a code, or -1 when no entry does. Codes up to 21 select the
  // entry of that number (so 0 shows "unkown" and -1 shows none).
  static int entryOfCode(int code);
  // The entries' texts, entry 0 first.
  static QStringList entryNames();
  // Models whose zero-offset angle the lidar keeps, so the program applies it.
  static bool zeroCalibratedByDefault(int code);
};
