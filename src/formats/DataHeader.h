// The header of a .qvbag recording: who recorded it, at what scan frequency, in which
// debug-block layout, and when.
#pragma once

#include <QMetaType>
#include <cstdint>

#include "QuorvelTypes.h"

struct DataHeader {
  device_info device = {};
  uint16_t frequency = 0;      // scan frequency in 0.1 Hz
  uint8_t mode = 0;            // the model's data version 0..3; only two bits are stored
  uint64_t start_time_ns = 0;  // ns since 1970-01-01 UTC; only 62 bits are stored
};

// Bytes of the header on disk: device (20), frequency (2), mode and start time (8).
constexpr int DataHeaderSize = 30;

Q_DECLARE_METATYPE(DataHeader)
