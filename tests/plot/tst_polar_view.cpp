// The polar plotting layer: scales, the canvas transforms, items and zoom.
#include <QtTest>
#include <cmath>

#include "polar/IntensitySymbol.h"
#include "polar/PolarCanvas.h"
#include "polar/PolarCurveItem.h"
#include "polar/PolarDragPanner.h"
#include "polar/PolarView.h"
#include "polar/PolarZoomMagnifier.h"

namespace {

// Inclusive absolute tolerance in the caller's own units (pixels or scale units): near(1.0,
// 1.0000005, 1e-6) holds and near(1.0, 1.00001, 1e-6) does not.
bool near(double a, double b, double tolerance) { return std::abs(a - b) <= tolerance; }

// Azimuth difference on the circle, in degrees.
double turnDistance(double a, double b) {
  // fmod of the absolute difference lands in [0, 360), and the min with its complement folds that
  // into [0, 180]. For example, a = 359.9999 and b = 0 give d = 359.9999 and a result of 0.0001,
  // so an azimuth that comes back as 360 still matches 0.
  const double d = std::fmod(std::abs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

// A view that is really shown at 500x400 with radius 0..1000 and step 250. It waits until the
// window is exposed, so the canvas contents rect, and with it plotRect and pole, have their final
// geometry before any transform is checked.
struct ShownView {
  PolarView view;
  ShownView() {
    view.resize(500, 400);
    // Every half-way check relies on this range: radius 500 is exactly half of 1000.
    view.setScale(PolarScale::Radius, 0.0, 1000.0, 250.0);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
  }
  // The canvas contents rect as QRectF. This is the rectangle that plotRect, pole, invTransform
  // and radialDivInSight are given.
  QRectF rect() const { return QRectF(view.canvas()->contentsRect()); }
};

}  // namespace

// Lets QTest::addColumn and QFETCH carry these types as test data.
Q_DECLARE_METATYPE(PolarScale)
Q_DECLARE_METATYPE(QwtPointPolar)

class TestPolarView : public QObject {
  Q_OBJECT

 private slots:
  void scaleKeepsBoundsInGivenOrder_data();
  void scaleKeepsBoundsInGivenOrder();
  void tooFineStepFallsBackToReadableGrid();
  void transformFollowsOriginAndDirection_data();
  void transformFollowsOriginAndDirection();
  void itemsDrawInAttachOrderAndDetachOnDeletion();
  void zoomCentresThePointAndScalesRadius();
  void magnifierAndPannerMoveTheZoom();
  void radiusTicksFollowTheZoom_data();
  void radiusTicksFollowTheZoom();
};

// Each row gives bounds in the order the scale is set, with a step whose sign matches that order.
// min > max with a negative step is the clockwise form.
void TestPolarView::scaleKeepsBoundsInGivenOrder_data() {
  QTest::addColumn<double>("min");
  QTest::addColumn<double>("max");
  QTest::addColumn<double>("step");
  QTest::addColumn<QList<double>>("majors");
  // 360 down to 0 in steps of -60 gives seven majors, both ends included.
  QTest::newRow("clockwise azimuth, negative step")
      << 360.0 << 0.0 << -60.0 << QList<double>{360.0, 300.0, 240.0, 180.0, 120.0, 60.0, 0.0};
  QTest::newRow("counter-clockwise azimuth")
      << 0.0 << 360.0 << 60.0 << QList<double>{0.0, 60.0, 120.0, 180.0, 240.0, 300.0, 360.0};
  // Like every row, this one is applied to the azimuth scale. Only the bounds and step count:
  // 0..64000 by 16000 gives five majors.
  QTest::newRow("radius with a given step")
      << 0.0 << 64000.0 << 16000.0 << QList<double>{0.0, 16000.0, 32000.0, 48000.0, 64000.0};
}

void TestPolarView::scaleKeepsBoundsInGivenOrder() {
  QFETCH(double, min);
  QFETCH(double, max);
  QFETCH(double, step);
  QFETCH(QList<double>, majors);
  PolarView view;
  // The lower bound may be greater than the upper bound; the division keeps them as given, which
  // the two comparisons check.
  view.setScale(PolarScale::Azimuth, min, max, step);
  const QwtScaleDiv& div = view.scaleDiv(PolarScale::Azimuth);
  QCOMPARE(div.lowerBound(), min);
  QCOMPARE(div.upperBound(), max);
  QList<double> ticks = div.ticks(QwtScaleDiv::MajorTick);
  // For a reversed scale the order of the tick list is not asserted. The expected list is reversed
  // to ascending and the actual one is sorted, so both compare as {0, 60, ..., 360}.
  if (min > max) {
    std::reverse(majors.begin(), majors.end());
    std::sort(ticks.begin(), ticks.end());
  }
  QCOMPARE(ticks, majors);
}

// A step of 1.5 over 0..64000 would give about 42667 majors. The view instead settles on a step of
// 10000: seven majors from 0 to 60000, and 64000 stays the upper bound without being a tick.
void TestPolarView::tooFineStepFallsBackToReadableGrid() {
  PolarView view;
  // The limit of one minor step per major interval is what the minor-count check at the end relies
  // on.
  view.setScaleMaxMinor(PolarScale::Radius, 1);
  view.setScale(PolarScale::Radius, 0.0, 64000.0, 1.5);
  const QwtScaleDiv& div = view.scaleDiv(PolarScale::Radius);
  QCOMPARE(div.lowerBound(), 0.0);
  QCOMPARE(div.upperBound(), 64000.0);
  const QList<double> majors = div.ticks(QwtScaleDiv::MajorTick);
  QCOMPARE(majors, (QList<double>{0.0, 10000.0, 20000.0, 30000.0, 40000.0, 50000.0, 60000.0}));
  // With at most one minor tick per major interval there are at most six minors for seven majors.
  QVERIFY(div.ticks(QwtScaleDiv::MinorTick).size() <= majors.size());
}

// The origin is in radians and counted counter-clockwise from the screen's right: pi/2 is the top,
// 0 the right, pi the left. The direction is a unit vector in screen coordinates, so y grows
// downwards.
void TestPolarView::transformFollowsOriginAndDirection_data() {
  QTest::addColumn<double>("origin");
  QTest::addColumn<bool>("clockwise");
  QTest::addColumn<double>("azimuth");
  QTest::addColumn<QPointF>("direction");  // screen direction from the pole
  QTest::newRow("top origin, clockwise, 0 up") << M_PI / 2.0 << true << 0.0 << QPointF(0, -1);
  QTest::newRow("top origin, clockwise, 90 right") << M_PI / 2.0 << true << 90.0 << QPointF(1, 0);
  QTest::newRow("top origin, counter-clockwise, 90 left") << M_PI / 2.0 << false << 90.0 << QPointF(-1, 0);
  // From a right origin, turning clockwise on screen by 90 degrees ends at the bottom, which is +1
  // in screen y.
  QTest::newRow("right origin, clockwise, 90 down") << 0.0 << true << 90.0 << QPointF(0, 1);
  QTest::newRow("right origin, counter-clockwise, 90 up") << 0.0 << false << 90.0 << QPointF(0, -1);
  // From the left, a clockwise turn of 45 degrees goes up and to the left, which is (-sqrt(1/2),
  // -sqrt(1/2)) on screen.
  QTest::newRow("left origin, clockwise, 45 up-left")
      << M_PI << true << 45.0 << QPointF(-M_SQRT1_2, -M_SQRT1_2);
}

void TestPolarView::transformFollowsOriginAndDirection() {
  QFETCH(double, origin);
  QFETCH(bool, clockwise);
  QFETCH(double, azimuth);
  QFETCH(QPointF, direction);
  ShownView shown;
  PolarView& view = shown.view;
  view.setAzimuthOrigin(origin);
  // Clockwise is expressed only through the scale's order, 360 down to 0 with a negative step.
  // Counter-clockwise is the ascending 0..360.
  if (clockwise) {
    view.setScale(PolarScale::Azimuth, 360.0, 0.0, -60.0);
  } else {
    view.setScale(PolarScale::Azimuth, 0.0, 360.0, 60.0);
  }
  const QRectF disc = view.plotRect(shown.rect());
  // A disc wider than 200 px shows the shown window really gave the canvas its size, so the 1e-6
  // pixel tolerance below means something.
  QVERIFY(disc.width() > 200.0);
  // Unzoomed, the pole is the centre of the disc.
  QCOMPARE(view.pole(shown.rect()), disc.center());

  // Half the radius range lands half way to the rim.
  const QPointF pixel = view.canvas()->transform(QwtPointPolar(azimuth, 500.0));
  // Radius 500 of 1000 is half of the disc radius width/2, so it lies width/4 from the centre.
  // With a disc 360 px wide, the point is 90 px from the pole along the direction.
  const QPointF expected = disc.center() + direction * (disc.width() / 4.0);
  QVERIFY2(near(pixel.x(), expected.x(), 1e-6) && near(pixel.y(), expected.y(), 1e-6),
           qPrintable(QString("%1,%2").arg(pixel.x()).arg(pixel.y())));

  // The inverse transform must give back the same polar point. The azimuth is compared on the
  // circle, and it must also come back normalised to [0, 360).
  const QwtPointPolar back = view.canvas()->invTransform(pixel);
  QVERIFY(near(turnDistance(back.azimuth(), azimuth), 0.0, 1e-6));
  QVERIFY(near(back.radius(), 500.0, 1e-6));
  QVERIFY(back.azimuth() >= 0.0 && back.azimuth() < 360.0);
}

// Checks ownership and ordering: attach appends, deleting an item takes it out of the view, detach
// clears its plot, and a re-attached item goes to the end of the list.
void TestPolarView::itemsDrawInAttachOrderAndDetachOnDeletion() {
  auto* view = new PolarView;
  auto* first = new PolarCurveItem(QwtText("first"));
  auto* second = new PolarCurveItem(QwtText("second"));
  auto* third = new PolarCurveItem(QwtText("third"));
  first->attach(view);
  second->attach(view);
  third->attach(view);
  QCOMPARE(view->itemList(), (QList<PolarItem*>{first, second, third}));

  // The deleted item leaves the list itself; the view is not told by the test.
  delete second;
  QCOMPARE(view->itemList(), (QList<PolarItem*>{first, third}));

  first->detach();
  QCOMPARE(first->plot(), nullptr);
  QCOMPARE(view->itemList(), QList<PolarItem*>{third});
  // Re-attaching appends after the remaining items rather than restoring the first position.
  first->attach(view);
  QCOMPARE(view->itemList(), (QList<PolarItem*>{third, first}));

  // The view deletes what is still attached (ASan reports a leak or a double free).
  delete view;
}

// zoom(target, factor) brings the target to the disc centre and shows factor times the radius
// range. At 0.5, distances on screen double.
void TestPolarView::zoomCentresThePointAndScalesRadius() {
  ShownView shown;
  PolarView& view = shown.view;
  view.setAzimuthOrigin(M_PI / 2.0);
  view.setScale(PolarScale::Azimuth, 360.0, 0.0, -60.0);
  const QRectF disc = view.plotRect(shown.rect());
  // Pixels for the full radius of 1000 when unzoomed.
  const double fullRadius = disc.width() / 2.0;

  // Clockwise from the top, azimuth 90 points right. Radius 400 is 0.4 of the full radius.
  const QwtPointPolar target(90.0, 400.0);
  view.zoom(target, 0.5);
  const QPointF centre = view.canvas()->transform(target);
  QVERIFY(near(centre.x(), disc.center().x(), 1e-6) && near(centre.y(), disc.center().y(), 1e-6));
  // The pole sits to the left of the target, twice as far as without zoom.
  const QPointF pole = view.pole(shown.rect());
  // Unzoomed, the target would be 0.4 * fullRadius right of the pole; at factor 0.5 it is 0.8 *
  // fullRadius. With fullRadius 180, the pole sits 144 px left of the centre.
  QVERIFY(near(centre.x() - pole.x(), 2.0 * 0.4 * fullRadius, 1e-6));
  QVERIFY(near(centre.y(), pole.y(), 1e-6));

  // A factor above 1 would show more than the whole disc, so the view goes back to factor 1 with
  // the pole at the centre.
  view.zoom(target, 1.5);  // out past the whole disc: back home
  QCOMPARE(view.zoomFactor(), 1.0);
  QCOMPARE(view.pole(shown.rect()), disc.center());
  view.zoom(target, 0.0);  // nonsense factor is ignored
  QCOMPARE(view.zoomFactor(), 1.0);
}

// The magnifier turns wheel events into zoom factor changes. The panner's drags move the zoom
// centre. A large wheel-out returns home, after which a drag has no effect.
void TestPolarView::magnifierAndPannerMoveTheZoom() {
  ShownView shown;
  PolarView& view = shown.view;
  view.setAzimuthOrigin(M_PI / 2.0);
  view.setScale(PolarScale::Azimuth, 360.0, 0.0, -60.0);
  auto* magnifier = new PolarZoomMagnifier(view.canvas());
  auto* panner = new PolarDragPanner(view.canvas());
  // The magnifier is only needed to handle wheel events on the canvas; the test never calls it
  // directly.
  Q_UNUSED(magnifier);

  const QPoint inside = view.canvas()->rect().center();
  // Forward (away from the user) zooms in.
  QWheelEvent wheelIn(QPointF(inside), QPointF(view.canvas()->mapToGlobal(inside)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // sendEvent delivers synchronously, so the zoom factor can be read right after. An angleDelta of
  // 120 is one wheel notch.
  QApplication::sendEvent(view.canvas(), &wheelIn);
  QVERIFY(view.zoomFactor() < 1.0);

  // The point dragged onto the centre becomes the zoom position.
  const QRectF rect = shown.rect();
  const QPointF centre = view.plotRect(rect).center();
  // The polar point 40 px left of the disc centre. A drag of +40 in x must carry it onto the
  // centre.
  const QwtPointPolar before = view.invTransform(centre - QPointF(40, 0), rect);
  // The drag is driven through movePlot directly rather than through simulated mouse events.
  panner->movePlot(40, 0);
  const QPointF now = view.canvas()->transform(before);
  QVERIFY2(near(now.x(), centre.x(), 1e-6) && near(now.y(), centre.y(), 1e-6),
           qPrintable(QString("%1,%2").arg(now.x()).arg(now.y())));

  // Ten notches back, far more than needed to pass the whole disc, so the factor ends clamped at
  // 1.0.
  QWheelEvent wheelOut(QPointF(inside), QPointF(view.canvas()->mapToGlobal(inside)), QPoint(),
                       QPoint(0, -1200), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view.canvas(), &wheelOut);
  QCOMPARE(view.zoomFactor(), 1.0);
  QCOMPARE(view.pole(rect), view.plotRect(rect).center());
  // Unzoomed, a drag leaves the disc where it is.
  panner->movePlot(40, 0);
  QCOMPARE(view.pole(rect), view.plotRect(rect).center());
}

// The rows cover zooming about the pole, off it, on the rim at the deepest factor, and barely at
// all. At 0.001 around radius 1000, only about one unit of radius is visible.
void TestPolarView::radiusTicksFollowTheZoom_data() {
  QTest::addColumn<QwtPointPolar>("centre");
  QTest::addColumn<double>("factor");
  QTest::newRow("about the pole, a tenth") << QwtPointPolar(0.0, 0.0) << 0.1;
  QTest::newRow("off the pole, a twentieth") << QwtPointPolar(45.0, 600.0) << 0.05;
  QTest::newRow("at the rim, the deepest") << QwtPointPolar(200.0, 1000.0) << 0.001;
  QTest::newRow("slightly") << QwtPointPolar(300.0, 100.0) << 0.9;
}

// Zoomed in, the circles are chosen for the radii the canvas shows: a handful
// of them, all in sight, on the scale's own radial map.
void TestPolarView::radiusTicksFollowTheZoom() {
  QFETCH(QwtPointPolar, centre);
  QFETCH(double, factor);
  ShownView shown;
  PolarView& view = shown.view;
  const QRectF rect = shown.rect();
  // Unzoomed, the circles in sight are exactly the radius scale's own majors.
  QCOMPARE(view.radialDivInSight(rect).ticks(QwtScaleDiv::MajorTick),
           view.scaleDiv(PolarScale::Radius).ticks(QwtScaleDiv::MajorTick));

  view.zoom(centre, factor);
  // The radii in sight, sampled over the canvas.
  double nearest = 1e300;
  double farthest = 0.0;
  // A 51x51 grid of canvas points, corners and edges included, each mapped back to a radius.
  for (int i = 0; i <= 50; ++i) {
    for (int j = 0; j <= 50; ++j) {
      const QPointF at(rect.left() + rect.width() * i / 50.0, rect.top() + rect.height() * j / 50.0);
      const double radius = view.invTransform(at, rect).radius();
      nearest = std::min(nearest, radius);
      // Corners beyond the rim give radii above 1000; they are capped so farthest stays within the
      // scale.
      farthest = std::max(farthest, std::min(radius, 1000.0));
    }
  }
  // The grid can step over the pole. When the pole is inside the canvas, radius 0 is in sight
  // regardless of the samples.
  if (rect.contains(view.pole(rect))) nearest = 0.0;
  const QwtScaleDiv div = view.radialDivInSight(rect);
  // Zooming changes only the ticks. The division's bounds stay the full 0..1000.
  QCOMPARE(div.lowerBound(), 0.0);
  QCOMPARE(div.upperBound(), 1000.0);
  const QList<double> majors = div.ticks(QwtScaleDiv::MajorTick);
  // At least three circles, and no more than the scale's major limit plus one (both ends).
  QVERIFY2(majors.size() >= 3 && majors.size() <= view.scaleMaxMajor(PolarScale::Radius) + 1,
           qPrintable(QString::number(majors.size())));
  // The slack is a tiny share of the visible span plus one radius unit times the factor. At factor
  // 0.05 that is about 0.05 units, and at 0.001 about 0.001.
  const double slack = 1e-6 * (farthest - nearest) + 1.0 * factor;
  for (double value : majors) {
    QVERIFY2(value >= nearest - slack && value <= farthest + slack,
             qPrintable(QString("%1 outside %2..%3").arg(value).arg(nearest).arg(farthest)));
  }

  // After unzoom, the circles return to the scale's own majors.
  view.unzoom();
  QCOMPARE(view.radialDivInSight(rect).ticks(QwtScaleDiv::MajorTick),
           view.scaleDiv(PolarScale::Radius).ticks(QwtScaleDiv::MajorTick));
}

// QTEST_MAIN builds a QApplication, which the shown widgets need.
QTEST_MAIN(TestPolarView)
#include "tst_polar_view.moc"
