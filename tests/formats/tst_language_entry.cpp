// The language list the program carries and its reader: the entries, the rules for
// keys that are missing or of another type, and the flag image of every entry.
#include <QImage>
#include <QtTest>

#include "LanguageEntry.h"

class TestLanguageEntry : public QObject {
  Q_OBJECT

 private slots:
  // The carried file starts with a UTF-8 byte-order mark, and readAll still yields both entries,
  // so the mark is skipped. storedValue joins the language code and the name with a dash.
  void carriedList() {
    QFile file(LanguageEntry::resourcePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("\xEF\xBB\xBF"));
    const QVector<LanguageEntry> entries = LanguageEntry::readAll();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].locale, QString("China"));
    QCOMPARE(entries[0].language, QString("zh_CN"));
    QCOMPARE(entries[0].name, QString("简体中文"));
    QCOMPARE(entries[1].storedValue(), QString("en-English"));
    for (const LanguageEntry& entry : entries) {
      // The path carries no suffix; image loading finds the ".png".
      QVERIFY2(!QImage(entry.iconPath()).isNull(), qPrintable(entry.iconPath()));
    }
  }

  void parse_data() {
    QTest::addColumn<QByteArray>("text");
    // Each entry is flattened to locale|language|name, so a whole parse result compares as one
    // QStringList.
    QTest::addColumn<QStringList>("fields");  // locale|language|name per entry
    QTest::newRow("mark and two entries")
        << QByteArray(
               "\xEF\xBB\xBF[{\"locale\":\"A\",\"language\":\"a\",\"name\":\"Aa\"},"
               "{\"name\":\"B\",\"language\":\"b\",\"locale\":\"Bb\"}]")
        << QStringList{"A|a|Aa", "Bb|b|B"};
    // A non-string key and a missing key both read as empty. A list element that is no object (3)
    // still yields an entry, with all three fields empty.
    QTest::newRow("missing and non-string keys read empty")
        << QByteArray(R"([{"locale":7,"language":"x"}, 3])") << QStringList{"|x|", "||"};
    // A top-level object, or text that is not JSON, gives no entries at all.
    QTest::newRow("not a list") << QByteArray(R"({"locale":"A"})") << QStringList{};
    QTest::newRow("not JSON") << QByteArray("[{") << QStringList{};
  }

  void parse() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, fields);
    QStringList got;
    for (const LanguageEntry& entry : LanguageEntry::parse(text)) {
      got << entry.locale + "|" + entry.language + "|" + entry.name;
    }
    QCOMPARE(got, fields);
  }

  void storedValueCode_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("code");
    QTest::newRow("code and name") << "en-English"
                                   << "en";
    QTest::newRow("code alone") << "zh_CN"
                                << "zh_CN";
    // codeOf keeps the text before the first dash, so a name that holds dashes still gives "en".
    // Without a dash, the whole value is the code.
    QTest::newRow("name with a dash") << "en-English-US"
                                      << "en";
  }

  void storedValueCode() {
    QFETCH(QString, stored);
    QFETCH(QString, code);
    QCOMPARE(LanguageEntry::codeOf(stored), code);
  }
};

QTEST_GUILESS_MAIN(TestLanguageEntry)
#include "tst_language_entry.moc"
