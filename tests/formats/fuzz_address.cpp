// Arbitrary text in the connection dialog's address box. An address has a host part
// and a port; the host part is itself an address; a port that was typed follows
// the host part after a colon; host part and any port make the round trip.
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "Utility.h"

namespace {

void check(const QString& url, int extraPort) {
  const bool address = Utility::isIPAddress(url);
  const QString host = Utility::getIPAddress(url);
  const int port = Utility::getNetworkPort(url);
  if (address == host.isEmpty()) std::abort();
  if (address != (port != -1)) std::abort();
  if (!address) return;
  if (port < 0 || port > 65535) std::abort();
  if (!Utility::isIPAddress(host)) std::abort();
  if (host == url) {
    if (port != 8000) std::abort();  // no port typed: the default
  } else {
    if (!url.startsWith(host + QLatin1Char(':'))) std::abort();
    bool ok = false;
    const int typed = url.mid(host.size() + 1).toInt(&ok);
    if (port != 0 && (!ok || port != typed)) std::abort();
  }
  // The host part with a port of our own reads back as both.
  const QString again = host + QLatin1Char(':') + QString::number(extraPort);
  if (Utility::getIPAddress(again) != host || Utility::getNetworkPort(again) != extraPort) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return 0;  // an address box holds a line, not a book
  const int extraPort = size >= 2 ? ((data[0] << 8) | data[1]) : 8090;
  const char* text = reinterpret_cast<const char*>(data);
  check(QString::fromUtf8(text, int(size)), extraPort);
  check(QString::fromLatin1(text, int(size)), extraPort);
  return 0;
}
