/*
 * Supplies the Linux time sources: a steady millisecond counter, a wall-clock count of nanoseconds
 * from 1601, and a thread sleep.
 */
#include "../Clock.h"

#include <chrono>
#include <thread>

namespace quorvel {

int64_t millisecondsNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint64_t nanosecondsNow() {
  using namespace std::chrono;
  // Seconds from 1601-01-01 to 1970-01-01.
  constexpr uint64_t epochOffset100ns = 11644473600ULL * 10000000ULL;
  const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  // Truncates to 100 ns ticks before adding the offset and scaling to nanoseconds, so every result
  // is a multiple of 100.
  const uint64_t ticks100ns = static_cast<uint64_t>(since1970 / 100) + epochOffset100ns;
  return ticks100ns * 100ULL;
}

void sleepMilliseconds(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace quorvel
