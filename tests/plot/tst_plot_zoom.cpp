// The live polar view examined as a user does it, offscreen: the wheel, a Shift +
// right drag, a left drag and the keys go through the window to the widget under
// the pointer, and the zoom is read back from the view (its factor, its centre and
// where it draws a polar point).
#include <qwt_text_label.h>

#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <QtTest>
#include <cmath>

#include "Plot.h"
#include "PlotWindow.h"
#include "ScanData.h"
#include "polar/PolarCanvas.h"
#include "polar/PolarZoomMagnifier.h"

namespace {

constexpr double kMaxRange = 64000.0;
const QColor kBackground(13, 34, 97);

double radians(double degrees) { return degrees * M_PI / 180.0; }

QString pointText(const QPointF& p) { return QString("(%1, %2)").arg(p.x()).arg(p.y()); }

// The view in the main window's central widget, inside a window whose context
// menu is its own, as the main window's is: a right click the view does not take
// reaches it and is counted.
class MenuHost : public QWidget {
 public:
  MenuHost() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Something else that takes the keyboard, as the main window's tools do.
    other = new QLineEdit(this);
    layout->addWidget(other);
    plotWindow = new PlotWindow(this);
    layout->addWidget(plotWindow);
    plot = plotWindow->plot;
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this] { ++menus; });
    resize(720, 640);
    show();
    activateWindow();
    if (!QTest::qWaitForWindowActive(this)) {
      qWarning("view window not active");
    }
  }

  PolarCanvas* canvas() const { return plot->canvas(); }
  QRectF disc() const { return plot->plotRect(QRectF(canvas()->contentsRect())); }
  // A place on the canvas given in disc radii from the disc's centre.
  QPoint onDisc(double x, double y) const {
    const QRectF d = disc();
    return QPoint(qRound(d.center().x() + x * d.width() / 2.0), qRound(d.center().y() + y * d.width() / 2.0));
  }
  QwtPointPolar under(const QPoint& canvasPos) const { return canvas()->invTransform(canvasPos); }
  QPointF drawnAt(const QwtPointPolar& point) const { return canvas()->transform(point); }
  // Millimetres from the centre of the disc to its rim.
  double shownRadius() const { return plot->zoomFactor() * kMaxRange; }

  // Mouse and keys as the window system delivers them: to the widget under the
  // pointer (or the one holding the implicit grab), and keys to the focus widget.
  QPoint inWindow(const QPoint& canvasPos) const { return canvas()->mapTo(this, canvasPos); }
  void press(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint& canvasPos) {
    QTest::mousePress(windowHandle(), button, modifiers, inWindow(canvasPos));
  }
  void release(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint& canvasPos) {
    QTest::mouseRelease(windowHandle(), button, modifiers, inWindow(canvasPos));
  }
  // A press right after the last release at the same place, the second of a
  // quick pair, which Qt hands to the widget as a double click. The test library
  // spaces a release from the next press by more than the double-click interval;
  // its clock goes back by as much.
  void pressAgainAtOnce(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint& canvasPos) {
    QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
    press(button, modifiers, canvasPos);
  }
  void moveTo(const QPoint& canvasPos) { QTest::mouseMove(windowHandle(), inWindow(canvasPos)); }
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(windowHandle(), key, modifiers);
  }
  // The wheel turned with the pointer at a canvas place: the event goes to the
  // widget there (labels over the canvas included) and up its parents.
  void wheel(const QPoint& canvasPos, int delta) {
    const QPoint at = inWindow(canvasPos);
    QWidget* receiver = childAt(at);
    if (receiver == nullptr) {
      receiver = this;
    }
    QWheelEvent event(QPointF(receiver->mapFrom(this, at)), QPointF(mapToGlobal(at)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(receiver, &event);
  }

  QLineEdit* other;
  PlotWindow* plotWindow;
  Plot* plot;
  int menus = 0;
};

// Counts the double clicks a widget receives.
class DoubleClicks : public QObject {
 public:
  explicit DoubleClicks(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    count += event->type() == QEvent::MouseButtonDblClick;
    return false;
  }
  int count = 0;
};

// Distance in pixels between where the point is drawn and where it should be.
double offBy(const MenuHost& host, const QwtPointPolar& point, const QPoint& at) {
  const QPointF d = host.drawnAt(point) - QPointF(at);
  return std::hypot(d.x(), d.y());
}

QPoint pointerPlace(const MenuHost& host, const QString& where) {
  if (where == "centre") return host.onDisc(0.0, 0.0);
  if (where == "off centre") return host.onDisc(0.4, -0.3);
  if (where == "near the rim") return host.onDisc(-0.1, 0.9);
  if (where == "over the angle label") {
    // The tracked-angle label lies over the canvas' top-left corner.
    const QwtTextLabel* label = host.plot->trackLabel();
    return host.canvas()->mapFrom(host.plot, label->geometry().center());
  }
  return QPoint();
}

// The walls of a 4 m x 3 m room around the lidar, one point every 20 mm, in
// (angle in radians, range in mm) as the main window hands them over.
QVector<QPointF> roomWalls(QRectF* bounds) {
  const QRectF room(-1500.0, -1000.0, 4000.0, 3000.0);  // x ahead, y to the right, in mm
  QVector<QPointF> points;
  auto wall = [&points](QPointF from, QPointF to) {
    const int steps = int(std::hypot(to.x() - from.x(), to.y() - from.y()) / 20.0);
    for (int i = 0; i < steps; ++i) {
      const QPointF p = from + (to - from) * (double(i) / steps);
      // Azimuth clockwise from straight ahead, as the view shows the lidar's angles.
      points.append(QPointF(std::atan2(p.y(), p.x()), std::hypot(p.x(), p.y())));
    }
  };
  wall(room.topLeft(), room.topRight());
  wall(room.topRight(), room.bottomRight());
  wall(room.bottomRight(), room.bottomLeft());
  wall(room.bottomLeft(), room.topLeft());
  for (QPointF& p : points) {
    if (p.x() < 0.0) p.setX(p.x() + 2.0 * M_PI);
  }
  *bounds = room;
  return points;
}

// The pixels the drawn polar points span on the canvas.
QRectF spanOf(const MenuHost& host, const QVector<QPointF>& points) {
  QRectF span;
  for (const QPointF& p : points) {
    const QPointF at = host.drawnAt(QwtPointPolar(p.x() * 180.0 / M_PI, p.y()));
    span = span.isNull() ? QRectF(at, QSizeF(1e-9, 1e-9)) : span.united(QRectF(at, QSizeF(1e-9, 1e-9)));
  }
  return span;
}

}  // namespace

Q_DECLARE_METATYPE(QwtPointPolar)

class TestPlotZoom : public QObject {
  Q_OBJECT

 private slots:
  void wheelZoomsAboutThePointer_data();
  void wheelZoomsAboutThePointer();
  void zoomReachesARoomAndStopsAtItsLimit();
  void shiftRightDragZoomsAboutThePress_data();
  void shiftRightDragZoomsAboutThePress();
  void zoomDragEndsWithTheButton_data();
  void zoomDragEndsWithTheButton();
  void contextMenuOnlyOnAPlainRightClick_data();
  void contextMenuOnlyOnAPlainRightClick();
  void menuAskedForOnTheRelease();
  void leftDragPans_data();
  void leftDragPans();
  void keysAfterAClickOnTheView_data();
  void keysAfterAClickOnTheView();
  void zoomHoldsWhileRevolutionsArrive();
  void gridFollowsTheZoom();

  void cleanup() {
    // No button may stay held in the test library's pointer between cases.
    QCOMPARE(QGuiApplication::mouseButtons(), Qt::NoButton);
  }
};

// Forward (positive delta) zooms in, back zooms out, each about the polar point
// under the pointer, which stays under it; out stops at the whole disc.
void TestPlotZoom::wheelZoomsAboutThePointer_data() {
  QTest::addColumn<QString>("where");
  QTest::addColumn<QList<int>>("deltas");
  QTest::addColumn<double>("factor");
  const double notch = 0.8;
  QTest::newRow("one notch forward over the centre") << "centre" << QList<int>{120} << notch;
  QTest::newRow("three notches forward off the centre")
      << "off centre" << QList<int>{120, 120, 120} << std::pow(notch, 3);
  QTest::newRow("two notches at once near the rim")
      << "near the rim" << QList<int>{240} << std::pow(notch, 2);
  QTest::newRow("over the angle label: the canvas below zooms")
      << "over the angle label" << QList<int>{120, 120} << std::pow(notch, 2);
  QTest::newRow("a touchpad's small steps add up") << "off centre" << QVector<int>(8, 15).toList() << notch;
  QTest::newRow("in, then out by as much: the whole view")
      << "off centre" << QList<int>{360, -120, -120, -120} << 1.0;
  QTest::newRow("back at the whole view does nothing") << "off centre" << QList<int>{-120} << 1.0;
  QTest::newRow("out past the whole view stops there") << "near the rim" << QList<int>{240, -1200} << 1.0;
}

void TestPlotZoom::wheelZoomsAboutThePointer() {
  QFETCH(QString, where);
  QFETCH(QList<int>, deltas);
  QFETCH(double, factor);
  MenuHost host;
  const QPoint at = pointerPlace(host, where);
  QVERIFY(host.canvas()->contentsRect().contains(at));
  const QwtPointPolar pointed = host.under(at);
  double expected = 1.0;
  for (int delta : deltas) {
    host.wheel(at, delta);
    expected = std::min(1.0, expected * std::pow(0.8, delta / 120.0));
    QVERIFY2(std::abs(host.plot->zoomFactor() - expected) < 1e-9,
             qPrintable(QString::number(host.plot->zoomFactor())));
    // The whole view is centred on the pole; there too the point comes back
    // under the pointer once the zoom is undone.
    QVERIFY2(offBy(host, pointed, at) < 1e-6 || expected >= 1.0,
             qPrintable(pointText(host.drawnAt(pointed)) + " for " + pointText(at)));
  }
  QVERIFY2(std::abs(host.plot->zoomFactor() - factor) < 1e-9,
           qPrintable(QString::number(host.plot->zoomFactor())));
  if (factor >= 1.0) {
    QCOMPARE(host.plot->zoomPos().radius(), 0.0);
    QCOMPARE(host.plot->pole(QRectF(host.canvas()->contentsRect())), host.disc().center());
  }
  QVERIFY(offBy(host, pointed, at) < 1e-6);
}

// At the whole view a 4 m x 3 m room is a few dozen pixels; the wheel over it
// makes it fill the view, and further on stops at 100 mm from centre to rim.
void TestPlotZoom::zoomReachesARoomAndStopsAtItsLimit() {
  MenuHost host;
  Plot* plot = host.plot;
  plot->showGrid(false);
  QRectF room;
  const QVector<QPointF> walls = roomWalls(&room);
  plot->updateLaserScan(walls, {}, false);

  const QRectF atStart = spanOf(host, walls);
  QVERIFY2(atStart.width() < 40.0 && atStart.height() < 40.0,
           qPrintable(pointText(atStart.bottomRight() - atStart.topLeft())));
  // The room's middle: 0.5 m ahead, 0.5 m to the right of the lidar.
  const QwtPointPolar middle(45.0, std::hypot(500.0, 500.0));
  const QPoint at = host.drawnAt(middle).toPoint();

  const QRectF canvas(host.canvas()->contentsRect());
  bool filled = false;
  double previous = plot->zoomFactor();
  int notches = 0;
  for (; notches < 100; ++notches) {
    host.wheel(at, 120);
    const QRectF span = spanOf(host, walls);
    // The room fills the view: it spans most of the disc and lies wholly on the canvas.
    if (canvas.contains(span) && std::max(span.width(), span.height()) > 0.6 * host.disc().width()) {
      if (!filled) {
        // What the user sees: the walls drawn where the zoomed view puts them.
        const QImage image = host.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint corner =
            host.drawnAt(QwtPointPolar(std::atan2(room.top(), room.right()) * 180.0 / M_PI + 360.0,
                                       std::hypot(room.top(), room.right())))
                .toPoint();
        QCOMPARE(image.pixelColor(corner), QColor(Qt::white));
      }
      filled = true;
    }
    if (plot->zoomFactor() == previous) break;
    previous = plot->zoomFactor();
  }
  QVERIFY2(filled, "the room never filled the view");
  // Some thirty notches from the whole disc down to the limit, not hundreds.
  QVERIFY2(notches < 40, qPrintable(QString::number(notches)));
  QVERIFY2(std::abs(host.shownRadius() - 100.0) < 1e-6, qPrintable(QString::number(host.shownRadius())));
  QCOMPARE(plot->zoomFactor(), plot->zoomLimit());
  // At the limit the pointer's point still stays put, and more notches change nothing.
  const QwtPointPolar pointed = host.under(at);
  host.wheel(at, 600);
  QCOMPARE(plot->zoomFactor(), plot->zoomLimit());
  QVERIFY(offBy(host, pointed, at) < 1e-6);
  // The deepest zoom draws: a revolution of 7200 points, most far off the canvas.
  QVector<QPointF> full;
  for (int i = 0; i < 7200; ++i) full.append(QPointF(radians(i * 0.05), 300.0 + 100.0 * (i % 500)));
  plot->updateLaserScan(full, {}, false);
  plot->showGrid(true);
  QVERIFY(!host.canvas()->grab().isNull());
}

// Shift + right drag: up zooms in, down out, about the press point; 100 pixels
// halve or double the radius shown.
void TestPlotZoom::shiftRightDragZoomsAboutThePress_data() {
  QTest::addColumn<QList<QPoint>>("moves");  // offsets from the press, one move each
  QTest::addColumn<double>("factor");
  QTest::newRow("up 100 px halves the radius") << QList<QPoint>{{0, -50}, {0, -100}} << 0.5;
  QTest::newRow("up 200 px quarters it") << QList<QPoint>{{0, -200}} << 0.25;
  QTest::newRow("up and sideways: only up counts") << QList<QPoint>{{60, -100}} << 0.5;
  QTest::newRow("sideways only does nothing") << QList<QPoint>{{80, 0}} << 1.0;
  QTest::newRow("down from the whole view stays whole") << QList<QPoint>{{0, 120}} << 1.0;
  QTest::newRow("up, then back down to the start") << QList<QPoint>{{0, -150}, {0, -40}, {0, 0}} << 1.0;
  QTest::newRow("up, then down past the start") << QList<QPoint>{{0, -200}, {0, -100}, {0, 100}} << 1.0;
}

void TestPlotZoom::shiftRightDragZoomsAboutThePress() {
  QFETCH(QList<QPoint>, moves);
  QFETCH(double, factor);
  MenuHost host;
  const QPoint start = host.onDisc(0.3, 0.2);
  const QwtPointPolar pressed = host.under(start);
  host.press(Qt::RightButton, Qt::ShiftModifier, start);
  for (const QPoint& move : moves) {
    host.moveTo(start + move);
    const double expected = std::min(1.0, std::exp2(move.y() / 100.0));
    QVERIFY2(std::abs(host.plot->zoomFactor() - expected) < 1e-9,
             qPrintable(QString::number(host.plot->zoomFactor())));
    QVERIFY2(offBy(host, pressed, start) < 1e-6, qPrintable(pointText(host.drawnAt(pressed))));
  }
  host.release(Qt::RightButton, Qt::ShiftModifier, start + moves.last());
  QVERIFY(std::abs(host.plot->zoomFactor() - factor) < 1e-9);
  QCOMPARE(host.menus, 0);
}

// However the drag ends, plain pointer moves afterwards leave the zoom alone,
// and the next Shift + right drag zooms again.
void TestPlotZoom::zoomDragEndsWithTheButton_data() {
  QTest::addColumn<QString>("ending");
  QTest::newRow("released with Shift held") << "shift held";
  QTest::newRow("Shift let go before the button") << "shift first";
  QTest::newRow("the release taken by a popup") << "popup";
}

void TestPlotZoom::zoomDragEndsWithTheButton() {
  QFETCH(QString, ending);
  MenuHost host;
  auto* magnifier = host.canvas()->findChild<PolarZoomMagnifier*>();
  QVERIFY(magnifier);
  const QPoint start = host.onDisc(-0.2, 0.1);
  host.press(Qt::RightButton, Qt::ShiftModifier, start);
  host.moveTo(start + QPoint(0, -100));
  QVERIFY(magnifier->isDragging());
  if (ending == "shift held") {
    host.release(Qt::RightButton, Qt::ShiftModifier, start + QPoint(0, -100));
  } else if (ending == "shift first") {
    host.release(Qt::RightButton, Qt::NoModifier, start + QPoint(0, -100));
  } else {
    // A popup opened mid-drag takes the release, as the window's menu once did.
    QMenu popup;
    popup.addAction(QStringLiteral("entry"));
    popup.popup(host.mapToGlobal(QPoint(5, 5)));
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    host.release(Qt::RightButton, Qt::NoModifier, start + QPoint(0, -100));
    popup.close();
  }
  const double factor = host.plot->zoomFactor();
  const QwtPointPolar centre = host.plot->zoomPos();
  QVERIFY(std::abs(factor - 0.5) < 1e-9);
  for (const QPoint& to : {start + QPoint(0, -200), start + QPoint(0, 150), host.onDisc(0.5, 0.5), start}) {
    host.moveTo(to);
    QCOMPARE(host.plot->zoomFactor(), factor);
    QCOMPARE(host.plot->zoomPos().azimuth(), centre.azimuth());
    QCOMPARE(host.plot->zoomPos().radius(), centre.radius());
  }
  QVERIFY(!magnifier->isDragging());

  host.press(Qt::RightButton, Qt::ShiftModifier, start);
  host.moveTo(start + QPoint(0, -100));
  host.release(Qt::RightButton, Qt::ShiftModifier, start + QPoint(0, -100));
  QVERIFY(std::abs(host.plot->zoomFactor() - 0.25) < 1e-9);
  QCOMPARE(host.menus, 0);
}

// The window's context menu opens on a plain right click over the view, and
// from the keyboard; never for a Shift + right click or drag, which zoom.
void TestPlotZoom::contextMenuOnlyOnAPlainRightClick_data() {
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<QPoint>("drag");
  QTest::addColumn<bool>("keyboard");
  QTest::addColumn<int>("menus");
  QTest::addColumn<bool>("zooms");
  QTest::newRow("plain right click") << Qt::KeyboardModifiers() << QPoint() << false << 1 << false;
  QTest::newRow("plain right click over the angle label")
      << Qt::KeyboardModifiers() << QPoint(-1, -1) << false << 1 << false;
  QTest::newRow("Ctrl + right click")
      << Qt::KeyboardModifiers(Qt::ControlModifier) << QPoint() << false << 1 << false;
  QTest::newRow("Shift + right click")
      << Qt::KeyboardModifiers(Qt::ShiftModifier) << QPoint() << false << 0 << false;
  QTest::newRow("Shift + right drag")
      << Qt::KeyboardModifiers(Qt::ShiftModifier) << QPoint(0, -100) << false << 0 << true;
  QTest::newRow("Shift + right click over the angle label")
      << Qt::KeyboardModifiers(Qt::ShiftModifier) << QPoint(-1, -1) << false << 0 << false;
  QTest::newRow("the menu key with Shift (Shift+F10)")
      << Qt::KeyboardModifiers(Qt::ShiftModifier) << QPoint() << true << 1 << false;
}

void TestPlotZoom::contextMenuOnlyOnAPlainRightClick() {
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(QPoint, drag);
  QFETCH(bool, keyboard);
  QFETCH(int, menus);
  QFETCH(bool, zooms);
  MenuHost host;
  QPoint at = host.onDisc(0.2, -0.2);
  if (drag == QPoint(-1, -1)) {
    at = pointerPlace(host, "over the angle label");
    drag = QPoint();
  }
  if (keyboard) {
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, host.canvas()->mapToGlobal(at), modifiers);
    QApplication::sendEvent(host.canvas(), &event);
  } else {
    host.press(Qt::RightButton, modifiers, at);
    if (!drag.isNull()) host.moveTo(at + drag);
    host.release(Qt::RightButton, modifiers, at + drag);
  }
  QCOMPARE(host.menus, menus);
  QCOMPARE(host.plot->zoomFactor() < 1.0, zooms);
}

// Where the platform asks for the context menu on the release (Windows does),
// the request after a Shift + right drag opens nothing either, even with Shift
// let go first; the request after a plain right click does.
void TestPlotZoom::menuAskedForOnTheRelease() {
  MenuHost host;
  const QPoint at = host.onDisc(0.2, 0.3);
  auto askOnRelease = [&host](const QPoint& pos) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, host.canvas()->mapToGlobal(pos), Qt::NoModifier);
    QApplication::sendEvent(host.canvas(), &event);
  };
  host.press(Qt::RightButton, Qt::ShiftModifier, at);
  host.moveTo(at + QPoint(0, -50));
  host.release(Qt::RightButton, Qt::NoModifier, at + QPoint(0, -50));
  askOnRelease(at + QPoint(0, -50));
  QCOMPARE(host.menus, 0);
  QVERIFY(host.plot->zoomFactor() < 1.0);

  // This platform asks on the press, others on the release: both reach the window.
  host.press(Qt::RightButton, Qt::NoModifier, at);
  host.release(Qt::RightButton, Qt::NoModifier, at);
  askOnRelease(at);
  QCOMPARE(host.menus, 2);
}

// A left drag over a zoomed view moves it with the pointer: the point grabbed
// stays under the pointer; the whole view does not move; the centre stops at the
// scene's far edge.
void TestPlotZoom::leftDragPans_data() {
  QTest::addColumn<QwtPointPolar>("centre");  // zoom position before the drag
  QTest::addColumn<double>("factor");
  QTest::addColumn<QList<QPoint>>("moves");  // offsets from the press
  QTest::addColumn<bool>("follows");         // the grabbed point stays under the pointer
  QTest::addColumn<bool>("afterAClick");     // the press comes right after a click at its place
  QTest::newRow("zoomed: follows the pointer")
      << QwtPointPolar(30.0, 10000.0) << 0.25 << QList<QPoint>{{10, 0}, {40, -30}, {-70, 90}} << true
      << false;
  QTest::newRow("deepest zoom: follows the pointer")
      << QwtPointPolar(200.0, 3000.0) << 1e-9 << QList<QPoint>{{5, 5}, {120, -80}} << true << false;
  QTest::newRow("whole view: nothing moves")
      << QwtPointPolar() << 1.0 << QList<QPoint>{{40, -30}} << false << false;
  QTest::newRow("past the far edge: the centre stops on it")
      << QwtPointPolar(90.0, 63000.0) << 0.05 << QList<QPoint>{{-200, 0}} << false << false;
  QTest::newRow("the second press of a quick pair: follows the pointer")
      << QwtPointPolar(30.0, 10000.0) << 0.25 << QList<QPoint>{{10, 0}, {40, -30}} << true << true;
}

void TestPlotZoom::leftDragPans() {
  QFETCH(QwtPointPolar, centre);
  QFETCH(double, factor);
  QFETCH(QList<QPoint>, moves);
  QFETCH(bool, follows);
  QFETCH(bool, afterAClick);
  MenuHost host;
  Plot* plot = host.plot;
  plot->zoom(centre, factor);
  const double zoomed = plot->zoomFactor();
  const QPoint start = host.onDisc(-0.1, 0.2);
  const QwtPointPolar grabbed = host.under(start);
  DoubleClicks doubleClicks(host.canvas());
  if (afterAClick) {
    host.press(Qt::LeftButton, Qt::NoModifier, start);
    host.release(Qt::LeftButton, Qt::NoModifier, start);
    host.pressAgainAtOnce(Qt::LeftButton, Qt::NoModifier, start);
  } else {
    host.press(Qt::LeftButton, Qt::NoModifier, start);
  }
  QCOMPARE(doubleClicks.count, afterAClick ? 1 : 0);
  QCOMPARE(host.canvas()->cursor().shape(), zoomed < 1.0 ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
  for (const QPoint& move : moves) {
    host.moveTo(start + move);
    QCOMPARE(plot->zoomFactor(), zoomed);
    if (follows) {
      QVERIFY2(offBy(host, grabbed, start + move) < 1e-6, qPrintable(pointText(host.drawnAt(grabbed))));
    }
  }
  host.release(Qt::LeftButton, Qt::NoModifier, start + moves.last());
  QCOMPARE(host.canvas()->cursor().shape(), Qt::OpenHandCursor);
  QVERIFY(plot->zoomPos().radius() <= kMaxRange);
  if (zoomed >= 1.0) {
    QCOMPARE(plot->pole(QRectF(host.canvas()->contentsRect())), host.disc().center());
  } else if (!follows) {
    QCOMPARE(plot->zoomPos().radius(), kMaxRange);
  }
  // Released, the pointer moves without dragging the view.
  const QwtPointPolar after = plot->zoomPos();
  host.moveTo(start);
  QCOMPARE(plot->zoomPos().azimuth(), after.azimuth());
  QCOMPARE(plot->zoomPos().radius(), after.radius());
}

// A click on the view gives it the keyboard: Home shows the whole view again,
// Plus and Minus zoom about the centre.
void TestPlotZoom::keysAfterAClickOnTheView_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<double>("factor");
  QTest::newRow("Home") << int(Qt::Key_Home) << Qt::KeyboardModifiers() << 1.0;
  QTest::newRow("Plus") << int(Qt::Key_Plus) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 0.4;
  QTest::newRow("Plus on the keypad")
      << int(Qt::Key_Plus) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 0.4;
  QTest::newRow("Minus") << int(Qt::Key_Minus) << Qt::KeyboardModifiers() << 0.625;
  QTest::newRow("Ctrl+Home is not the view's")
      << int(Qt::Key_Home) << Qt::KeyboardModifiers(Qt::ControlModifier) << 0.5;
}

void TestPlotZoom::keysAfterAClickOnTheView() {
  QFETCH(int, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(double, factor);
  MenuHost host;
  Plot* plot = host.plot;
  const QPoint at = host.onDisc(0.3, 0.3);
  plot->zoom(QwtPointPolar(120.0, 20000.0), 0.5);
  host.other->setFocus();
  QVERIFY(!host.canvas()->hasFocus());
  host.press(Qt::LeftButton, Qt::NoModifier, at);
  host.release(Qt::LeftButton, Qt::NoModifier, at);
  QVERIFY(host.canvas()->hasFocus());
  const QwtPointPolar centre = plot->zoomPos();
  host.key(Qt::Key(key), modifiers);
  QVERIFY2(std::abs(plot->zoomFactor() - factor) < 1e-9, qPrintable(QString::number(plot->zoomFactor())));
  if (factor >= 1.0) {
    QCOMPARE(plot->pole(QRectF(host.canvas()->contentsRect())), host.disc().center());
  } else {
    // Zoomed about the centre: the same point stays there.
    QVERIFY(std::abs(plot->zoomPos().azimuth() - centre.azimuth()) < 1e-9);
    QVERIFY(std::abs(plot->zoomPos().radius() - centre.radius()) < 1e-6);
  }
}

// What the main window calls for every revolution, and for the lidar's device
// information, leaves the zoom and the pan where the user put them; the points
// are drawn in the zoomed view.
void TestPlotZoom::zoomHoldsWhileRevolutionsArrive() {
  MenuHost host;
  Plot* plot = host.plot;
  plot->showGrid(false);
  // Zoomed in on the room's middle and dragged a little.
  const QPoint at = host.drawnAt(QwtPointPolar(45.0, std::hypot(500.0, 500.0))).toPoint();
  for (int i = 0; i < 10; ++i) host.wheel(at, 120);
  host.press(Qt::LeftButton, Qt::NoModifier, at);
  host.moveTo(at + QPoint(-60, 25));
  host.release(Qt::LeftButton, Qt::NoModifier, at + QPoint(-60, 25));
  const double factor = plot->zoomFactor();
  const QwtPointPolar centre = plot->zoomPos();
  QVERIFY(factor < 0.2);

  QRectF room;
  const QVector<QPointF> walls = roomWalls(&room);
  for (int revolution = 0; revolution < 20; ++revolution) {
    plot->clear();
    plot->updateMeanAndDev(1000.0, 1.0, 0.5, 990.0, 1010.0, true);
    plot->setIntensityRange(0.0f, 255.0f);
    plot->updateMouseTracking(radians(45.0), 2000.0, 100.0);
    plot->updateLaserScan(walls, walls, true);
    plot->updateSampleRate(QStringLiteral("20(20000)K"));
    plot->updatePlayTime(QStringLiteral("%1/20").arg(revolution));
    plot->replot();
    if (revolution % 5 == 0) {
      // The device information of a (re)connection.
      plot->setAzimuthOrigin(M_PI / 2.0);
      plot->updateSampleRate(QStringLiteral("20K"));
      plot->replot();
      plot->updateScanFrequency(QString());
    }
    QCoreApplication::processEvents();
  }
  host.plotWindow->resize(host.plotWindow->size() + QSize(0, -20));  // labels laid out again
  QCoreApplication::processEvents();
  QCOMPARE(plot->zoomFactor(), factor);
  QCOMPARE(plot->zoomPos().azimuth(), centre.azimuth());
  QCOMPARE(plot->zoomPos().radius(), centre.radius());

  // A wall point drawn on the canvas lands where the zoomed view puts it.
  const QImage image = host.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int drawn = 0;
  int onCanvas = 0;
  for (const QPointF& p : walls) {
    const QPoint pixel = host.drawnAt(QwtPointPolar(p.x() * 180.0 / M_PI, p.y())).toPoint();
    if (!image.rect().adjusted(2, 2, -2, -2).contains(pixel)) continue;
    ++onCanvas;
    drawn += image.pixelColor(pixel) != kBackground;
  }
  QVERIFY2(onCanvas > 20, qPrintable(QString::number(onCanvas)));
  QCOMPARE(drawn, onCanvas);
}

// Zoomed into the room, the circles come a fraction of a metre apart and are
// drawn where the view puts their radius; Home brings back the whole range's.
void TestPlotZoom::gridFollowsTheZoom() {
  MenuHost host;
  Plot* plot = host.plot;
  const QRectF canvas(host.canvas()->contentsRect());
  const QList<double> whole = plot->scaleDiv(PolarScale::Radius).ticks(QwtScaleDiv::MajorTick);
  QCOMPARE(plot->radialDivInSight(canvas).ticks(QwtScaleDiv::MajorTick), whole);

  const QPoint at = host.drawnAt(QwtPointPolar(45.0, std::hypot(500.0, 500.0))).toPoint();
  for (int i = 0; i < 20; ++i) host.wheel(at, 120);
  QVERIFY2(host.shownRadius() < 4000.0, qPrintable(QString::number(host.shownRadius())));

  const QList<double> majors = plot->radialDivInSight(canvas).ticks(QwtScaleDiv::MajorTick);
  QVERIFY2(majors.size() >= 3, qPrintable(QString::number(majors.size())));
  QVERIFY2(std::abs(majors[1] - majors[0]) <= 1000.0, qPrintable(QString::number(majors[1] - majors[0])));

  // Each circle in sight is on the picture: along it, every place on the
  // canvas has the grid's grey within a pixel.
  const QImage image = host.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect inner = image.rect().adjusted(2, 2, -2, -2);
  auto greyNear = [&image](const QPoint& p) {
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        if (image.pixelColor(p + QPoint(dx, dy)) == QColor(Qt::darkGray)) return true;
    return false;
  };
  int circlesSeen = 0;
  for (double radius : majors) {
    int onCanvas = 0;
    int grey = 0;
    for (double azimuth = 0.0; azimuth < 360.0; azimuth += 0.25) {
      const QPoint pixel = host.drawnAt(QwtPointPolar(azimuth, radius)).toPoint();
      // Clear of the labels and the tracking lines over the canvas.
      if (!inner.contains(pixel) ||
          host.plot->childAt(host.canvas()->mapTo(host.plot, pixel)) != host.canvas())
        continue;
      ++onCanvas;
      grey += greyNear(pixel);
    }
    if (onCanvas > 10) {
      ++circlesSeen;
      QVERIFY2(grey >= onCanvas * 9 / 10,
               qPrintable(QString("%1: %2 of %3").arg(radius).arg(grey).arg(onCanvas)));
    }
  }
  QVERIFY2(circlesSeen >= 2, qPrintable(QString::number(circlesSeen)));

  host.press(Qt::LeftButton, Qt::NoModifier, at);
  host.release(Qt::LeftButton, Qt::NoModifier, at);
  host.key(Qt::Key_Home);
  QCOMPARE(plot->zoomFactor(), 1.0);
  QCOMPARE(plot->radialDivInSight(canvas).ticks(QwtScaleDiv::MajorTick), whole);
}

QTEST_MAIN(TestPlotZoom)
#include "tst_plot_zoom.moc"
