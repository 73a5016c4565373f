/*
 * Turns driver status codes and model codes into text, tells which models answer the zero-offset
 * query, and formats printf-style arguments into a std::string.
 */
#include "QuorvelUtils.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

const char* driverStatusText(int code) {
  static const char* const texts[] = {
      "No error",
      "Device is not found",
      "Device is not permission",
      "Device is already open",
      "Parity is error",
      "Framing is error",
      "Break Condition is error",
      "Error writing to device",
      "Error reading from device",
      "Device disappeared from the system",
      "unsupported operation",
      "unknown error",
      "Operation timed out",
      "Device is not open",
      "Device Block",
      "Device Failed",
      "Device Tremble",
      "Laser Failure",
  };
  // A negative code or one past the table's last entry gets a fixed text instead of reading
  // outside the array.
  if (code < 0 || code >= static_cast<int>(sizeof(texts) / sizeof(texts[0]))) {
    return "Unknown error";
  }
  return texts[code];
}

std::string lidarModelName(int code) {
  if (code >= 1 && code <= 21) {
    char name[8];
    // Codes 1 to 21 become "QM" and two digits; for example, 7 gives "QM07".
    std::snprintf(name, sizeof(name), "QM%02d", code);
    return name;
  }
  switch (code) {
    case 100:
      return "QM22";
    case 101:
      return "QM23";
    case 102:
      return "QM24";
    case 200:
      return "QM25";
    default:
      return "unkown";
  }
}

bool modelHasZeroOffset(int model) {
  switch (model) {
    case 9:
    case 14:
    case 15:
    case 16:
    case 19:
    case 100:
    case 101:
    case 102:
      return true;
    default:
      return false;
  }
}

std::string formatString(const char* format, ...) {
  if (!format) {
    return std::string();
  }
  std::vector<char> buffer(2048);
  for (;;) {
    va_list args;
    // Each pass starts a fresh va_list, because a va_list already walked by vsnprintf cannot be
    // read again.
    va_start(args, format);
    const int length = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    if (length < 0) {
      // An encoding error does not go away with a bigger buffer.
      return std::string();
    }
    // A length equal to the size means the terminator was cut off; for example, a 3000-character
    // result first returns 3000, and the buffer grows to 3001 for the second pass.
    if (static_cast<size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<size_t>(length));
    }
    buffer.resize(static_cast<size_t>(length) + 1);
  }
}
