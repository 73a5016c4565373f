// The line extractor on synthetic rooms: every line it reports is checked against
// a centred total-least-squares fit computed here, over the points the line took.
#include <QtTest>
#include <cmath>
#include <functional>

#include "LineExtractor.h"
#include "RoomScan.h"

Q_DECLARE_METATYPE(std::vector<Wall>)

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Tls {
  double nx, ny, c;
};

// Orthogonal regression by the eigenvector of the smallest eigenvalue of the
// centred scatter matrix (two passes: means first).
Tls tlsFit(const ScanPoints& p, int first, int last) {
  const int n = last - first + 1;
  double mx = 0.0;
  double my = 0.0;
  for (int k = first; k <= last; ++k) {
    mx += p.x[k];
    my += p.y[k];
  }
  mx /= n;
  my /= n;
  double sxx = 0.0;
  double syy = 0.0;
  double sxy = 0.0;
  for (int k = first; k <= last; ++k) {
    const double dx = p.x[k] - mx;
    const double dy = p.y[k] - my;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  const double lambda = 0.5 * (sxx + syy) - std::sqrt(0.25 * (sxx - syy) * (sxx - syy) + sxy * sxy);
  double vx = sxy;
  double vy = lambda - sxx;
  double wx = lambda - syy;
  double wy = sxy;
  if (std::hypot(wx, wy) > std::hypot(vx, vy)) {
    vx = wx;
    vy = wy;
  }
  if (std::hypot(vx, vy) == 0.0) {
    // Already axis-aligned: the normal is the axis of least spread.
    vx = sxx < syy ? 1.0 : 0.0;
    vy = sxx < syy ? 0.0 : 1.0;
  }
  const double norm = std::hypot(vx, vy);
  Tls line{vx / norm, vy / norm, 0.0};
  line.c = -(line.nx * mx + line.ny * my);
  return line;
}

double foldedDifference(double a, double b) {
  double d = std::fmod(std::fabs(a - b), kPi);
  return std::min(d, kPi - d);
}

// What every extraction must give: ordered, non-overlapping lines within the
// scan, each the total-least-squares line of its points, each segment running
// between the feet of its first and last point.
void verifyLines(const LineExtractor& extractor, const RoomScan& scan,
                 const std::vector<LineSegment>& segments) {
  const std::vector<FittedLine>& lines = extractor.lines();
  QCOMPARE(lines.size(), segments.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const FittedLine& line = lines[i];
    QVERIFY2(line.first >= 0 && line.first < line.last && line.last < scan.size(),
             qPrintable(QString("line %1: %2..%3").arg(i).arg(line.first).arg(line.last)));
    if (i > 0) {
      QVERIFY2(lines[i - 1].last < line.first,
               qPrintable(QString("lines %1 and %2 overlap").arg(i - 1).arg(i)));
    }
    const Tls tls = tlsFit(scan.points, line.first, line.last);
    const double norm = std::hypot(line.a, line.b);
    const double dot = (line.a * tls.nx + line.b * tls.ny) / norm;
    QVERIFY2(std::fabs(std::fabs(dot) - 1.0) < 1e-9,
             qPrintable(QString("line %1 normal off by %2").arg(i).arg(dot)));
    QVERIFY(std::fabs(line.c / norm - (dot > 0 ? 1.0 : -1.0) * tls.c) < 1e-9);

    const LineSegment& s = segments[i];
    auto foot = [&](int k, double& fx, double& fy) {
      const double t = tls.nx * scan.points.x[k] + tls.ny * scan.points.y[k] + tls.c;
      fx = scan.points.x[k] - t * tls.nx;
      fy = scan.points.y[k] - t * tls.ny;
    };
    double fx = 0.0;
    double fy = 0.0;
    foot(line.first, fx, fy);
    QVERIFY(std::fabs(s.x1 - fx) < 1e-9 && std::fabs(s.y1 - fy) < 1e-9);
    foot(line.last, fx, fy);
    QVERIFY(std::fabs(s.x2 - fx) < 1e-9 && std::fabs(s.y2 - fy) < 1e-9);
    QVERIFY(std::fabs(s.length - std::hypot(s.x2 - s.x1, s.y2 - s.y1)) < 1e-12);
    QVERIFY(std::fabs(s.angle - std::atan2(s.y2 - s.y1, s.x2 - s.x1)) < 1e-12);
  }
}

std::vector<LineSegment> extract(LineExtractor& extractor, const RoomScan& scan) {
  extractor.setScanData(scan.bearings, scan.indices, scan.points);
  std::vector<LineSegment> segments;
  extractor.extractLines(segments);
  return segments;
}

// A straight run of points (x0,y0) + t*(dx,dy), t = 0..count-1, seen from the origin.
RoomScan straightRun(double x0, double y0, double dx, double dy, int count) {
  RoomScan scan;
  for (int t = 0; t < count; ++t) {
    const double x = x0 + t * dx;
    const double y = y0 + t * dy;
    scan.add(std::atan2(y, x), x, y, 0);
  }
  return scan;
}

}  // namespace

class TestLineExtractor : public QObject {
  Q_OBJECT

 private slots:
  // Each wall of a room comes out as one line, near the true wall, split from its
  // neighbours near the corner.
  void roomsGiveOneLinePerWall_data() {
    QTest::addColumn<std::vector<Wall>>("walls");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("noise");
    const std::vector<Wall> rectangle = polygon({{-2.0, -1.5}, {3.0, -1.5}, {3.0, 2.5}, {-2.0, 2.5}});
    // Starting the sweep at a corner keeps every wall in one piece of the sweep.
    const double fromCorner = std::atan2(-1.5, -2.0) + 1e-4;
    QTest::newRow("rectangular room, exact ranges") << rectangle << fromCorner << 0.0;
    QTest::newRow("rectangular room, 3 mm noise") << rectangle << fromCorner << 0.003;
    const std::vector<Wall> pentagon =
        polygon({{-1.5, -2.0}, {2.5, -2.0}, {3.5, 0.5}, {1.0, 3.0}, {-1.5, 3.0}});
    QTest::newRow("room with slanted walls, 2 mm noise")
        << pentagon << std::atan2(-2.0, -1.5) + 1e-4 << 0.002;
  }

  void roomsGiveOneLinePerWall() {
    QFETCH(std::vector<Wall>, walls);
    QFETCH(double, start);
    QFETCH(double, noise);
    const RoomScan scan = scanRoom(walls, start, 0.5 * kPi / 180.0, 720, noise);
    QCOMPARE(scan.size(), 720);
    LineExtractor extractor;
    const std::vector<LineSegment> segments = extract(extractor, scan);
    verifyLines(extractor, scan, segments);
    QCOMPARE(segments.size(), walls.size());

    for (size_t i = 0; i < segments.size(); ++i) {
      const FittedLine& line = extractor.lines()[i];
      // The sweep meets the walls in order; the line is the wall whose points it holds.
      const int w = scan.wallOf[(line.first + line.last) / 2];
      QCOMPARE(w, static_cast<int>(i));
      const Wall& wall = walls[w];
      const double wallAngle = std::atan2(wall.y2 - wall.y1, wall.x2 - wall.x1);
      QVERIFY2(
          foldedDifference(segments[i].angle, wallAngle) < 0.005,
          qPrintable(QString("wall %1 direction %2 vs %3").arg(w).arg(segments[i].angle).arg(wallAngle)));
      // The true wall's middle lies on the fitted line within a few millimetres.
      const double mx = 0.5 * (wall.x1 + wall.x2);
      const double my = 0.5 * (wall.y1 + wall.y2);
      QVERIFY(std::fabs(line.a * mx + line.b * my + line.c) / std::hypot(line.a, line.b) < 0.005);

      // Corners: the split between two walls lies within two points of the true one.
      int firstOfWall = 0;
      while (scan.wallOf[firstOfWall] != w) {
        ++firstOfWall;
      }
      int lastOfWall = scan.size() - 1;
      while (scan.wallOf[lastOfWall] != w) {
        --lastOfWall;
      }
      QVERIFY2(std::abs(line.first - firstOfWall) <= 2 && std::abs(line.last - lastOfWall) <= 2,
               qPrintable(QString("wall %1 holds points %2..%3, line %4..%5")
                              .arg(w)
                              .arg(firstOfWall)
                              .arg(lastOfWall)
                              .arg(line.first)
                              .arg(line.last)));
    }

    // Extraction starts afresh each time: the same data gives the same segments.
    std::vector<LineSegment> again;
    extractor.extractLines(again);
    QCOMPARE(again.size(), segments.size());
    for (size_t i = 0; i < again.size(); ++i) {
      QCOMPARE(again[i].x1, segments[i].x1);
      QCOMPARE(again[i].y2, segments[i].y2);
    }
  }

  // Points exactly on a vertical or a horizontal line keep that line: x stays x,
  // y stays y, and the segment runs along the axis.
  void axisWallsStayOnTheirAxis_data() {
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("y0");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::newRow("vertical wall x = 2") << 2.0 << -1.0 << 0.0 << 0.02;
    QTest::newRow("vertical wall x = -1.5, walked downwards") << -1.5 << 1.0 << 0.0 << -0.02;
    QTest::newRow("horizontal wall y = 1.5") << -1.0 << 1.5 << 0.02 << 0.0;
    QTest::newRow("horizontal wall y = -0.75, walked leftwards") << 1.0 << -0.75 << -0.02 << 0.0;
  }

  void axisWallsStayOnTheirAxis() {
    QFETCH(double, x0);
    QFETCH(double, y0);
    QFETCH(double, dx);
    QFETCH(double, dy);
    const RoomScan scan = straightRun(x0, y0, dx, dy, 101);
    LineExtractor extractor;
    const std::vector<LineSegment> segments = extract(extractor, scan);
    QCOMPARE(segments.size(), size_t(1));
    verifyLines(extractor, scan, segments);
    const LineSegment& s = segments[0];
    const double x1 = scan.points.x.front();
    const double y1 = scan.points.y.front();
    const double x2 = scan.points.x.back();
    const double y2 = scan.points.y.back();
    QCOMPARE(s.x1, x1);
    QCOMPARE(s.y1, y1);
    QCOMPARE(s.x2, x2);
    QCOMPARE(s.y2, y2);
    QCOMPARE(s.angle, std::atan2(y2 - y1, x2 - x1));
    QCOMPARE(s.length, std::hypot(x2 - x1, y2 - y1));
  }

  // Seeds that are no wall: each row breaks one rule of a seed, and no line may
  // come out of it.
  void falseSeedsAreRejected_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("points along one line of sight") << "ray";
    QTest::newRow("points along the line of sight through the origin") << "ray through origin";
    QTest::newRow("bearings pointing 0.05 rad away from the points") << "bearing";
    QTest::newRow("neighbours 0.17 m apart") << "gap";
    QTest::newRow("every coordinate NaN") << "nan";
  }

  void falseSeedsAreRejected() {
    QFETCH(QString, kind);
    RoomScan scan;
    if (kind == "ray") {
      // A streak of mixed pixels behind an edge: collinear, but the line is the ray.
      for (int k = 0; k < 40; ++k) {
        scan.add(0.7, (1.0 + 0.005 * k) * std::cos(0.7), (1.0 + 0.005 * k) * std::sin(0.7), 0);
      }
    } else if (kind == "ray through origin") {
      for (int k = 0; k < 40; ++k) {
        scan.add(0.0, 1.0 + 0.005 * k, 0.0, 0);
      }
    } else if (kind == "bearing") {
      scan = straightRun(2.0, -0.4, 0.0, 0.02, 41);
      for (double& b : scan.bearings) {
        b += 0.05;
      }
    } else if (kind == "gap") {
      // A wall 5 m away seen in 2° steps.
      scan = scanRoom({{5.0, -3.0, 5.0, 3.0}}, -0.5, 2.0 * kPi / 180.0, 30, 0.0);
    } else {
      for (int k = 0; k < 40; ++k) {
        scan.add(0.01 * k, std::nan(""), std::nan(""), 0);
      }
    }
    LineExtractor extractor;
    const std::vector<LineSegment> segments = extract(extractor, scan);
    QCOMPARE(segments.size(), size_t(0));
  }

  // A few NaN points in the middle of a wall split it; no NaN reaches a segment.
  void nanPointsSplitAWall() {
    RoomScan scan = straightRun(2.0, -1.0, 0.0, 0.02, 101);
    for (int k = 49; k <= 51; ++k) {
      scan.points.x[k] = std::nan("");
      scan.points.y[k] = std::nan("");
    }
    LineExtractor extractor;
    const std::vector<LineSegment> segments = extract(extractor, scan);
    QCOMPARE(segments.size(), size_t(2));
    QCOMPARE(extractor.lines()[0].last, 48);
    QCOMPARE(extractor.lines()[1].first, 52);
    for (const LineSegment& s : segments) {
      QVERIFY(std::isfinite(s.x1) && std::isfinite(s.y1) && std::isfinite(s.x2) && std::isfinite(s.y2));
    }
  }

  // A wall with a slight kink is one wall: the two overlapping lines merge, also
  // where one leans to either side of the vertical or of the horizontal.
  void kinkedWallsMerge_data() {
    QTest::addColumn<double>("direction");
    QTest::newRow("near the horizontal") << 0.0;
    QTest::newRow("near the vertical") << kPi / 2.0;
    QTest::newRow("at 30 degrees") << kPi / 6.0;
  }

  void kinkedWallsMerge() {
    QFETCH(double, direction);
    // 100 points leaning 0.045 rad one way, then 100 leaning 0.045 rad the other
    // way, 2 m out, across the direction of view: too bent for one line to grow
    // over, close enough in direction to be one wall.
    RoomScan scan;
    const double step = 0.01;
    double x = 2.0 * std::cos(direction - kPi / 2.0) - 1.0 * std::cos(direction);
    double y = 2.0 * std::sin(direction - kPi / 2.0) - 1.0 * std::sin(direction);
    for (int k = 0; k < 200; ++k) {
      const double lean = k < 100 ? -0.045 : 0.045;
      scan.add(std::atan2(y, x), x, y, 0);
      x += step * std::cos(direction + lean);
      y += step * std::sin(direction + lean);
    }
    LineExtractor extractor;
    const std::vector<LineSegment> segments = extract(extractor, scan);
    QCOMPARE(segments.size(), size_t(1));
    verifyLines(extractor, scan, segments);
    QCOMPARE(extractor.lines()[0].first, 0);
    QCOMPARE(extractor.lines()[0].last, 199);
  }

  // Cluttered rooms: boxes at random places and turns, noisy ranges, a few
  // dropouts. Now and then a line grows back over the whole of its neighbour's
  // start; whatever two lines share is settled without a line ending before it
  // starts, and every line stays the fit of its own points.
  void clutteredRoomsKeepLinesInOrder() {
    for (unsigned seed = 1; seed <= 600; ++seed) {
      std::mt19937 generator(seed);
      std::uniform_real_distribution<double> where(-2.0, 2.0);
      std::uniform_real_distribution<double> size(0.05, 0.6);
      std::uniform_real_distribution<double> turn(0.0, kPi);
      std::vector<Wall> walls = polygon({{-4.0, -3.0}, {4.0, -3.0}, {4.0, 3.0}, {-4.0, 3.0}});
      for (int box = 0; box < 6; ++box) {
        const double cx = where(generator);
        const double cy = where(generator);
        if (std::hypot(cx, cy) < 0.8) {
          continue;
        }
        const double half = size(generator);
        const double a = turn(generator);
        std::vector<std::pair<double, double>> corners;
        for (int c = 0; c < 4; ++c) {
          const double t = a + c * kPi / 2.0;
          corners.push_back({cx + half * std::cos(t), cy + half * std::sin(t)});
        }
        for (const Wall& w : polygon(corners)) {
          walls.push_back(w);
        }
      }
      RoomScan scan = scanRoom(walls, 0.0, 0.25 * kPi / 180.0, 1440, 0.004, seed);
      std::uniform_int_distribution<int> pick(0, scan.size() - 1);
      for (int k = 0; k < 5; ++k) {
        scan.points.x[pick(generator)] = std::nan("");
      }
      LineExtractor extractor;
      const std::vector<LineSegment> segments = extract(extractor, scan);
      QVERIFY2(!segments.empty(), qPrintable(QString("room %1").arg(seed)));
      verifyLines(extractor, scan, segments);
      if (QTest::currentTestFailed()) {
        QFAIL(qPrintable(QString("in room %1").arg(seed)));
      }
    }
  }

  // Too few points leave the caller's list alone; exactly the minimum clears it;
  // two more on a wall make one line.
  void pointCountLimits_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");  // -1: the list untouched
    QTest::newRow("fewer than the minimum line points") << 6 << -1;
    QTest::newRow("exactly the minimum line points") << 7 << 0;
    QTest::newRow("one more: still too short a line") << 8 << 0;
    QTest::newRow("two more: one line") << 9 << 1;
  }

  void pointCountLimits() {
    QFETCH(int, count);
    QFETCH(int, expected);
    const RoomScan scan = straightRun(2.0, -0.1, 0.0, 0.02, count);
    LineExtractor extractor;
    extractor.setScanData(scan.bearings, scan.indices, scan.points);
    std::vector<LineSegment> segments(3);
    segments[0].length = 42.0;
    extractor.extractLines(segments);
    if (expected < 0) {
      QCOMPARE(segments.size(), size_t(3));
      QCOMPARE(segments[0].length, 42.0);
    } else {
      QCOMPARE(segments.size(), size_t(expected));
    }
    if (expected == 1) {
      verifyLines(extractor, scan, segments);
      QCOMPARE(extractor.lines()[0].first, 0);
      QCOMPARE(extractor.lines()[0].last, count - 1);
    }
  }

  // Two short lines in a row are both dropped: each holds enough points but
  // spans less than the minimum length.
  void shortLinesAreDropped() {
    RoomScan scan = straightRun(1.0, 0.0, 0.0, 0.0005, 12);
    const RoomScan other = straightRun(0.0, 1.0, -0.0005, 0.0, 12);
    for (int k = 0; k < other.size(); ++k) {
      scan.add(other.bearings[k], other.points.x[k], other.points.y[k], 1);
    }
    LineExtractor extractor;
    std::vector<LineSegment> segments = extract(extractor, scan);
    QCOMPARE(segments.size(), size_t(0));
    // With a smaller minimum length the same two lines are kept.
    QVERIFY(extractor.setMinLineLength(0.005));
    segments = extract(extractor, scan);
    QCOMPARE(segments.size(), size_t(2));
    verifyLines(extractor, scan, segments);
  }

  // Setters refuse values the extractor cannot work with and keep the old one.
  void settersRefuseUnworkableValues_data() {
    QTest::addColumn<QString>("setter");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("accepted");
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("distance threshold 0.02") << "distance" << 0.02 << true;
    QTest::newRow("distance threshold 0") << "distance" << 0.0 << false;
    QTest::newRow("distance threshold NaN") << "distance" << nan << false;
    QTest::newRow("minimum length 0") << "length" << 0.0 << true;
    QTest::newRow("minimum length negative") << "length" << -1.0 << false;
    QTest::newRow("minimum length infinite") << "length" << inf << false;
    QTest::newRow("minimum points 3") << "points" << 3.0 << true;
    QTest::newRow("minimum points 0") << "points" << 0.0 << false;
    QTest::newRow("seed points 2") << "seed" << 2.0 << true;
    QTest::newRow("seed points 1") << "seed" << 1.0 << false;
    QTest::newRow("point gap negative") << "gap" << -0.1 << false;
    QTest::newRow("point gap 0.2") << "gap" << 0.2 << true;
    QTest::newRow("predicted threshold NaN") << "predicted" << nan << false;
    QTest::newRow("predicted threshold 0.1") << "predicted" << 0.1 << true;
  }

  void settersRefuseUnworkableValues() {
    QFETCH(QString, setter);
    QFETCH(double, value);
    QFETCH(bool, accepted);
    LineExtractor e;
    const std::map<QString, std::pair<std::function<bool()>, std::function<double()>>> setters = {
        {"distance", {[&] { return e.setDistanceThreshold(value); }, [&] { return e.distanceThreshold(); }}},
        {"length", {[&] { return e.setMinLineLength(value); }, [&] { return e.minLineLength(); }}},
        {"points",
         {[&] { return e.setMinLinePoints(int(value)); }, [&] { return double(e.minLinePoints()); }}},
        {"seed", {[&] { return e.setSeedPoints(int(value)); }, [&] { return double(e.seedPoints()); }}},
        {"gap", {[&] { return e.setMaxPointGap(value); }, [&] { return e.maxPointGap(); }}},
        {"predicted",
         {[&] { return e.setPredictedPointThreshold(value); }, [&] { return e.predictedPointThreshold(); }}},
    };
    const auto& entry = setters.at(setter);
    const double before = entry.second();
    QCOMPARE(entry.first(), accepted);
    if (accepted) {
      QCOMPARE(entry.second(), value);
    } else {
      QCOMPARE(entry.second(), before);
    }
  }

  // Windows larger than the scan, or scan lists shorter than the point count,
  // never read past the points held.
  void windowsStayInsideTheScan_data() {
    QTest::addColumn<int>("seedPoints");
    QTest::addColumn<int>("minPoints");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");
    QTest::newRow("seed window larger than the scan") << 40 << 7 << 20 << 0;
    QTest::newRow("seed window as large as the scan") << 20 << 7 << 20 << 1;
    QTest::newRow("seed window larger than the minimum line") << 12 << 3 << 14 << 1;
    QTest::newRow("seed of two, line of one more") << 2 << 1 << 3 << 1;
  }

  void windowsStayInsideTheScan() {
    QFETCH(int, seedPoints);
    QFETCH(int, minPoints);
    QFETCH(int, count);
    QFETCH(int, expected);
    const RoomScan scan = straightRun(2.0, -0.2, 0.0, 0.02, count);
    LineExtractor extractor;
    QVERIFY(extractor.setSeedPoints(seedPoints));
    QVERIFY(extractor.setMinLinePoints(minPoints));
    const std::vector<LineSegment> segments = extract(extractor, scan);
    QCOMPARE(segments.size(), size_t(expected));
    verifyLines(extractor, scan, segments);
  }

  void shortScanListsAreRefused_data() {
    QTest::addColumn<QString>("shortList");
    QTest::newRow("bearings") << "bearings";
    QTest::newRow("x") << "x";
    QTest::newRow("y") << "y";
  }

  void shortScanListsAreRefused() {
    QFETCH(QString, shortList);
    RoomScan scan = straightRun(2.0, -0.5, 0.0, 0.02, 50);
    std::vector<double>& list = shortList == "bearings" ? scan.bearings
                                : shortList == "x"      ? scan.points.x
                                                        : scan.points.y;
    list.resize(30);
    LineExtractor extractor;
    QVERIFY(!extractor.setScanData(scan.bearings, scan.indices, scan.points));
    QCOMPARE(extractor.pointCount(), 0);
    std::vector<LineSegment> segments(1);
    extractor.extractLines(segments);
    QCOMPARE(segments.size(), size_t(1));
    // The ranges are carried, not used: a short list of them is no reason to refuse.
    RoomScan whole = straightRun(2.0, -0.5, 0.0, 0.02, 50);
    whole.points.ranges.clear();
    QVERIFY(extractor.setScanData(whole.bearings, whole.indices, whole.points));
    QCOMPARE(extractor.pointCount(), 50);
  }

  // What the polar view is handed: only segments longer than the limit, each end
  // as a bearing in [0, 2π) and a scaled range.
  void polarSegmentsForTheView() {
    std::vector<LineSegment> segments(3);
    segments[0] = {1.0, 0.0, 0.0, 1.0, std::sqrt(2.0), 0.0};
    segments[1] = {1.0, 1.0, 1.3, 1.3, 0.42, 0.0};
    segments[2] = {0.0, -2.0, -1.0, -0.0000000001, 2.2, 0.0};
    const std::vector<PolarSegment> polar = LineExtractor::polarSegments(segments, 0.5, 1000.0);
    QCOMPARE(polar.size(), size_t(2));
    QCOMPARE(polar[0].angle1, 0.0);
    QCOMPARE(polar[0].range1, 1000.0);
    QCOMPARE(polar[0].angle2, kPi / 2.0);
    QCOMPARE(polar[0].range2, 1000.0);
    QCOMPARE(polar[1].angle1, 1.5 * kPi);
    QCOMPARE(polar[1].range1, 2000.0);
    QVERIFY(polar[1].angle2 >= 0.0 && polar[1].angle2 < 2.0 * kPi);
    QVERIFY(std::fabs(polar[1].angle2 - kPi) < 1e-6);
  }
};

QTEST_GUILESS_MAIN(TestLineExtractor)
#include "tst_line_extractor.moc"
