#include "Utility.h"

#include <zlib.h>

#include <QCoreApplication>
#include <QDebug>
#include <QRegularExpression>
#include <vector>

#include "LoggerTable.h"
#include "RecordCompression.h"
#include "ScanRecord.h"
#include "TarselApplicationInformation.h"

namespace {

// The four file operations take a QFile*; registering it lets them be invoked by name.
void registerFileMetaType() { qRegisterMetaType<QFile*>("QFile*"); }
Q_CONSTRUCTOR_FUNCTION(registerFileMetaType)

void putLE16(uchar* p, uint16_t v) {
  p[0] = uchar(v);
  p[1] = uchar(v >> 8);
}
void putLE32(uchar* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uchar(v >> (8 * i));
}
void putLE64(uchar* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uchar(v >> (8 * i));
}
uint16_t getLE16(const uchar* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t getLE32(const uchar* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t getLE64(const uchar* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

constexpr uint64_t startTimeMask = (uint64_t(1) << 62) - 1;

// Largest compressed block worth reading: what zlib may need for the largest payload.
const size_t maxCompressedSize = recordCompression::bound(ScanRecordMaxRawSize);

bool writeAll(QFile* file, const void* data, qint64 size) {
  return file->write(static_cast<const char*>(data), size) == size;
}

// Reads up to `size` bytes; what the file does not supply stays zero.
void readZeroFilled(QIODevice* file, uchar* data, qint64 size) {
  std::fill(data, data + size, uchar(0));
  file->read(reinterpret_cast<char*>(data), size);
}

void growTo(std::vector<uchar>& buffer, size_t size) {
  if (buffer.size() < size) buffer.resize(size);
}

// Ends playback of a damaged file: records before the damage are already delivered.
bool failRead(QIODevice* reader) {
  reader->close();
  return false;
}

std::string fileError(QIODevice* device, const char* fallback) {
  const QString error = device->errorString();
  const auto* file = qobject_cast<QFileDevice*>(device);
  // Only a file keeps an error code; other devices' texts say nothing of their state.
  const bool failed = file != nullptr && file->error() != QFileDevice::NoError;
  return (!failed || error.isEmpty()) ? std::string(fallback) : error.toStdString();
}

}  // namespace

Utility::Utility(QObject* parent) : QObject(parent) {}

bool Utility::WriteHeader(const DataHeader& data_header, QFile* writer) {
  if (writer == nullptr || !writer->isOpen()) return false;
  uchar device[20];
  device[0] = data_header.device.model;
  putLE16(device + 1, data_header.device.firmwareVersion);
  device[3] = data_header.device.hardwareVersion;
  std::copy(std::begin(data_header.device.serialNumber), std::end(data_header.device.serialNumber),
            device + 4);
  uchar frequency[2];
  putLE16(frequency, data_header.frequency);
  uchar modeAndStart[8];
  putLE64(modeAndStart,
          (uint64_t(data_header.mode & 0x3) << 62) | (data_header.start_time_ns & startTimeMask));

  if (!writeAll(writer, device, sizeof device) || !writeAll(writer, frequency, sizeof frequency) ||
      !writeAll(writer, modeAndStart, sizeof modeAndStart) || !writer->flush()) {
    loggerAt(LogError).error("recording header write error:{}", writer->errorString().toStdString());
    return false;
  }
  return true;
}

bool Utility::WriteMessage(const LaserScan& scan_data, QFile* writer) {
  if (writer == nullptr || !writer->isOpen()) return false;
  // A recording writes one record per revolution: the two buffers are kept between
  // records instead of being made again for every revolution.
  thread_local std::vector<uchar> payload, compressed;
  if (!encodeLaserScan(scan_data, payload)) {
    loggerAt(LogError).error("recording skips a revolution of {} points (at most {})",
                             scanRecordPointCount(scan_data), ScanRecordMaxPoints);
    return false;
  }
  // The buffer is sized for the worst case, so a revolution that does not shrink still fits.
  size_t compressedSize = 0;
  const int rc = recordCompression::compress(payload.data(), payload.size(), compressed, compressedSize);
  if (rc != Z_OK) {
    loggerAt(LogError).error("compress error code:{}", rc);
    return false;
  }
  uchar sizes[8];
  putLE32(sizes, uint32_t(payload.size()));
  putLE32(sizes + 4, uint32_t(compressedSize));
  // Flushed at once: a revolution reported written is in the file even if the program
  // or the medium goes away next, and a full disk shows up at the revolution it hits.
  if (!writeAll(writer, sizes, 4) || !writeAll(writer, sizes + 4, 4) ||
      !writeAll(writer, compressed.data(), qint64(compressedSize)) || !writer->flush()) {
    loggerAt(LogError).error("recording write error:{}", writer->errorString().toStdString());
    return false;
  }
  return true;
}

bool Utility::ReadHeader(DataHeader& data_header, QFile* reader) {
  return readHeaderFrom(data_header, reader);
}

bool Utility::readHeaderFrom(DataHeader& data_header, QIODevice* reader) {
  if (reader == nullptr || !reader->isOpen()) return false;
  uchar device[20], frequency[2], modeAndStart[8];
  readZeroFilled(reader, device, sizeof device);
  readZeroFilled(reader, frequency, sizeof frequency);
  readZeroFilled(reader, modeAndStart, sizeof modeAndStart);

  data_header.device.model = device[0];
  data_header.device.firmwareVersion = getLE16(device + 1);
  data_header.device.hardwareVersion = device[3];
  std::copy(device + 4, device + 20, data_header.device.serialNumber);
  data_header.frequency = getLE16(frequency);
  const uint64_t packed = getLE64(modeAndStart);
  data_header.mode = uint8_t(packed >> 62);
  data_header.start_time_ns = packed & startTimeMask;

  qDebug() << "header[" << int(data_header.mode) << "],mode(" << int(data_header.device.model)
           << "), start_time_ns(" << data_header.start_time_ns << ").";
  return !reader->atEnd();
}

bool Utility::ReadMessage(LaserScan& data, QFile* reader) { return readMessageFrom(data, reader); }

bool Utility::readMessageFrom(LaserScan& data, QIODevice* reader) {
  if (reader == nullptr || !reader->isOpen()) return false;
  uchar sizes[8];
  readZeroFilled(reader, sizes, sizeof sizes);
  const uint32_t rawSize = getLE32(sizes);
  const uint32_t compSize = getLE32(sizes + 4);

  // Both sizes come from the file: they are checked against what one revolution can
  // take, and against what the file still holds, before any buffer is made.
  const qint64 left = reader->bytesAvailable();
  if (compSize == 0 || left <= 0) {
    loggerAt(LogError).error("player reads data info error:{}", fileError(reader, "no record data"));
    return failRead(reader);
  }
  if (rawSize < ScanRecordFixedSize || rawSize > ScanRecordMaxRawSize || compSize > maxCompressedSize) {
    loggerAt(LogError).error("player record size error: raw {} compressed {} (at most {} and {})", rawSize,
                             compSize, ScanRecordMaxRawSize, maxCompressedSize);
    return failRead(reader);
  }
  if (qint64(compSize) > left) {
    loggerAt(LogError).error("player reads data info error:{}",
                             fileError(reader, "record cut short at the end of the file"));
    return failRead(reader);
  }

  // Playback reads a whole recording in one go: the two buffers are kept between records
  // instead of being made and zeroed again for every revolution.
  thread_local std::vector<uchar> compressed, payload;
  growTo(compressed, compSize);
  growTo(payload, rawSize);
  const qint64 got = reader->read(reinterpret_cast<char*>(compressed.data()), compSize);
  if (got <= 0) {
    loggerAt(LogError).error("player reads data info error:{}", fileError(reader, "no record data"));
    return failRead(reader);
  }

  size_t len = 0;
  const int rc = recordCompression::inflate(compressed.data(), size_t(got), payload.data(), rawSize, len);
  if (rc < 0) {
    loggerAt(LogError).error("uncompress error code:{}", rc);
    return failRead(reader);
  }

  int tag = 0, tagLow = 0;
  const int available = int(len);
  const bool tagged = available >= 8 && readInt32BE(payload.data(), 0, available, &tag) == 4 &&
                      readInt32BE(payload.data(), 4, available - 4, &tagLow) == 4 &&
                      ((uint64_t(uint32_t(tag)) << 32) | uint32_t(tagLow)) == ScanRecordTag;
  if (!tagged || decodeLaserScan(data, payload.data(), 8, available - 8) < 0) {
    loggerAt(LogError).error("player decode data error.");
    return failRead(reader);
  }
  return true;
}

QString Utility::timeText(const QDateTime& moment) {
  static const char* const weekdays[] = {
      QT_TRANSLATE_NOOP("Utility", "星期一"), QT_TRANSLATE_NOOP("Utility", "星期二"),
      QT_TRANSLATE_NOOP("Utility", "星期三"), QT_TRANSLATE_NOOP("Utility", "星期四"),
      QT_TRANSLATE_NOOP("Utility", "星期五"), QT_TRANSLATE_NOOP("Utility", "星期六"),
      QT_TRANSLATE_NOOP("Utility", "星期天"),
  };
  const QDate date = moment.date();
  const int day = date.dayOfWeek();  // 0 for an invalid date
  const QString weekday = (day >= 1 && day <= 7) ? tr(weekdays[day - 1]) : QString();
  return date.toString(QStringLiteral("yyyy - MM - dd")) + QLatin1Char(' ') +
         moment.time().toString(QStringLiteral("hh:mm:ss")) + QLatin1Char(' ') + weekday;
}

QString Utility::showCurrentTime() { return timeText(QDateTime::currentDateTime()); }

QString Utility::tarselToolChangeLog() {
  QFile file(QStringLiteral("://res/CHANGELOG"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
  QByteArray bytes = file.readAll();
  const int nul = bytes.indexOf('\0');
  if (nul >= 0) bytes.truncate(nul);
  return QString::fromUtf8(bytes);
}

namespace {
AboutInformation currentAboutInformation() {
  const TarselApplicationInformation* info = TarselApplicationInformation::instance();
  return {info->version(), info->author(),    info->authorNickname(), info->website(),
          info->email(),   info->buildTime(), info->copyright()};
}
}  // namespace

void Utility::checkVersion() { (void)currentAboutInformation().version; }

QString Utility::aboutText() { return aboutText(currentAboutInformation()); }

QString Utility::aboutText(const AboutInformation& information) {
  static const QString templ = QStringLiteral(
      "<font color = green> %1 </font> <br/> %2 <br/> <font color = green> %3 </font> <br/> %4 <br/> "
      "<font color = green> %5 </font> <br/> %6 <br/> <font color = green> %7 </font> <br/> "
      "<a href = %8 > %8 </a> <br/> <font color = green> %9 </font> <br/> %10 <br/> "
      "<font color = green> %11 </font> <br/> %12 <br/> <font color = green> %13 </font> <br/> %14 <br/> ");
  const QString values[14] = {
      tr("软件版本"), information.version,        tr("软件作者"), information.author,
      tr("作者昵称"), information.authorNickname, tr("发布网站"), information.website,
      tr("联系邮箱"), information.email,          tr("编译时间"), information.buildTime,
      tr("版权信息"), information.copyright,
  };
  // One pass over the template, so a '%' inside a value is never taken for a placeholder.
  static const QRegularExpression placeholder(QStringLiteral("%(\\d+)"));
  QString result;
  int last = 0;
  auto it = placeholder.globalMatch(templ);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    result += templ.midRef(last, m.capturedStart() - last);
    const int index = m.captured(1).toInt();
    result += (index >= 1 && index <= 14) ? values[index - 1] : m.captured(0);
    last = m.capturedEnd();
  }
  result += templ.midRef(last);
  return result;
}

namespace {

// The separators are a bare '.', which matches any character: a typed address is only
// roughly checked here and the connection itself tells whether it is real. \d takes
// every Unicode digit, as the address box always has.
const QRegularExpression& addressPattern() {
  static const QRegularExpression re(
      QRegularExpression::anchoredPattern(QStringLiteral("(\\d{1,3}).(\\d{1,3}).(\\d{1,3}).(\\d{1,3})")),
      QRegularExpression::UseUnicodePropertiesOption);
  return re;
}
const QRegularExpression& addressPortPattern() {
  static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral(
                                         "(\\d{1,3}).(\\d{1,3}).(\\d{1,3}).(\\d{1,3}):(\\d+)")),
                                     QRegularExpression::UseUnicodePropertiesOption);
  return re;
}
const QRegularExpression& addressGroupPortPattern() {
  static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral(
                                         "((\\d{1,3}).(\\d{1,3}).(\\d{1,3}).(\\d{1,3})):(\\d+)")),
                                     QRegularExpression::UseUnicodePropertiesOption);
  return re;
}

constexpr int defaultNetworkPort = 8000;
constexpr int highestPort = 65535;

}  // namespace

bool Utility::isIPAddress(const QString& name) {
  return addressPattern().match(name).hasMatch() || addressPortPattern().match(name).hasMatch();
}

QString Utility::getIPAddress(const QString& url) {
  if (!isIPAddress(url)) return QString();
  const QRegularExpressionMatch m = addressGroupPortPattern().match(url);
  return m.hasMatch() ? m.captured(1) : url;
}

int Utility::getNetworkPort(const QString& url) {
  if (!isIPAddress(url)) return -1;
  const QRegularExpressionMatch m = addressPortPattern().match(url);
  if (!m.hasMatch()) return defaultNetworkPort;
  bool ok = false;
  const int port = m.captured(5).toInt(&ok, 10);
  // A port that does not fit a TCP/UDP port number is as unusable as one that does not
  // fit an int: both give 0, never a number the socket would silently truncate.
  return (ok && port <= highestPort) ? port : 0;
}
