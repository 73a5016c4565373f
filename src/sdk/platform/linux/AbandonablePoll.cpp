#include "platform/linux/AbandonablePoll.h"

#include <algorithm>
#include <chrono>

namespace quorvel {

namespace {

// How soon a wait notices that its owner gave up on it (ms).
constexpr int AbandonCheckMs = 20;

}  // namespace

int abandonablePoll(pollfd* fds, nfds_t count, int timeoutMs, const ChannelDevice& channel) {
  if (!channel.waitsWatched()) return ::poll(fds, count, timeoutMs);
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  // The first look costs no time, so what is ready already comes before the owner's verdict.
  for (bool first = true;; first = false) {
    if (!first && channel.waitsAbandoned()) return PollAbandoned;
    int slice = first ? 0 : AbandonCheckMs;
    if (timeoutMs >= 0) {
      // Rounded up: a slice of 0 before the end would spin.
      const int64_t leftUs =
          std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()).count();
      slice = static_cast<int>(std::clamp<int64_t>((leftUs + 999) / 1000, 0, slice));
    }
    const int rc = ::poll(fds, count, slice);
    if (rc != 0) return rc;
    if (!first && timeoutMs >= 0 && Clock::now() >= end) return 0;
  }
}

}  // namespace quorvel
