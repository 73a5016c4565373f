// Address parsing, the about text, the clock text and the gzip helpers.
#include <QRandomGenerator>
#include <QTranslator>
#include <QtTest>
#include <memory>

#include "Gzip.h"
#include "TarselApplicationInformation.h"
#include "Utility.h"

namespace {

AboutInformation sampleInformation() {
  return {"0.3.5",
          "Norvik",
          "Quorvel",
          "www.example.test",
          "support@example.test",
          "2021/04/29 09:41:25",
          "Copyright 2021, 100% ours"};
}

}  // namespace

// Each slot checks Utility or gzip once. The translator loaded at start is installed only around
// single calls and then removed, so every other check sees the Chinese source texts.
class TestUtility : public QObject {
  Q_OBJECT

  std::unique_ptr<QTranslator> english;

 private slots:
  void initTestCase() {
    english = std::make_unique<QTranslator>();
    // If the .qm resource cannot be loaded, initTestCase fails and QtTest runs none of the slots,
    // so no English check runs against untranslated text.
    QVERIFY(english->load(QStringLiteral(":/translations/tarsel/Tarsel_en.qm")));
  }

  // Text that is an address yields its address part and a port, which is 8000 when none is
  // written. Text that is not an address yields an empty address and port -1. A port outside
  // 0..65535, such as 65536 or 99999999999, still counts as an address but yields port 0.
  void addressParsing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isAddress");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");

    QTest::newRow("address") << "10.0.0.5" << true << "10.0.0.5" << 8000;
    QTest::newRow("address and port") << "10.0.0.5:8090" << true << "10.0.0.5" << 8090;
    QTest::newRow("highest port") << "192.168.1.20:65535" << true << "192.168.1.20" << 65535;
    QTest::newRow("port zero") << "192.168.1.20:0" << true << "192.168.1.20" << 0;
    QTest::newRow("port above 65535") << "192.168.1.20:65536" << true << "192.168.1.20" << 0;
    QTest::newRow("port beyond an int") << "10.0.0.5:99999999999" << true << "10.0.0.5" << 0;
    // These rows fix how loose the current check is. Groups above 255, separators other than dots,
    // and a bare seven-digit run are all expected to pass, so making the check stricter means
    // changing these rows.
    QTest::newRow("groups are not range checked") << "999.999.999.999" << true << "999.999.999.999" << 8000;
    QTest::newRow("any separator") << "192x168x1x20" << true << "192x168x1x20" << 8000;
    QTest::newRow("seven digits") << "1234567" << true << "1234567" << 8000;
    QTest::newRow("serial port") << "COM3" << false << "" << -1;
    QTest::newRow("device path") << "/dev/ttyUSB0" << false << "" << -1;
    QTest::newRow("lone colon") << "10.0.0.5:" << false << "" << -1;
    QTest::newRow("four-digit group") << "1010.0.0.5" << false << "" << -1;
    QTest::newRow("host name") << "lidar" << false << "" << -1;
    QTest::newRow("empty") << "" << false << "" << -1;
    // Surrounding whitespace is not trimmed: a leading space or a trailing line feed rejects the
    // whole text.
    QTest::newRow("leading space") << " 10.0.0.5" << false << "" << -1;
    QTest::newRow("trailing line feed") << "10.0.0.5:8090\n" << false << "" << -1;
    QTest::newRow("port with letters") << "10.0.0.5:80a" << false << "" << -1;
    QTest::newRow("negative port") << "10.0.0.5:-1" << false << "" << -1;
    QTest::newRow("five groups") << "10.0.0.5.6" << false << "" << -1;
  }
  void addressParsing() {
    QFETCH(QString, text);
    QFETCH(bool, isAddress);
    QFETCH(QString, address);
    QFETCH(int, port);
    QCOMPARE(Utility::isIPAddress(text), isAddress);
    QCOMPARE(Utility::getIPAddress(text), address);
    QCOMPARE(Utility::getNetworkPort(text), port);
  }

  void aboutTextFillsEveryPlaceholder() {
    const QString expected =
        "<font color = green> 软件版本 </font> <br/> 0.3.5 <br/> <font color = green> 软件作者 </font> <br/> "
        "Norvik "
        "<br/> <font color = green> 作者昵称 </font> <br/> Quorvel <br/> <font color = green> 发布网站 "
        "</font> <br/> "
        "<a href = www.example.test > www.example.test </a> <br/> <font color = green> 联系邮箱 </font> "
        "<br/> "
        "support@example.test <br/> <font color = green> 编译时间 </font> <br/> 2021/04/29 09:41:25 <br/> "
        "<font color = green> 版权信息 </font> <br/> Copyright 2021, 100% ours <br/> ";
    QCOMPARE(Utility::aboutText(sampleInformation()), expected);

    // The English text is built and the translator removed before any check runs, so a failing
    // label check cannot leave English installed for later slots.
    QCoreApplication::installTranslator(english.get());
    const QString en = Utility::aboutText(sampleInformation());
    QCoreApplication::removeTranslator(english.get());
    // Only the seven labels are checked in English; the values are the same in both languages.
    for (const char* label :
         {"Version", "Author", "Company", "VisitReleaseWebsite", "E-mail", "Build Info", "Copyright"})
      QVERIFY2(en.contains(QString("<font color = green> %1 </font>").arg(label)), label);
  }

  void aboutTextShowsTheApplicationInformation() {
    const TarselApplicationInformation* info = TarselApplicationInformation::instance();
    const QString text = Utility::aboutText();
    // Each value is looked for with a space on both sides, the way aboutText surrounds values in
    // the Chinese expectation above.
    for (const QString& value : {info->version(), info->author(), info->authorNickname(), info->website(),
                                 info->email(), info->buildTime(), info->copyright()}) {
      QVERIFY2(text.contains(" " + value + " "), qPrintable(value));
    }
    // checkVersion is only run here; nothing about its result is checked.
    Utility::checkVersion();
  }

  // One row per day from 2021-04-26 to 2021-05-02 covers all seven weekday names; the time of day
  // is fixed at 08:00:00 in the test body.
  void timeText_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("zh");
    QTest::addColumn<QString>("en");
    QTest::newRow("Monday") << QDate(2021, 4, 26) << "2021 - 04 - 26 08:00:00 星期一"
                            << "2021 - 04 - 26 08:00:00 Mon";
    QTest::newRow("Tuesday") << QDate(2021, 4, 27) << "2021 - 04 - 27 08:00:00 星期二"
                             << "2021 - 04 - 27 08:00:00 Tue";
    QTest::newRow("Wednesday") << QDate(2021, 4, 28) << "2021 - 04 - 28 08:00:00 星期三"
                               << "2021 - 04 - 28 08:00:00 Wed";
    QTest::newRow("Thursday") << QDate(2021, 4, 29) << "2021 - 04 - 29 08:00:00 星期四"
                              << "2021 - 04 - 29 08:00:00 Thu";
    QTest::newRow("Friday") << QDate(2021, 4, 30) << "2021 - 04 - 30 08:00:00 星期五"
                            << "2021 - 04 - 30 08:00:00 Fri";
    QTest::newRow("Saturday") << QDate(2021, 5, 1) << "2021 - 05 - 01 08:00:00 星期六"
                              << "2021 - 05 - 01 08:00:00 Sat";
    QTest::newRow("Sunday") << QDate(2021, 5, 2) << "2021 - 05 - 02 08:00:00 星期天"
                            << "2021 - 05 - 02 08:00:00 Sun";
  }
  void timeText() {
    QFETCH(QDate, date);
    QFETCH(QString, zh);
    QFETCH(QString, en);
    const QDateTime moment(date, QTime(8, 0, 0));
    QCOMPARE(Utility::timeText(moment), zh);
    QCoreApplication::installTranslator(english.get());
    QCOMPARE(Utility::timeText(moment), en);
    QCoreApplication::removeTranslator(english.get());
  }

  // An invalid QDateTime is expected to give exactly two spaces, with no date, time or weekday
  // text around them.
  void invalidMomentHasNoWeekday() { QCOMPARE(Utility::timeText(QDateTime()), QString("  ")); }

  void changeLogIsEmptyWithoutItsResource() { QCOMPARE(Utility::tarselToolChangeLog(), QString()); }

  void gzipRoundTrip_data() {
    QTest::addColumn<QByteArray>("input");
    QByteArray noise(100000, 0);
    // Seed 42 makes the noise the same on every run, so a failing row reproduces.
    QRandomGenerator random(42);
    for (char& c : noise) c = char(random.bounded(256));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short text") << QByteArray("FLASER 2 0.5 1.25 100 0.6 1.3 90 123\n");
    QTest::newRow("several chunks of noise") << noise;
    QTest::newRow("several chunks of one byte") << QByteArray(300000, 'x');
  }
  void gzipRoundTrip() {
    QFETCH(QByteArray, input);
    QByteArray packed;
    QVERIFY(gzip::gzipCompress(input, packed, 12));  // the level is clamped, not refused
    // 0x1f 0x8b are the two bytes every gzip stream starts with, which tells the gzip helpers
    // apart from the zlib helpers below.
    QCOMPARE(packed.left(2), QByteArray("\x1f\x8b"));
    QByteArray unpacked;
    QVERIFY(gzip::gzipUncompress(packed, unpacked));
    QCOMPARE(unpacked, input);

    // The zlib helpers write into a buffer the caller sizes beforehand, and they return false on
    // success, the reverse of the gzip helpers. The destination gets 1024 spare bytes because
    // random noise barely compresses, so its packed form can be longer than the input.
    QByteArray zipped(input.size() + 1024, 0);
    QVERIFY(!gzip::zlibCompress(input, zipped, 6));
    // The output buffer is sized to exactly the original length before uncompressing into it.
    QByteArray unzipped(input.size(), 0);
    QVERIFY(!gzip::zlibUncompress(zipped, unzipped));
    QCOMPARE(unzipped, input);
  }

  void gzipRefusesDamagedStreams() {
    QByteArray packed;
    QVERIFY(gzip::gzipCompress(QByteArray(70000, 'a') + "tail", packed));
    QByteArray out;
    // Half a stream, cut off in the middle of the data, must be refused rather than returned as a
    // partial result.
    QVERIFY(!gzip::gzipUncompress(packed.left(packed.size() / 2), out));
    QByteArray corrupt = packed;
    // Overwriting the first magic byte means the data is no longer a gzip stream at all.
    corrupt[0] = 'X';
    out.clear();
    QVERIFY(!gzip::gzipUncompress(corrupt, out));
    // Four bytes cannot hold the compressed form of 1000 bytes, so the call must report failure.
    QByteArray tooSmall(4, 0);
    QVERIFY(gzip::zlibCompress(QByteArray(1000, 'q'), tooSmall, 6));  // true means it failed
  }
};

// QTEST_GUILESS_MAIN creates the QCoreApplication that installTranslator needs. The moc include
// supplies the Q_OBJECT code for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestUtility)
#include "tst_utility.moc"
