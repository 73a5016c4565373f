// Arbitrary bytes as a ROS bag file, played as playback plays one: our structure checks
// first, then the bag library and the message reader. The property: a bag either plays,
// every revolution drawn from a message record inside the file's bytes, or is refused
// with a message, and says so when it plays fewer revolutions than the topic's
// messages; never a crash, an abort or a read outside a buffer. The bytes lie in a
// memory file, since the library opens bags only by name.
#include <sys/mman.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

#include "LoadBudget.h"
#include "RosBagChecker.h"
#include "RosBagReader.h"

namespace {

// Far more than any seed needs; a chunk declaring more is refused as too large.
constexpr uint64_t MemoryBudget = uint64_t(256) << 20;

int memoryFile() {
  static const int fd = ::memfd_create("fuzz.bag", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

void fill(int fd, const uint8_t* data, size_t size) {
  if (::ftruncate(fd, 0) != 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
    if (n <= 0) std::abort();
    done += size_t(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  const int fd = memoryFile();
  fill(fd, data, size);

  // The same bytes checked from memory, for what the index says they hold.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) std::abort();
  const RosBagCheck check = RosBagChecker::check(buffer, LoadBudget(MemoryBudget));
  if (!check.ok() && check.message.isEmpty()) std::abort();

  LoadBudget budget(MemoryBudget);
  // With two laser topics the last is chosen, so that a choice is read too.
  const auto chooseLast = [](const QStringList& topics, QString& chosen) {
    chosen = topics.last();
    return true;
  };
  const RosBagRead read = RosBagReader::read(QStringLiteral("/proc/self/fd/%1").arg(fd), chooseLast, budget);
  switch (read.status) {
    case RosBagRead::Loaded: {
      if (!check.ok() || uint64_t(read.scans.size()) > check.indexedMessages) std::abort();
      // Fewer revolutions than the topic's message records are never played unsaid.
      const uint64_t held = check.messagesOf(read.topic.toStdString(), RosBagReader::LaserScanType).records;
      if ((uint64_t(read.scans.size()) < held) == read.message.isEmpty()) std::abort();
      for (const LaserScan& scan : read.scans) {
        // Four bytes a range: no revolution holds more ranges than its message has bytes.
        if (scan.points.size() != scan.pointCount || uint64_t(scan.points.size()) * 4 > check.largestMessage)
          std::abort();
      }
      break;
    }
    case RosBagRead::OpenFailed:
      if (read.message.isEmpty()) std::abort();
      // What our checks refuse is refused with their message, before the library.
      if (!check.ok() && read.message != check.message) std::abort();
      break;
    case RosBagRead::NoLaserTopic:
    case RosBagRead::ReadFailed:
      // Only a bag that passed the checks reaches the library.
      if (!check.ok()) std::abort();
      break;
    case RosBagRead::TooLarge:
      break;
    case RosBagRead::Cancelled:
      std::abort();  // nobody cancelled
  }
  return 0;
}
