// The view's polar series: samples, intensities and bounding rectangles.
#include <QtTest>
#include <cmath>

#include "CalceData.h"
#include "LineData.h"
#include "LineScanData.h"
#include "ScanData.h"

namespace {
// Radial scale from 0 to 64000 in range units, shared by every series built here, with the azimuth
// interval below spanning a full circle in degrees.
const QwtInterval kRadial(0.0, 64000.0);
const QwtInterval kAzimuth(0.0, 360.0);

// Tolerance is 1e-9 of |b| once |b| exceeds 1, and an absolute 1e-9 below that; for example
// near(90.0000000001, 90.0) holds because the bound is 9e-8.
bool near(double a, double b) { return std::abs(a - b) < 1e-9 * std::max(1.0, std::abs(b)); }
}  // namespace

class TestPlotSeries : public QObject {
  Q_OBJECT

 private slots:
  void scanStartsEmptyWithoutIntensityRange();
  void scanSamplesInDegrees();
  void scanSizeFollowsRevolutionUpToCapacity_data();
  void scanSizeFollowsRevolutionUpToCapacity();
  void scanIntensitySamples();
  void lineSamples_data();
  void lineSamples();
  void trackRayEmptyUntilItLeavesThePole();
  void lineScanEmptiedByClear();
  void boundingRectIsCachedOnFirstUse();
};

void TestPlotSeries::scanStartsEmptyWithoutIntensityRange() {
  // The third argument is the capacity, read back by capacity(); a fresh scan still reports size
  // 0.
  const ScanData scan(kRadial, kAzimuth, 7200);
  QCOMPARE(scan.size(), size_t(0));
  QCOMPARE(scan.capacity(), 7200);
  // With no points, sample(0) and intensitySample(0) are expected to return a zero radius rather
  // than fail.
  QCOMPARE(scan.sample(0).radius(), 0.0);
  QCOMPARE(scan.intensitySample(0).radius(), 0.0);
  // ±999999 are the bounds reported until setIntensityRange is called.
  QCOMPARE(scan.minValue(), -999999.0f);
  QCOMPARE(scan.maxValue(), 999999.0f);
  // Series without intensities answer the same defaults.
  const CalceData track(kRadial, kAzimuth);
  QCOMPARE(track.minValue(), -999999.0f);
  QCOMPARE(track.maxValue(), 999999.0f);
  QCOMPARE(track.intensitySample(1).radius(), 0.0);
}

void TestPlotSeries::scanSamplesInDegrees() {
  ScanData scan(kRadial, kAzimuth, 10);
  // Points go in as (azimuth in radians, range); sample() gives the azimuth back in degrees, so
  // π/2 reads 90 and 3π/2 reads 270, while the range passes through unchanged.
  scan.setSamples({QPointF(0.0, 100.0), QPointF(M_PI / 2.0, 2500.0), QPointF(3.0 * M_PI / 2.0, 63999.0)});
  QCOMPARE(scan.size(), size_t(3));
  QVERIFY(near(scan.sample(1).azimuth(), 90.0));
  QCOMPARE(scan.sample(1).radius(), 2500.0);
  QVERIFY(near(scan.sample(2).azimuth(), 270.0));
  // An index past the points reads point 0 rather than past the buffer.
  QCOMPARE(scan.sample(99).radius(), 100.0);
  scan.setIntensityRange(3.0f, 250.0f);
  QCOMPARE(scan.minValue(), 3.0f);
  QCOMPARE(scan.maxValue(), 250.0f);
}

void TestPlotSeries::scanSizeFollowsRevolutionUpToCapacity_data() {
  QTest::addColumn<int>("capacity");
  QTest::addColumn<int>("points");
  QTest::addColumn<int>("size");
  // size is min(points, capacity): 360 of 7200 gives 360, 7200 of 4800 gives 4800, and a negative
  // capacity gives 0.
  QTest::newRow("short revolution: no spare samples") << 7200 << 360 << 360;
  QTest::newRow("largest accepted revolution") << 7200 << 7200 << 7200;
  QTest::newRow("beyond the capacity is cut") << 4800 << 7200 << 4800;
  QTest::newRow("negative capacity holds nothing") << -5 << 10 << 0;
}

void TestPlotSeries::scanSizeFollowsRevolutionUpToCapacity() {
  QFETCH(int, capacity);
  QFETCH(int, points);
  QFETCH(int, size);
  ScanData scan(kRadial, kAzimuth, capacity);
  scan.setSamples(QVector<QPointF>(points, QPointF(1.0, 1000.0)));
  QCOMPARE(scan.size(), size_t(size));
  // An empty vector resets size to 0, so no earlier points stay visible.
  scan.setSamples({});
  QCOMPARE(scan.size(), size_t(0));
}

void TestPlotSeries::scanIntensitySamples() {
  ScanData scan(kRadial, kAzimuth, 100);
  scan.setSamples({QPointF(0.1, 1.0), QPointF(0.2, 2.0), QPointF(0.3, 3.0)});
  // Points alone bring no intensities: intensitySample keeps radius 0 until setIntensitySamples is
  // called.
  QCOMPARE(scan.intensitySample(1).radius(), 0.0);  // none handed over

  scan.setIntensitySamples({QPointF(0.1, 40.0), QPointF(0.2, 80.0)});
  // Intensity samples come back as handed over, so azimuth 0.1 stays 0.1 and is not converted to
  // degrees as sample() does.
  QCOMPARE(scan.intensitySample(0).azimuth(), 0.1);
  QCOMPARE(scan.intensitySample(1).radius(), 80.0);
  // Shorter than the points: the missing ones read (10, 10).
  QCOMPARE(scan.intensitySample(2).azimuth(), 10.0);
  QCOMPARE(scan.intensitySample(2).radius(), 10.0);

  // An empty vector clears the intensities back to the zero default.
  scan.setIntensitySamples({});
  QCOMPARE(scan.intensitySample(0).radius(), 0.0);
}

void TestPlotSeries::lineSamples_data() {
  QTest::addColumn<double>("distance");
  QTest::addColumn<QVector<double>>("azimuths");
  // Every sample satisfies r·cos(a) = distance: for 1000 at -85, 0 and 85 degrees, and for -1000
  // the same points behind the pole at 180±85.
  QTest::newRow("ahead") << 1000.0 << QVector<double>{-85.0, 0.0, 85.0};
  QTest::newRow("behind") << -1000.0 << QVector<double>{95.0, 180.0, 265.0};
}

void TestPlotSeries::lineSamples() {
  QFETCH(double, distance);
  QFETCH(QVector<double>, azimuths);
  LineData line(kRadial, kAzimuth);
  line.setDistance(distance);
  QCOMPARE(line.size(), size_t(3));
  for (int i = 0; i < 3; ++i) {
    const QwtPointPolar p = line.sample(i);
    QVERIFY(near(p.azimuth(), azimuths[i]));
    // Every sample lies on the straight line |distance| from the pole, across 0°.
    const double a = p.azimuth() * M_PI / 180.0;
    // At 85° cos is about 0.0872, so the radius must be about 11474 for r·cos(a) to equal 1000;
    // the failure message prints that radius.
    QVERIFY2(near(p.radius() * std::cos(a), distance), qPrintable(QString::number(p.radius())));
  }
  // A zero distance empties the line.
  line.setDistance(0.0);
  QCOMPARE(line.size(), size_t(0));
}

void TestPlotSeries::trackRayEmptyUntilItLeavesThePole() {
  CalceData track(kRadial, kAzimuth, 2);
  QCOMPARE(track.size(), size_t(0));
  // CalceData takes QwtPointPolar directly, so azimuths are already degrees and read back
  // unchanged.
  track.setSamples({QwtPointPolar(0.0, 0.0), QwtPointPolar(45.0, 1500.0)});
  QCOMPARE(track.size(), size_t(2));
  QCOMPARE(track.sample(1).azimuth(), 45.0);
  QCOMPARE(track.sample(1).radius(), 1500.0);
  // Index 5 lies past the two samples and reads radius 0.
  QCOMPARE(track.sample(5).radius(), 0.0);
  // Nothing tracked this revolution: the ray collapses, nothing is drawn.
  track.setSamples({QwtPointPolar(0.0, 0.0), QwtPointPolar(0.0, 0.0)});
  QCOMPARE(track.size(), size_t(0));
}

void TestPlotSeries::lineScanEmptiedByClear() {
  LineScanData segment(kRadial, kAzimuth, 2);
  QCOMPARE(segment.size(), size_t(0));
  // Three points into capacity 2: the third is dropped, and azimuth π reads 180 degrees.
  segment.setSamples({QPointF(M_PI, 500.0), QPointF(M_PI / 2.0, 700.0), QPointF(0.0, 900.0)});
  QCOMPARE(segment.size(), size_t(2));
  QVERIFY(near(segment.sample(0).azimuth(), 180.0));
  QCOMPARE(segment.sample(1).radius(), 700.0);
  segment.setSamples({});
  QCOMPARE(segment.size(), size_t(0));
}

void TestPlotSeries::boundingRectIsCachedOnFirstUse() {
  ScanData scan(kRadial, kAzimuth, 100);
  // The rectangle spans azimuth on x (90 to 180 degrees) and radius on y (1000 to 3000), with top
  // holding the smaller radius.
  scan.setSamples({QPointF(M_PI / 2.0, 1000.0), QPointF(M_PI, 3000.0)});
  const QRectF first = scan.boundingRect();
  QVERIFY(near(first.left(), 90.0));
  QVERIFY(near(first.right(), 180.0));
  QCOMPARE(first.top(), 1000.0);
  QCOMPARE(first.bottom(), 3000.0);
  // boundingRect still returns the first result after new samples, which shows the first rectangle
  // is kept.
  scan.setSamples({QPointF(0.0, 50000.0)});
  QCOMPARE(scan.boundingRect(), first);

  // Nothing to measure yet: not cached, computed once points exist.
  LineData line(kRadial, kAzimuth);
  // A negative width means an invalid rectangle for the empty line.
  QVERIFY(line.boundingRect().width() < 0.0);
  line.setDistance(1000.0);
  // After setDistance(1000) the rectangle spans -85 to 85 degrees and starts at radius 1000, the
  // 0° sample.
  QVERIFY(near(line.boundingRect().left(), -85.0));
  QVERIFY(near(line.boundingRect().right(), 85.0));
  QCOMPARE(line.boundingRect().top(), 1000.0);
}

// QTEST_APPLESS_MAIN runs without a QApplication, which is enough because these series create no
// widgets.
QTEST_APPLESS_MAIN(TestPlotSeries)
#include "tst_plot_series.moc"
