// The intensity profile window on a real QCustomPlot offscreen: limits from the
// intensity bits, bars, the value tag, the threshold line and closing.
#include <qcustomplot.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>
#include <cmath>
#include <limits>

#include "AxisTag.h"
#include "QcustomPlotForm.h"

namespace {
// Values rise by 3 from base: profile(7) is 10, 13, …, 28, so index 3 holds 19 and index 4 of
// profile(8) holds 22.
QVector<double> profile(int n, double base = 10) {
  QVector<double> values;
  for (int i = 0; i < n; ++i) values << base + 3 * i;
  return values;
}

QSpinBox* spin(QcustomPlotForm& form, const char* name) {
  return form.findChild<QSpinBox*>(QLatin1String(name));
}

// Copies a graph's points as (key, value) pairs so a whole line can be compared at once.
QVector<QPointF> points(QCPGraph* graph) {
  QVector<QPointF> result;
  for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
    result << QPointF(it->key, it->value);
  return result;
}

// The first bars plottable on the chart, or null when there is none.
QCPBars* barsOf(QcustomPlotForm& form) {
  for (int i = 0; i < form.chart()->plottableCount(); ++i)
    if (auto* bars = qobject_cast<QCPBars*>(form.chart()->plottable(i))) return bars;
  return nullptr;
}

// Shown on construction, since a hidden form drops profiles; it does not wait for exposure.
struct ShownForm {
  QcustomPlotForm form;
  ShownForm() { form.show(); }
};
}  // namespace

class TestIntensityProfile : public QObject {
  Q_OBJECT

 private slots:
  void startsForEightBits() {
    QcustomPlotForm form;
    QCOMPARE(form.chart()->yAxis->range(), QCPRange(0, 255));
    QCOMPARE(form.chart()->xAxis->range(), QCPRange(0, 100));
    QCOMPARE(spin(form, "MaxIntensity")->maximum(), 255);
    QCOMPARE(spin(form, "MaxIntensity")->value(), 255);
    QCOMPARE(spin(form, "IntensityThrd")->maximum(), 255);
    // The default threshold of 49 is drawn as graph 1 across the 0 to 100 horizontal range.
    QCOMPARE(spin(form, "IntensityThrd")->value(), 49);
    QCOMPARE(points(form.chart()->graph(1)), (QVector<QPointF>{{0, 49}, {100, 49}}));
    QCOMPARE(form.chart()->graph(0)->name(), QStringLiteral("光强"));
    QCOMPARE(form.chart()->graph(1)->name(), QStringLiteral("mean"));
    QVERIFY(form.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
    // The profile is drawn above the bars, the grid below both.
    QCOMPARE(form.chart()->graph(0)->layer()->name(), QStringLiteral("abovemain"));
    QVERIFY(form.chart()->layer("belowmain")->index() < form.chart()->layer("main")->index());
    QVERIFY(form.chart()->layer("abovemain")->index() > form.chart()->layer("main")->index());
  }

  void bitWidthSetsTheLimit_data() {
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("limit");
    // The limit is 2^bits − 1 for widths up to 16, e.g. 10 bits give 1023; zero, negative and
    // wider widths give 0.
    QTest::newRow("8 bits") << 8 << 255;
    QTest::newRow("10 bits") << 10 << 1023;
    QTest::newRow("16 bits") << 16 << 65535;
    QTest::newRow("0 bits") << 0 << 0;
    QTest::newRow("no intensities") << -1 << 0;
    QTest::newRow("17 bits") << 17 << 0;
    QTest::newRow("31 bits") << 31 << 0;
  }

  void bitWidthSetsTheLimit() {
    QFETCH(int, bits);
    QFETCH(int, limit);
    QCOMPARE(QcustomPlotForm::intensityLimit(bits), limit);
    ShownForm shown;
    QcustomPlotForm& form = shown.form;
    const QVector<double> values = profile(100);
    form.onIntensityData(values, bits, 0);
    QCOMPARE(spin(form, "MaxIntensity")->maximum(), bits == 8 ? 255 : limit);
    QCOMPARE(spin(form, "MaxIntensity")->value(), bits == 8 ? 255 : limit);
    // A range of 0 to 0 is no range: the axis keeps what the rescale gave it.
    const QCPRange y = form.chart()->yAxis->range();
    // A limit of 0 sets no range, so only the range's validity is checked.
    if (limit > 0)
      QCOMPARE(y, QCPRange(0, limit));
    else
      QVERIFY(QCPRange::validRange(y));

    QCPBars* bars = barsOf(form);
    QVERIFY(bars);
    QCOMPARE(bars->data()->size(), 100);
    // Each bar's key is the sample's index and its value the sample.
    QCOMPARE((bars->data()->constBegin() + 42)->value, values[42]);
    QCOMPARE((bars->data()->constBegin() + 42)->key, 42.0);
    QCOMPARE(form.chart()->graph(0)->dataCount(), 100);

    // The same width again leaves a narrowed range alone.
    if (limit > 0) {
      // Narrows the vertical range to half the limit, e.g. 511 for 10 bits.
      spin(form, "MaxIntensity")->setValue(limit / 2);
      form.onIntensityData(values, bits, 0);
      QCOMPARE(form.chart()->yAxis->range(), QCPRange(0, limit / 2));
    }
  }

  void tagShowsTheMiddleValue_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("value");
    // The tag reads the value at index count / 2: index 3 of 7, index 4 of 8; an empty profile
    // gives 0.
    QTest::newRow("7 values: index 3") << 7 << 19.0;
    QTest::newRow("8 values: index 4") << 8 << 22.0;
    QTest::newRow("no values") << 0 << 0.0;
  }

  void tagShowsTheMiddleValue() {
    QFETCH(int, count);
    QFETCH(double, value);
    ShownForm shown;
    QcustomPlotForm& form = shown.form;
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.onIntensityData(profile(count), 8, 0);
    // The value is printed with two decimals, e.g. "19.00".
    QCOMPARE(form.tag()->label()->text(), QString::number(value, 'f', 2));
    QCOMPARE(form.tag()->anchor()->position->coords(), QPointF(1, value));
    QCOMPARE(form.chart()->graph(0)->dataCount(), count);
    // Replotted so that pixel positions reflect the new data and axes.
    form.chart()->replot();
    // At the right edge of the axis rectangle, at the height of the value; the box
    // begins 15 pixels right of it.
    const QPointF anchor = form.tag()->anchor()->position->pixelPosition();
    QCOMPARE(anchor.x(), double(form.chart()->axisRect()->left() + form.chart()->axisRect()->width()));
    QCOMPARE(anchor.y(), form.chart()->yAxis->coordToPixel(value));
    QCOMPARE(form.tag()->label()->position->pixelPosition(), anchor + QPointF(15, 0));
  }

  // A value that is no number shows as such, but the tag and the axes stay finite.
  void nonFiniteValues() {
    ShownForm shown;
    QcustomPlotForm& form = shown.form;
    const double inf = std::numeric_limits<double>::infinity();
    // The middle value, index 1, is infinite; the tag's anchor is then expected at height 0.
    form.onIntensityData({1, inf, std::numeric_limits<double>::quiet_NaN()}, 10, 0);
    QCOMPARE(form.tag()->anchor()->position->coords(), QPointF(1, 0));
    for (QCPAxis* axis : form.chart()->axisRect()->axes())
      QVERIFY(std::isfinite(axis->range().lower) && std::isfinite(axis->range().upper));
  }

  void thresholdLine() {
    ShownForm shown;
    QcustomPlotForm& form = shown.form;
    QCPGraph* line = form.chart()->graph(1);
    spin(form, "IntensityThrd")->setValue(0);
    // A threshold of 0 empties the line instead of drawing it along the axis.
    QCOMPARE(line->dataCount(), 0);
    spin(form, "IntensityThrd")->setValue(120);
    QCOMPARE(points(line), (QVector<QPointF>{{0, 120}, {100, 120}}));
    // The line spans the horizontal scale.
    form.onIntensityScale(160);
    // The line takes the new width only when the threshold is next set, as the 130 below shows.
    QCOMPARE(form.chart()->xAxis->range(), QCPRange(0, 160));
    spin(form, "IntensityThrd")->setValue(130);
    QCOMPARE(points(line), (QVector<QPointF>{{0, 130}, {160, 130}}));
    // Narrowing the vertical range keeps the line.
    spin(form, "MaxIntensity")->setValue(200);
    QCOMPARE(form.chart()->yAxis->range(), QCPRange(0, 200));
    QCOMPARE(points(line), (QVector<QPointF>{{0, 130}, {160, 130}}));
  }

  void hiddenWindowDropsProfiles() {
    QcustomPlotForm form;
    form.onIntensityData(profile(20), 16, 0);
    QCOMPARE(form.chart()->graph(0)->dataCount(), 0);
    // Still the eight-bit default: the 16-bit width in the dropped profile was ignored too.
    QCOMPARE(spin(form, "MaxIntensity")->maximum(), 255);
  }

  // Only the Close button tells the main window; either close empties the profile
  // line and keeps the bars of the last profile.
  void closing() {
    ShownForm shown;
    QcustomPlotForm& form = shown.form;
    QSignalSpy closed(&form, &QcustomPlotForm::closeCustomPlot);
    form.onIntensityData(profile(20), 8, 0);
    // Closing the window hides it without emitting closeCustomPlot.
    form.close();
    QVERIFY(form.isHidden());
    QCOMPARE(closed.count(), 0);
    QCOMPARE(form.chart()->graph(0)->dataCount(), 0);
    QCOMPARE(barsOf(form)->data()->size(), 20);

    form.show();
    // Resent after show(), since the close emptied the profile line.
    form.onIntensityData(profile(20), 8, 0);
    form.findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    QVERIFY(form.isHidden());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(form.chart()->graph(0)->dataCount(), 0);
  }
};

QTEST_MAIN(TestIntensityProfile)
#include "tst_intensity_profile.moc"
