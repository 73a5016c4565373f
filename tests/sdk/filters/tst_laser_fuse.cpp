// The jitter filter: walls come back straight, edges, corners, near lines and
// short stretches keep their measured ranges, and resampling keeps every point.
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <thread>

#include "ScanMaker.h"
#include "filters/LaserFuse.h"
#include "filters/Line.h"
#include "filters/NoiseFilter.h"

using namespace scanmaker;

Q_DECLARE_METATYPE(LaserScan)
using quorvel::Line;
using quorvel::Point2D;

namespace {

constexpr int RevolutionPoints = 1440;
constexpr double Step = 2.0 * Pi / RevolutionPoints;

// A whole revolution at 0.25 degree steps; `rangeAt` gives the range at an
// angle, 0 where nothing is seen.
LaserScan revolution(const std::function<double(double)>& rangeAt) {
  LaserScan scan;
  scan.config.min_angle = 0.f;
  scan.config.max_angle = static_cast<float>(Step * (RevolutionPoints - 1));
  scan.config.angle_increment = static_cast<float>(Step);
  scan.config.min_range = 0.05f;
  scan.config.max_range = 40.f;
  scan.scanFrequency = 10.0;
  scan.intensityBits = 8;
  for (int i = 0; i < RevolutionPoints; ++i) {
    const float angle = static_cast<float>(Step * i);
    scan.points.push_back({angle, static_cast<float>(rangeAt(angle)), static_cast<float>(i % 256)});
  }
  scan.pointCount = RevolutionPoints;
  return scan;
}

int indexAt(double degrees) { return static_cast<int>(std::lround(degrees * Degree / Step)); }

// Range to the line x cos(normal) + y sin(normal) = distance, seen at `angle`.
double rangeToLine(double normal, double distance, double angle) {
  return distance / std::cos(angle - normal);
}

// Uniform noise in a band of `width` metres, the same for every run.
std::function<double()> seededNoise(double width, unsigned seed) {
  auto engine = std::make_shared<std::mt19937>(seed);
  auto spread = std::make_shared<std::uniform_real_distribution<double>>(-width / 2, width / 2);
  return [engine, spread] { return (*spread)(*engine); };
}

double distanceFromLine(const LaserPoint& p, double normal, double distance) {
  const double x = p.range * std::cos(p.angle);
  const double y = p.range * std::sin(p.angle);
  return std::fabs(x * std::cos(normal) + y * std::sin(normal) - distance);
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Point2D cartesian(const LaserPoint& p) { return {p.range * std::cos(p.angle), p.range * std::sin(p.angle)}; }

// How far the points first..last stray from the straight line through the two ends.
double bowFromChord(const LaserScan& scan, int first, int last) {
  const Line chord(cartesian(scan.points[first]), cartesian(scan.points[last]));
  double worst = 0.0;
  for (int i = first; i <= last; ++i) worst = std::max(worst, chord.pointDistance(cartesian(scan.points[i])));
  return worst;
}

// A wall seen from `fromDeg` to `toDeg`, nothing elsewhere.
LaserScan wallScan(double normal, double distance, double fromDeg, double toDeg, double noiseWidth,
                   unsigned seed = 7) {
  auto noise = seededNoise(noiseWidth, seed);
  const int first = indexAt(fromDeg);
  const int last = indexAt(toDeg);
  return revolution([&](double angle) {
    const int i = static_cast<int>(std::lround(angle / Step));
    return i >= first && i <= last ? rangeToLine(normal, distance, angle) + noise() : 0.0;
  });
}

// A room: two walls, a pillar with mixed returns at its edges, a wall seen at
// a grazing angle, a gap and a little noise.
LaserScan noisyRoom() {
  auto noise = seededNoise(0.004, 11);
  return revolution([&](double angle) {
    const double wall = std::min(std::fabs(2.0 / std::cos(angle)), std::fabs(3.0 / std::sin(angle)));
    if (angle > 0.3 && angle < 0.4) return 1.5 + noise();
    if ((angle > 0.29 && angle <= 0.3) || (angle >= 0.4 && angle < 0.41)) return (1.5 + wall) / 2;
    if (angle > 1.0 && angle < 1.3) return std::min(wall, 0.4 / std::sin(angle - 0.95)) + noise();
    if (angle > 2.0 && angle < 2.05) return 0.0;
    return wall + noise();
  });
}

}  // namespace

class TestLaserFuse : public QObject {
  Q_OBJECT

 private slots:
  void nameAndVersion();
  void noisyWallComesBackStraight();
  void cornerSurvives();
  void nearLinesAreNotUsed_data();
  void nearLinesAreNotUsed();
  void shortStretchesAreLeftAlone_data();
  void shortStretchesAreLeftAlone();
  void triangulationLidarsAreHeldTighter_data();
  void triangulationLidarsAreHeldTighter();
  void gridKeepsEveryPoint_data();
  void gridKeepsEveryPoint();
  void smallAndBrokenRevolutions_data();
  void smallAndBrokenRevolutions();
  void filtersInPlace();
  void lineMeetsRays_data();
  void lineMeetsRays();
  void resultDoesNotDependOnEarlierRevolutions_data();
  void resultDoesNotDependOnEarlierRevolutions();
};

void TestLaserFuse::nameAndVersion() {
  LaserFuse fuse;
  QCOMPARE(fuse.name(), QStringLiteral("JitterFilter"));
  QCOMPARE(fuse.version(), QStringLiteral("1.0.0"));
}

void TestLaserFuse::noisyWallComesBackStraight() {
  // A wall 3 m in front (normal at 90 degrees) with a 2 cm band of range noise.
  const LaserScan in = wallScan(Pi / 2, 3.0, 60, 120, 0.02);
  LaserFuse fuse;
  LaserScan out;
  fuse.filter(in, LidarTypeTOF, 0, out);

  QCOMPARE(out.points.size(), in.points.size());
  const int first = indexAt(60);
  const int last = indexAt(120);
  double worstBefore = 0.0;
  for (int i = 0; i < RevolutionPoints; ++i) {
    const bool interior = i >= first + 3 && i <= last - 4;
    if (interior) {
      worstBefore = std::max(worstBefore, distanceFromLine(in.points[i], Pi / 2, 3.0));
      QVERIFY2(distanceFromLine(out.points[i], Pi / 2, 3.0) < 0.002, qPrintable(QString::number(i)));
    } else {
      // The first three and last four points and everything off the wall keep their ranges.
      QVERIFY2(sameBits(out.points[i].range, in.points[i].range), qPrintable(QString::number(i)));
    }
    QVERIFY(sameBits(out.points[i].angle, in.points[i].angle));
  }
  QVERIFY(worstBefore > 0.008);  // the noise was really there
  QVERIFY(bowFromChord(out, first + 3, last - 4) < 0.0005);
}

void TestLaserFuse::cornerSurvives() {
  // Two walls meeting at (3, 3), seen from 10 to 80 degrees.
  auto noise = seededNoise(0.02, 11);
  const int cornerIndex = indexAt(45);
  const LaserScan in = revolution([&](double angle) {
    const int i = static_cast<int>(std::lround(angle / Step));
    if (i < indexAt(10) || i > indexAt(80)) return 0.0;
    return (i <= cornerIndex ? rangeToLine(0, 3.0, angle) : rangeToLine(Pi / 2, 3.0, angle)) + noise();
  });
  LaserFuse fuse;
  LaserScan out;
  fuse.filter(in, LidarTypeTOF, 0, out);

  // The stretch is split at the corner: the points around it keep their ranges...
  for (int i = cornerIndex - 2; i <= cornerIndex + 2; ++i)
    QVERIFY(sameBits(out.points[i].range, in.points[i].range));
  // ...and each wall away from the corner is straightened onto a line of its own.
  const int firstA = indexAt(10) + 3, lastA = cornerIndex - 8;
  const int firstB = cornerIndex + 8, lastB = indexAt(80) - 4;
  QVERIFY(bowFromChord(in, firstA, lastA) > 0.005);
  QVERIFY(bowFromChord(out, firstA, lastA) < 0.0005);
  QVERIFY(bowFromChord(out, firstB, lastB) < 0.0005);
  for (int i = firstA; i <= lastA; ++i) QVERIFY(distanceFromLine(out.points[i], 0, 3.0) < 0.005);
  for (int i = firstB; i <= lastB; ++i) QVERIFY(distanceFromLine(out.points[i], Pi / 2, 3.0) < 0.005);
}

void TestLaserFuse::nearLinesAreNotUsed_data() {
  QTest::addColumn<double>("distance");
  QTest::addColumn<bool>("straightened");
  QTest::newRow("a wall at 0.8 m keeps its ranges") << 0.8 << false;
  QTest::newRow("a wall at 1.0 m is straightened") << 1.0 << true;
}

void TestLaserFuse::nearLinesAreNotUsed() {
  QFETCH(double, distance);
  QFETCH(bool, straightened);
  const LaserScan in = wallScan(Pi / 2, distance, 45, 135, 0.006);
  LaserFuse fuse;
  LaserScan out;
  fuse.filter(in, LidarTypeTOF, 0, out);
  int moved = 0;
  for (int i = indexAt(45) + 3; i <= indexAt(135) - 4; ++i) {
    if (!sameBits(out.points[i].range, in.points[i].range)) ++moved;
    if (straightened) QVERIFY(distanceFromLine(out.points[i], Pi / 2, distance) < 0.001);
  }
  QCOMPARE(moved > 0, straightened);
}

void TestLaserFuse::shortStretchesAreLeftAlone_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<bool>("straightened");
  QTest::newRow("20 points") << 20 << false;
  QTest::newRow("21 points") << 21 << true;
}

void TestLaserFuse::shortStretchesAreLeftAlone() {
  QFETCH(int, count);
  QFETCH(bool, straightened);
  const double from = 80.0;
  const LaserScan in = wallScan(Pi / 2, 3.0, from, from + (count - 1) * 0.25, 0.02, 3);
  LaserFuse fuse;
  LaserScan out;
  fuse.filter(in, LidarTypeTOF, 0, out);
  int moved = 0;
  for (int i = 0; i < RevolutionPoints; ++i) {
    if (!sameBits(out.points[i].range, in.points[i].range)) ++moved;
  }
  QCOMPARE(moved, straightened ? count - 7 : 0);
}

void TestLaserFuse::triangulationLidarsAreHeldTighter_data() {
  QTest::addColumn<int>("lidarType");
  QTest::addColumn<bool>("bumpStraightened");
  QTest::newRow("time of flight") << int(LidarTypeTOF) << true;
  QTest::newRow("triangulation") << int(LidarTypeTriangle) << false;
}

void TestLaserFuse::triangulationLidarsAreHeldTighter() {
  QFETCH(int, lidarType);
  QFETCH(bool, bumpStraightened);
  // A clean wall at 3 m with one point 2 cm behind it: within the 2.5 cm limit
  // of a time-of-flight lidar, beyond the 0.83 cm of a triangulation lidar,
  // which splits the wall there and keeps the bump as an end point.
  LaserScan in = wallScan(Pi / 2, 3.0, 60, 120, 0.0);
  const int bump = indexAt(90);
  in.points[bump].range += 0.02f;
  LaserFuse fuse;
  LaserScan out;
  fuse.filter(in, lidarType, 0, out);
  QCOMPARE(fuse.lidarType, lidarType);
  if (bumpStraightened) {
    QVERIFY(distanceFromLine(out.points[bump], Pi / 2, 3.0) < 0.001);
  } else {
    QVERIFY(sameBits(out.points[bump].range, in.points[bump].range));
  }
}

void TestLaserFuse::gridKeepsEveryPoint_data() {
  // Angles in grid steps; the grid runs from 0 to 4 steps over five slots.
  QTest::addColumn<std::vector<float>>("steps");
  QTest::addColumn<std::vector<float>>("ranges");
  QTest::addColumn<QList<int>>("order");  // which input point each slot holds
  const std::vector<float> usable = repeat(5, 2.f);
  QTest::newRow("points on their slots")
      << std::vector<float>{0, 1, 2, 3, 4} << usable << QList<int>{0, 1, 2, 3, 4};
  QTest::newRow("the first usable point keeps a shared slot")
      << std::vector<float>{0, 1.3f, 0.9f, 3, 4} << usable << QList<int>{0, 1, 2, 3, 4};
  QTest::newRow("a usable point takes a slot from a missing return")
      << std::vector<float>{0, 1, 1.2f, 3, 4} << std::vector<float>{2, 0, 2, 2, 2}
      << QList<int>{0, 2, 1, 3, 4};
  QTest::newRow("twins at the start")
      << std::vector<float>{0, 0.2f, 2, 3, 4} << usable << QList<int>{0, 1, 2, 3, 4};
  QTest::newRow("a point beyond the grid")
      << std::vector<float>{0, 1, 2, 3, 9} << usable << QList<int>{0, 1, 2, 3, 4};
  QTest::newRow("a point before the grid")
      << std::vector<float>{-3, 1, 2, 3, 4} << usable << QList<int>{0, 1, 2, 3, 4};
  QTest::newRow("a point that cannot be placed")
      << std::vector<float>{0, std::numeric_limits<float>::quiet_NaN(), 2, 3, 1} << usable
      << QList<int>{0, 4, 2, 3, 1};
}

void TestLaserFuse::gridKeepsEveryPoint() {
  QFETCH(std::vector<float>, steps);
  QFETCH(std::vector<float>, ranges);
  QFETCH(QList<int>, order);
  const float step = 0.01f;
  LaserScan in = scanOf(ranges, 0.0, step);
  in.config.max_angle = 4 * step;
  in.config.angle_increment = 0.5f;  // resampling replaces it
  for (size_t i = 0; i < steps.size(); ++i) in.points[i].angle = steps[i] * step;
  LaserFuse fuse;
  LaserScan out;
  fuse.filter(in, LidarTypeTOF, 0, out);
  QVERIFY(sameHeader(in, out));
  QCOMPARE(out.config.angle_increment, 4 * step / 4);
  QCOMPARE(out.points.size(), in.points.size());
  for (int slot = 0; slot < order.size(); ++slot) {
    const LaserPoint& expected = in.points[order[slot]];
    QVERIFY2(sameBits(out.points[slot].angle, expected.angle) &&
                 sameBits(out.points[slot].range, expected.range) &&
                 sameBits(out.points[slot].intensity, expected.intensity),
             qPrintable(QStringLiteral("slot %1").arg(slot)));
  }
}

void TestLaserFuse::smallAndBrokenRevolutions_data() {
  QTest::addColumn<std::vector<float>>("ranges");
  QTest::addColumn<bool>("noAngleSpan");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> wall;
  for (int i = 0; i < 60; ++i)
    wall.push_back(static_cast<float>(rangeToLine(1.4, 3.0, 1.0 + i * 0.25 * Degree)));
  std::vector<float> brokenWall = wall;
  brokenWall[10] = nan;
  brokenWall[20] = inf;
  brokenWall[30] = -3.f;
  brokenWall[40] = 3e38f;
  QTest::newRow("no points") << std::vector<float>{} << false;
  QTest::newRow("one point") << std::vector<float>{2.f} << false;
  QTest::newRow("two points") << std::vector<float>{2.f, 3.f} << false;
  QTest::newRow("all below the minimum range") << repeat(50, 0.01f) << false;
  QTest::newRow("all zero") << repeat(50, 0.f) << false;
  QTest::newRow("unreadable ranges in a wall") << brokenWall << false;
  QTest::newRow("no angle span to resample on") << wall << true;
  QTest::newRow("all at one place") << repeat(50, 2.f) << true;
}

void TestLaserFuse::smallAndBrokenRevolutions() {
  QFETCH(std::vector<float>, ranges);
  QFETCH(bool, noAngleSpan);
  LaserScan in = scanOf(ranges);
  if (noAngleSpan) in.config.max_angle = in.config.min_angle;
  LaserFuse fuse;
  LaserScan out;
  fuse.filter(in, LidarTypeTriangle, 0, out);
  QCOMPARE(out.points.size(), in.points.size());
  QVERIFY(sameHeader(in, out));
  // Every input point is still there, once, with its angle and intensity.
  auto key = [](const LaserPoint& p) { return std::make_pair(p.intensity, p.angle); };
  std::vector<std::pair<float, float>> before, after;
  for (const auto& p : in.points) before.push_back(key(p));
  for (const auto& p : out.points) after.push_back(key(p));
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  QVERIFY(before == after);
}

void TestLaserFuse::filtersInPlace() {
  const LaserScan in = wallScan(Pi / 2, 3.0, 60, 120, 0.02);
  LaserFuse fuse;
  LaserScan out;
  fuse.filter(in, LidarTypeTOF, 0, out);
  LaserScan inPlace = in;
  fuse.filter(inPlace, LidarTypeTOF, 0, inPlace);
  QCOMPARE(inPlace.points.size(), out.points.size());
  for (size_t i = 0; i < out.points.size(); ++i)
    QVERIFY(sameBits(inPlace.points[i].range, out.points[i].range));
}

void TestLaserFuse::lineMeetsRays_data() {
  QTest::addColumn<double>("normal");
  QTest::addColumn<double>("distance");
  QTest::addColumn<double>("ray");
  QTest::addColumn<double>("x");
  QTest::addColumn<double>("y");
  QTest::newRow("x = 3, ray at 0.5 rad") << 0.0 << 3.0 << 0.5 << 3.0 << 3.0 * std::tan(0.5);
  QTest::newRow("y = 2, ray straight up") << Pi / 2 << 2.0 << Pi / 2 << 0.0 << 2.0;
  QTest::newRow("y = 2, ray just off straight up") << Pi / 2 << 2.0 << Pi / 2 + 0.005 << 0.0 << 2.0;
  QTest::newRow("y = -2, ray straight down") << -Pi / 2 << 2.0 << -Pi / 2 << 0.0 << -2.0;
  // A ray along a vertical line never meets it; the line's distance stands in.
  QTest::newRow("x = 3, ray straight up") << 0.0 << 3.0 << Pi / 2 << 0.0 << 3.0;
  QTest::newRow("slanted line") << Pi / 4 << std::sqrt(2.0) << 0.0 << 2.0 << 0.0;
}

void TestLaserFuse::lineMeetsRays() {
  QFETCH(double, normal);
  QFETCH(double, distance);
  QFETCH(double, ray);
  QFETCH(double, x);
  QFETCH(double, y);
  const Point2D hit = Line(normal, distance).intersectRay(ray);
  QVERIFY2(hit == Point2D(x, y), qPrintable(QStringLiteral("(%1, %2)").arg(hit.x).arg(hit.y)));

  // The line through two points has the same normal form.
  const Line through(Point2D(0.0, 3.0), Point2D(1.0, 3.0));
  QCOMPARE(through.distance, 3.0);
  QVERIFY(std::fabs(through.pointDistance(Point2D(5.0, 1.0)) - 2.0) < 1e-12);
  QVERIFY(Point2D(1.0, 1.0) == Point2D(1.0009, 0.9991));
  QVERIFY(Point2D(1.0, 1.0) != Point2D(1.0011, 1.0));
}

// The filters keep the sines and cosines of the last angles they saw, to spare
// the trigonometry of the next filter and the next revolution: whatever came
// before, a revolution must come out bit for bit the same.
void TestLaserFuse::resultDoesNotDependOnEarlierRevolutions_data() {
  QTest::addColumn<int>("strategy");  // -1: the jitter filter, else the noise filter's
  QTest::addColumn<LaserScan>("earlier");
  const LaserScan room = noisyRoom();
  LaserScan turned = room;
  for (LaserPoint& p : turned.points) p.angle += 1.0f;
  LaserScan fewer = room;
  fewer.points.resize(700);
  fewer.pointCount = 700;
  LaserScan partlyTurned = room;
  for (size_t i = 0; i < partlyTurned.points.size(); i += 3) partlyTurned.points[i].angle += 0.5f;
  LaserScan more = room;
  for (int i = 0; i < 300; ++i) more.points.push_back({float(Step * i), 4.f, 1.f});
  more.pointCount = uint32_t(more.points.size());
  for (int strategy : {-1, 0, 1}) {
    const QByteArray name = strategy < 0 ? "jitter" : strategy == 0 ? "noise" : "tail";
    QTest::newRow(name + ", after itself") << strategy << room;
    QTest::newRow(name + ", after turned angles") << strategy << turned;
    QTest::newRow(name + ", after some angles moved") << strategy << partlyTurned;
    QTest::newRow(name + ", after fewer points") << strategy << fewer;
    QTest::newRow(name + ", after more points") << strategy << more;
  }
}

void TestLaserFuse::resultDoesNotDependOnEarlierRevolutions() {
  QFETCH(int, strategy);
  QFETCH(LaserScan, earlier);
  auto makeFilter = [strategy]() -> std::unique_ptr<FilterInterface> {
    if (strategy < 0) return std::make_unique<LaserFuse>();
    auto noise = std::make_unique<NoiseFilter>();
    noise->setStrategy(strategy);
    return noise;
  };
  const LaserScan room = noisyRoom();
  // What the filter makes of the room on a thread that has seen nothing before.
  LaserScan fresh;
  std::thread([&] { makeFilter()->filter(room, LidarTypeTOF, 0, fresh); }).join();
  int changed = 0;
  for (size_t i = 0; i < room.points.size(); ++i)
    changed += !sameBits(fresh.points[i].range, room.points[i].range);
  QVERIFY2(changed > 0, "the room gives the filter something to do");

  // Here, after the same filter and another one saw an earlier revolution.
  auto filter = makeFilter();
  LaserScan between, later;
  filter->filter(earlier, LidarTypeTOF, 0, between);
  LaserFuse().filter(earlier, LidarTypeTOF, 0, between);
  filter->filter(room, LidarTypeTOF, 0, later);
  QCOMPARE(later.points.size(), fresh.points.size());
  for (size_t i = 0; i < fresh.points.size(); ++i) {
    QVERIFY2(sameBits(later.points[i].range, fresh.points[i].range) &&
                 sameBits(later.points[i].angle, fresh.points[i].angle),
             qPrintable(QString("point %1").arg(i)));
  }
}

QTEST_GUILESS_MAIN(TestLaserFuse)
#include "tst_laser_fuse.moc"
