// Time sources of the SDK.
#pragma once

#include <cstdint>

namespace quorvel {

// Monotonic milliseconds; callers may keep the value in 32 bits and compare differences.
int64_t millisecondsNow();

// Milliseconds gone since `start`, a value of millisecondsNow().
inline int64_t millisecondsSince(int64_t start) { return millisecondsNow() - start; }

// Wall-clock nanoseconds since 1601-01-01 00:00 UTC, in steps of 100 ns. The values
// exceed the signed 64-bit range, so they stay unsigned; recordings store them.
uint64_t nanosecondsNow();

// Sleeps the calling thread.
void sleepMilliseconds(uint32_t ms);

}  // namespace quorvel
