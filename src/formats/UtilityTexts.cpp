// Texts of the lidar's debug block and of the driver's auto-connect and parsing states.
#include <QtGlobal>
#include <array>

#include "Utility.h"

namespace {

using Block = uint8_t[LaserDebugSize];

// Reads the byte as two's complement, so 0xFF gives -1. The index byte b[12] is read this way,
// which makes any value with bit 7 set fail the ">= 2" and ">= 10" checks below.
int signedByte(uint8_t b) { return int(int8_t(b)); }
bool bit7Clear(uint8_t b) { return (b & 0x80) == 0; }
int highNibble(uint8_t b) { return b >> 4; }
int lowNibble(uint8_t b) { return b & 0x0F; }

// The raw byte beside a value, as the device's own tools print it: twice the byte read
// as signed, shown as a 64-bit two's-complement number in hexadecimal.
QString raw(uint8_t b) {
  // Worked examples: 0x05 gives 10, printed "0a"; 0xFF gives -2, which as an unsigned 64-bit value
  // prints as "fffffffffffffffe". The width of 2 is only a minimum.
  return QStringLiteral("%1").arg(quint64(qint64(int8_t(b)) * 2), 2, 16, QLatin1Char('0'));
}
QString dec(int value) { return QString::number(value); }

// Bytes 13..16 of the second layout, with bit 7 clear in each. Both version1Valid and
// LaserDebugInfoParsingError start from this test.
bool header1Clear(const Block& b) {
  return bit7Clear(b[13]) && bit7Clear(b[14]) && bit7Clear(b[15]) && bit7Clear(b[16]);
}

// The second layout (data version 1) is trusted only once enough of it has arrived for
// the fields read from it: the firmware byte from index 2, the hardware nibbles from 4,
// the mode nibble from 6.
bool version1Valid(const Block& b) {
  // A zero in b[14] (printed as ProtoMode) rejects the block whatever b[12] says.
  if (!header1Clear(b) || b[14] == 0) return false;
  // m is the signed b[12], printed as MaxDebugIndex. For example, m = 4 needs both nibbles of
  // b[16] to be nonzero, and m = 1 or any negative m gives false.
  const int m = signedByte(b[12]);
  const bool versionNibbles = highNibble(b[16]) != 0 && lowNibble(b[16]) != 0;
  if (m == 2 || m == 3) return true;
  if (m == 4 || m == 5) return versionNibbles;
  if (m >= 6) return versionNibbles && lowNibble(b[18]) != 0;
  return false;
}

// Entry i is the text for bit i of b[15]; only bits 0..6 have one. QT_TRANSLATE_NOOP files them
// under the context "Utility", the same context tr() uses in this class.
const std::array<const char*, 7> healthLines = {{
    QT_TRANSLATE_NOOP("Utility", "Sensor异常\r\n"),
    QT_TRANSLATE_NOOP("Utility", "Encode异常\r\n"),
    QT_TRANSLATE_NOOP("Utility", "Ref电压异常\r\n"),
    QT_TRANSLATE_NOOP("Utility", "PD电压异常\r\n"),
    QT_TRANSLATE_NOOP("Utility", "LD电压异常\r\n"),
    QT_TRANSLATE_NOOP("Utility", "数据异常\r\n"),
    QT_TRANSLATE_NOOP("Utility", "通讯异常\r\n"),
}};

// The same texts as healthLines in the same bit order, without line endings, for the list form.
const std::array<const char*, 7> healthFaults = {{
    QT_TRANSLATE_NOOP("Utility", "Sensor异常"),
    QT_TRANSLATE_NOOP("Utility", "Encode异常"),
    QT_TRANSLATE_NOOP("Utility", "Ref电压异常"),
    QT_TRANSLATE_NOOP("Utility", "PD电压异常"),
    QT_TRANSLATE_NOOP("Utility", "LD电压异常"),
    QT_TRANSLATE_NOOP("Utility", "数据异常"),
    QT_TRANSLATE_NOOP("Utility", "通讯异常"),
}};

// Auto-connect states -1..7.
const std::array<const char*, 9> autoConnectTexts = {{
    QT_TRANSLATE_NOOP("Utility", "自动重新连接雷达失败(请检查雷达连接）， 重新尝试中..."),
    QT_TRANSLATE_NOOP("Utility", "自动连接成功."),
    QT_TRANSLATE_NOOP("Utility", "正在重新连接雷达......"),
    QT_TRANSLATE_NOOP("Utility", "无雷达端口, 请接入雷达......"),
    QT_TRANSLATE_NOOP("Utility", "获取零位偏移角失败, 重新尝试...."),
    QT_TRANSLATE_NOOP("Utility", "获取零位偏移角度出错，重新获取中．．．"),
    QT_TRANSLATE_NOOP("Utility", "获取雷达信息出错，请接入雷达，重新获取中．．．"),
    QT_TRANSLATE_NOOP("Utility", "雷达卡主，尝试恢复中..."),
    QT_TRANSLATE_NOOP("Utility", "发射或者接收异常中...."),
}};

// Parsing states 0..12.
const std::array<const char*, 13> parsingTexts = {{
    QT_TRANSLATE_NOOP("Utility", "正常..."),
    QT_TRANSLATE_NOOP("Utility", "数据丢失"),
    QT_TRANSLATE_NOOP("Utility", "包头错误"),
    QT_TRANSLATE_NOOP("Utility", "包类型出错"),
    QT_TRANSLATE_NOOP("Utility", "第一个采样角出错"),
    QT_TRANSLATE_NOOP("Utility", "最新采样角出错"),
    QT_TRANSLATE_NOOP("Utility", "校验和错误"),
    QT_TRANSLATE_NOOP("Utility", "雷达卡住"),
    QT_TRANSLATE_NOOP("Utility", "发射或者接收异常...."),
    QT_TRANSLATE_NOOP("Utility", "串口掉线...."),
    QT_TRANSLATE_NOOP("Utility", "雷达掉线...."),
    QT_TRANSLATE_NOOP("Utility", "数据包丢失...."),
    QT_TRANSLATE_NOOP("Utility", "零位包丢失...."),
}};

}  // namespace

// Any nonzero data_version selects the second layout here, while the health texts require exactly
// 1. The firmware version is the top 3 bits of b[13] and its low 5 bits, so 0x43 gives "2.3".
QString Utility::ParseLaserDebugInfo(const LaserDebug& info, const QString& lidarName, uint8_t data_version) {
  const Block& b = info.bytes;
  if (data_version != 0) {
    if (!version1Valid(b)) return QString();
    return tr("     [工作] 型号: %1    固件版本: %2.%3   硬件版本: %4")
        .arg(lidarName, dec(b[13] >> 5), dec(b[13] & 0x1F), dec(highNibble(b[16])));
  }
  // The first layout is shown only when bytes 0..4 have bit 7 clear, the signed b[12] is at least
  // 2, and the low nibble of b[6] is nonzero. Otherwise the result is empty.
  if (!(bit7Clear(b[0]) && bit7Clear(b[1]) && bit7Clear(b[2]) && bit7Clear(b[3]) && bit7Clear(b[4])) ||
      signedByte(b[12]) < 2 || lowNibble(b[6]) == 0)
    return QString();
  // For example, b[0] = 0x12 gives firmware "1.2".
  const QString major = dec(highNibble(b[0]));
  const QString minor = dec(lowNibble(b[0]));
  const QString hardware = dec(highNibble(b[2]));
  // The serial number is spread over indices 5..9, so it shows only once index 10 has come.
  const bool serialComplete =
      bit7Clear(b[5]) && bit7Clear(b[6]) && bit7Clear(b[7]) && bit7Clear(b[8]) && signedByte(b[12]) >= 10;
  if (!serialComplete)
    return tr("     [工作] 型号: %1    固件版本: %2.%3   硬件版本: %4")
        .arg(lidarName, major, minor, hardware);
  // The serial number is four parts joined: 2015 plus the low nibble of b[6], the low nibble of
  // b[4] in two digits, b[5] & 0x1F in two digits, and (b[7] << 7) | b[8] in eight digits. With
  // nibbles 3 and 7, b[5] & 0x1F = 9, b[7] = 1 and b[8] = 2, this gives "2018070900000130".
  const QString serial = tr("%1%2%3%4")
                             .arg(dec(2015 + lowNibble(b[6])),
                                  QStringLiteral("%1").arg(lowNibble(b[4]), 2, 10, QLatin1Char('0')),
                                  QStringLiteral("%1").arg(b[5] & 0x1F, 2, 10, QLatin1Char('0')),
                                  QStringLiteral("%1").arg((int(b[7]) << 7) | b[8], 8, 10, QLatin1Char('0')));
  return tr("     [工作] 型号: %1    固件版本: %2.%3   硬件版本: %4   序列号: %5")
      .arg(lidarName, major, minor, hardware, serial);
}

// data_version 0 prints the first layout and any other value prints the second. Each field appears
// as its decoded value, with the raw() form of the source byte in brackets.
QString Utility::LaserDebugInfoToQString(const LaserDebug& info, uint8_t data_version) {
  const Block& b = info.bytes;
  QString text;
  // Each format is taken as Latin-1 and its placeholders are filled by QString::arg. line fills
  // one value and line2 fills a value plus its raw byte.
  auto line = [&text](const char* format, const QString& a) { text += QString::fromLatin1(format).arg(a); };
  auto line2 = [&text](const char* format, const QString& a, const QString& c) {
    text += QString::fromLatin1(format).arg(a, c);
  };
  if (data_version == 0) {
    line2("CustomVerMajor = %1[%2]\r\n", dec(highNibble(b[0])), raw(b[0]));
    line("CustomVerMinor = %1\r\n", dec(lowNibble(b[0])));
    line2("lidarmodel = %1[%2]\r\n", dec(b[1] >> 3), raw(b[1]));
    line("DebugInfTranVer = %1\r\n", dec(b[1] & 0x07));
    line2("hardwareVer = %1[%2]\r\n", dec(highNibble(b[2])), raw(b[2]));
    line("softwareVerMajor = %1\r\n", dec(lowNibble(b[2])));
    line2("softwareVerMinor = %1[%2]\r\n", dec(b[3]), raw(b[3]));
    line2("BoradHardVer = %1[%2]\r\n", dec(highNibble(b[4])), raw(b[4]));
    line("Moth = %1\r\n", dec(lowNibble(b[4])));
    line2("Output2K4K5K = %1[%2]\r\n", dec(b[5] >> 5), raw(b[5]));
    line("Date = %1\r\n", dec(b[5] & 0x1F));
    line2("GNoise = %1[%2]\n", dec(b[6] >> 6), raw(b[6]));
    line("SNoise = %1\r\n", dec(0));
    line("MotorCtl = %1\r\n", dec(0));
    line("Year = %1\r\n", dec(lowNibble(b[6])));
    // Seven bits of b[8] are joined under b[7], so b[7] = 1 and b[8] = 2 give 130. Unlike the
    // serial number above, no bit-7 check is made here.
    text += QStringLiteral("Number = %1[%2][%3]\n").arg(dec((int(b[7]) << 7) | b[8]), raw(b[7]), raw(b[8]));
    line2("Health = %1[%2]\r\n", dec(b[9]), raw(b[9]));
    line2("CustomhardwareVer = %1[%2]\r\n", dec(highNibble(b[10])), raw(b[10]));
    line("CustomsoftwareVer = %1\r\n", dec(lowNibble(b[10])));
    line2("LaserCurrent = %1[%2]\r\n", dec(b[11] & 0x7F), raw(b[11]));
  } else {
    line2("CustomVerMajor = %1[%2]\r\n", dec(b[13] >> 5), raw(b[13]));
    line("CustomVerMinor = %1\r\n", dec(b[13] & 0x1F));
    line2("ProtoMode = %1[%2]\r\n", dec(b[14]), raw(b[14]));
    line2("Health = %1[%2]\r\n", dec(b[15]), raw(b[15]));
    line2("hardwareVer = %1[%2]\r\n", dec(highNibble(b[16])), raw(b[16]));
    line("softwareVerMajor = %1\r\n", dec(lowNibble(b[16])));
    line2("softwareVerMinor = %1[%2]\r\n", dec(b[17]), raw(b[17]));
    line2("MeasureMode = %1[%2]\r\n", dec(highNibble(b[18])), raw(b[18]));
    line("WorkMode = %1\r\n", dec(lowNibble(b[18])));
    line2("MasterMode = %1[%2]\r\n", dec(highNibble(b[19])), raw(b[19]));
    line("PlatFormMode = %1\r\n", dec(lowNibble(b[19])));
    line2("FactorVer = %1[%2]\r\n", dec(highNibble(b[20])), raw(b[20]));
    line("LaserMode = %1\r\n", dec(lowNibble(b[20])));
    line2("PDVal = %1[%2]\r\n", dec(b[21]), raw(b[21]));
    line2("LDVal = %1[%2]\r\n", dec(b[22]), raw(b[22]));
    line2("REFVal = %1[%2]\r\n", dec(b[23]), raw(b[23]));
  }
  // Printed after both layouts, as a signed value.
  line("MaxDebugIndex = %1\r\n", dec(signedByte(b[12])));
  return text;
}

// Only for data_version 1 with a valid second layout and a nonzero b[15]. For b[15] = 0x05, the
// hex "[5]" is followed by the texts for bits 0 and 2. simplified() then turns the "\r\n" endings
// into single spaces. Bit 7 shows only in the hex.
QString Utility::LaserDebugHealthInfoToQString(const LaserDebug& info, uint8_t data_version) {
  const Block& b = info.bytes;
  if (data_version != 1 || !version1Valid(b) || b[15] == 0) return QString();
  // Lowercase hexadecimal with no padding.
  QString text = tr("[%1]").arg(int(b[15]), 0, 16);
  for (size_t bit = 0; bit < healthLines.size(); ++bit) {
    if (b[15] & (1u << bit)) text += tr(healthLines[bit]);
  }
  return text.simplified();
}

// Same checks as the health text, but one list entry per set bit, in bit order. The list is empty
// when nothing applies.
QStringList Utility::LaserDebugInfoToExceptionQString(const LaserDebug& info, uint8_t data_version) {
  const Block& b = info.bytes;
  QStringList faults;
  if (data_version != 1 || !version1Valid(b) || b[15] == 0) return faults;
  for (size_t bit = 0; bit < healthFaults.size(); ++bit) {
    if (b[15] & (1u << bit)) faults << tr(healthFaults[bit]);
  }
  return faults;
}

// True when a second-layout block has its header bits clear and claims index 2 or more, yet
// version1Valid rejects it, for example because b[14] is 0. Blocks with m below 2 give false, as
// not yet complete.
bool Utility::LaserDebugInfoParsingError(const LaserDebug& info, uint8_t data_version) {
  const Block& b = info.bytes;
  return data_version == 1 && header1Clear(b) && signedByte(b[12]) >= 2 && !version1Valid(b);
}

// State -1 maps to entry 0. Anything outside -1..7 gives an empty string.
QString Utility::AutoConnectToString(int state) {
  if (state < -1 || state > 7) return QString();
  return tr(autoConnectTexts[size_t(state + 1)]);
}

// States outside 0..12 give an empty string.
QString Utility::ParsingDataToString(int state) {
  if (state < 0 || state > 12) return QString();
  return tr(parsingTexts[size_t(state)]);
}
