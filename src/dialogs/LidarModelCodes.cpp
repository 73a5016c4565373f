/*
 * Maps the 26 entries of the model-code list to device model codes and back, and supplies the
 * list's texts. For example, entry 23 gives code 101, and code 101 gives entry 23 again.
 */
#include "LidarModelCodes.h"

#include "QuorvelUtils.h"

int LidarModelCodes::codeOfEntry(int entry) {
  if (entry <= 0) return -1;
  if (entry <= 21) return entry;
  if (entry <= 24) return entry + 78;
  return entry + 175;
}

int LidarModelCodes::entryOfCode(int code) {
  int entry = -1;
  if (code <= 21) {
    entry = code;
  } else if (code >= 100 && code <= 102) {
    entry = code - 78;
  } else if (code >= 200) {
    entry = code - 175;
  }
  // Code 201 gives entry 26, and a negative code gives a negative entry; both fall outside the
  // list and become -1.
  return entry >= 0 && entry < kEntryCount ? entry : -1;
}

QStringList LidarModelCodes::entryNames() {
  QStringList names;
  for (int entry = 0; entry < kEntryCount; ++entry) {
    names << QString::fromStdString(lidarModelName(codeOfEntry(entry)));
  }
  return names;
}

bool LidarModelCodes::zeroCalibratedByDefault(int code) { return modelHasZeroOffset(code); }
