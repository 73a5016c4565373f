// Waiting for a program the window started, without blocking its event loop.
#pragma once

class QProcess;

namespace ProcessWait {

// Waits up to timeoutMs for the process to finish, in a local event loop. True only
// when it ended by itself; false when it was never started, could not be started,
// or was still running at the time-out (it is then killed and awaited).
bool untilFinished(QProcess& process, int timeoutMs);

}  // namespace ProcessWait
