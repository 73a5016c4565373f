// One revolution through the window's processing, without a display: the point-count
// gate, millimetres and zero offset, the intensity rule of version-1 lidars, the
// tracked point, the intensity window, the line vectors, the statistics and the label
// texts, and the filters the user ticks (real filters, flags in a real INI file).
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "RangeStatistics.h"
#include "ScanFilterSet.h"
#include "ScanProcessor.h"
#include "TarselSettings.h"
#include "filters/NoiseFilter.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// A whole turn of n points, point i at i * 2 pi / n, range 2 m, intensity i.
LaserScan ring(int n, float range = 2.f) {
  LaserScan scan;
  // Points sit one increment apart. The window reach in intensityWindow and the tolerance in
  // lockedTrackingIgnoresThePointer are both measured in this increment.
  scan.config.angle_increment = float(2 * Pi / n);
  scan.config.min_angle = 0.f;
  // The last point sits one increment short of 2 pi, so the ring never repeats angle 0.
  scan.config.max_angle = float(2 * Pi * (n - 1) / n);
  scan.config.min_range = 0.05f;
  scan.config.max_range = 40.f;
  scan.config.scan_time = 0.1f;
  // Each point's intensity equals its index, so the window tests can identify points by their
  // intensity values.
  for (int i = 0; i < n; ++i) scan.points.push_back({float(2 * Pi * i / n), range, float(i)});
  scan.pointCount = uint32_t(n);
  scan.scanFrequency = 10.0;
  scan.intensityBits = 8;
  return scan;
}

ScanContext live() {
  ScanContext context;
  // This sample rate is the first number of the rate label, the 5 in "5(7190)K" in labelTexts.
  context.sampleRate = 5;
  return context;
}

// Counts up from first and wraps at modulo: consecutive(672, 100, 720) gives 672..719, then 0..51.
QVector<double> consecutive(int first, int count, int modulo) {
  QVector<double> values;
  for (int k = 0; k < count; ++k) values << double((first + k) % modulo);
  return values;
}

}  // namespace

// Each slot builds its own ScanProcessor or filter set, so no tracking or statistics state carries
// between tests. Only the settings written under config_ are shared.
class TestScanProcessor : public QObject {
  Q_OBJECT

  QTemporaryDir config_;

 private slots:
  void initTestCase() {
    QVERIFY(config_.isValid());
    // Pointing XDG_CONFIG_HOME at the temporary folder keeps the INI file written by the filter
    // tests out of the user's own configuration.
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
  }

  void pointCountGate_data() {
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("accepted");
    // A revolution is accepted only with 2..7200 points; the rows check both ends of that range
    // and one value past each.
    QTest::newRow("none") << 0 << false;
    QTest::newRow("one") << 1 << false;
    QTest::newRow("two") << 2 << true;
    QTest::newRow("7200") << 7200 << true;
    QTest::newRow("7201") << 7201 << false;
  }
  void pointCountGate() {
    QFETCH(int, points);
    QFETCH(bool, accepted);
    ScanProcessor processor;
    // ring divides by n, so the empty row builds a one-point ring and resizes it down.
    LaserScan scan = ring(std::max(points, 1));
    scan.points.resize(size_t(points));
    // The gate looks at the points themselves, not at the count field.
    scan.pointCount = 100;
    ScanContext context = live();
    // The tracked angle becomes 1.0 only when the revolution is accepted, which makes acceptance
    // visible.
    context.pointerAngle = 1.0;
    const ScanFrame& frame = processor.process(scan, context);
    QCOMPARE(frame.accepted, accepted);
    if (accepted) {
      QCOMPARE(frame.scanPoints.size(), points);
      QCOMPARE(frame.intensityPoints.size(), points);
      QVERIFY(frame.labels);
      QCOMPARE(processor.trackedAngle(), 1.0);
    } else {
      // A dropped revolution changes nothing, not even the tracked angle.
      QCOMPARE(processor.trackedAngle(), 0.0);
      QVERIFY(!frame.labels);
    }
  }

  void millimetresAndZeroOffset_data() {
    QTest::addColumn<float>("angle");
    QTest::addColumn<double>("offsetDegrees");
    QTest::addColumn<double>("shownAngle");
    QTest::newRow("no offset") << 1.0f << 0.0 << double(1.0f);
    QTest::newRow("quarter turn") << 1.0f << 90.0 << double(1.0f) + Pi / 2;
    // The shown angle is the angle plus the offset in radians, wrapped into one turn: 6 + pi/2 =
    // 7.571 becomes 1.288, and 0.5 - pi/2 = -1.071 becomes 5.212.
    QTest::newRow("past a whole turn") << 6.0f << 90.0 << double(6.0f) + Pi / 2 - 2 * Pi;
    QTest::newRow("negative offset below 0") << 0.5f << -90.0 << double(0.5f) - Pi / 2 + 2 * Pi;
  }
  void millimetresAndZeroOffset() {
    QFETCH(float, angle);
    QFETCH(double, offsetDegrees);
    QFETCH(double, shownAngle);
    LaserScan scan = ring(2);
    // The 1.25 m range must show as 1250 mm, and the intensity point must share the scan point's
    // shown angle.
    scan.points[0] = {angle, 1.25f, 7.f};
    ScanContext context = live();
    context.zeroOffset = offsetDegrees;
    ScanProcessor processor;
    const ScanFrame& frame = processor.process(scan, context);
    QVERIFY(frame.accepted);
    QVERIFY(std::fabs(frame.scanPoints[0].x() - shownAngle) < 1e-9);
    QCOMPARE(frame.scanPoints[0].y(), 1250.0);
    QCOMPARE(frame.intensityPoints[0], QPointF(frame.scanPoints[0].x(), 7.0));
  }

  void intensityPerVersion_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<float>("intensity");
    QTest::addColumn<double>("shown");
    QTest::newRow("version 0 keeps 300") << 0 << 300.f << 300.0;
    // Version 1 keeps the low byte of the truncated value: 300 - 256 = 44, 1023 keeps 255, and -1
    // wraps to 255. Versions 0 and 2 pass the value through unchanged.
    QTest::newRow("version 1 shows 300 as 44") << 1 << 300.f << 44.0;
    QTest::newRow("version 1 truncates 255.9") << 1 << 255.9f << 255.0;
    QTest::newRow("version 1 keeps 1023's low byte") << 1 << 1023.f << 255.0;
    QTest::newRow("version 1 negative") << 1 << -1.f << 255.0;
    QTest::newRow("version 2 keeps 1023") << 2 << 1023.f << 1023.0;
    QTest::newRow("not a number shows 0") << 1 << std::nanf("") << 0.0;
  }
  void intensityPerVersion() {
    QFETCH(int, version);
    QFETCH(float, intensity);
    QFETCH(double, shown);
    LaserScan scan = ring(720);
    // With one intensity everywhere, the tracked value, the minimum, the maximum and every window
    // entry must all equal the converted value.
    for (LaserPoint& p : scan.points) p.intensity = intensity;
    ScanContext context = live();
    context.modelVersion = version;
    context.pointerAngle = 1.0;
    ScanProcessor processor;
    const ScanFrame& frame = processor.process(scan, context);
    QCOMPARE(frame.intensityPoints[5].y(), shown);
    QCOMPARE(frame.trackedIntensity, shown);
    QCOMPARE(double(frame.minIntensity), shown);
    QCOMPARE(double(frame.maxIntensity), shown);
    QVERIFY(!frame.intensityWindow.isEmpty());
    for (double v : frame.intensityWindow) QCOMPARE(v, shown);
  }

  void intensityColouring_data() {
    QTest::addColumn<bool>("lidarIntensity");
    QTest::addColumn<int>("byteSize");
    QTest::addColumn<bool>("hasIntensity");
    QTest::newRow("sends 8 bits") << true << 8 << true;
    // Colouring by intensity needs both the lidar flag and a byte size other than -1; in these
    // rows, dropping either one turns it off.
    QTest::newRow("model without intensities") << true << -1 << false;
    QTest::newRow("lidar without intensities") << false << 8 << false;
  }
  void intensityColouring() {
    QFETCH(bool, lidarIntensity);
    QFETCH(int, byteSize);
    QFETCH(bool, hasIntensity);
    ScanContext context = live();
    context.lidarIntensity = lidarIntensity;
    context.intensityByteSize = byteSize;
    ScanProcessor processor;
    QCOMPARE(processor.process(ring(10), context).hasIntensity, hasIntensity);
  }

  void trackedPoint_data() {
    QTest::addColumn<QVector<QPointF>>("points");  // (angle, range in m)
    QTest::addColumn<double>("pointer");
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("range");  // mm
    // With the pointer at 1.04, the point at 1.05 is 0.01 away and nearer than 1.0 (0.04 away), so
    // 1.05 and 2000 mm are tracked.
    QTest::newRow("nearest of three") << QVector<QPointF>{{1.0, 1.0}, {1.05, 2.0}, {1.2, 3.0}} << 1.04
                                      << double(1.05f) << double(2.0f) * 1000;
    // Both points are 0.02 away at the same angle, so the first one found is kept.
    QTest::newRow("first of two at one angle")
        << QVector<QPointF>{{1.0, 1.5}, {1.0, 2.5}} << 1.02 << 1.0 << 1500.0;
    QTest::newRow("later point nearer")
        << QVector<QPointF>{{1.0, 1.5}, {1.01, 2.5}} << 1.02 << double(1.01f) << 2500.0;
    // Distance wraps across zero: from 0.02, the point at 2 pi - 0.03 is 0.05 away, nearer than
    // 0.08 (0.06 away).
    QTest::newRow("across 0: just below 2 pi") << QVector<QPointF>{{0.08, 1.0}, {float(2 * Pi - 0.03), 2.0}}
                                               << 0.02 << double(float(2 * Pi - 0.03)) << 2000.0;
    // Both points lie 0.15 rad from the pointer, beyond the 0.1 rad limit, so angle and range stay
    // 0.
    QTest::newRow("beyond 0.1 rad: nothing")
        << QVector<QPointF>{{1.2, 1.0}, {0.9, 2.0}} << 1.05 << 0.0 << 0.0;
    // A 0.9 mm range counts as no return and is passed over for the point at 1.08, 0.08 rad away.
    QTest::newRow("1 mm or less: no return")
        << QVector<QPointF>{{1.0, 0.0009}, {1.08, 2.0}} << 1.0 << double(1.08f) << 2000.0;
  }
  void trackedPoint() {
    QFETCH(QVector<QPointF>, points);
    QFETCH(double, pointer);
    QFETCH(double, angle);
    QFETCH(double, range);
    LaserScan scan = ring(2);
    // ring(2) only supplies a valid config. Its points are replaced by the row's points, all with
    // intensity 9.
    scan.points.clear();
    for (const QPointF& p : points) scan.points.push_back({float(p.x()), float(p.y()), 9.f});
    ScanContext context = live();
    context.pointerAngle = pointer;
    ScanProcessor processor;
    const ScanFrame& frame = processor.process(scan, context);
    QVERIFY(std::fabs(frame.trackedAngle - angle) < 1e-9);
    QVERIFY(std::fabs(frame.trackedRange - range) < 1e-3);
    // Intensity 9 shows that the tracked intensity comes from the chosen point; with no point
    // found it is 0.
    QCOMPARE(frame.trackedIntensity, range > 0 ? 9.0 : 0.0);
  }

  void lockedTrackingIgnoresThePointer() {
    ScanProcessor processor;
    ScanContext context = live();
    context.pointerAngle = 1.0;
    processor.process(ring(720), context);
    // Once locked, the tracked angle stays at the last pointer angle used, here 1.0, while the
    // pointer moves on to 3.0.
    processor.setTrackingLocked(true);
    context.pointerAngle = 3.0;
    const ScanFrame& frame = processor.process(ring(720), context);
    QCOMPARE(processor.trackedAngle(), 1.0);
    // The frame reports the nearest point's angle, which lies within half an increment, pi / 720,
    // of the locked 1.0.
    QVERIFY(std::fabs(frame.trackedAngle - 1.0) < Pi / 720);
    processor.setTrackingLocked(false);
    // After unlocking, the next revolution takes up the current pointer, 3.0.
    processor.process(ring(720), context);
    QCOMPARE(processor.trackedAngle(), 3.0);
  }

  // 720 points half a degree apart, intensity = index: the window reaches 52 increments
  // each side (104 points), is trimmed front, back, front, back to 100, and runs in
  // angle order from its lower end, also across 0 and after a zero offset.
  void intensityWindow_data() {
    QTest::addColumn<double>("pointer");
    QTest::addColumn<double>("offset");
    QTest::addColumn<QVector<double>>("expected");
    // Pointer 0.01 rad is 0.57 degrees. A reach of 26 degrees each side covers indices 670..719
    // and 0..53, 104 points. Trimming 670, 53, 671 and 52 leaves 672..719, then 0..51.
    const QVector<double> acrossZero = consecutive(672, 100, 720);
    QTest::newRow("across 0") << 0.01 << 0.0 << acrossZero;
    // A 180 degree offset turns every shown angle by pi, so a pointer at pi + 0.01 covers the same
    // points as 0.01 does without offset.
    QTest::newRow("scan start moved into the window by the offset") << Pi + 0.01 << 180.0 << acrossZero;
    // At 180.01 degrees the reach spans 154.01..206.01 degrees, indices 309..412; the four trims
    // leave 311..410.
    QTest::newRow("inside the turn") << 180.01 * Pi / 180 << 0.0 << consecutive(311, 100, 720);
  }
  void intensityWindow() {
    QFETCH(double, pointer);
    QFETCH(double, offset);
    QFETCH(QVector<double>, expected);
    ScanContext context = live();
    context.pointerAngle = pointer;
    context.zeroOffset = offset;
    ScanProcessor processor;
    const ScanFrame& frame = processor.process(ring(720), context);
    QCOMPARE(frame.intensityWindow, expected);
  }

  void intensityWindowTrimsAlternately() {
    // 150 points inside the reach of the window: the first and last 25 go.
    LaserScan scan = ring(2);
    scan.points.clear();
    // The 150 points spaced 0.006 span 2.0 +- 0.447 rad, so all of them lie inside the 0.52 rad
    // reach.
    scan.config.angle_increment = 0.01f;  // reach 0.52 rad each side
    for (int k = 0; k < 150; ++k) scan.points.push_back({float(2.0 + (k - 74.5) * 0.006), 1.f, float(k)});
    ScanContext context = live();
    context.pointerAngle = 2.0;
    ScanProcessor processor;
    // Alternate trimming removes 25 from each end, leaving intensities 25..124.
    QCOMPARE(processor.process(scan, context).intensityWindow, consecutive(25, 100, 1000));
  }

  void lineVectorsKeepPointsBeyond10mm() {
    LaserScan scan = ring(4);
    // The 5 mm and 0 ranges are dropped and the 11 mm and 2 m ranges kept, so only the second and
    // fourth points become line vectors.
    scan.points = {{0.f, 0.005f, 0}, {float(Pi / 2), 0.011f, 0}, {float(Pi), 0.f, 0}, {1.f, 2.f, 0}};
    ScanProcessor processor;
    const ScanFrame& frame = processor.process(scan, live());
    QCOMPARE(frame.lineBearings, (std::vector<double>{double(float(Pi / 2)), 1.0}));
    // The indices count kept points, not positions in the revolution.
    QCOMPARE(frame.lineIndices, (std::vector<size_t>{0, 1}));
    QCOMPARE(frame.linePoints.ranges.size(), size_t(2));
    // Line ranges stay in metres; x and y are the range times the cosine and sine of the bearing.
    QVERIFY(std::fabs(frame.linePoints.ranges[0] - 0.011) < 1e-6);
    QVERIFY(std::fabs(frame.linePoints.x[1] - 2 * std::cos(1.0)) < 1e-6);
    QVERIFY(std::fabs(frame.linePoints.y[1] - 2 * std::sin(1.0)) < 1e-6);
    // The next revolution starts them afresh.
    processor.process(ring(3), live());
    // Three bearings, not five: the earlier two are not carried over.
    QCOMPARE(processor.frame().lineBearings.size(), size_t(3));
  }

  // The tracked range of revolution k is 1000 + k mm: statistics start at the 50th
  // range and are first drawn at the 55th, then every sixth.
  void meanAtTheFiftyFifthRange() {
    ScanProcessor processor;
    ScanContext context = live();
    context.meanSetting = true;
    context.pointerAngle = 1.0;
    QVector<int> drawn;
    for (int k = 1; k <= 70; ++k) {
      // A range of 1 + k/1000 m tracks as 1000 + k mm; float rounding is why the checks allow
      // 1e-3.
      const ScanFrame& frame = processor.process(ring(720, float(1.0 + k / 1000.0)), context);
      if (!frame.statistics) continue;
      drawn << k;
      if (k == 55) {
        const RangeStatistics::Summary& s = *frame.statistics;
        // At k = 55 the window holds the last 50 ranges, 1006..1055, whose mean is 1030.5.
        QVERIFY(std::fabs(s.mean - (1000 + 30.5)) < 1e-3);  // ranges 6..55
        // The difference is the mean minus the current range: 1030.5 - 1055 = -24.5.
        QVERIFY(std::fabs(s.difference - (30.5 - 55)) < 1e-3);
        QVERIFY(std::fabs(s.minimum - 1006) < 1e-3);
        QVERIFY(std::fabs(s.maximum - 1055) < 1e-3);
        // With an n - 1 divisor, 50 consecutive integers have variance 50 * 51 / 12 = 212.5.
        QVERIFY(std::fabs(s.deviation - std::sqrt(212.5)) < 1e-3);
      }
    }
    // The first draw comes at the sixth counted range (50..55), then every sixth: 55, 61 and 67 of
    // the 70.
    QCOMPARE(drawn, (QVector<int>{55, 61, 67}));
  }

  void deviationAgainstKnownSeries_data() {
    QTest::addColumn<int>("windowSize");
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("deviation");
    QVector<double> fifty;
    for (int k = 1; k <= 50; ++k) fifty << 1000.0 + k;
    QTest::newRow("1001..1050") << 50 << fifty << 1025.5 << 14.577379737113251;
    QTest::newRow("constant") << 50 << QVector<double>(50, 321.0) << 321.0 << 0.0;
    // The n - 1 divisor gives (50^2 + 50^2) / 1 = 5000, and its square root is 70.71.
    QTest::newRow("two values") << 2 << QVector<double>{100, 200} << 150.0 << 70.71067811865476;
    // A single value leaves an n - 1 of zero, and 0 is expected rather than a division by it.
    QTest::newRow("one value gives 0") << 1 << QVector<double>{480} << 480.0 << 0.0;
    QVector<double> sixty;
    for (int k = 1; k <= 60; ++k) sixty << 2000.0 + k * k;
    double m = 0, s = 0;
    for (int k = 11; k <= 60; ++k) m += 2000.0 + k * k;
    m /= 50;
    for (int k = 11; k <= 60; ++k) s += (2000.0 + k * k - m) * (2000.0 + k * k - m);
    // Sixty values go into a 50-wide window, so the expected mean and deviation are computed from
    // k = 11..60 alone.
    QTest::newRow("only the last 50 count") << 50 << sixty << m << std::sqrt(s / 49);
  }
  void deviationAgainstKnownSeries() {
    QFETCH(int, windowSize);
    QFETCH(QVector<double>, values);
    QFETCH(double, mean);
    QFETCH(double, deviation);
    RangeStatistics statistics{size_t(windowSize)};
    for (double v : values) statistics.add(v, true);
    // The last value is passed as the current range that the summary compares against.
    const RangeStatistics::Summary s = statistics.summarize(values.last());
    QVERIFY2(std::fabs(s.mean - mean) < 1e-9, qPrintable(QString::number(s.mean)));
    QVERIFY2(std::fabs(s.deviation - deviation) < 1e-9, qPrintable(QString::number(s.deviation, 'g', 17)));
  }

  void statisticsResetRule() {
    RangeStatistics statistics;
    for (int k = 0; k < 52; ++k) statistics.add(500 + k, true);
    // Counting starts at the 50th add, so adds 50, 51 and 52 make 3.
    QCOMPARE(statistics.updateCount(), 3);
    // Under 10 mm: nothing tracked, nothing changes.
    QVERIFY(!statistics.add(9.99, true));
    QCOMPARE(statistics.updateCount(), 3);
    QCOMPARE(statistics.size(), size_t(50));
    // Mean display and saving both off: the refresh count starts over, the window stays.
    QVERIFY(!statistics.add(700, false));
    QCOMPARE(statistics.updateCount(), 0);
    // The window now holds 502..551, so its maximum is 551; had 700 entered, it would be the
    // maximum.
    QCOMPARE(statistics.summarize(551).maximum, 551.0);
    int untilDrawn = 0;
    while (!statistics.add(600, true)) ++untilDrawn;
    QCOMPARE(untilDrawn, 5);
    // A new connection empties the window.
    statistics.reset();
    QCOMPARE(statistics.size(), size_t(0));
  }

  // Rows, chart points and statistics come from live revolutions only; a playback or
  // the redraw of the last revolution never makes one.
  void measurementsOnlyFromLiveRevolutions_data() {
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("showMean");
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("isRealData");
    QTest::addColumn<bool>("measurement");
    QTest::addColumn<bool>("row");
    // Unlocked, there is no measurement or row, yet the statistics window still fills to 50.
    QTest::newRow("unlocked") << false << true << true << true << false << false;
    QTest::newRow("locked, both off") << true << false << false << true << false << false;
    // A row needs saving; a shown mean alone gives measurements without rows.
    QTest::newRow("locked, mean shown") << true << true << false << true << true << false;
    QTest::newRow("locked, saving") << true << false << true << true << true << true;
    // Replayed data makes nothing even with everything ticked, and the window stays empty.
    QTest::newRow("locked, saving, replayed") << true << true << true << false << false << false;
  }
  void measurementsOnlyFromLiveRevolutions() {
    QFETCH(bool, locked);
    QFETCH(bool, showMean);
    QFETCH(bool, save);
    QFETCH(bool, isRealData);
    QFETCH(bool, measurement);
    QFETCH(bool, row);
    ScanProcessor processor;
    processor.setTrackingLocked(locked);
    ScanContext context = live();
    context.showMean = context.meanSetting = showMean;
    context.saveToDatabase = save;
    context.isRealData = isRealData;
    context.playing = !isRealData;
    // Sixty revolutions are more than the 50-range window holds, so a filling window ends at
    // exactly 50.
    for (int k = 0; k < 60; ++k) {
      const ScanFrame& frame = processor.process(ring(720), context);
      QCOMPARE(frame.measurement, measurement);
      QCOMPARE(frame.insertRow, row);
    }
    QCOMPARE(processor.statistics().size(), size_t(isRealData && (showMean || save) ? 50 : 0));
  }

  void labelTexts_data() {
    QTest::addColumn<float>("scanTime");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<int>("measuredRate");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QString>("frequencyText");
    QTest::addColumn<QString>("rateText");
    // A 0.1 s scan time shows 1 / 0.1 = 10.00 Hz. A non-zero measured frequency follows in
    // brackets, and a non-zero measured rate follows the context's 5.
    QTest::newRow("live, all known") << 0.1f << 9.6 << 7190 << false << "10.00(9.60)Hz"
                                     << "5(7190)K";
    QTest::newRow("live, no frequency, no rate yet") << 0.1f << 0.0 << 0 << false << "10.00Hz"
                                                     << "5K";
    // When playing with no measured rate, the rate is the frequency times the 720 points: 10 * 720
    // = 7200.
    QTest::newRow("playing: rate from the frequency") << 0.1f << 10.0 << 0 << true << "10.00(10.00)Hz"
                                                      << "5(7200)K";
    // Without a frequency, the rate comes from the scan time: 720 / 0.125 = 5760, with 1 / 0.125 =
    // 8.00 Hz.
    QTest::newRow("playing: rate from the scan time") << 0.125f << 0.0 << 0 << true << "8.00Hz"
                                                      << "5(5760)K";
    QTest::newRow("playing a CLF revolution: nothing known") << 0.f << 0.0 << 0 << true << "--Hz"
                                                             << "5K";
    QTest::newRow("no scan time, frequency known") << 0.f << 10.0 << 0 << true << "--(10.00)Hz"
                                                   << "5(7200)K";
    // Negative and NaN scan times give the same "--" texts as a scan time of 0.
    QTest::newRow("negative scan time") << -0.1f << 0.0 << 0 << true << "--Hz"
                                        << "5K";
    QTest::newRow("not-a-number scan time") << std::nanf("") << 0.0 << 0 << true << "--Hz"
                                            << "5K";
  }
  void labelTexts() {
    QFETCH(float, scanTime);
    QFETCH(double, frequency);
    QFETCH(int, measuredRate);
    QFETCH(bool, playing);
    QFETCH(QString, frequencyText);
    QFETCH(QString, rateText);
    LaserScan scan = ring(720);
    scan.config.scan_time = scanTime;
    scan.scanFrequency = frequency;
    scan.sampleRate = measuredRate;
    ScanContext context = live();
    context.isRealData = !playing;
    context.playing = playing;
    ScanProcessor processor;
    const ScanFrame& frame = processor.process(scan, context);
    QVERIFY(frame.labels);
    QCOMPARE(frame.frequencyText, frequencyText);
    QCOMPARE(frame.sampleRateText, rateText);
  }

  void pausedPlaybackLeavesTheLabels() {
    ScanContext context = live();
    context.isRealData = false;
    context.playing = false;
    ScanProcessor processor;
    // A revolution that is neither live nor playing, as in a paused playback, produces no label
    // texts.
    QVERIFY(!processor.process(ring(720), context).labels);
  }

  void filterSetInCreationOrder() {
    // The flags are written before the set is built, and isEnabled(2) below reflects the
    // SunGlassFilter flag set here.
    TarselSettings::instance()->setValue("SunGlassFilter", true);
    TarselSettings::instance()->setValue("JitterFilter", false);
    ScanFilterSet filters;
    QCOMPARE(filters.size(), 5);
    QStringList names;
    for (int i = 0; i < filters.size(); ++i) names << filters.name(i);
    QCOMPARE(names,
             (QStringList{"NoiseFilter", "TailFilter", "SunGlassFilter", "PingPangFilter", "JitterFilter"}));
    // tailFilter() returns the second filter, the one named TailFilter.
    QCOMPARE(filters.tailFilter(), filters.at(1));
    QVERIFY(!filters.isEnabled(0));
    QVERIFY(filters.isEnabled(2));

    // A flag set through the set lands in the settings under the filter's name.
    QVERIFY(filters.setEnabled(filters.at(3), true));
    QVERIFY(TarselSettings::instance()->value("PingPangFilter").toBool());
    QVERIFY(filters.setEnabled(filters.at(2), false));
    // Because the default is true, this check passes only if false was actually written.
    QVERIFY(!TarselSettings::instance()->value("SunGlassFilter", true).toBool());
    QObject stranger;
    // An object outside the set is refused and has no index.
    QVERIFY(!filters.setEnabled(&stranger, true));
    QCOMPARE(filters.indexOf(&stranger), -1);
  }

  // A glare point at an error code: the glare filter, created before the error-code
  // filter, clears it first, so the error code's neighbours keep their ranges. Run the
  // other way round they would be cleared too.
  void filtersRunTickedInCreationOrder_data() {
    QTest::addColumn<bool>("glare");
    QTest::addColumn<bool>("errorCodes");
    QTest::addColumn<QVector<int>>("cleared");
    QTest::newRow("none ticked") << false << false << QVector<int>{};
    QTest::newRow("glare only") << true << false << QVector<int>{10};
    QTest::newRow("error codes only") << false << true << QVector<int>{7, 8, 9, 10, 11};
    QTest::newRow("both, in creation order") << true << true << QVector<int>{10};
  }
  void filtersRunTickedInCreationOrder() {
    QFETCH(bool, glare);
    QFETCH(bool, errorCodes);
    QFETCH(QVector<int>, cleared);
    ScanFilterSet filters;
    // Flags persist in the INI file across tests, so every filter is switched off before the two
    // under test are set.
    for (int i = 0; i < filters.size(); ++i) filters.setEnabled(filters.at(i), false);
    // Index 2 is SunGlassFilter, the glare filter; index 3, PingPangFilter, is the error-code
    // filter of the block comment.
    filters.setEnabled(filters.at(2), glare);
    filters.setEnabled(filters.at(3), errorCodes);
    LaserScan scan = ring(20);
    for (LaserPoint& p : scan.points) p.intensity = 10.f;
    // Point 10 keeps its angle but gets 16.1 m and intensity 255, the point the block comment
    // calls both glare and an error code.
    scan.points[10] = {scan.points[10].angle, 16.1f, 255.f};
    ScanProcessor processor(&filters);
    const ScanFrame& frame = processor.process(scan, live());
    QVector<int> zero;
    for (int i = 0; i < frame.scanPoints.size(); ++i)
      if (frame.scanPoints[i].y() == 0.0) zero << i;
    QCOMPARE(zero, cleared);
  }

  void tailFilterStrategyBeforeEveryRun() {
    // A wall seen at a grazing angle next to a near object: the two strategies of the
    // noise filter disagree on it.
    LaserScan scan = ring(360);
    for (size_t i = 0; i < scan.points.size(); ++i) {
      const double a = scan.points[i].angle;
      // A range of 1 / |sin a| traces a straight wall 1 m away, capped at 8 m where the sine falls
      // below 0.125.
      scan.points[i].range = float(std::min(8.0, 1.0 / std::max(std::fabs(std::sin(a)), 0.125)));
      // Every seventh point is pushed 30% further out, giving the filter outliers to act on.
      if (i % 7 == 0) scan.points[i].range *= 1.3f;
    }
    NoiseFilter reference;
    LaserScan strategy0, strategy1;
    reference.filter(scan, 0, 0, strategy0);
    reference.setStrategy(1);
    reference.filter(scan, 0, 0, strategy1);
    auto ranges = [](const LaserScan& s) {
      QVector<float> r;
      for (const LaserPoint& p : s.points) r << p.range;
      return r;
    };
    // The check below means something only if the two strategies disagree on this input.
    QVERIFY(ranges(strategy0) != ranges(strategy1));

    ScanFilterSet filters;
    for (int i = 0; i < filters.size(); ++i) filters.setEnabled(filters.at(i), i == 1);
    filters.tailFilter()->setStrategy(0);
    // Although strategy 0 is set, the result matches strategy 1, so the set puts the tail filter
    // on strategy 1 before running it.
    QCOMPARE(ranges(filters.run(scan, 0, 0)), ranges(strategy1));
    // Nothing ticked: the revolution itself, uncopied.
    filters.setEnabled(filters.at(1), false);
    // With nothing enabled, run hands back the input scan itself, at the same address.
    QCOMPARE(&filters.run(scan, 0, 0), &scan);
  }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestScanProcessor)
#include "tst_scan_processor.moc"
