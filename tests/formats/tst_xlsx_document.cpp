// The Excel document class, read back by an independent reader (openpyxl).
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

#include "FileSizeLimit.h"
#include "XlsxDocument.h"
#include "XlsxReader.h"

// Each slot writes through XlsxDocument, saves where needed, and checks the result through
// XlsxReadBack: cell values, types, bold, number formats, column widths and what is left in the
// directory.
class TestXlsxDocument : public QObject {
  Q_OBJECT

 private slots:
  void roundTrip() {
    // The temporary directory and everything saved in it are removed when the slot returns.
    QTemporaryDir dir;
    XlsxDocument doc;
    QVERIFY(doc.write(1, 1, QStringLiteral("角度")));
    QVERIFY(doc.write(1, 2, QStringLiteral("Range"), XlsxFormat{true, QString()}));
    QVERIFY(doc.write(2, 1, 354.2704220486, XlsxFormat{false, QStringLiteral("0.000")}));
    QVERIFY(doc.write(2, 2, 1.25f));
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. The read-back expects
    // 9007199254740992, so the integer is stored as a number, not as text.
    QVERIFY(doc.write(2, 3, qlonglong(9007199254740993LL)));
    QVERIFY(doc.write(2, 4, true));
    // Text that looks like a formula stays text.
    QVERIFY(doc.write(3, 1, QStringLiteral("=1+2")));
    QVERIFY(doc.write(3, 2, QStringLiteral("=HYPERLINK(\"http://x\")")));
    QVERIFY(doc.write(3, 3, QStringLiteral("<a & b>")));
    QVERIFY(doc.write(3, 4, QStringLiteral("tab\there")));
    QVERIFY(doc.write(3, 5, QStringLiteral("bell\x07")));
    // NaN and negative infinity are accepted by write and are expected to read back as the strings
    // "nan" and "-inf".
    QVERIFY(doc.write(4, 1, std::numeric_limits<double>::quiet_NaN()));
    QVERIFY(doc.write(4, 2, -std::numeric_limits<double>::infinity()));
    // A null double is accepted but leaves no cell at all.
    QVERIFY(doc.write(4, 3, QVariant(QVariant::Double)));  // an SQL NULL
    // Exactly kMaxTextLength characters are accepted; one more is refused in outsideTheSheet.
    QVERIFY(doc.write(4, 4, QString(XlsxDocument::kMaxTextLength, QLatin1Char('x'))));
    // Written out of order and twice: the last one counts.
    QVERIFY(doc.write(6, 1, QStringLiteral("first")));
    QVERIFY(doc.write(5, 5, 1));
    QVERIFY(doc.write(6, 1, QStringLiteral("second")));
    // Writing an invalid QVariant clears the earlier value, so (5, 5) reads back as absent.
    QVERIFY(doc.write(5, 5, QVariant()));
    QVERIFY(doc.setColumnWidth(QStringLiteral("A1:A1"), 22));
    // "B1:C1" sets the width of both columns 2 and 3.
    QVERIFY(doc.setColumnWidth(QStringLiteral("B1:C1"), 15));
    QVERIFY(doc.setColumnWidth(4, 4, 18));
    const QString name = dir.filePath(QStringLiteral("book with space #1.xlsx"));
    QVERIFY2(doc.saveAs(name), qPrintable(doc.errorString()));
    // Listing hidden files too shows that the save left only the workbook behind, with no
    // temporary file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"book with space #1.xlsx"});

    const XlsxReadBack book = XlsxReadBack::read(name);
    QVERIFY2(book.ok, qPrintable(book.error));
    QCOMPARE(book.cell(1, 1).value.toString(), QStringLiteral("角度"));
    QVERIFY(!book.cell(1, 1).bold);
    QVERIFY(book.cell(1, 2).bold);
    QCOMPARE(book.cell(2, 1).value.toDouble(), 354.2704220486);
    QCOMPARE(book.cell(2, 1).format, QStringLiteral("0.000"));
    QCOMPARE(book.cell(2, 1).type, QStringLiteral("n"));
    QCOMPARE(book.cell(2, 2).value.toDouble(), 1.25);
    QCOMPARE(book.cell(2, 3).value.toDouble(), 9007199254740992.0);
    QCOMPARE(book.cell(2, 4).type, QStringLiteral("b"));
    QCOMPARE(book.cell(2, 4).value.toBool(), true);
    // A control character keeps the sheet readable, in Excel's own escape.
    QCOMPARE(book.cell(3, 5).value.toString(), QStringLiteral("bell_x0007_"));
    for (int column = 1; column <= 4; ++column) QCOMPARE(book.cell(3, column).type, QStringLiteral("s"));
    QCOMPARE(book.cell(3, 1).value.toString(), QStringLiteral("=1+2"));
    QCOMPARE(book.cell(3, 2).value.toString(), QStringLiteral("=HYPERLINK(\"http://x\")"));
    QCOMPARE(book.cell(3, 3).value.toString(), QStringLiteral("<a & b>"));
    QCOMPARE(book.cell(3, 4).value.toString(), QStringLiteral("tab\there"));
    QCOMPARE(book.cell(4, 1).value.toString(), QStringLiteral("nan"));
    QCOMPARE(book.cell(4, 2).value.toString(), QStringLiteral("-inf"));
    QVERIFY(!book.cells.contains(qMakePair(4, 3)));
    QCOMPARE(book.cell(4, 4).value.toString().size(), XlsxDocument::kMaxTextLength);
    QVERIFY(!book.cells.contains(qMakePair(5, 5)));
    QCOMPARE(book.cell(6, 1).value.toString(), QStringLiteral("second"));
    // Widths are compared through XlsxReadBack::stored. Column 5 was never given a width and reads
    // 0.0.
    QCOMPARE(book.widthOf(1), XlsxReadBack::stored(22));
    QCOMPARE(book.widthOf(2), XlsxReadBack::stored(15));
    QCOMPARE(book.widthOf(3), XlsxReadBack::stored(15));
    QCOMPARE(book.widthOf(4), XlsxReadBack::stored(18));
    QCOMPARE(book.widthOf(5), 0.0);
  }

  // Rows and columns start at 1, so 0 is outside the sheet; kMaxRows and kMaxColumns are the last
  // valid indices.
  void outsideTheSheet_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("row 0") << 0 << 1 << QVariant(1);
    QTest::newRow("column 0") << 1 << 0 << QVariant(1);
    QTest::newRow("row past the last") << XlsxDocument::kMaxRows + 1 << 1 << QVariant(1);
    QTest::newRow("column past the last") << 1 << XlsxDocument::kMaxColumns + 1 << QVariant(1);
    QTest::newRow("text too long") << 1 << 1 << QVariant(QString(XlsxDocument::kMaxTextLength + 1, 'x'));
  }

  void outsideTheSheet() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QVariant, value);
    XlsxDocument doc;
    QVERIFY(!doc.write(row, column, value));
    // A refused write leaves the document usable, and the far corner cell itself is accepted.
    QVERIFY(doc.write(XlsxDocument::kMaxRows, XlsxDocument::kMaxColumns, 1));
  }

  // Column letters may be lower case, and reversed ranges are accepted. A single cell counts as a
  // range, and XFD (16384) is the last column.
  void columnRanges_data() {
    QTest::addColumn<QString>("range");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("one cell") << "C1:C1" << true;
    QTest::newRow("columns only") << "A:C" << true;
    QTest::newRow("reversed") << "C1:A1" << true;
    QTest::newRow("single cell") << "b7" << true;
    QTest::newRow("last column") << "XFD1" << true;
    QTest::newRow("past the last") << "XFE1" << false;
    QTest::newRow("open end") << "A1:" << false;
    QTest::newRow("digits first") << "1A" << false;
    QTest::newRow("empty") << "" << false;
  }

  void columnRanges() {
    QFETCH(QString, range);
    QFETCH(bool, accepted);
    XlsxDocument doc;
    QCOMPARE(doc.setColumnWidth(range, 10), accepted);
  }

  void columnNumbers() {
    QCOMPARE(XlsxDocument::columnNumber(QStringLiteral("A")), 1);
    QCOMPARE(XlsxDocument::columnNumber(QStringLiteral("Z")), 26);
    // Letters count in base 26 with A = 1. AA = 1·26 + 1 = 27, and XFD = 24·676 + 6·26 + 4 =
    // 16384. A name that contains digits gives 0.
    QCOMPARE(XlsxDocument::columnNumber(QStringLiteral("AA")), 27);
    QCOMPARE(XlsxDocument::columnNumber(QStringLiteral("XFD")), 16384);
    QCOMPARE(XlsxDocument::columnNumber(QStringLiteral("A1")), 0);
  }

  // A workbook that cannot be written says why, leaves no temporary file behind and
  // keeps an older workbook of that name whole.
  void failedSaves() {
    QTemporaryDir dir;
    // A plain file named "file" sits where a directory would be needed, so "file/book.xlsx" cannot
    // be created.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    XlsxDocument doc;
    // The 2000 rows make this workbook far larger than the one-cell workbook, and the size-limited
    // save below is expected to refuse it.
    for (int row = 1; row <= 2000; ++row) doc.write(row, 1, QStringLiteral("row %1 of a workbook").arg(row));
    QVERIFY(!doc.saveAs(dir.filePath(QStringLiteral("file/book.xlsx"))));
    QVERIFY(!doc.errorString().isEmpty());
    // An empty file name is refused too.
    QVERIFY(!doc.saveAs(QString()));

    const QString old = dir.filePath(QStringLiteral("book.xlsx"));
    XlsxDocument small;
    small.write(1, 1, QStringLiteral("old"));
    QVERIFY(small.saveAs(old));
    const qint64 oldSize = QFileInfo(old).size();
    {
      // The limit lasts only until the closing brace, so the final save runs without it.
      FileSizeLimit limit(4096);
      QVERIFY(!doc.saveAs(old));
    }
    QVERIFY(!doc.errorString().isEmpty());
    // The failed save must not touch the older file: it keeps the same size and the same cell.
    QCOMPARE(QFileInfo(old).size(), oldSize);
    QCOMPARE(XlsxReadBack::read(old).cell(1, 1).value.toString(), QStringLiteral("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"book.xlsx", "file"}));

    // Saved again once the disk takes it: the document still holds its cells.
    QVERIFY(doc.saveAs(old));
    // All 2000 rows read back after the successful save.
    QCOMPARE(XlsxReadBack::read(old).rows, 2000);
  }
};

QTEST_MAIN(TestXlsxDocument)
#include "tst_xlsx_document.moc"
