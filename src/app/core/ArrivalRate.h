// The rate at which revolutions arrive from the lidar, from their arrival times: what
// the lidar achieves, whatever its points per revolution and sample rate. A revolution's
// scan time is worked out from a configured point time, which a lidar running another
// number of points per second does not keep to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class ArrivalRate {
 public:
  // Arrivals are averaged over up to this many intervals, and over no more than
  // MaxSpanNs: about a second at 20 Hz, so the figure is steady to a fraction of a
  // per cent yet follows a frequency change within two seconds.
  static constexpr size_t MaxIntervals = 20;
  static constexpr int64_t MaxSpanNs = 2000000000;

  // `ns`: the arrival on a steady clock. Returns the rate in Hz; 0 until two revolutions
  // have arrived since the last reset.
  double add(int64_t ns);
  // A gap in the stream (a failed grab, a reconnection) starts the average anew.
  void reset() { count_ = 0; }
  double rate() const;

 private:
  int64_t at(size_t fromOldest) const;

  std::array<int64_t, MaxIntervals + 1> times_{};
  size_t next_ = 0;   // where the next arrival goes
  size_t count_ = 0;  // arrivals held
};
