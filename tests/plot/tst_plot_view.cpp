// The live polar scan view, rendered offscreen: where and in which colour the
// points land, the tracked angle under the pointer, rotation, mirroring and
// the overlay labels.
#include <qwt_legend_label.h>
#include <qwt_text_label.h>

#include <QGridLayout>
#include <QScreen>
#include <QtTest>
#include <cmath>

#include "Plot.h"
#include "PlotWindow.h"
#include "polar/IntensityColor.h"
#include "polar/PolarCanvas.h"
#include "polar/PolarCurveItem.h"
#include "polar/PolarGridItem.h"

namespace {

// Canvas background in rendered images; pixels expected to stay empty are compared against it.
const QColor kBackground(13, 34, 97);
const QColor kWhite(255, 255, 255);
// intensityToColor gives this red at or below the range minimum, as the data rows below expect.
const QColor kRed(255, 0, 0);
// A range of 64000 maps to the disc's rim in expectedPixel.
constexpr double kMaxRange = 64000.0;

double radians(double degrees) { return degrees * M_PI / 180.0; }

// A shown main-window central widget with its plot.
struct ShownPlot {
  // window must be declared before plot, because plot is initialised from window.plot and members
  // initialise in declaration order.
  PlotWindow window;
  Plot* plot;
  explicit ShownPlot(QSize size = QSize(640, 640)) : plot(window.plot) {
    window.resize(size);
    window.show();
    // A failed exposure only warns, so the test goes on and its pixel comparisons report the
    // problem.
    if (!QTest::qWaitForWindowExposed(&window)) {
      qWarning("plot window not exposed");
    }
  }
  // contentsRect is in canvas widget coordinates, the same ones the grabbed canvas image uses.
  QRectF canvasRect() const { return QRectF(plot->canvas()->contentsRect()); }
  // plotRect gives the square holding the polar disc inside the canvas: its centre is the pole,
  // and half its width is the radius for 64000.
  QRectF disc() const { return plot->plotRect(canvasRect()); }
  // Where a scan point must land, worked out from the disc alone: azimuth
  // clockwise from straight up, range scaled to the disc's radius.
  QPoint expectedPixel(double azimuthDegrees, double range, bool clockwiseFromTop = true) const {
    const QRectF d = disc();
    // Example: with a disc 600 wide and a range of 32000, r = 32000/64000·300 = 150, so at 90° the
    // point lands 150 pixels right of the centre.
    const double r = range / kMaxRange * d.width() / 2.0;
    const double a = radians(azimuthDegrees);
    // With clockwiseFromTop false the x offset is negated, giving the position used after
    // mirror().
    const double sx = clockwiseFromTop ? std::sin(a) : -std::sin(a);
    // Screen y grows downward, so subtracting r·cos puts azimuth 0 above the pole.
    return QPoint(qRound(d.center().x() + r * sx), qRound(d.center().y() - r * std::cos(a)));
  }
  // Converting to RGB32 drops alpha, so pixels compare with opaque QColors directly.
  QImage render() const { return plot->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// One point per entry: (azimuth in degrees, range in mm, intensity).
struct Revolution {
  QVector<QPointF> points;
  QVector<QPointF> intensities;
  // Point and intensity share one azimuth in radians; the intensity takes the y slot that holds
  // the range in points.
  void add(double azimuthDegrees, double range, double intensity) {
    points.append(QPointF(radians(azimuthDegrees), range));
    intensities.append(QPointF(radians(azimuthDegrees), intensity));
  }
};

// Colours are compared as RGB text, so a failing QCOMPARE prints readable channels and alpha plays
// no part.
QString colourName(const QColor& c) {
  return QString("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Empty when the two images agree pixel for pixel, else where and how they differ.
QString imageDifference(const QImage& got, const QImage& want) {
  if (got.size() != want.size()) {
    return QString("size %1x%2, expected %3x%4")
        .arg(got.width())
        .arg(got.height())
        .arg(want.width())
        .arg(want.height());
  }
  int differing = 0;
  QString first;
  for (int y = 0; y < got.height(); ++y) {
    for (int x = 0; x < got.width(); ++x) {
      if (got.pixel(x, y) != want.pixel(x, y)) {
        // Only the first differing pixel is described; the rest are counted.
        if (differing++ == 0) {
          first = QString("first at (%1,%2): %3, expected %4")
                      .arg(x)
                      .arg(y)
                      .arg(got.pixel(x, y), 8, 16)
                      .arg(want.pixel(x, y), 8, 16);
        }
      }
    }
  }
  // An empty string means a match, so callers compare with QString() or check isEmpty().
  return differing == 0 ? QString() : QString("%1 pixels differ, %2").arg(differing).arg(first);
}

// A full revolution of a cluttered room: neighbouring squares overlap in
// different colours, some ranges are 0 (no return), a few lie beyond the disc.
Revolution clutteredRevolution() {
  Revolution scan;
  // 7200 points, one per 0.05 degrees, the same as the shown plot's count of 7200.
  for (int i = 0; i < 7200; ++i) {
    const double azimuth = 360.0 * i / 7200.0;
    // The sine term moves the range between 2000 and 16000, and (i*7919)%13 adds 0 to 3000 in
    // steps of 250, so neighbouring points sit at different radii.
    double range = 9000.0 + 7000.0 * std::sin(azimuth * 0.07) + 250.0 * ((i * 7919) % 13);
    // Every 97th point has range 0 and every 211th lies beyond 64000; at i = 0 both rules apply
    // and the later 70000 wins.
    if (i % 97 == 0) range = 0.0;
    if (i % 211 == 0) range = 70000.0;
    // Intensity advances by 37 modulo 256, so neighbours differ in colour across the whole 0 to
    // 255 range.
    scan.add(azimuth, range, double((i * 37) % 256));
  }
  return scan;
}

// The canvas drawn the slow, obvious way: the background, then every item's own
// drawing in attach order, each straight through QPainter.
QImage drawnItemByItem(const PolarView& view, const QRectF& canvasRect, QSize size, QImage::Format format,
                       const QFont& font) {
  QImage image(size, format);
  // The black fill outside canvasRect makes the comparison also cover the margin around a moved or
  // smaller canvas.
  image.fill(Qt::black);
  QPainter painter(&image);
  painter.setFont(font);
  painter.fillRect(canvasRect, view.plotBackground());
  const QwtScaleMap azimuth = view.azimuthMap();
  const QwtScaleMap radial = view.radialMap(canvasRect);
  const QPointF pole = view.pole(canvasRect);
  for (const PolarItem* item : view.itemList()) {
    if (item->isVisible()) {
      // save and restore around each item keep one item's pen, brush or clip from leaking into the
      // next.
      painter.save();
      // The last argument is the disc radius in pixels, the span of the radial map.
      item->draw(&painter, azimuth, radial, pole, std::abs(radial.p2() - radial.p1()), canvasRect);
      painter.restore();
    }
  }
  return image;
}

QImage drawnByView(const PolarView& view, const QRectF& canvasRect, QSize size, QImage::Format format,
                   const QFont& font) {
  QImage image(size, format);
  image.fill(Qt::black);
  QPainter painter(&image);
  painter.setFont(font);
  // drawCanvas is the view's own path and may keep what it drew between calls; drawnItemByItem is
  // the reference it must match.
  view.drawCanvas(&painter, canvasRect);
  return image;
}

}  // namespace

class TestPlotView : public QObject {
  Q_OBJECT

 private slots:
  void pointsLandOnTheirPixelsInIntensityColours_data();
  void pointsLandOnTheirPixelsInIntensityColours();
  void colouredOnlyAboveTheCachedSymbolLimit_data();
  void colouredOnlyAboveTheCachedSymbolLimit();
  void emptiedSamplesLeaveThePoleClear();
  void trackedRayRunsFromThePole();
  void angleUnderThePointer_data();
  void angleUnderThePointer();
  void rotateInQuarterDegrees_data();
  void rotateInQuarterDegrees();
  void rotationTurnsTheDrawing();
  void mirrorTwiceIsTheIdentity();
  void labelsTextsAndVisibility();
  void labelsResetOnRelayoutAndLanguageChange();
  void lineSegmentsByIndex();
  void colouredSquaresMatchPerPointPainting_data();
  void colouredSquaresMatchPerPointPainting();
  void gridLayerFollowsEveryViewChange_data();
  void gridLayerFollowsEveryViewChange();
  void onScreenOnlyTheRepaintedPartChanges();
};

void TestPlotView::pointsLandOnTheirPixelsInIntensityColours_data() {
  QTest::addColumn<double>("azimuth");
  QTest::addColumn<double>("range");
  QTest::addColumn<double>("intensity");
  QTest::addColumn<QColor>("colour");
  // With the range set to 0..200, intensity 0 gives red, 100 gives (0,255,127), 200 gives magenta
  // and 50 gives (191,255,0); -30 lies below the range and also gives red.
  QTest::newRow("0° ahead, lowest intensity red") << 0.0 << 32000.0 << 0.0 << kRed;
  QTest::newRow("90° right, mid intensity green") << 90.0 << 48000.0 << 100.0 << QColor(0, 255, 127);
  QTest::newRow("180° behind, highest magenta") << 180.0 << 16000.0 << 200.0 << QColor(255, 0, 255);
  QTest::newRow("270° left, a quarter yellow-green") << 270.0 << 60000.0 << 50.0 << QColor(191, 255, 0);
  QTest::newRow("45°, below the range red") << 45.0 << 40000.0 << -30.0 << kRed;
}

void TestPlotView::pointsLandOnTheirPixelsInIntensityColours() {
  QFETCH(double, azimuth);
  QFETCH(double, range);
  QFETCH(double, intensity);
  QFETCH(QColor, colour);
  ShownPlot shown;
  // The grid is hidden so its lines cannot cover the sampled pixels.
  shown.plot->showGrid(false);
  // A full revolution far from the point under test, then the point itself.
  Revolution scan;
  // 361 points in all, more than the 50 at which intensity colouring starts (see the next test);
  // the ring at 8000 stays clear of every checked pixel.
  for (int i = 0; i < 360; ++i) {
    scan.add(i, 8000.0, 100.0);
  }
  scan.add(azimuth, range, intensity);
  shown.plot->setIntensityRange(0.0f, 200.0f);
  // true says intensities are present; with false the points keep the symbol's white, as the next
  // test shows.
  shown.plot->updateLaserScan(scan.points, scan.intensities, true);

  const QImage image = shown.render();
  const QPoint pixel = shown.expectedPixel(azimuth, range);
  QCOMPARE(colourName(image.pixelColor(pixel)), colourName(colour));
  // A 2x2 square with its outline: nothing three pixels away.
  QCOMPARE(colourName(image.pixelColor(pixel + QPoint(3, 3))), colourName(kBackground));
}

void TestPlotView::colouredOnlyAboveTheCachedSymbolLimit_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<bool>("hasIntensity");
  QTest::addColumn<QColor>("colour");
  // Up to 50 points keep white and from 51 on they are coloured; the 501 and 7200 rows check that
  // the last points of larger scans are coloured too.
  QTest::newRow("50 points keep the symbol's white") << 50 << true << kWhite;
  QTest::newRow("51 points are coloured") << 51 << true << kRed;
  QTest::newRow("501 points: the short last chunk too") << 501 << true << kRed;
  QTest::newRow("7200 points: all drawn, all coloured") << 7200 << true << kRed;
  QTest::newRow("without intensities white") << 7200 << false << kWhite;
}

void TestPlotView::colouredOnlyAboveTheCachedSymbolLimit() {
  QFETCH(int, count);
  QFETCH(bool, hasIntensity);
  QFETCH(QColor, colour);
  ShownPlot shown;
  shown.plot->showGrid(false);
  Revolution scan;
  // count-1 points on a ring at 20000; the first sits at azimuth 0, which is one of the two pixels
  // checked.
  for (int i = 0; i < count - 1; ++i) {
    scan.add(360.0 * i / count, 20000.0, 0.0);
  }
  // The last point alone further out, where it is the only mark.
  scan.add(135.0, 50000.0, 0.0);
  shown.plot->setIntensityRange(0.0f, 200.0f);
  shown.plot->updateLaserScan(scan.points, scan.intensities, hasIntensity);

  const QImage image = shown.render();
  QCOMPARE(colourName(image.pixelColor(shown.expectedPixel(0.0, 20000.0))), colourName(colour));
  QCOMPARE(colourName(image.pixelColor(shown.expectedPixel(135.0, 50000.0))), colourName(colour));
}

void TestPlotView::emptiedSamplesLeaveThePoleClear() {
  ShownPlot shown;
  shown.plot->showGrid(false);
  // A point with range 0 would be drawn at the pole, the disc centre.
  const QPoint pole = shown.disc().center().toPoint();
  const QPoint spareSpot = shown.expectedPixel(10.0, 30000.0);

  // Nothing handed over yet: no marks at the pole.
  QCOMPARE(colourName(shown.render().pixelColor(pole)), colourName(kBackground));

  // Filtered points (range 0) and a short revolution: the pole stays clear and
  // point 0 is not drawn again for the spare samples (it would be white).
  Revolution scan;
  for (int i = 0; i < 200; ++i) {
    // Even points have range 0 and must not mark the pole; odd ones sit at 25000.
    scan.add(i, i % 2 == 0 ? 0.0 : 25000.0, 40.0);
  }
  // Point 0 gets its own place and intensity 0, so it alone decides the colour at spareSpot, which
  // should be red.
  scan.points[0] = QPointF(radians(10.0), 30000.0);
  scan.intensities[0] = QPointF(radians(10.0), 0.0);
  shown.plot->setIntensityRange(0.0f, 200.0f);
  shown.plot->updateLaserScan(scan.points, scan.intensities, true);
  // A zero azimuth and range collapse the tracking ray, so the ray cannot paint the pole either.
  shown.plot->updateMouseTracking(0.0, 0.0, 0.0);  // nothing tracked
  const QImage image = shown.render();
  // The pole and three neighbouring pixels, covering a square drawn around it.
  for (const QPoint& offset : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(-1, -1)}) {
    QCOMPARE(colourName(image.pixelColor(pole + offset)), colourName(kBackground));
  }
  QCOMPARE(colourName(image.pixelColor(spareSpot)), colourName(kRed));
}

void TestPlotView::trackedRayRunsFromThePole() {
  ShownPlot shown;
  shown.plot->showGrid(false);
  // Azimuth is given in radians; the range is 40000 and the value 12.
  shown.plot->updateMouseTracking(radians(90.0), 40000.0, 12.0);
  const QImage image = shown.render();
  // The red ray to the right, its cyan end marker at the tracked point.
  QCOMPARE(colourName(image.pixelColor(shown.expectedPixel(90.0, 20000.0))), colourName(kRed));
  QCOMPARE(colourName(image.pixelColor(shown.expectedPixel(90.0, 40000.0))), colourName(QColor(Qt::cyan)));
  QCOMPARE(colourName(image.pixelColor(shown.expectedPixel(270.0, 20000.0))), colourName(kBackground));
}

void TestPlotView::angleUnderThePointer_data() {
  QTest::addColumn<double>("origin");
  QTest::addColumn<QPoint>("offset");
  QTest::addColumn<double>("degrees");
  // Origin π/2 puts azimuth 0 straight up and origin 0 puts it to the right; in both cases the
  // angle grows clockwise on screen.
  const double top = M_PI / 2.0;
  QTest::newRow("origin up: straight up") << top << QPoint(0, -150) << 0.0;
  QTest::newRow("origin up: right") << top << QPoint(150, 0) << 90.0;
  QTest::newRow("origin up: down") << top << QPoint(0, 150) << 180.0;
  QTest::newRow("origin up: left") << top << QPoint(-150, 0) << 270.0;
  QTest::newRow("origin up: up-right") << top << QPoint(100, -100) << 45.0;
  // Offset (-2, -200) is atan(2/200), about 0.573°, left of up, so the angle is 360 - 0.573 =
  // 359.427.
  QTest::newRow("origin up: just left of up") << top << QPoint(-2, -200) << 359.427;
  QTest::newRow("origin right: right") << 0.0 << QPoint(150, 0) << 0.0;
  QTest::newRow("origin right: down") << 0.0 << QPoint(0, 150) << 90.0;
  QTest::newRow("origin right: left") << 0.0 << QPoint(-150, 0) << 180.0;
  QTest::newRow("origin right: up") << 0.0 << QPoint(0, -150) << 270.0;
}

void TestPlotView::angleUnderThePointer() {
  QFETCH(double, origin);
  QFETCH(QPoint, offset);
  QFETCH(double, degrees);
  ShownPlot shown;
  Plot* plot = shown.plot;
  QCOMPARE(plot->getAngle(), 0.0);
  plot->setAzimuthOrigin(origin);
  // The spy is attached after setAzimuthOrigin, so only the move event's emission is counted.
  QSignalSpy moved(plot, &Plot::mouseMoveAngle);

  // The pointer moves over the canvas, which sits inside the plot, which sits
  // inside the window's layout: the event reaches the plot in its own coordinates.
  const QPoint pole = shown.disc().center().toPoint();
  // The event goes to the canvas at canvas coordinates, the same ones the pole was taken in.
  QMouseEvent move(QEvent::MouseMove, QPointF(pole + offset), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(plot->canvas(), &move);

  QCOMPARE(moved.count(), 1);
  // getAngle returns radians, while the signal's first argument carries degrees as a float.
  const double got = plot->getAngle() * 180.0 / M_PI;
  QVERIFY2(std::abs(got - degrees) < 0.5, qPrintable(QString::number(got)));
  QVERIFY(std::abs(moved.at(0).at(0).toFloat() - degrees) < 0.5);
}

void TestPlotView::rotateInQuarterDegrees_data() {
  QTest::addColumn<double>("start");
  QTest::addColumn<bool>("clockwise");
  QTest::addColumn<double>("result");
  // The rows fit rounding to the nearest quarter degree and then stepping: 90.1 rounds to 90 and
  // goes to 90.25 or 89.75, while 90.2 rounds to 90.25 and goes up to 90.5. Results wrap into [0,
  // 360).
  QTest::newRow("up from 90") << 90.0 << false << 90.25;
  QTest::newRow("down from 90") << 90.0 << true << 89.75;
  QTest::newRow("off the grid, up") << 90.1 << false << 90.25;
  QTest::newRow("off the grid, down") << 90.1 << true << 89.75;
  QTest::newRow("rounded up first") << 90.2 << false << 90.5;
  QTest::newRow("down through 0 wraps") << 0.0 << true << 359.75;
  QTest::newRow("up through 360 wraps") << 359.75 << false << 0.0;
}

void TestPlotView::rotateInQuarterDegrees() {
  QFETCH(double, start);
  QFETCH(bool, clockwise);
  QFETCH(double, result);
  // An unshown plot with no parent; only the azimuth origin is checked, so no window is needed.
  Plot plot(nullptr, 100);
  plot.setAzimuthOrigin(radians(start));
  if (clockwise) {
    plot.ClockwiseRotate();
  } else {
    plot.rotate();
  }
  // azimuthOrigin is in radians and is compared in degrees to within 1e-9.
  QVERIFY2(std::abs(plot.azimuthOrigin() * 180.0 / M_PI - result) < 1e-9,
           qPrintable(QString::number(plot.azimuthOrigin() * 180.0 / M_PI, 'g', 12)));
}

void TestPlotView::rotationTurnsTheDrawing() {
  ShownPlot shown;
  shown.plot->showGrid(false);
  Revolution scan;
  // At angle 0 an intensity of 0 reads as "no intensity"; below the range is red too.
  for (int i = 0; i < 60; ++i) {
    // 60 points, above the 50 at which colouring starts, so they show red rather than white.
    scan.add(0.0, 40000.0, -5.0);
  }
  shown.plot->setIntensityRange(0.0f, 200.0f);
  shown.plot->updateLaserScan(scan.points, scan.intensities, true);
  QCOMPARE(colourName(shown.render().pixelColor(shown.expectedPixel(0.0, 40000.0))), colourName(kRed));

  // A quarter turn clockwise in 360 quarter-degree steps: 0° now points right.
  for (int i = 0; i < 360; ++i) {
    shown.plot->ClockwiseRotate();
  }
  const QImage image = shown.render();
  QCOMPARE(colourName(image.pixelColor(shown.expectedPixel(90.0, 40000.0))), colourName(kRed));
  QCOMPARE(colourName(image.pixelColor(shown.expectedPixel(0.0, 40000.0))), colourName(kBackground));
}

void TestPlotView::mirrorTwiceIsTheIdentity() {
  ShownPlot shown;
  Plot* plot = shown.plot;
  plot->showGrid(false);
  Revolution scan;
  for (int i = 0; i < 60; ++i) {
    scan.add(90.0, 32000.0, 0.0);
  }
  plot->setIntensityRange(0.0f, 200.0f);
  plot->updateLaserScan(scan.points, scan.intensities, true);
  // Recorded so the test can check that mirroring twice keeps the minor tick count.
  const int maxMinor = plot->scaleMaxMinor(PolarScale::Azimuth);
  const QPoint right = shown.expectedPixel(90.0, 32000.0);
  // The same point mirrored: 90° drawn to the left of the pole.
  const QPoint left = shown.expectedPixel(90.0, 32000.0, false);

  plot->mirror();
  // The default azimuth scale runs 360 to 0; the first mirror turns it to 0 to 360 and moves the
  // 90° point to the left.
  QCOMPARE(plot->scaleDiv(PolarScale::Azimuth).lowerBound(), 0.0);
  QCOMPARE(plot->scaleDiv(PolarScale::Azimuth).upperBound(), 360.0);
  QImage image = shown.render();
  QCOMPARE(colourName(image.pixelColor(left)), colourName(kRed));
  QCOMPARE(colourName(image.pixelColor(right)), colourName(kBackground));

  plot->mirror();
  QCOMPARE(plot->scaleDiv(PolarScale::Azimuth).lowerBound(), 360.0);
  QCOMPARE(plot->scaleDiv(PolarScale::Azimuth).upperBound(), 0.0);
  QCOMPARE(plot->scaleMaxMinor(PolarScale::Azimuth), maxMinor);
  image = shown.render();
  QCOMPARE(colourName(image.pixelColor(right)), colourName(kRed));
  QCOMPARE(colourName(image.pixelColor(left)), colourName(kBackground));

  // setMirrored only acts on a change.
  plot->setMirrored(true);
  QCOMPARE(plot->scaleDiv(PolarScale::Azimuth).lowerBound(), 360.0);
  plot->setMirrored(false);
  QCOMPARE(plot->scaleDiv(PolarScale::Azimuth).lowerBound(), 0.0);
}

void TestPlotView::labelsTextsAndVisibility() {
  ShownPlot shown;
  Plot* plot = shown.plot;
  // The plot in the shown window holds 7200 samples.
  QCOMPARE(plot->getCount(), 7200);
  QCOMPARE(plot->trackLabel()->text().text(), QString("角度: 000.0000 | 距离: 00000"));
  QVERIFY(plot->trackLabel()->isVisible());
  QCOMPARE(plot->sampleRateLabel()->text().text(), QString("20(20000)K"));
  QVERIFY(plot->sampleRateLabel()->isVisible());
  for (QwtTextLabel* label : {plot->scanFrequencyLabel(), plot->playTimeLabel(), plot->meanLabel(),
                              plot->stdLabel(), plot->minMaxLabel()}) {
    QVERIFY(!label->isVisible());
  }

  plot->updateMouseTracking(radians(90.0), 1234.5, 77.0);
  // The angle is printed in degrees without padding and the distance with its value in brackets;
  // 359.9999° prints as 360 and 63999.123 as 63999.1.
  QCOMPARE(plot->trackLabel()->text().text(), QString("角度: 90 | 距离: 1234.5(77)"));
  plot->updateMouseTracking(radians(359.9999), 63999.123, 65535.0);
  QCOMPARE(plot->trackLabel()->text().text(), QString("角度: 360 | 距离: 63999.1(65535)"));
  // Fixed width, wide enough for its text on one line.
  QVERIFY(plot->trackLabel()->sizeHint().width() <= plot->trackLabel()->width());

  // The arguments are the mean, a second figure shown after it, the deviation, the minimum and the
  // maximum; 1490.123 prints as 1490.12 and 1510.987 as 1510.99.
  plot->updateMeanAndDev(1500.25, -3.5, 2.25, 1490.123, 1510.987, true);
  QCOMPARE(plot->meanLabel()->text().text(), QString("均值: 1500.25 | -3.5"));
  QCOMPARE(plot->stdLabel()->text().text(), QString("标准差: 2.25"));
  QCOMPARE(plot->minMaxLabel()->text().text(), QString("最小最大值: 1490.12 | 1510.99"));
  for (QwtTextLabel* label : {plot->meanLabel(), plot->stdLabel(), plot->minMaxLabel()}) {
    QVERIFY(label->isVisible());
    QVERIFY(label->sizeHint().width() <= label->width());
  }
  // The three labels stack under the track label in this order.
  QVERIFY(plot->meanLabel()->y() > plot->trackLabel()->geometry().bottom());
  QVERIFY(plot->stdLabel()->y() > plot->meanLabel()->geometry().bottom());
  QVERIFY(plot->minMaxLabel()->y() > plot->stdLabel()->geometry().bottom());

  // false hides the labels but keeps their last texts; the call without the flag shows them again.
  plot->updateMeanAndDev(0, 0, 0, 0, 0, false);
  QVERIFY(!plot->meanLabel()->isVisible());
  QCOMPARE(plot->meanLabel()->text().text(), QString("均值: 1500.25 | -3.5"));
  plot->updateMeanAndDev(1500.25, -3.5, 2.25, 1490.123, 1510.987);
  QVERIFY(plot->stdLabel()->isVisible());

  plot->updateScanFrequency("10.00(10.02)Hz");
  QVERIFY(plot->scanFrequencyLabel()->isVisible());
  QCOMPARE(plot->scanFrequencyLabel()->text().text(), QString("10.00(10.02)Hz"));
  // The scan frequency label is right-aligned to the plot's edge, and an empty text hides it.
  QCOMPARE(plot->scanFrequencyLabel()->geometry().right(), plot->width() - 1);
  QVERIFY(plot->scanFrequencyLabel()->sizeHint().width() <= plot->scanFrequencyLabel()->width());
  plot->updateScanFrequency("");
  QVERIFY(!plot->scanFrequencyLabel()->isVisible());
  plot->updateScanFrequency("9.98Hz");
  QVERIFY(plot->scanFrequencyLabel()->isVisible());

  plot->updatePlayTime("00012/00340");
  QVERIFY(plot->playTimeLabel()->isVisible());
  QCOMPARE(plot->playTimeLabel()->text().text(), QString("00012/00340"));
  plot->updatePlayTime("");
  QVERIFY(!plot->playTimeLabel()->isVisible());

  plot->updateSampleRate("20(19876)K");
  QCOMPARE(plot->sampleRateLabel()->text().text(), QString("20(19876)K"));
  // The sample rate label sits in the bottom-left corner.
  QCOMPARE(plot->sampleRateLabel()->geometry().bottom(), plot->height() - 1);
  QCOMPARE(plot->sampleRateLabel()->x(), 0);
}

void TestPlotView::labelsResetOnRelayoutAndLanguageChange() {
  ShownPlot shown;
  Plot* plot = shown.plot;
  const int trackWidth = plot->trackLabel()->width();
  plot->updateMouseTracking(radians(12.0), 3456.0, 9.0);
  plot->updateSampleRate("20(19876)K");
  plot->updateScanFrequency("10.00Hz");
  // The mean and deviation labels are switched on through the window, so they should survive the
  // relayout.
  shown.window.setMeanAndStdvVisible(true);

  shown.window.resize(800, 700);
  // QTRY_COMPARE waits until the layout has given the plot its new width.
  QTRY_COMPARE(plot->width(), shown.window.layout->contentsRect().width());
  // After the relayout the track and sample rate texts return to their defaults and the scan
  // frequency label is hidden, while the mean labels stay and the track label keeps its fixed
  // width.
  QCOMPARE(plot->trackLabel()->text().text(), QString("角度: 000.0000 | 距离: 00000"));
  QCOMPARE(plot->sampleRateLabel()->text().text(), QString("20(20000)K"));
  QVERIFY(!plot->scanFrequencyLabel()->isVisible());
  QVERIFY(plot->meanLabel()->isVisible());
  QCOMPARE(plot->trackLabel()->width(), trackWidth);
  QCOMPARE(plot->sampleRateLabel()->geometry().bottom(), plot->height() - 1);
  QCOMPARE(plot->logoLabel()->geometry().bottom(), plot->height() - 1);
  // The play time label is one sixth of the plot's smaller side.
  QCOMPARE(plot->playTimeLabel()->width(), std::min(plot->width(), plot->height()) / 6);

  plot->updateMouseTracking(radians(12.0), 3456.0, 9.0);
  QEvent languageChange(QEvent::LanguageChange);
  // A language change also resets the track label text.
  QApplication::sendEvent(plot, &languageChange);
  QCOMPARE(plot->trackLabel()->text().text(), QString("角度: 000.0000 | 距离: 00000"));
}

void TestPlotView::lineSegmentsByIndex() {
  Plot plot(nullptr, 100);
  const QVector<QPointF> segment{QPointF(0.5, 1000.0), QPointF(0.6, 1200.0)};
  plot.updatedata(segment, 30);
  // Indices 30 and -1 lie outside linescan0 to linescan29 and fill none of them.
  plot.updatedata(segment, -1);
  for (int i = 0; i < 30; ++i) {
    QCOMPARE(plot.curve(QString("linescan%1").arg(i))->dataSize(), size_t(0));
  }
  plot.updatedata(segment, 29);
  QCOMPARE(plot.curve("linescan29")->dataSize(), size_t(2));
  // clear() also empties the line scan curves.
  plot.clear();
  QCOMPARE(plot.curve("linescan29")->dataSize(), size_t(0));
}

void TestPlotView::colouredSquaresMatchPerPointPainting_data() {
  QTest::addColumn<int>("format");
  QTest::addColumn<QPoint>("offset");
  QTest::addColumn<QRect>("clip");
  QTest::addColumn<double>("zoom");
  const int rgb32 = QImage::Format_RGB32;
  // Rows vary the image format, the painter translation, the clip and the zoom; each row compares
  // drawCanvas with painting point by point.
  QTest::newRow("RGB32") << rgb32 << QPoint(0, 0) << QRect() << 1.0;
  QTest::newRow("ARGB32 premultiplied")
      << int(QImage::Format_ARGB32_Premultiplied) << QPoint(0, 0) << QRect() << 1.0;
  QTest::newRow("ARGB32") << int(QImage::Format_ARGB32) << QPoint(0, 0) << QRect() << 1.0;
  QTest::newRow("moved by whole pixels") << rgb32 << QPoint(7, 5) << QRect() << 1.0;
  QTest::newRow("clipped") << rgb32 << QPoint(3, 2) << QRect(150, 120, 260, 190) << 1.0;
  // Zooming by 0.3 around (45°, 12000) enlarges the view, so most points fall outside the canvas.
  QTest::newRow("zoomed: most points beyond the canvas") << rgb32 << QPoint(0, 0) << QRect() << 0.3;
  QTest::newRow("zoomed and clipped at the edge") << rgb32 << QPoint(-4, -3) << QRect(0, 0, 90, 700) << 0.3;
}

void TestPlotView::colouredSquaresMatchPerPointPainting() {
  QFETCH(int, format);
  QFETCH(QPoint, offset);
  QFETCH(QRect, clip);
  QFETCH(double, zoom);
  Plot plot(nullptr, 7200);
  plot.resize(640, 640);
  plot.showGrid(false);
  if (zoom < 1.0) {
    plot.zoom(QwtPointPolar(45.0, 12000.0), zoom);
  }
  const Revolution scan = clutteredRevolution();
  plot.setIntensityRange(0.0f, 255.0f);
  plot.updateLaserScan(scan.points, scan.intensities, true);

  // The image is larger than the 640x640 canvas, so translated drawings stay inside it.
  const QSize size(660, 650);
  const QRectF canvasRect(0, 0, 640, 640);
  // Both images get the same fill, translation and clip, so only the drawing path differs.
  auto begin = [&](QImage& image, QPainter& painter) {
    image.fill(Qt::black);
    painter.begin(&image);
    painter.translate(offset);
    if (clip.isValid()) {
      painter.setClipRect(clip);
    }
  };
  QImage got(size, QImage::Format(format));
  {
    QPainter painter;
    begin(got, painter);
    plot.drawCanvas(&painter, canvasRect);
  }

  // Each square through the painter, in order, with its own pen and brush.
  QImage want(size, QImage::Format(format));
  QPainter painter;
  begin(want, painter);
  painter.fillRect(canvasRect, plot.plotBackground());
  // Antialiasing is off so each square lands on whole pixels with hard edges.
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QwtScaleMap azimuth = plot.azimuthMap();
  const QwtScaleMap radial = plot.radialMap(canvasRect);
  const QPointF pole = plot.pole(canvasRect);
  for (int i = 0; i < scan.points.size(); ++i) {
    const QPointF& p = scan.points[i];
    // Points inside the pole's radius, range 0 here, are skipped just as the view skips them.
    if (PolarView::isInsidePole(radial, p.y())) {
      continue;  // no return: not drawn
    }
    const QPointF at = PolarView::toPixel(azimuth, radial, pole, p.x() * 180.0 / M_PI, p.y());
    const QColor colour = intensityToColor(float(scan.intensities[i].y()), 0.0f, 255.0f);
    QPen pen(colour);
    // MiterJoin gives the outline square corners.
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(colour);
    // A 2x2 rectangle with a one-pixel pen covers 3x3 pixels from (x-1, y-1) to (x+1, y+1); later
    // points paint over earlier ones, so their order matters.
    painter.drawRect(QRect(qRound(at.x()) - 1, qRound(at.y()) - 1, 2, 2));
  }
  painter.end();
  const QString difference = imageDifference(got, want);
  QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestPlotView::gridLayerFollowsEveryViewChange_data() {
  QTest::addColumn<QString>("change");
  // Each row makes one change after a first drawing, and the view's next drawing must still equal
  // the reference.
  for (const char* change :
       {"none", "rotate", "mirror", "zoom", "pan", "radius scale", "origin", "grid hidden",
        "grid shown again", "grid pen", "axis hidden", "background", "font", "size", "canvas moved"}) {
    QTest::newRow(change) << QString(change);
  }
}

void TestPlotView::gridLayerFollowsEveryViewChange() {
  QFETCH(QString, change);
  Plot plot(nullptr, 7200);
  plot.resize(640, 640);
  const Revolution scan = clutteredRevolution();
  plot.setIntensityRange(0.0f, 255.0f);
  plot.updateLaserScan(scan.points, scan.intensities, true);
  // The tracking ray is added so that both drawings include it.
  plot.updateMouseTracking(radians(30.0), 20000.0, 5.0);
  QSize size(640, 640);
  QRectF canvasRect(0, 0, 640, 640);
  // Both painters get the canvas font, so the grid labels use the same font in each drawing.
  QFont font = plot.canvas()->font();
  const QImage::Format format = QImage::Format_RGB32;

  // Drawn once, so whatever the view keeps from this drawing is there.
  const QImage before = drawnByView(plot, canvasRect, size, format, font);
  // The first drawing must already match before any change is made.
  QCOMPARE(imageDifference(before, drawnItemByItem(plot, canvasRect, size, format, font)), QString());

  if (change == "rotate") {
    plot.rotate();
  } else if (change == "mirror") {
    plot.mirror();
  } else if (change == "zoom") {
    plot.zoom(QwtPointPolar(120.0, 25000.0), 0.5);
  } else if (change == "pan") {
    plot.zoom(QwtPointPolar(120.0, 25000.0), 0.5);
    // A drawing between the two zooms makes the second zoom a pan from a state the view has
    // already drawn.
    drawnByView(plot, canvasRect, size, format, font);
    plot.zoom(QwtPointPolar(121.0, 25500.0), 0.5);
  } else if (change == "radius scale") {
    plot.setScale(PolarScale::Radius, 0.0, 30000.0, 5000.0);
  } else if (change == "origin") {
    plot.setAzimuthOrigin(0.3);
  } else if (change == "grid hidden") {
    plot.showGrid(false);
  } else if (change == "grid shown again") {
    plot.showGrid(false);
    // Likewise a drawing with the grid hidden comes before it is shown again.
    drawnByView(plot, canvasRect, size, format, font);
    plot.showGrid(true);
  } else if (change == "grid pen") {
    plot.grid()->setMajorGridPen(PolarScale::Radius, QPen(Qt::yellow));
  } else if (change == "axis hidden") {
    plot.grid()->showAxis(PolarAxis::Top, false);
  } else if (change == "background") {
    plot.setPlotBackground(QBrush(QColor(40, 40, 40)));
  } else if (change == "font") {
    // pixelSize is -1 for a font set in points, so 20 pixels is used then.
    font.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() + 6 : 20);
    plot.setFont(font);
  } else if (change == "size") {
    // size and canvasRect only change the arguments of the next drawing, not the plot widget
    // itself.
    size = QSize(500, 420);
    canvasRect = QRectF(0, 0, 500, 420);
  } else if (change == "canvas moved") {
    size = QSize(700, 680);
    // The canvas moves by (30, 20) inside a larger image.
    canvasRect = QRectF(30, 20, 640, 640);
  }
  const QImage after = drawnByView(plot, canvasRect, size, format, font);
  QCOMPARE(imageDifference(after, drawnItemByItem(plot, canvasRect, size, format, font)), QString());
}

// Painting a shown view goes into the window's backing store, where the canvas
// sits at an offset and a repaint may cover only part of it: the squares must
// land where the canvas renders them, and nowhere outside the repainted part.
void TestPlotView::onScreenOnlyTheRepaintedPartChanges() {
  ShownPlot shown;
  Plot* plot = shown.plot;
  plot->showGrid(false);
  // The overlay labels are drawn over the canvas on screen, not in its own rendering.
  plot->trackLabel()->hide();
  plot->sampleRateLabel()->hide();
  plot->logoLabel()->hide();
  plot->setIntensityRange(0.0f, 255.0f);
  const Revolution first = clutteredRevolution();
  plot->updateLaserScan(first.points, first.intensities, true);
  // repaint paints at once, so the whole canvas on screen holds the first revolution.
  plot->canvas()->repaint();
  const QImage before = shown.render();

  Revolution second = first;
  // Ranges scaled by 1.5 make the second revolution differ, and many points then lie beyond 64000.
  for (QPointF& p : second.points) p.setY(p.y() * 1.5);
  plot->updateLaserScan(second.points, second.intensities, true);
  // after holds the full second drawing, the expected content inside the repainted part.
  const QImage after = shown.render();
  const QRect part(40, 60, 250, 180);
  // Only this rectangle is repainted at once; outside it the screen should keep the first drawing.
  plot->canvas()->repaint(part);

  QScreen* screen = shown.window.screen();
  QVERIFY(screen != nullptr);
  // The canvas's offset in the window, used to cut the canvas out of the screen grab.
  const QPoint origin = plot->canvas()->mapTo(&shown.window, QPoint(0, 0));
  const QImage onScreen = screen->grabWindow(shown.window.winId())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32)
                              .copy(QRect(origin, plot->canvas()->size()));
  QCOMPARE(onScreen.size(), before.size());
  int wrong = 0;
  for (int y = 0; y < onScreen.height(); ++y) {
    for (int x = 0; x < onScreen.width(); ++x) {
      // Inside the part the screen must match after, and elsewhere before.
      const QRgb want = part.contains(x, y) ? after.pixel(x, y) : before.pixel(x, y);
      wrong += onScreen.pixel(x, y) != want;
    }
  }
  QCOMPARE(wrong, 0);
  QVERIFY(imageDifference(before, after) != QString());  // the second revolution does look different
}

// QTEST_MAIN creates the application object that the shown widgets need.
QTEST_MAIN(TestPlotView)
#include "tst_plot_view.moc"
