/*
 * Waits for a process in a local event loop. The loop ends on the process's finished signal or on
 * a single-shot timer, whichever comes first.
 */
#include "ProcessWait.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace ProcessWait {

namespace {
constexpr int StartAndKillWaitMs = 30000;
}

bool untilFinished(QProcess& process, int timeoutMs) {
  // A process that never started cannot have ended by itself.
  if (process.state() == QProcess::NotRunning) return false;
  // Blocks for up to 30 s while the process is still starting.
  process.waitForStarted(StartAndKillWaitMs);
  if (process.error() == QProcess::FailedToStart) return false;
  QEventLoop loop;
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                   &QEventLoop::quit);
  // A process that ended during the start wait skips the loop, because its finished signal has
  // already gone by.
  if (process.state() != QProcess::NotRunning) loop.exec();
  const bool finished = process.state() == QProcess::NotRunning;
  if (!finished) {
    // It is killed and then awaited so that it has ended before the caller reuses or destroys the
    // QProcess.
    process.kill();
    process.waitForFinished(StartAndKillWaitMs);
  }
  return finished;
}

}  // namespace ProcessWait
