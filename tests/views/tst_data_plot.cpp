// The time chart on a real QCustomPlot offscreen: its statistics, the values it
// drops, the angle mode, its axes and the PNG image of it.
#include <qcustomplot.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>
#include <cmath>
#include <limits>

#include "ChartSupport.h"
#include "DataPlot.h"
#include "FileSizeLimit.h"
#include "ModalAnswerer.h"

namespace {
// Builds the expected Chinese statistics label (minimum, maximum, mean), so each row compares the
// whole string; englishTexts checks the translated form.
QString statisticsText(const QString& min, const QString& max, const QString& mean) {
  return QStringLiteral("最小: %1 最大: %2 均值: %3").arg(min, max, mean);
}

// Finds the label by object name; a missing child gives null and the caller's ->text() would
// crash, not fail cleanly.
QLabel* meanLabel(DataPlot& plot) { return plot.findChild<QLabel*>(QStringLiteral("MeanLabel")); }

// True only when both ends are finite; used to show that no NaN or infinity reached an axis.
bool finite(const QCPRange& range) { return std::isfinite(range.lower) && std::isfinite(range.upper); }

}  // namespace

class TestDataPlot : public QObject {
  Q_OBJECT

 private slots:
  void statistics_data() {
    QTest::addColumn<QVector<double>>("ranges");
    QTest::addColumn<QString>("text");
    // The mean is 3637.75 / 3 = 1212.5833…, shown as 1212.58: six significant digits.
    QTest::newRow("ordinary") << QVector<double>{1200.5, 1187.25, 1250}
                              << statisticsText("1187.25", "1250", "1212.58");
    // Minimum and maximum are two tests: one value is both.
    QTest::newRow("single value") << QVector<double>{500} << statisticsText("500", "500", "500");
    // The two values differ only past the sixth significant digit, so all three statistics print
    // as 1234.57.
    QTest::newRow("six significant digits")
        << QVector<double>{1234.5678, 1234.5679} << statisticsText("1234.57", "1234.57", "1234.57");
    // The minimum starts at 100000 after a clear.
    QTest::newRow("all above 100000")
        << QVector<double>{150000, 160000} << statisticsText("100000", "160000", "155000");
    // 90000 falls below the starting minimum of 100000 and replaces it; the mean is (150000 +
    // 90000) / 2 = 120000.
    QTest::newRow("smaller one comes")
        << QVector<double>{150000, 90000} << statisticsText("90000", "150000", "120000");
  }

  // Feeds each row's ranges into a shown plot and checks the label, both graphs, the running mean
  // and the axes.
  void statistics() {
    QFETCH(QVector<double>, ranges);
    QFETCH(QString, text);
    DataPlot plot;
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    // Each value is stamped 0.1 s after the previous one, so the first key is 1700000000.1 and
    // stamp ends equal to the last key, which the x-axis check relies on.
    double stamp = 1700000000.0;
    for (double range : ranges) plot.onAddData(stamp += 0.1, range);
    QCOMPARE(meanLabel(plot)->text(), text);
    QCPGraph* values = plot.chart()->graph(0);
    QCPGraph* means = plot.chart()->graph(1);
    // Each accepted value adds one point to graph 0 and one to graph 1.
    QCOMPARE(values->dataCount(), ranges.size());
    QCOMPARE(means->dataCount(), ranges.size());
    double sum = 0;
    for (double range : ranges) sum += range;
    // The last point of the mean graph holds the mean over every value sent so far.
    QCOMPARE((means->data()->constEnd() - 1)->value, sum / ranges.size());
    QCOMPARE(values->name(), QStringLiteral("range"));
    QCOMPARE(means->name(), QStringLiteral("mean"));

    // The axes fit graph 0 exactly.
    const auto [low, high] = std::minmax_element(ranges.begin(), ranges.end());
    // A single value gives a zero-width range, so the axis check is skipped. The y-axis follows
    // the data, not the label: for "all above 100000" the axis is 150000 to 160000 while the
    // label's minimum reads 100000.
    if (*low != *high) {
      QCOMPARE(plot.chart()->yAxis->range(), QCPRange(*low, *high));
      QCOMPARE(plot.chart()->xAxis->range(), QCPRange(1700000000.1, stamp));
    }
  }

  // Values sent while the window is hidden change nothing, not even the statistics.
  void hiddenWindowDropsValues() {
    DataPlot plot;
    plot.onAddData(1700000000.0, 1000);
    plot.onAddAngleData(1700000000.0, 1.0);
    QCOMPARE(plot.chart()->graph(0)->dataCount(), 0);
    // "...." is the label's initial text; it is unchanged because no value was accepted.
    QCOMPARE(meanLabel(plot)->text(), QStringLiteral("...."));

    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.onAddData(1700000000.0, 2000);
    plot.hide();
    // Had this value been accepted, the minimum would read 10; the expected 2000 shows it was
    // dropped.
    plot.onAddData(1700000001.0, 10);
    plot.show();
    // Accepted right after show(), without waiting for the window to be exposed.
    plot.onAddData(1700000002.0, 3000);
    QCOMPARE(plot.chart()->graph(0)->dataCount(), 2);
    QCOMPARE(meanLabel(plot)->text(), statisticsText("2000", "3000", "2500"));
  }

  // The Close button empties the chart before hiding it; the label keeps its text.
  void closeButtonClearsAndHides() {
    DataPlot plot;
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.onAddData(1700000000.0, 1000);
    plot.findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    QVERIFY(plot.isHidden());
    QCOMPARE(plot.chart()->graph(0)->dataCount(), 0);
    QCOMPARE(plot.chart()->graph(1)->dataCount(), 0);
    // Closing clears both graphs but not the label, which still shows the last statistics.
    QCOMPARE(meanLabel(plot)->text(), statisticsText("1000", "1000", "1000"));

    // The statistics start again: 100000 is the minimum's start, 0 the maximum's.
    plot.show();
    plot.onAddData(1700000001.0, 200000);
    // After the clear the minimum restarts at 100000 and the maximum at 0, so one value of 200000
    // leaves the minimum at 100000; the mean counts only values since the clear.
    QCOMPARE(meanLabel(plot)->text(), statisticsText("100000", "200000", "200000"));
    // Unlike the Close button, this clears without hiding.
    plot.findChild<QPushButton*>(QStringLiteral("clearBtn"))->click();
    QVERIFY(plot.isVisible());
    QCOMPARE(plot.chart()->graph(0)->dataCount(), 0);
  }

  // The heading mode names graph and axis for good and leaves the statistics alone.
  void angleMode() {
    DataPlot plot;
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.onAddData(1700000000.0, 1000);
    // -π/2 radians shows as -90 degrees, both in the label and as the graph's value.
    plot.onAddAngleData(1700000001.0, -M_PI / 2);
    QCOMPARE(meanLabel(plot)->text(), QStringLiteral("航向角度: -90"));
    QCOMPARE(plot.chart()->graph(0)->name(), QStringLiteral("angle"));
    QCOMPARE(plot.chart()->yAxis->label(), QStringLiteral("角度"));
    QCOMPARE((plot.chart()->graph(0)->data()->constEnd() - 1)->value, -90.0);
    // Graph 1 holds only the mean point from the earlier range value; the angle added none.
    QCOMPARE(plot.chart()->graph(1)->dataCount(), 1);

    // Clearing does not leave angle mode: a later range value still goes under the angle name and
    // axis label.
    plot.clearData();
    plot.onAddData(1700000002.0, 1000);
    QCOMPARE(plot.chart()->graph(0)->name(), QStringLiteral("angle"));
    QCOMPARE(plot.chart()->yAxis->label(), QStringLiteral("角度"));
  }

  // Values that are not numbers are dropped: statistics and axes stay finite.
  void nonFiniteValuesNeverReachTheAxes() {
    DataPlot plot;
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    plot.onAddData(1700000000.0, nan);
    plot.onAddData(1700000000.5, inf);
    plot.onAddData(inf, 1000);
    plot.onAddData(nan, 1000);
    // None of the four is accepted, whether the non-finite number is the value or the time.
    QCOMPARE(plot.chart()->graph(0)->dataCount(), 0);
    plot.onAddData(1700000001.0, 1000);
    plot.onAddData(1700000002.0, -inf);
    plot.onAddData(1700000003.0, 3000);
    plot.onAddAngleData(1700000004.0, nan);
    // The -inf range and the NaN angle were dropped; the label still shows statistics, so the
    // dropped angle did not switch to angle mode.
    QCOMPARE(plot.chart()->graph(0)->dataCount(), 2);
    QCOMPARE(meanLabel(plot)->text(), statisticsText("1000", "3000", "2000"));
    plot.replotData();
    QVERIFY(finite(plot.chart()->xAxis->range()));
    QVERIFY(finite(plot.chart()->yAxis->range()));
    // After the replot the axes span only the two accepted points, 1000 to 3000 at times 1 s and 3
    // s.
    QCOMPARE(plot.chart()->yAxis->range(), QCPRange(1000, 3000));
    QCOMPARE(plot.chart()->xAxis->range(), QCPRange(1700000001.0, 1700000003.0));
  }

  void englishTexts() {
    QTranslator english;
    // The compiled translation must be in the test's resources, or loading fails here.
    QVERIFY(english.load(QStringLiteral(":/translations/tarsel/Tarsel_en.qm")));
    // Installed before the plot is built, so texts set at construction are translated too.
    QCoreApplication::installTranslator(&english);
    DataPlot plot;
    plot.show();
    plot.onAddData(1700000000.0, 1500);
    const QString text = meanLabel(plot)->text();
    const QString button = plot.findChild<QPushButton*>(QStringLiteral("saveAsPngBtn"))->text();
    const QString axis = plot.chart()->yAxis->label();
    plot.onAddAngleData(1700000001.0, M_PI);
    const QString heading = meanLabel(plot)->text();
    // Removed before the comparisons: a failing QCOMPARE returns early and would otherwise destroy
    // the translator while it is still installed.
    QCoreApplication::removeTranslator(&english);
    QCOMPARE(text, QStringLiteral("Min: 1500 Max: 1500 Avg: 1500"));
    QCOMPARE(button, QStringLiteral("Save As Image"));
    QCOMPARE(axis, QStringLiteral("Range"));
    // π radians reads as 180 in the heading text.
    QCOMPARE(heading, QStringLiteral("Yaw Angle: 180"));
  }

  void title() {
    DataPlot plot;
    plot.onUpdateTitleName(QStringLiteral("LD-06"));
    plot.onUpdateTitleName(QStringLiteral("LD-19"));
    // The second title replaces the first instead of adding a second item.
    QCOMPARE(plot.chart()->itemCount(), 1);
    auto* item = qobject_cast<QCPItemText*>(plot.chart()->item(0));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("LD-19"));
    QCOMPARE(item->color(), QColor(Qt::white));
    QCOMPARE(item->font().pointSize(), 12);
    QCOMPARE(item->position->coords(), QPointF(0.5, 0));
  }

  void pngFileName_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    // Only a lower-case ".png" ending counts as the suffix: "chart.PNG" gets another, while
    // "a.png.bak" is written as it stands.
    QTest::newRow("no suffix") << "chart"
                               << "chart.png";
    QTest::newRow("upper case") << "chart.PNG"
                                << "chart.PNG.png";
    QTest::newRow(".png inside") << "a.png.bak"
                                 << "a.png.bak";
    QTest::newRow("suffix") << "chart.png"
                            << "chart.png";
  }

  void pngFileName() {
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(ChartSupport::pngFileName(chosen), written);
  }

  // Through the button and the file dialog: the image is the chart as shown.
  void savePngRoundTrip() {
    QTemporaryDir dir;
    DataPlot plot;
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.onAddData(1700000000.0, 1000);
    plot.onAddData(1700000001.0, 2000);
    // The dialog is answered with a name without a suffix, so the file on disk shows that ".png"
    // is appended.
    ModalAnswerer answerer(ModalAnswerer::fileDialog(dir.filePath(QStringLiteral("chart"))));
    plot.findChild<QPushButton*>(QStringLiteral("saveAsPngBtn"))->click();
    // Exactly one file dialog was opened and answered.
    QCOMPARE(answerer.answered(), 1);

    QImage image(dir.filePath(QStringLiteral("chart.png")));
    QVERIFY(!image.isNull());
    // The image has the chart widget's pixel size.
    QCOMPARE(image.size(), plot.chart()->size());
    // The top of the background gradient, and 96 dots per inch.
    const QColor corner = image.pixelColor(1, 1);
    // Each channel within 2 of 80 at pixel (1, 1); the name of the colour is printed on failure.
    QVERIFY2(qAbs(corner.red() - 80) <= 2 && qAbs(corner.green() - 80) <= 2 && qAbs(corner.blue() - 80) <= 2,
             qPrintable(corner.name()));
    // Dots per meter times 0.0254 meters per inch gives dots per inch: 96 dpi is about 3780 dots
    // per meter.
    QCOMPARE(qRound(image.dotsPerMeterX() * 0.0254), 96);
    // Only the PNG remains in the directory; no extra file is left beside it.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files) == QStringList{QStringLiteral("chart.png")});
  }

  // A PNG that cannot be written is reported to the user, and an older image under
  // that name is kept whole.
  void unwritablePngIsReported() {
    QTemporaryDir dir;
    DataPlot plot;
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(ModalAnswerer::messageBox(QMessageBox::Ok, &boxes));

    // An ordinary file named "file" makes "file/chart.png" unwritable, because its parent is not a
    // directory.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString inFile = dir.filePath(QStringLiteral("file/chart.png"));
    QVERIFY(!ChartSupport::savePng(plot.chart(), inFile, &plot));
    // One message box, answered Ok; its text names the full path and is plain text.
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes[0].text.contains(inFile));
    QVERIFY(boxes[0].plainText);

    const QString old = dir.filePath(QStringLiteral("old.png"));
    // A first save succeeds and gives the bytes that the failed rewrite must not touch.
    QVERIFY(ChartSupport::savePng(plot.chart(), old, &plot));
    const QByteArray before = [&] {
      QFile f(old);
      f.open(QIODevice::ReadOnly);
      return f.readAll();
    }();
    // New data and a replot make a new image differ from the stored one.
    plot.onAddData(1700000000.0, 1000);
    plot.onAddData(1700000001.0, 5000);
    plot.chart()->replot();
    {
      // The save inside this scope is expected to fail; the limit ends at the closing brace.
      FileSizeLimit limit(512);
      QVERIFY(!ChartSupport::savePng(plot.chart(), old, &plot));
    }
    QCOMPARE(boxes.size(), 2);
    QFile f(old);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    // Only "file" and "old.png" remain: the failed save left no other file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
  }
};

QTEST_MAIN(TestDataPlot)
#include "tst_data_plot.moc"
