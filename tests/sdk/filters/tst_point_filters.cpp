// The point filters: each rule on small revolutions, and the promises every
// filter keeps (no point removed, header copied, no read past either end).
#include <QtTest>
#include <cstring>
#include <limits>
#include <memory>

#include "ScanMaker.h"
#include "filters/NoiseFilter.h"
#include "filters/PingPangFilter.h"
#include "filters/SunGlassFilter.h"

using namespace scanmaker;

namespace {

// The values are stored as plain ints in the data rows. keepsEveryPointAndTheHeader_data loops
// from Noise to PingPang and indexes `kinds` with them, so the order here must match that array.
enum FilterKind { Noise, Tail, SunGlass, PingPang };

// Tail is a NoiseFilter renamed to "TailFilter" and switched to strategy 1. Any value not matched
// by the cases, including PingPang, yields a PingPangFilter.
std::unique_ptr<FilterInterface> makeFilter(int kind) {
  switch (kind) {
    case Noise:
      return std::make_unique<NoiseFilter>();
    case Tail: {
      auto tail = std::make_unique<NoiseFilter>();
      tail->setName(QStringLiteral("TailFilter"));
      tail->setStrategy(1);
      return tail;
    }
    case SunGlass:
      return std::make_unique<SunGlassFilter>();
    default:
      return std::make_unique<PingPangFilter>();
  }
}

// Byte comparison is stricter than ==. Identical NaNs match, but -0 and +0 do not, so a range
// rewritten to an equal-looking value is caught.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

class TestPointFilters : public QObject {
  Q_OBJECT

 private slots:
  void namesAndVersions_data();
  void namesAndVersions();
  void keepsEveryPointAndTheHeader_data();
  void keepsEveryPointAndTheHeader();
  void noiseJumpAndLine_data();
  void noiseJumpAndLine();
  void noiseIncidence_data();
  void noiseIncidence();
  void pingPangCodes_data();
  void pingPangCodes();
  void sunGlassCodes_data();
  void sunGlassCodes();
};

// Tail has no row because makeFilter has already renamed it.
void TestPointFilters::namesAndVersions_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("name");
  QTest::newRow("noise") << int(Noise) << "NoiseFilter";
  QTest::newRow("glare") << int(SunGlass) << "SunGlassFilter";
  QTest::newRow("error codes") << int(PingPang) << "PingPangFilter";
}

void TestPointFilters::namesAndVersions() {
  QFETCH(int, kind);
  QFETCH(QString, name);
  auto filter = makeFilter(kind);
  // The names double as settings keys, so they must not drift.
  QCOMPARE(filter->name(), name);
  QCOMPARE(filter->version(), QStringLiteral("1.0.0"));
  // Renaming must take effect immediately, whatever the filter kind.
  filter->setName(QStringLiteral("Renamed"));
  QCOMPARE(filter->name(), QStringLiteral("Renamed"));
}

void TestPointFilters::keepsEveryPointAndTheHeader_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<std::vector<float>>("ranges");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each shape is run through all four filters. The unreadable row mixes NaN, both infinities, a
  // negative range and values far beyond max_range.
  const struct {
    const char* name;
    std::vector<float> ranges;
  } shapes[] = {
      {"empty", {}},
      {"one point", {2.f}},
      {"two points", {2.f, 4.f}},
      {"all zero", repeat(12, 0.f)},
      {"codes at both ends", {15.5f, 0.3f, 2.f, 2.f, 0.4f, 16.1f}},
      {"jumps at both ends", {3.f, 2.f, 2.f, 2.f, 2.f, 4.f}},
      {"unreadable values", {nan, inf, -inf, -2.f, 1e30f, 2.f, nan, 0.f, 3e38f, 2.f}},
  };
  // Row names, indexed by FilterKind.
  const char* kinds[] = {"noise", "tail", "glare", "error codes"};
  for (int kind = Noise; kind <= PingPang; ++kind) {
    for (const auto& shape : shapes) {
      QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(kinds[kind], shape.name)))
          << kind << shape.ranges;
    }
  }
}

void TestPointFilters::keepsEveryPointAndTheHeader() {
  QFETCH(int, kind);
  QFETCH(std::vector<float>, ranges);
  LaserScan in = scanOf(ranges);
  in.intensityBits = 2;  // intensities 2 and 3 are glare codes
  // Intensities cycle 0, 1, 2, 3, so every fourth point from index 2 onward carries a glare code
  // under the 2-bit setting.
  for (size_t i = 0; i < in.points.size(); ++i) in.points[i].intensity = static_cast<float>(i % 4);
  // A NaN intensity at point 3 checks that the filters cope with it without changing the output's
  // point count or intensities.
  if (in.points.size() > 3) in.points[3].intensity = std::numeric_limits<float>::quiet_NaN();

  auto filter = makeFilter(kind);
  LaserScan out;
  filter->filter(in, LidarTypeTOF, 0, out);

  QVERIFY(sameHeader(in, out));
  QCOMPARE(out.points.size(), in.points.size());
  for (size_t i = 0; i < in.points.size(); ++i) {
    QVERIFY(sameBits(out.points[i].angle, in.points[i].angle));
    QVERIFY(sameBits(out.points[i].intensity, in.points[i].intensity));
    // A filter may only leave a range bit for bit as it was or set it to exactly 0; any other
    // value fails.
    QVERIFY2(sameBits(out.points[i].range, in.points[i].range) || out.points[i].range == 0.f,
             qPrintable(QStringLiteral("point %1 got a new range").arg(i)));
  }

  // Filtering a revolution in place gives the same result.
  LaserScan inPlace = in;
  // Input and output are the same object here, so a filter must not read a point after overwriting
  // it.
  filter->filter(inPlace, LidarTypeTOF, 0, inPlace);
  QCOMPARE(inPlace.points.size(), out.points.size());
  for (size_t i = 0; i < out.points.size(); ++i)
    QVERIFY(sameBits(inPlace.points[i].range, out.points[i].range));
}

void TestPointFilters::noiseJumpAndLine_data() {
  QTest::addColumn<std::vector<float>>("ranges");
  QTest::addColumn<int>("markWindow");
  QTest::addColumn<QList<int>>("cleared");
  // Joining these puts a 2 m to 4 m step between indices 9 and 10.
  const std::vector<float> near = repeat(10, 2.f);
  const std::vector<float> far = repeat(10, 4.f);

  std::vector<float> wall;
  for (int i = 0; i < 40; ++i)
    wall.push_back(static_cast<float>(2.0 / std::cos(1.0 + i * 0.25 * Degree - 1.2)));
  QTest::newRow("a wall is left alone") << wall << 4 << QList<int>{};
  QTest::newRow("the first point beyond a step out") << joined({near, far}) << 4 << QList<int>{10};
  QTest::newRow("the first point beyond a step in") << joined({far, near}) << 4 << QList<int>{10};
  // The lone spike and the point after it open a run along the beam; closing
  // it clears the window before the run as well.
  QTest::newRow("a spike and the window before it")
      << joined({near, {3.f}, near}) << 4 << QList<int>{6, 7, 8, 9, 10, 11};
  // With markWindow 0 only the spike at 10 and the point after it are cleared.
  QTest::newRow("a spike without a window") << joined({near, {3.f}, near}) << 0 << QList<int>{10, 11};
  // The spike at index 2 would open a window reaching back to index -2. It is cut at index 0, so
  // 0..3 are cleared.
  QTest::newRow("the window stops at the first point")
      << joined({{2.f, 2.f, 3.f}, near}) << 4 << QList<int>{0, 1, 2, 3};
  QTest::newRow("a run still open at the end is not judged") << joined({near, {3.f}}) << 4 << QList<int>{10};
  // The zeros are skipped, so the 2 m to 4 m step is found across the gap at index 8 and only
  // index 9 is cleared.
  QTest::newRow("missing returns are passed over")
      << std::vector<float>{0, 0, 2, 2, 0, 2, 2, 2, 0, 4, 4, 0, 4, 4, 0} << 4 << QList<int>{9};
  // 45 m exceeds the 40 m max_range set by scanOf, so the spike is treated as no return and
  // nothing is cleared.
  QTest::newRow("a spike beyond the range limit is no return")
      << joined({near, {45.f}, near}) << 4 << QList<int>{};
}

void TestPointFilters::noiseJumpAndLine() {
  QFETCH(std::vector<float>, ranges);
  QFETCH(int, markWindow);
  QFETCH(QList<int>, cleared);
  NoiseFilter filter;
  // markWindow is a public field and must be set before filter() is called.
  filter.markWindow = markWindow;
  const LaserScan in = scanOf(ranges);
  LaserScan out;
  filter.filter(in, LidarTypeTOF, 0, out);
  QCOMPARE(clearedIndices(in, out), cleared);
}

void TestPointFilters::noiseIncidence_data() {
  QTest::addColumn<std::vector<float>>("ranges");
  QTest::addColumn<int>("neighbourhood");
  QTest::addColumn<bool>("requirePreviousValid");
  QTest::addColumn<float>("minRange");
  QTest::addColumn<QList<int>>("cleared");
  const std::vector<float> near = repeat(10, 2.f);
  const std::vector<float> far = repeat(10, 4.f);
  std::vector<float> wall;
  for (int i = 0; i < 40; ++i)
    wall.push_back(static_cast<float>(2.0 / std::cos(1.0 + i * 0.25 * Degree - 1.2)));

  QTest::newRow("a wall is left alone") << wall << 2 << true << 0.05f << QList<int>{};
  // With no minimum range the first point must not be judged against the origin.
  QTest::newRow("a wall with no minimum range") << wall << 2 << true << 0.f << QList<int>{};
  // A neighbourhood of 2 clears two points on each side of the step between 9 and 10, giving 8, 9,
  // 10 and 11.
  QTest::newRow("grazing step out clears its neighbourhood")
      << joined({near, far}) << 2 << true << 0.05f << QList<int>{8, 9, 10, 11};
  QTest::newRow("grazing step in clears its neighbourhood")
      << joined({far, near}) << 2 << true << 0.05f << QList<int>{8, 9, 10, 11};
  QTest::newRow("a smaller neighbourhood") << joined({near, far}) << 1 << true << 0.05f << QList<int>{9, 10};
  // The step comes at index 10, the last point, so the cleared neighbourhood stops at 10 instead
  // of reaching 11.
  QTest::newRow("a step at the last point stays inside the scan")
      << joined({near, {4.f}}) << 2 << true << 0.05f << QList<int>{8, 9, 10};
  QTest::newRow("a step at the second point stays inside the scan")
      << joined({{2.f}, far}) << 2 << true << 0.05f << QList<int>{1, 2};
  QTest::newRow("an incidence that flips over clears the point")
      << joined({near, {3.f}, near}) << 2 << true << 0.05f << QList<int>{8, 9, 10, 11, 12};
  QTest::newRow("nothing is tested without the previous-valid switch")
      << joined({near, far}) << 2 << false << 0.05f << QList<int>{};
}

void TestPointFilters::noiseIncidence() {
  QFETCH(std::vector<float>, ranges);
  QFETCH(int, neighbourhood);
  QFETCH(bool, requirePreviousValid);
  QFETCH(float, minRange);
  QFETCH(QList<int>, cleared);
  NoiseFilter filter;
  // Strategy 1 is the same setting makeFilter gives the Tail kind.
  filter.setStrategy(1);
  filter.neighbourhood = neighbourhood;
  filter.requirePreviousValid = requirePreviousValid;
  LaserScan in = scanOf(ranges);
  // Overrides the 0.05 m set by scanOf, so a row can run with no minimum range at all.
  in.config.min_range = minRange;
  LaserScan out;
  filter.filter(in, LidarTypeTOF, 0, out);
  QCOMPARE(clearedIndices(in, out), cleared);
}

void TestPointFilters::pingPangCodes_data() {
  QTest::addColumn<std::vector<float>>("ranges");
  QTest::addColumn<int>("intensityBits");
  QTest::addColumn<double>("frequency");
  QTest::addColumn<QList<int>>("cleared");
  QTest::newRow("a near point before a spreading code stays")
      << std::vector<float>{2, 2, 2, 0.5f, 16.1f, 2, 2, 2} << 8 << 10.0 << QList<int>{1, 2, 4, 5};
  QTest::newRow("a near point before ordinary points is cleared")
      << std::vector<float>{2, 2, 0.5f, 2, 2, 2} << 8 << 10.0 << QList<int>{2};
  QTest::newRow("a near point before the anchoring code stays")
      << std::vector<float>{2, 0.5f, 2, 16.f, 2} << 8 << 10.0 << QList<int>{3};
  QTest::newRow("a near point after a spreading code is judged again")
      << std::vector<float>{2, 2, 16.1f, 0.5f, 2, 16.2f, 2, 2} << 8 << 10.0 << QList<int>{0, 1, 2, 4, 5, 6};
  // The 15.5 m code at index 4 clears 1, 2 and 3 before it, itself, and 5 after it, while 0 and 6
  // are kept.
  QTest::newRow("a 15 m code clears three before and one after")
      << std::vector<float>{2, 2, 2, 2, 15.5f, 2, 2} << 8 << 10.0 << QList<int>{1, 2, 3, 4, 5};
  // With a point code, neighbouring ranges survive and only index 2 is cleared.
  QTest::newRow("a point code clears only itself")
      << std::vector<float>{2, 2, 16.21f, 2, 2} << 8 << 10.0 << QList<int>{2};
  QTest::newRow("a spreading code at the first point")
      << std::vector<float>{16.1f, 2, 2} << 8 << 10.0 << QList<int>{0, 1};
  QTest::newRow("a spreading code at the last point")
      << std::vector<float>{2, 2, 2, 2, 16.2f} << 8 << 10.0 << QList<int>{1, 2, 3, 4};
  QTest::newRow("a near last point has nothing ahead")
      << std::vector<float>{2, 2, 0.5f} << 8 << 10.0 << QList<int>{2};
  // 81.636 m would read as 16100 if the code wrapped at 16 bits.
  QTest::newRow("a far return is not a code")
      << std::vector<float>{2, 81.636f, 2} << 8 << 10.0 << QList<int>{};
  // With intensityBits 0 the 15.5 m value is read as an ordinary range and the 0.5 m point is not
  // cleared.
  QTest::newRow("no intensities, no codes")
      << std::vector<float>{2, 2, 15.5f, 2, 0.5f, 2} << 0 << 10.0 << QList<int>{};
  // These two rows place the frequency threshold at 5.5 Hz: 5.4 Hz turns code handling off, and
  // 5.5 Hz itself turns it on.
  QTest::newRow("below 5.5 Hz, no codes")
      << std::vector<float>{2, 2, 15.5f, 2, 0.5f, 2} << 8 << 5.4 << QList<int>{};
  QTest::newRow("from 5.5 Hz on") << std::vector<float>{2, 2, 2, 2, 16.34f} << 8 << 5.5 << QList<int>{4};
}

void TestPointFilters::pingPangCodes() {
  QFETCH(std::vector<float>, ranges);
  QFETCH(int, intensityBits);
  QFETCH(double, frequency);
  QFETCH(QList<int>, cleared);
  PingPangFilter filter;
  LaserScan in = scanOf(ranges);
  // intensityBits is an int8_t in the scan, so the int column is narrowed here.
  in.intensityBits = static_cast<int8_t>(intensityBits);
  in.scanFrequency = frequency;
  LaserScan out;
  filter.filter(in, LidarTypeTOF, 0, out);
  QCOMPARE(clearedIndices(in, out), cleared);
}

void TestPointFilters::sunGlassCodes_data() {
  QTest::addColumn<std::vector<float>>("intensities");
  QTest::addColumn<int>("intensityBits");
  QTest::addColumn<int>("version");
  QTest::addColumn<QList<int>>("cleared");
  QTest::newRow("8 bits: full scale and one below")
      << std::vector<float>{100, 255, 254, 253, 0} << 8 << 0 << QList<int>{1, 2};
  QTest::newRow("intensities round to the nearest code")
      << std::vector<float>{253.8f, 253.7f, 254.7f} << 8 << 0 << QList<int>{0, 2};
  // At 10 bits the full scale is 1023, so 1023 and 1022 are cleared and 1021 and 255 are kept.
  QTest::newRow("10 bits") << std::vector<float>{1023, 1022, 1021, 255} << 10 << 0 << QList<int>{0, 1};
  // Wider intensities have their own full scale, so no ordinary value is taken for glare.
  QTest::newRow("12 bits") << std::vector<float>{4095, 4094, 1023, 0, 1} << 12 << 0 << QList<int>{0, 1};
  // Exactly the values with bit 9 (0x200) set are cleared: 0x300, 0x200, 0x3FF and 0x2AB. 0x100,
  // with only bit 8, and 0xFF are kept.
  QTest::newRow("version 1: bits 8 and 9 carry the flag")
      << std::vector<float>{0x300, 0x200, 0x100, 0x3FF, 0x2AB, 0xFF} << 8 << 1 << QList<int>{0, 1, 3, 4};
  // With intensityBits 0 only the raw codes 3 and 2 count as glare; 1, 4 and 255 are kept.
  QTest::newRow("no intensities: codes 3 and 2")
      << std::vector<float>{3, 2, 1, 4, 255} << 0 << 0 << QList<int>{0, 1};
  // On version 1 with intensityBits -1, codes 3 and 2 are glare but 0x300 is not, unlike the
  // version 1 row that uses 8 bits.
  QTest::newRow("no intensities on version 1")
      << std::vector<float>{3, 2, 0x300} << -1 << 1 << QList<int>{0, 1};
  QTest::newRow("negative intensities carry no flag")
      << std::vector<float>{-1, -3, -1e30f} << 0 << 0 << QList<int>{};
  // Taken modulo 65536 these would be 2 and 3, the no-intensity glare codes, so this row catches a
  // narrowing conversion.
  QTest::newRow("intensities beyond 16 bits do not wrap")
      << std::vector<float>{65538, 65539} << 0 << 0 << QList<int>{};
}

void TestPointFilters::sunGlassCodes() {
  QFETCH(std::vector<float>, intensities);
  QFETCH(int, intensityBits);
  QFETCH(int, version);
  QFETCH(QList<int>, cleared);
  // Every range is 2 m, so only the intensities decide which points are cleared.
  LaserScan in = scanOf(repeat(intensities.size(), 2.f));
  in.intensityBits = static_cast<int8_t>(intensityBits);
  for (size_t i = 0; i < intensities.size(); ++i) in.points[i].intensity = intensities[i];
  SunGlassFilter filter;
  LaserScan out;
  // The third argument carries the version column, which selects between the flag layouts tested
  // above.
  filter.filter(in, LidarTypeTriangle, version, out);
  QCOMPARE(clearedIndices(in, out), cleared);
}

// Runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestPointFilters)
#include "tst_point_filters.moc"
