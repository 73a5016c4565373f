#include "ArrivalRate.h"

double ArrivalRate::add(int64_t ns) {
  // A clock that does not move on is no arrival to average.
  if (count_ > 0 && ns <= at(count_ - 1)) return rate();
  times_[next_] = ns;
  next_ = (next_ + 1) % times_.size();
  if (count_ < times_.size()) ++count_;
  // Older arrivals than the span go, but two always stay.
  while (count_ > 2 && ns - at(0) > MaxSpanNs) --count_;
  return rate();
}

int64_t ArrivalRate::at(size_t fromOldest) const {
  const size_t size = times_.size();
  return times_[(next_ + size - count_ + fromOldest) % size];
}

double ArrivalRate::rate() const {
  if (count_ < 2) return 0.0;
  const int64_t span = at(count_ - 1) - at(0);
  return span > 0 ? double(count_ - 1) * 1e9 / double(span) : 0.0;
}
