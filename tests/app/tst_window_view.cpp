// The real main window offscreen against the simulated serial lidar, its polar
// view examined with the pointer and the keys as a user does: the wheel, a Shift +
// right drag and a left drag zoom and pan, and that holds while the lidar's
// identification and its revolutions arrive; Home shows the whole view again; the
// context menu opens on a plain right click only.
#include <QMenu>
#include <QtTest>
#include <cmath>

#include "WindowTestSupport.h"
#include "polar/PolarCanvas.h"

using namespace window_test;

namespace {

PolarCanvas* canvasOf(TarselMainWindow& window) { return plot(window)->canvas(); }

// A place on the view's canvas in disc radii from the disc's centre, in the
// window's coordinates.
QPoint onDisc(TarselMainWindow& window, double x, double y) {
  PolarCanvas* canvas = canvasOf(window);
  const QRectF disc = plot(window)->plotRect(QRectF(canvas->contentsRect()));
  const QPoint at(qRound(disc.center().x() + x * disc.width() / 2.0),
                  qRound(disc.center().y() + y * disc.width() / 2.0));
  return canvas->mapTo(&window, at);
}

// The wheel turned with the pointer at a place in the window: the event goes to
// the widget there and up its parents.
void wheelAt(TarselMainWindow& window, const QPoint& at, int delta) {
  QWidget* receiver = window.childAt(at);
  QVERIFY(receiver != nullptr);
  QWheelEvent event(QPointF(receiver->mapFrom(&window, at)), QPointF(window.mapToGlobal(at)), QPoint(),
                    QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(receiver, &event);
}

// The polar point drawn at a place in the window.
QwtPointPolar under(TarselMainWindow& window, const QPoint& at) {
  return canvasOf(window)->invTransform(canvasOf(window)->mapFrom(&window, at));
}

double offBy(TarselMainWindow& window, const QwtPointPolar& point, const QPoint& at) {
  const QPointF d = canvasOf(window)->transform(point) - QPointF(canvasOf(window)->mapFrom(&window, at));
  return std::hypot(d.x(), d.y());
}

// Records the entries of the popup menus that open while it lives, and closes them.
class PopupWatch {
 public:
  PopupWatch() {
    m_poll.setInterval(10);
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        QStringList texts;
        for (QAction* entry : menu->actions()) texts << entry->text();
        menus << texts;
        menu->close();
      }
    });
    m_poll.start();
  }
  QList<QStringList> menus;

 private:
  QTimer m_poll;
};

bool openShown(IdentifiedWindow& w) {
  if (!w.open(rig::Channel::Pty)) return false;
  w.window->activateWindow();
  return QTest::qWaitForWindowActive(w.window.get());
}

}  // namespace

class TestWindowView : public QObject {
  Q_OBJECT

  WindowSandbox sandbox_;

 private slots:
  void initTestCase() { QVERIFY(sandbox_.enter()); }

  void cleanup() {
    // No button may stay held in the test library's pointer between cases.
    QCOMPARE(QGuiApplication::mouseButtons(), Qt::NoButton);
  }

  void zoomAndPanHoldWhileTheLidarScans() {
    IdentifiedWindow w;
    QVERIFY(openShown(w));
    TarselMainWindow& window = *w.window;
    Plot* view = plot(window);
    QWindow* handle = window.windowHandle();
    // The identification of the connection dialog's initialize has been shown.
    QTRY_VERIFY(window.windowTitle().contains(QStringLiteral("型号")));

    // Eight notches forward close to the lidar: the point under the pointer stays.
    const QPoint at = onDisc(window, 0.05, -0.04);
    const QwtPointPolar pointed = under(window, at);
    for (int i = 0; i < 8; ++i) wheelAt(window, at, 120);
    QVERIFY2(std::abs(view->zoomFactor() - std::pow(0.8, 8)) < 1e-9,
             qPrintable(QString::number(view->zoomFactor())));
    QVERIFY(offBy(window, pointed, at) < 1e-6);

    // Shift + right drag 100 pixels up: twice as close, and no menu.
    PopupWatch popups;
    QTest::mousePress(handle, Qt::RightButton, Qt::ShiftModifier, at);
    QTest::mouseMove(handle, at + QPoint(0, -100));
    QTest::mouseRelease(handle, Qt::RightButton, Qt::NoModifier, at + QPoint(0, -100));
    QVERIFY2(std::abs(view->zoomFactor() - std::pow(0.8, 8) / 2.0) < 1e-9,
             qPrintable(QString::number(view->zoomFactor())));
    QVERIFY(offBy(window, pointed, at) < 1e-6);
    QCOMPARE(popups.menus.size(), 0);
    // Afterwards plain pointer moves do not zoom.
    const double zoomed = view->zoomFactor();
    QTest::mouseMove(handle, at + QPoint(0, 120));
    QTest::mouseMove(handle, at + QPoint(30, -150));
    QCOMPARE(view->zoomFactor(), zoomed);

    // A left drag moves the view with the pointer.
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(handle, at + QPoint(-40, 30));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at + QPoint(-40, 30));
    QVERIFY(offBy(window, pointed, at + QPoint(-40, 30)) < 1e-6);
    const QwtPointPolar centre = view->zoomPos();
    QVERIFY(centre.radius() > 0.0);

    // Connected: the device loop identifies the lidar again (the window sets the
    // view's azimuth origin from the model and replots) and revolutions arrive.
    window.setWindowTitle(QString());
    QVERIFY(w.connectAndWait(10));
    QTRY_VERIFY(window.windowTitle().contains(QStringLiteral("型号")));
    QVERIFY(w.connectAndWait(5));
    QTRY_VERIFY(view->scanData()->size() > 100);
    QCOMPARE(view->zoomFactor(), zoomed);
    QCOMPARE(view->zoomPos().azimuth(), centre.azimuth());
    QCOMPARE(view->zoomPos().radius(), centre.radius());
    QVERIFY(offBy(window, pointed, at + QPoint(-40, 30)) < 1e-6);

    // The "Connecting" dialog came and went; the window is active again, as a
    // window manager makes it. A click gives the view the keyboard; Home shows the
    // whole view again.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    canvasOf(window)->clearFocus();
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, at);
    QVERIFY(canvasOf(window)->hasFocus());
    QTest::keyClick(handle, Qt::Key_Home);
    QCOMPARE(view->zoomFactor(), 1.0);
    QCOMPARE(view->pole(QRectF(canvasOf(window)->contentsRect())),
             view->plotRect(QRectF(canvasOf(window)->contentsRect())).center());
    QCOMPARE(popups.menus.size(), 0);
    w.disconnect();
  }

  // The tracking menu on a plain right click over the view; Shift + right zooms
  // instead, with no menu, whether it is a click or a drag.
  void contextMenuOnlyOnAPlainRightClick_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QPoint>("drag");
    QTest::addColumn<bool>("menu");
    QTest::newRow("plain right click") << Qt::KeyboardModifiers() << QPoint() << true;
    QTest::newRow("Shift + right click") << Qt::KeyboardModifiers(Qt::ShiftModifier) << QPoint() << false;
    QTest::newRow("Shift + right drag")
        << Qt::KeyboardModifiers(Qt::ShiftModifier) << QPoint(0, -60) << false;
  }

  void contextMenuOnlyOnAPlainRightClick() {
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QPoint, drag);
    QFETCH(bool, menu);
    IdentifiedWindow w;
    QVERIFY(openShown(w));
    TarselMainWindow& window = *w.window;
    QWindow* handle = window.windowHandle();
    const QPoint at = onDisc(window, -0.3, 0.2);
    PopupWatch popups;
    QTest::mousePress(handle, Qt::RightButton, modifiers, at);
    if (!drag.isNull()) QTest::mouseMove(handle, at + drag);
    QTest::mouseRelease(handle, Qt::RightButton, modifiers, at + drag);
    QTest::qWait(50);
    if (menu) {
      QCOMPARE(popups.menus.size(), 1);
      QVERIFY2(popups.menus.first().contains(QStringLiteral("锁住鼠标追踪")),
               qPrintable(popups.menus.first().join(QLatin1Char('|'))));
    } else {
      QCOMPARE(popups.menus.size(), 0);
    }
    QCOMPARE(plot(window)->zoomFactor() < 1.0, !drag.isNull());
  }
};

QTEST_MAIN(TestWindowView)
#include "tst_window_view.moc"
