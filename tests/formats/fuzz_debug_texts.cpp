// Arbitrary debug blocks, data versions, lidar names and state codes through the
// texts of the debug block and of the driver's states. The health text and the
// fault list agree; a block with a parse error shows no identity; an identity
// shows the lidar's name as given; the dump always ends with the highest index.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Utility.h"

namespace {

void checkBlock(const LaserDebug& info, const QString& name, uint8_t version) {
  const QString health = Utility::LaserDebugHealthInfoToQString(info, version);
  const QStringList faults = Utility::LaserDebugInfoToExceptionQString(info, version);
  if (health.isEmpty() != faults.isEmpty()) std::abort();
  if (version != 1 && !health.isEmpty()) std::abort();
  if (health != health.simplified()) std::abort();  // one line, runs of white space collapsed
  if (faults.size() > 7) std::abort();

  const bool parseError = Utility::LaserDebugInfoParsingError(info, version);
  if (version != 1 && parseError) std::abort();
  const QString identity = Utility::ParseLaserDebugInfo(info, name, version);
  if (parseError && (!identity.isEmpty() || !health.isEmpty())) std::abort();
  if (!identity.isEmpty() && !identity.contains(name)) std::abort();

  const QString dump = Utility::LaserDebugInfoToQString(info, version);
  const QString last = QStringLiteral("MaxDebugIndex = %1\r\n").arg(int(int8_t(info.bytes[12])));
  if (!dump.endsWith(last)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LaserDebug info;
  std::memset(info.bytes, 0, sizeof(info.bytes));
  std::memcpy(info.bytes, data, size < sizeof(info.bytes) ? size : sizeof(info.bytes));
  size_t pos = sizeof(info.bytes);
  const uint8_t version = pos < size ? data[pos++] : 0;
  int32_t state = 0;
  if (pos + 4 <= size) {
    std::memcpy(&state, data + pos, 4);
    pos += 4;
  }
  const QString name = pos < size
                           ? QString::fromUtf8(reinterpret_cast<const char*>(data + pos), int(size - pos))
                           : QStringLiteral("QM05");

  checkBlock(info, name, version);
  checkBlock(info, name, 0);
  checkBlock(info, name, 1);

  if (Utility::AutoConnectToString(state).isEmpty() != (state < -1 || state > 7)) std::abort();
  if (Utility::ParsingDataToString(state).isEmpty() != (state < 0 || state > 12)) std::abort();
  return 0;
}
