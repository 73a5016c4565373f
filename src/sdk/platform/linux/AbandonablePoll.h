// The wait every channel of this system sleeps in: poll() that also ends when the
// channel's owner gives up on it. For the serial port and the sockets.
#pragma once

#include <poll.h>

#include "ChannelDevice.h"

namespace quorvel {

// What abandonablePoll returns when the channel's owner gave up on the wait.
constexpr int PollAbandoned = -2;

// poll() of `fds` for up to timeoutMs (-1 without limit). While an owner watches the
// channel's waits, it looks every few ms whether the owner gave up and then returns
// PollAbandoned; what is ready already is reported also after the owner gave up.
int abandonablePoll(pollfd* fds, nfds_t count, int timeoutMs, const ChannelDevice& channel);

}  // namespace quorvel
