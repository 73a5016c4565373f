// Status texts, model names and formatString: tables of codes, including the
// ones outside each table, and texts longer than the first buffer.
#include <QtTest>
#include <cwchar>
#include <string>

#include "QuorvelTypes.h"
#include "QuorvelUtils.h"

class TestRecords : public QObject {
  Q_OBJECT

 private slots:
  void statusText_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "No error";
    QTest::newRow("1") << 1 << "Device is not found";
    QTest::newRow("2") << 2 << "Device is not permission";
    QTest::newRow("3") << 3 << "Device is already open";
    QTest::newRow("4") << 4 << "Parity is error";
    QTest::newRow("5") << 5 << "Framing is error";
    QTest::newRow("6") << 6 << "Break Condition is error";
    QTest::newRow("7") << 7 << "Error writing to device";
    QTest::newRow("8") << 8 << "Error reading from device";
    QTest::newRow("9") << 9 << "Device disappeared from the system";
    QTest::newRow("10") << 10 << "unsupported operation";
    QTest::newRow("11") << 11 << "unknown error";
    QTest::newRow("12") << 12 << "Operation timed out";
    QTest::newRow("13") << 13 << "Device is not open";
    QTest::newRow("14") << 14 << "Device Block";
    QTest::newRow("15") << 15 << "Device Failed";
    QTest::newRow("16") << 16 << "Device Tremble";
    QTest::newRow("17") << 17 << "Laser Failure";
    QTest::newRow("18 is outside") << 18 << "Unknown error";
    QTest::newRow("-1 is outside") << -1 << "Unknown error";
    QTest::newRow("large") << 0x7fffffff << "Unknown error";
  }
  void statusText() {
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(QString::fromLatin1(driverStatusText(code)), text);
  }

  void modelName_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << 1 << "QM01";
    QTest::newRow("9") << 9 << "QM09";
    QTest::newRow("10") << 10 << "QM10";
    QTest::newRow("21") << 21 << "QM21";
    QTest::newRow("100") << 100 << "QM22";
    QTest::newRow("101") << 101 << "QM23";
    QTest::newRow("102") << 102 << "QM24";
    QTest::newRow("200") << 200 << "QM25";
    QTest::newRow("0") << 0 << "unkown";
    QTest::newRow("22") << 22 << "unkown";
    QTest::newRow("99") << 99 << "unkown";
    QTest::newRow("103") << 103 << "unkown";
    QTest::newRow("-1") << -1 << "unkown";
    QTest::newRow("255") << 255 << "unkown";
  }
  void modelName() {
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(QString::fromStdString(lidarModelName(code)), name);
  }

  void formatStringKeepsLongTextsWhole() {
    const std::string longText(5000, 'x');
    const std::string result = formatString("<%s|%d>", longText.c_str(), 42);
    QCOMPARE(result.size(), longText.size() + 5);
    QCOMPARE(result, "<" + longText + "|42>");
    // Exactly at the first buffer's size: the terminator no longer fits.
    const std::string edge(2048, 'y');
    QCOMPARE(formatString("%s", edge.c_str()), edge);
  }

  void formatStringHandlesNullAndErrors() {
    QCOMPARE(formatString(nullptr), std::string());
    QCOMPARE(formatString("%s", ""), std::string());
    // In the C locale a wide character outside ASCII cannot be converted, so the
    // formatter reports -1; that must end, not double the buffer forever.
    const wchar_t bad[] = {static_cast<wchar_t>(0x4E2D), 0};
    QCOMPARE(formatString("%ls", bad), std::string());
  }

  void recordSizes() {
    QCOMPARE(sizeof(node_info), size_t(21));
    QCOMPARE(sizeof(device_info), size_t(20));
    QCOMPARE(sizeof(device_health), size_t(3));
    QCOMPARE(sizeof(LaserDebug), size_t(38));
    // Drivers copy node arrays as raw memory: the angle field sits at byte 3.
    QCOMPARE(offsetof(node_info, angle), size_t(3));
    QCOMPARE(offsetof(node_info, stamp), size_t(7));
    QCOMPARE(offsetof(device_info, serialNumber), size_t(4));
  }
};

QTEST_APPLESS_MAIN(TestRecords)
#include "tst_records.moc"
