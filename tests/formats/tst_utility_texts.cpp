// Texts of the debug block and of the driver's state codes, in the Chinese source
// texts and in English once the program's translator is installed.
#include <QTranslator>
#include <QtTest>
#include <memory>

#include "Utility.h"

// Registering LaserDebug as a metatype lets it serve as a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(LaserDebug)

namespace {

// Only the listed bytes are set; all others keep what a default-constructed LaserDebug holds. If
// an index is repeated, the last value given wins.
LaserDebug block(std::initializer_list<std::pair<int, uint8_t>> bytes) {
  LaserDebug debug;
  for (const auto& [index, value] : bytes) debug.bytes[index] = value;
  return debug;
}

// A data-version-1 block that passes the validity rule whatever byte 15 holds.
LaserDebug validVersion1(uint8_t health) {
  // Byte 12 is what the validity rows call the index, and byte 14 = 1 avoids the "mode byte 0"
  // rejection. Bytes 13 and 16 keep bit 7 clear, which those rows show is required.
  return block({{12, 3}, {13, 0x21}, {14, 0x01}, {15, health}, {16, 0x11}});
}

// Entry n names health bit n, for bits 0 to 6. The English table must keep the same order, because
// the sweep pairs the two tables by bit.
const char* const faultsZh[7] = {"Sensor异常", "Encode异常", "Ref电压异常", "PD电压异常",
                                 "LD电压异常", "数据异常",   "通讯异常"};
const char* const faultsEn[7] = {"Sensor Exception",       "Encode Exception",     "Ref Voltage Exception",
                                 "PD Voltage Exception",   "LD Voltage Exception", "Data Exception",
                                 "Communication Exception"};

}  // namespace

// Each slot compares a Utility text with a fixed Chinese source string and, through bothLanguages,
// with the English translation from the loaded .qm file. Any change to a translation therefore
// breaks the matching rows.
class TestUtilityTexts : public QObject {
  Q_OBJECT

  std::unique_ptr<QTranslator> english;

  // Runs `text` once with the source texts and once with the English translator.
  template <typename F>
  auto bothLanguages(F text) {
    // The source text is taken before the translator is installed, and the translator is removed
    // before returning. The caller's comparisons therefore never run with English installed, and a
    // failed comparison cannot carry English into later slots.
    auto zh = text();
    QCoreApplication::installTranslator(english.get());
    auto en = text();
    QCoreApplication::removeTranslator(english.get());
    return std::make_pair(zh, en);
  }

 private slots:
  void initTestCase() {
    english = std::make_unique<QTranslator>();
    // The translator is loaded once here; only bothLanguages installs it, and only for a single
    // call.
    QVERIFY(english->load(QStringLiteral(":/translations/tarsel/Tarsel_en.qm")));
  }

  void identityLine_data() {
    QTest::addColumn<LaserDebug>("info");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("zh");
    QTest::addColumn<QString>("en");

    // The lambda varies only byte 12: 0x0C gives the line with a serial number, 0x05 the line
    // without one, and 0x01 no line at all.
    const auto v0 = [](uint8_t maxIndex) {
      return block(
          {{0, 0x12}, {2, 0x31}, {4, 0x04}, {5, 0x0C}, {6, 0x06}, {7, 0x01}, {8, 0x02}, {12, maxIndex}});
    };
    QTest::newRow("version 0 with serial number")
        << v0(0x0C) << 0
        << QString("     [工作] 型号: QM05    固件版本: 1.2   硬件版本: 3   序列号: 2021041200000130")
        << QString(
               "     [Working] Model: QM05    Firmware: 1.2   Hardware: 3   serialNumber: 2021041200000130");
    QTest::newRow("version 0 before the serial number arrived")
        << v0(0x05) << 0 << QString("     [工作] 型号: QM05    固件版本: 1.2   硬件版本: 3")
        << QString("     [Working] Model: QM05    Firmware: 1.2   Hardware: 3");
    QTest::newRow("version 0 with index 1 only") << v0(0x01) << 0 << QString() << QString();
    // Each damaged row copies the full block and changes one byte. A bad year byte or identity
    // byte empties the whole line, while a bad serial byte drops only the serial part.
    LaserDebug noYear = v0(0x0C);
    noYear.bytes[6] = 0x40;
    QTest::newRow("version 0 without a year") << noYear << 0 << QString() << QString();
    LaserDebug badFirmware = v0(0x0C);
    badFirmware.bytes[3] = 0x80;
    QTest::newRow("version 0 with a bad identity byte") << badFirmware << 0 << QString() << QString();
    LaserDebug badSerial = v0(0x0C);
    badSerial.bytes[7] = 0x81;
    QTest::newRow("version 0 with a bad serial byte")
        << badSerial << 0 << QString("     [工作] 型号: QM05    固件版本: 1.2   硬件版本: 3")
        << QString("     [Working] Model: QM05    Firmware: 1.2   Hardware: 3");
    // The same block is read as data version 1 and as version 2 with the same expected text, so
    // both versions read identity from these bytes in the same way.
    const LaserDebug v1 = block({{12, 0x03}, {13, 0x45}, {14, 0x01}, {16, 0x20}});
    QTest::newRow("version 1 valid") << v1 << 1
                                     << QString("     [工作] 型号: QM05    固件版本: 2.5   硬件版本: 2")
                                     << QString("     [Working] Model: QM05    Firmware: 2.5   Hardware: 2");
    QTest::newRow("version 2 reads the second layout")
        << v1 << 2 << QString("     [工作] 型号: QM05    固件版本: 2.5   硬件版本: 2")
        << QString("     [Working] Model: QM05    Firmware: 2.5   Hardware: 2");
    // Byte 18 = 0x30 with index 7 is the "work mode 0" case from the validity rows, so the
    // identity line is empty.
    QTest::newRow("version 1 invalid")
        << block({{12, 0x07}, {13, 0x45}, {14, 0x01}, {16, 0x11}, {18, 0x30}}) << 1 << QString() << QString();
  }
  void identityLine() {
    QFETCH(LaserDebug, info);
    QFETCH(int, version);
    QFETCH(QString, zh);
    QFETCH(QString, en);
    const auto texts =
        bothLanguages([&] { return Utility::ParseLaserDebugInfo(info, "QM05", uint8_t(version)); });
    QCOMPARE(texts.first, zh);
    QCOMPARE(texts.second, en);
  }

  void identityNameIsTakenLiterally() {
    const LaserDebug info = block({{0, 0x12}, {2, 0x31}, {6, 0x06}, {12, 0x05}});
    // A model name holding "%2%3" must appear unchanged, while firmware and hardware still land in
    // their own places. The call without a version gives the same line as the version 0 row with
    // index 0x05.
    QCOMPARE(Utility::ParseLaserDebugInfo(info, "%2%3"),
             QString("     [工作] 型号: %2%3    固件版本: 1.2   硬件版本: 3"));
  }

  // A block counts as valid when its identity line is non-empty, and the parsing-error flag is
  // checked separately. "index 1", "index -1" and the bit-7 rows are invalid without being parsing
  // errors. Mode byte 0, one nibble and work mode 0 are both invalid and parsing errors.
  void versionOneValidity_data() {
    QTest::addColumn<LaserDebug>("info");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("parsingError");
    QTest::newRow("index 3, version byte empty") << block({{12, 3}, {14, 1}}) << true << false;
    QTest::newRow("index 2") << block({{12, 2}, {14, 1}, {16, 0x10}}) << true << false;
    QTest::newRow("index 1") << block({{12, 1}, {14, 1}, {16, 0x11}}) << false << false;
    // Byte 12 is read as signed: 0xFF is index -1, just as 0xFA shows up as -6 in the version 1
    // dump.
    QTest::newRow("index -1") << block({{12, 0xFF}, {14, 1}, {16, 0x11}}) << false << false;
    QTest::newRow("mode byte 0") << block({{12, 3}, {14, 0}}) << false << true;
    QTest::newRow("index 4, one nibble") << block({{12, 4}, {14, 1}, {16, 0x10}}) << false << true;
    QTest::newRow("index 5, both nibbles") << block({{12, 5}, {14, 1}, {16, 0x11}}) << true << false;
    QTest::newRow("index 7, work mode 0")
        << block({{12, 7}, {14, 1}, {16, 0x11}, {18, 0x30}}) << false << true;
    QTest::newRow("index 7, work mode set")
        << block({{12, 7}, {14, 1}, {16, 0x11}, {18, 0x31}}) << true << false;
    QTest::newRow("bit 7 in byte 13") << block({{12, 3}, {13, 0x80}, {14, 1}}) << false << false;
    QTest::newRow("bit 7 in byte 16") << block({{12, 3}, {14, 1}, {16, 0x91}}) << false << false;
  }
  void versionOneValidity() {
    QFETCH(LaserDebug, info);
    QFETCH(bool, valid);
    QFETCH(bool, parsingError);
    QCOMPARE(!Utility::ParseLaserDebugInfo(info, "QM", 1).isEmpty(), valid);
    QCOMPARE(Utility::LaserDebugInfoParsingError(info, 1), parsingError);
    // The parsing-error flag is raised only for data version 1; for versions 0 and 2 it stays
    // false on every row.
    QVERIFY(!Utility::LaserDebugInfoParsingError(info, 0));
    QVERIFY(!Utility::LaserDebugInfoParsingError(info, 2));
  }

  void healthByteSweep_data() {
    QTest::addColumn<int>("health");
    // This gives 256 rows, one per byte value, named like "health 0x41".
    for (int value = 0; value < 256; ++value) QTest::addRow("health 0x%02x", value) << value;
  }
  void healthByteSweep() {
    QFETCH(int, health);
    const LaserDebug info = validVersion1(uint8_t(health));
    QStringList zhFaults, enFaults;
    // Bit 7 of the health byte makes the block invalid, and then nothing is reported.
    if (health != 0 && !(health & 0x80)) {
      // Bits are read from 0 upward, so the expected list follows bit order. 0x41 sets bits 0 and
      // 6 and gives Sensor, then Communication. 0x05 sets bits 0 and 2 and gives Sensor, then Ref
      // voltage.
      for (int bit = 0; bit < 7; ++bit) {
        if (health & (1 << bit)) {
          zhFaults << QString(faultsZh[bit]);
          enFaults << QString(faultsEn[bit]);
        }
      }
    }
    // The prefix is lowercase hex without padding: 0x05 becomes "[5]", 0x41 "[41]" and 0x7f
    // "[7f]".
    const QString prefix = QString("[%1]").arg(health, 0, 16);
    const auto lists = bothLanguages([&] { return Utility::LaserDebugInfoToExceptionQString(info, 1); });
    QCOMPARE(lists.first, zhFaults);
    QCOMPARE(lists.second, enFaults);
    const auto texts = bothLanguages([&] { return Utility::LaserDebugHealthInfoToQString(info, 1); });
    // The health text is the prefix followed by the fault names joined with single spaces. It is a
    // null QString when there are no faults, which covers 0 and every value with bit 7 set.
    QCOMPARE(texts.first, zhFaults.isEmpty() ? QString() : prefix + zhFaults.join(' '));
    QCOMPARE(texts.second, enFaults.isEmpty() ? QString() : prefix + enFaults.join(' '));
    // Only data version 1 carries a health byte.
    QVERIFY(Utility::LaserDebugInfoToExceptionQString(info, 0).isEmpty());
    // Version 0 is checked for the list and version 2 for the one-line text; both must be empty.
    QVERIFY(Utility::LaserDebugHealthInfoToQString(info, 2).isEmpty());
    // Even the bit-7 values that make the block invalid do not count as parsing errors.
    QCOMPARE(Utility::LaserDebugInfoParsingError(info, 1), false);
  }

  void healthTextIsOneLine() {
    // Two fixed cases, without the translator, spell out the prefix and the single-space join in
    // full, apart from the sweep.
    QCOMPARE(Utility::LaserDebugHealthInfoToQString(validVersion1(0x41), 1),
             QString("[41]Sensor异常 通讯异常"));
    QCOMPARE(Utility::LaserDebugHealthInfoToQString(validVersion1(0x05), 1),
             QString("[5]Sensor异常 Ref电压异常"));
  }

  void dumpOfVersion0() {
    const LaserDebug info = block({{0, 0xFF},
                                   {1, 0x0B},
                                   {2, 0x31},
                                   {3, 0x05},
                                   {4, 0x04},
                                   {5, 0x0C},
                                   {6, 0x46},
                                   {7, 0x01},
                                   {8, 0x02},
                                   {9, 0x80},
                                   {10, 0x21},
                                   {11, 0x85},
                                   {12, 0x0C}});
    // The dump is compared exactly, line endings included. Most lines end with "\r\n", but the
    // GNoise and Number lines end with a bare "\n", so any change to line endings must update this
    // text.
    const QString expected =
        "CustomVerMajor = 15[fffffffffffffffe]\r\n"
        "CustomVerMinor = 15\r\n"
        "lidarmodel = 1[16]\r\n"
        "DebugInfTranVer = 3\r\n"
        "hardwareVer = 3[62]\r\n"
        "softwareVerMajor = 1\r\n"
        "softwareVerMinor = 5[0a]\r\n"
        "BoradHardVer = 0[08]\r\n"
        "Moth = 4\r\n"
        "Output2K4K5K = 0[18]\r\n"
        "Date = 12\r\n"
        "GNoise = 1[8c]\n"
        "SNoise = 0\r\n"
        "MotorCtl = 0\r\n"
        "Year = 6\r\n"
        "Number = 130[02][04]\n"
        "Health = 128[ffffffffffffff00]\r\n"
        "CustomhardwareVer = 2[42]\r\n"
        "CustomsoftwareVer = 1\r\n"
        "LaserCurrent = 5[ffffffffffffff0a]\r\n"
        "MaxDebugIndex = 12\r\n";
    // Called without a version, this must give the same dump as the explicit version 0 call below.
    QCOMPARE(Utility::LaserDebugInfoToQString(info), expected);
    // The dump is plain text: the translator leaves it alone.
    QCOMPARE(bothLanguages([&] { return Utility::LaserDebugInfoToQString(info, 0); }).second, expected);
  }

  void dumpOfVersion1() {
    // Byte 12 = 0xFA comes out as MaxDebugIndex -6, because it is read as signed: 250 - 256 = -6.
    const LaserDebug info = block({{12, 0xFA},
                                   {13, 0x45},
                                   {14, 0x02},
                                   {15, 0x41},
                                   {16, 0x23},
                                   {17, 0x07},
                                   {18, 0x56},
                                   {19, 0x78},
                                   {20, 0x9A},
                                   {21, 0x10},
                                   {22, 0x20},
                                   {23, 0x30}});
    const QString expected =
        "CustomVerMajor = 2[8a]\r\n"
        "CustomVerMinor = 5\r\n"
        "ProtoMode = 2[04]\r\n"
        "Health = 65[82]\r\n"
        "hardwareVer = 2[46]\r\n"
        "softwareVerMajor = 3\r\n"
        "softwareVerMinor = 7[0e]\r\n"
        "MeasureMode = 5[ac]\r\n"
        "WorkMode = 6\r\n"
        "MasterMode = 7[f0]\r\n"
        "PlatFormMode = 8\r\n"
        "FactorVer = 9[ffffffffffffff34]\r\n"
        "LaserMode = 10\r\n"
        "PDVal = 16[20]\r\n"
        "LDVal = 32[40]\r\n"
        "REFVal = 48[60]\r\n"
        "MaxDebugIndex = -6\r\n";
    QCOMPARE(Utility::LaserDebugInfoToQString(info, 1), expected);
    // Version 3 gives the same dump as version 1.
    QCOMPARE(Utility::LaserDebugInfoToQString(info, 3), expected);
  }

  void autoConnectTexts_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("zh");
    QTest::addColumn<QString>("en");
    // The strings are compared exactly, including the leading, trailing and doubled spaces in the
    // English texts, so the .qm file must match them character for character.
    QTest::newRow("auto-connect -1")
        << -1 << QString("自动重新连接雷达失败(请检查雷达连接）， 重新尝试中...")
        << QString(
               "Automatic reconnection of lidar failed (please check the lidar connection), trying again...");
    QTest::newRow("auto-connect 0") << 0 << QString("自动连接成功.") << QString(" Auto connect succeeded ");
    QTest::newRow("auto-connect 1") << 1 << QString("正在重新连接雷达......")
                                    << QString(" Reconnecting lidar......");
    QTest::newRow("auto-connect 2") << 2 << QString("无雷达端口, 请接入雷达......")
                                    << QString(" No radar port, please connect to the lidar......");
    QTest::newRow("auto-connect 3") << 3 << QString("获取零位偏移角失败, 重新尝试....")
                                    << QString("Get zero offset angle failed and try again ......");
    QTest::newRow("auto-connect 4") << 4 << QString("获取零位偏移角度出错，重新获取中．．．")
                                    << QString("Get zero offset angle error and try again ......");
    QTest::newRow("auto-connect 5")
        << 5 << QString("获取雷达信息出错，请接入雷达，重新获取中．．．")
        << QString("Get lidar device info  error  please connect to the lidar. and try again ......");
    QTest::newRow("auto-connect 6") << 6 << QString("雷达卡主，尝试恢复中...")
                                    << QString("Lidar Block, Try to recover...");
    QTest::newRow("auto-connect 7") << 7 << QString("发射或者接收异常中....")
                                    << QString("Sending or Receiving Unit Exception...");
    // Codes outside -1..7 give a null QString in both languages.
    QTest::newRow("auto-connect -2") << -2 << QString() << QString();
    QTest::newRow("auto-connect 8") << 8 << QString() << QString();
  }
  void autoConnectTexts() {
    QFETCH(int, state);
    QFETCH(QString, zh);
    QFETCH(QString, en);
    const auto texts = bothLanguages([&] { return Utility::AutoConnectToString(state); });
    QCOMPARE(texts.first, zh);
    QCOMPARE(texts.second, en);
  }

  void parsingTexts_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("zh");
    QTest::addColumn<QString>("en");
    QTest::newRow("parsing 0") << 0 << QString("正常...") << QString("Normal...");
    QTest::newRow("parsing 1") << 1 << QString("数据丢失") << QString("Data Lost");
    QTest::newRow("parsing 2") << 2 << QString("包头错误") << QString("Package Header Error");
    QTest::newRow("parsing 3") << 3 << QString("包类型出错") << QString("Package Type Error");
    QTest::newRow("parsing 4") << 4 << QString("第一个采样角出错") << QString("First Sample Angle Error");
    QTest::newRow("parsing 5") << 5 << QString("最新采样角出错") << QString("Last Sample Angle Error");
    QTest::newRow("parsing 6") << 6 << QString("校验和错误") << QString("CheckSum Error");
    QTest::newRow("parsing 7") << 7 << QString("雷达卡住") << QString("Lidar Block");
    QTest::newRow("parsing 8") << 8 << QString("发射或者接收异常....")
                               << QString("Sending or Receiving Unit Exception...");
    QTest::newRow("parsing 9") << 9 << QString("串口掉线....") << QString("Serial Offline...");
    QTest::newRow("parsing 10") << 10 << QString("雷达掉线....") << QString("Lidar Offline...");
    QTest::newRow("parsing 11") << 11 << QString("数据包丢失....") << QString("Data Packet Loss...");
    QTest::newRow("parsing 12") << 12 << QString("零位包丢失....") << QString("Zero Packet Loss...");
    // Parsing codes cover 0..12; -1 and 13 give a null QString.
    QTest::newRow("parsing -1") << -1 << QString() << QString();
    QTest::newRow("parsing 13") << 13 << QString() << QString();
  }
  void parsingTexts() {
    QFETCH(int, state);
    QFETCH(QString, zh);
    QFETCH(QString, en);
    const auto texts = bothLanguages([&] { return Utility::ParsingDataToString(state); });
    QCOMPARE(texts.first, zh);
    QCOMPARE(texts.second, en);
  }
};

QTEST_GUILESS_MAIN(TestUtilityTexts)
#include "tst_utility_texts.moc"
